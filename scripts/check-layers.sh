#!/usr/bin/env bash
# The floors of the tree, checked by grep (docs/architecture.md says why):
#   - lib/ never includes game/ or tools/;
#   - lib/base includes only lib/platform of the project; lib/codec and
#     lib/image never include lib/fs;
#   - only lib/platform includes the system's own headers (POSIX, Win32);
#   - no tool or lib outside lib/formats casts to a format's own types;
#   - the limits and the decompression bound are defined once.
# Tests and test helpers are exempt from the system-header rule (they run
# programs and send signals). Prints every breach and exits 1 if any.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
breach() { echo "layer rule broken: $1"; sed 's/^/  /'; status=1; }

src() { find "$@" \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null; }
nontest() { grep -v -E '(_test\.cpp|_test\.h|/testsupport/|/fixture/)$'; }

out=$(src lib | xargs grep -n -E '#include "(game|tools)/' 2>/dev/null)
[ -n "$out" ] && breach "lib includes game/ or tools/" <<<"$out"

out=$(src lib/base | xargs grep -n -E '#include "' | grep -v -E '#include "(base|platform)/' 2>/dev/null)
[ -n "$out" ] && breach "lib/base includes more than the platform" <<<"$out"

out=$(src lib/codec lib/image | xargs grep -n -E '#include "fs/' 2>/dev/null)
[ -n "$out" ] && breach "lib/codec or lib/image includes lib/fs" <<<"$out"

system='#include <(unistd|windows|fcntl|dirent|signal|pthread|io|direct|sys/[a-z_]+)\.h>'
out=$(src lib tools/res | nontest | grep -v '^lib/platform/' | xargs grep -n -E "$system" 2>/dev/null)
[ -n "$out" ] && breach "system headers outside lib/platform" <<<"$out"

concrete='(dynamic|static)_cast<(const )?(crystal|wzl|wil)::'
out=$(src lib tools/res | nontest | grep -v '^lib/formats/' | xargs grep -n -E "$concrete" 2>/dev/null)
[ -n "$out" ] && breach "casts to a format's own types outside lib/formats" <<<"$out"

out=$(src lib tools/res | nontest | grep -v '^lib/library/limits\.h$' | xargs grep -n -E 'kMax(Frame|Canvas)(Pixels|Bytes)\b|<< 28\b' 2>/dev/null)
[ -n "$out" ] && breach "a limit defined outside lib/library/limits.h" <<<"$out"

out=$(src lib tools/res | nontest | xargs grep -n -E '\b1032\b' 2>/dev/null | grep -v '^lib/codec/decompress\.cpp:' )
[ -n "$out" ] && breach "the decompression bound written outside lib/codec/decompress.cpp" <<<"$out"

exit $status
