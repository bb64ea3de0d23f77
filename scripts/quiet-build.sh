#!/usr/bin/env bash
# Runs a build command (its arguments) showing what matters: the compilers'
# warnings and errors and the step that failed. CMake's progress lines
# ("[ 42%] Building CXX object ...", "[ 50%] Built target ...") and make's
# "Entering directory" lines are left out. The status is the build's.
set -uo pipefail
"$@" 2>&1 | {
  grep -Ev --line-buffered \
    '^(\[ *[0-9]+%\] |g?make(\[[0-9]+\])?: (Entering|Leaving) directory|Consolidate compiler generated dependencies of target )' ||
    true
}
exit "${PIPESTATUS[0]}"
