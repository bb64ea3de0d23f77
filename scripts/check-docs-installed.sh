# Sourced by check-install.sh and check-deb.sh: checks the manuals, the
# completion scripts and the documentation under an installed root.
#   check_docs ROOT MANDIR DATADIR DOCDIR   (paths below ROOT)
check_docs() {
  local root=$1 mandir=$2 datadir=$3 docdir=$4
  local page
  for page in spritedump spritekit spritekit-export spritekit-info spritekit-sheet spritekit-anim spritekit-pack; do
    [ -f "$root/$mandir/man1/$page.1.gz" ] || { echo "FAILED: manual page $page missing"; return 1; }
  done
  # man itself finds and formats a subcommand's page.
  if command -v man >/dev/null; then
    MANPATH="$root/$mandir" man -P cat spritekit-export 2>/dev/null | grep -q "skip-existing" ||
      { echo "FAILED: man spritekit-export"; return 1; }
  fi
  local bash_file="$root/$datadir/bash-completion/completions/spritekit"
  local zsh_file="$root/$datadir/zsh/vendor-completions/_spritekit"
  [ -f "$bash_file" ] && [ -f "$zsh_file" ] || { echo "FAILED: completion scripts missing"; return 1; }
  # The scripts load in their shells and complete.
  local got
  got=$(bash -c 'source "$1"; COMP_WORDS=(spritekit ex); COMP_CWORD=1; _spritekit; echo "${COMPREPLY[@]}"' _ "$bash_file")
  [ "$got" = export ] || { echo "FAILED: bash completion of 'spritekit ex' gave '$got'"; return 1; }
  if command -v zsh >/dev/null; then
    local zdir
    zdir=$(mktemp -d)
    cp "$zsh_file" "$zdir/"
    got=$(zsh -f -c 'fpath=("$1" $fpath); autoload -Uz compinit; compinit -u -d "$1/.zcompdump"; print -r -- ${_comps[spritekit]}' _ "$zdir")
    rm -rf "$zdir"
    [ "$got" = _spritekit ] || { echo "FAILED: zsh does not load the completion ($got)"; return 1; }
  fi
  local f
  for f in README.md copyright changelog.gz examples/sheet.html docs/architecture.md docs/spritekit.md docs/spritekit-export.md; do
    [ -f "$root/$docdir/$f" ] || { echo "FAILED: $docdir/$f missing"; return 1; }
  done
  echo "ok: manuals, completion and documentation installed"
}
