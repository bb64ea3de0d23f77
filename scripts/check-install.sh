#!/usr/bin/env bash
# Installs a configured build into a temporary prefix and checks that every
# program lands in bin/, the README in share/doc/spritedump/, and that the
# installed spritedump, away from the build tree, exports the sample library
# exactly as the built one does.
# Usage: check-install.sh BUILD_DIR BUILT_SPRITEDUMP [OTHER_PROGRAM_NAME...]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1") built=$(realpath "$2")
shift 2
. "$src/scripts/run-compare.sh"
. "$src/scripts/check-docs-installed.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
for p in spritedump "$@"; do
  [ -x "$tmp/prefix/bin/$p" ] || { echo "FAILED: bin/$p not installed"; exit 1; }
done
[ -f "$tmp/prefix/share/doc/spritedump/README.md" ] || { echo "FAILED: README not installed"; exit 1; }
if [ -d "$build/man/man1" ]; then
  check_docs "$tmp/prefix" share/man share share/doc/spritedump
fi

run_case "$tmp/built" "$src/samples/sample.lib" "$built" sample.lib
run_case "$tmp/installed" "$src/samples/sample.lib" "$tmp/prefix/bin/spritedump" sample.lib
same_runs "installed spritedump exports samples/sample.lib" "$tmp/built" "$tmp/installed"
[ "$(cat "$tmp/installed/status")" = 0 ] && [ -n "$(ls "$tmp/installed/work/output")" ] ||
  { echo "FAILED: the sample export wrote nothing"; exit 1; }
