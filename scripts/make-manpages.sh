#!/usr/bin/env bash
# Writes the manual pages of both programs from their own help, with
# help2man: spritedump.1.gz, spritekit.1.gz and spritekit-COMMAND.1.gz for
# every command spritekit lists (`spritekit completion commands`). The pages
# are made in UTF-8 (spritedump's help is Chinese); each gets the exit
# statuses and the examples of its documentation (docs/).
#   scripts/make-manpages.sh SPRITEDUMP SPRITEKIT VERSION OUTDIR
set -euo pipefail
spritedump=$1 spritekit=$2 version=$3 out=$4
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# help2man reads the help in the locale it runs in: in C every byte past
# ASCII would become '?'.
export LC_ALL=C.UTF-8
common=(--no-info --no-discard-stderr --locale=C.UTF-8 --version-string="$version")

# Markdown text as troff text: no backticks or emphasis, backslashes,
# minus signs and line-leading dots escaped.
troff_text() {
  sed -E 's/\\/\\e/g; s/`//g; s/\*\*//g; s/\[([^]]*)\]\([^)]*\)/\1/g; s/-/\\-/g; s/^([.'"'"'])/\\\&\1/'
}

# The paragraph of FILE that begins with PATTERN (a line of it), up to an
# empty line or the next list item, as one line of text.
paragraph() {
  awk -v pat="$2" '
    !found && $0 ~ pat { found = 1 }
    found && (/^[[:space:]]*$/ || (n > 0 && /^- /)) { exit }
    found { sub(/^[[:space:]]*(- )?/, ""); line = line (n++ ? " " : "") $0 }
    END { print line }' "$1"
}

# The example command lines (indented by four spaces in the docs) of FILES
# that match PATTERN, each once, in the order found.
examples() {
  local pattern=$1
  shift
  { grep -hE "^    $pattern" "$@" || true; } | sed 's/^    //' | awk '!seen[$0]++'
}

# An include file for help2man: the sections EXIT STATUS and EXAMPLES.
#   include FILE STATUS_TEXT <examples
include() {
  {
    echo "[EXIT STATUS]"
    printf '%s\n' "$2" | troff_text
    local lines
    lines=$(troff_text)
    if [ -n "$lines" ]; then
      echo "[EXAMPLES]"
      echo ".nf"
      printf '%s\n' "$lines"
      echo ".fi"
    fi
  } >"$1"
}

# What CLI11 writes for the shell's sake, which a reader of the manual does
# not need: "x 2" after an option that takes two values, and ":{a,b}" after
# the type of an option that takes one of a few words (the completion reads
# them from the help, so they stay there). The words replace the type's
# name, or the type when it lists them already; a default after them is
# said in words.
cat >"$work/clean-help.pl" <<'PERL'
s/ x \d+(?=\s{2}|$)//;
s#(\S+):\{([^\}]*)\}(?:=(\S+))?#
  my ($type, $words, $default) = ($1, $2, $3);
  $words =~ s/,/|/g;
  my $shown = $type =~ /\|/ ? $type : ($type =~ s/^[A-Z]+/$words/r);
  $shown . (defined $default ? " (default $default)" : "")
#ge;
PERL

# Set as the terminal shows it: lines filled but not stretched to the
# right margin, and no words hyphenated (an option's name broken in two
# reads as another option).
left_aligned() {
  sed -i '/^\.TH /a .ad l\n.nh' "$1"
}

# spritedump's help is Chinese, laid out line by line: its lines stay lines
# (help2man would run them together), and a line may break after any
# Chinese character, as Chinese text has no spaces to break at (else troff
# can break no line of it).
chinese_lines() {
  perl -CSD -i -ne '
    my $text = !/^[.\x27]/;
    print ".br\n" if $text && $last_text;
    $last_text = $text;
    s/([\x{2E80}-\x{9FFF}\x{F900}-\x{FAFF}\x{FF00}-\x{FFEF}])(?=.)/$1\\:/g if $text;
    print' "$1"
}

# spritedump prints its usage on standard output and its options on
# standard error, in Chinese.
dump_status=$(paragraph "$src/docs/spritedump.md" '^Exit status:' | sed 's/^Exit status: //')
include "$work/spritedump.h2m" "$dump_status" </dev/null
help2man "${common[@]}" --help-option=-h --include="$work/spritedump.h2m" \
  --name="export the frames of game sprite libraries to image files" \
  --output="$out/spritedump.1" "$spritedump"
chinese_lines "$out/spritedump.1"

kit_status=$(paragraph "$src/docs/spritekit.md" '^- \*\*Exit status\*\*' | sed 's/^\*\*Exit status\*\*: //')
# A wrapper of the page's name runs the program (with the command, if
# any) with its help cleaned.
wrapper() {
  printf '#!/bin/bash\nset -o pipefail\n%q %s"$@" | perl -p %q\n' "$spritekit" "${2:+$2 }" "$work/clean-help.pl" >"$1"
  chmod +x "$1"
}
{
  examples 'spritekit ' "$src/docs/spritekit.md"
  examples 'spritekit ' "$src/README.md"
} | awk '!seen[$0]++' | include "$work/spritekit.h2m" "$kit_status"
wrapper "$work/spritekit" ""
help2man "${common[@]}" --include="$work/spritekit.h2m" \
  --name="sprite libraries in true colour: info, export, sheets, animations, packing" \
  --output="$out/spritekit.1" "$work/spritekit"
while read -r cmd; do
  case $cmd in help|version) continue ;; esac
  # A page per command, named after it: a wrapper of that name runs it.
  wrapper "$work/spritekit-$cmd" "$cmd"
  about=$("$spritekit" help | awk -v c="$cmd" '$1 == c { $1 = ""; sub(/^ +/, ""); print; exit }')
  pages=("$src/docs/spritekit.md" "$src/README.md")
  [ -f "$src/docs/spritekit-$cmd.md" ] && pages=("$src/docs/spritekit-$cmd.md" "${pages[@]}")
  examples "spritekit (-[-a-z]+ )*$cmd( |\$)" "${pages[@]}" | include "$work/spritekit-$cmd.h2m" "$kit_status"
  help2man "${common[@]}" --include="$work/spritekit-$cmd.h2m" --name="${about:-spritekit $cmd}" \
    --output="$out/spritekit-$cmd.1" "$work/spritekit-$cmd"
done < <("$spritekit" completion commands)
for page in "$out"/*.1; do left_aligned "$page"; done
# Compressed as Debian keeps them (no name or time in the header).
gzip -9nf "$out"/*.1
