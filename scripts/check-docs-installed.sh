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
  check_manuals "$root/$mandir/man1" || return 1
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

# The manual pages in DIR read as they should: troff formats each without a
# warning, spritedump's Chinese is there (not made into '?' by a C locale),
# and spritekit's pages carry the exit statuses and the examples and none of
# the help's shell-completion marks (":{a,b}" after a type, "x 2" after an
# option of two values).
#   check_manuals DIR
check_manuals() {
  local dir=$1 page warnings text
  command -v man >/dev/null || { echo "skipped: the manual pages' formatting (no man)"; return 0; }
  for page in "$dir"/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAILED: troff warns about $(basename "$page"):"; echo "$warnings"; return 1; }
  done
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$dir/spritedump.1.gz" 2>/dev/null)
  if ! grep -q '资源文件' <<<"$text" || grep -q '???' <<<"$text"; then
    echo "FAILED: spritedump's manual page lost its Chinese text"
    return 1
  fi
  for page in "$dir"/spritekit*.1.gz; do
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
    grep -q '^EXIT STATUS' <<<"$text" && grep -q '^EXAMPLES' <<<"$text" ||
      { echo "FAILED: $(basename "$page") has no EXIT STATUS or no EXAMPLES"; return 1; }
    if grep -nE ':\{[^}]*\}| x [0-9]+( |$)' <<<"$text"; then
      echo "FAILED: $(basename "$page") shows the help's completion marks"
      return 1
    fi
  done
  echo "ok: manual pages formatted without warnings, in UTF-8, with exit statuses and examples"
}
