#!/usr/bin/env bash
# Checks the top Makefile's builds: the jobs they run (JOBS=N, else make's
# own -jN, else every CPU), read from what `make -n` would run, and that
# scripts/quiet-build.sh leaves out cmake's progress and make's directory
# lines but shows everything else and keeps the build's status.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
cpus=$(nproc)
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

# make ARGS... -> the -j of the build's cmake and of ctest. The make this test
# may run under must not lend it its flags or variables (JOBS among them).
jobs_of() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u JOBS make -n -C "$src" --no-print-directory BUILD=build-check-make "$@" 2>&1 |
    sed -n 's/.*\(cmake --build build-check-make\|ctest --output-on-failure\) -j \([0-9][0-9]*\).*/\2/p' | sort -u | tr '\n' ' '
}
while read -r expected args; do
  # shellcheck disable=SC2086
  got=$(jobs_of $args)
  [ "$got" = "$expected " ] || fail "make $args: the build runs with '-j $got', not $expected"
done <<CASES
3 -j3 run
3 -j 3 run
4 -k -j4 run
$cpus run
$cpus -j run
2 -j5 JOBS=2 run
5 -j5 test
$cpus test
CASES

# The filter: a build's lines, chatter among them, and its status.
fake=$(mktemp)
trap 'rm -f "$fake"' EXIT
cat >"$fake" <<'FAKE'
echo "gmake[1]: Entering directory '/x/build'"
echo "[  3%] Building CXX object lib/base/CMakeFiles/base.dir/console.cpp.o"
echo "[100%] Built target spritekit"
echo "Consolidate compiler generated dependencies of target base"
echo "/x/lib/a.cpp:3:9: warning: unused variable 'x' [-Wunused-variable]" >&2
echo "/x/lib/b.cpp:7:1: error: expected ';'" >&2
echo "gmake[2]: *** [lib/CMakeFiles/b.dir/build.make:76: b.cpp.o] Error 1"
echo "make: Leaving directory '/x/build'"
exit "$1"
FAKE
want="/x/lib/a.cpp:3:9: warning: unused variable 'x' [-Wunused-variable]
/x/lib/b.cpp:7:1: error: expected ';'
gmake[2]: *** [lib/CMakeFiles/b.dir/build.make:76: b.cpp.o] Error 1"
got=$("$src/scripts/quiet-build.sh" bash "$fake" 2)
status=$?
[ "$got" = "$want" ] || fail "quiet-build.sh showed:"$'\n'"$got"
[ "$status" = 2 ] || fail "quiet-build.sh ended with $status, not the build's 2"
got=$("$src/scripts/quiet-build.sh" bash -c 'echo "[ 50%] Built target a"')
status=$?
[ -z "$got" ] && [ "$status" = 0 ] || fail "a build with nothing to say: '$got', status $status"

[ "$failed" = 0 ] && echo "ok: make's jobs and its quiet builds"
exit "$failed"
