#!/usr/bin/env bash
# Checks scripts/check-layers.sh on a copy of the tree's sources (the files
# it reads: its table, docs/architecture.md, and the sources under lib, game, tools, fuzz and
# bench): it passes on the clean copy; given each breach of the cases below,
# planted alone in the copy, it fails and names the breach and the file; and
# it takes for code neither comments nor strings, nor what tests may do.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAILED: $*"
  failed=1
}

copy() {
  mkdir -p "$1/scripts"
  mkdir -p "$1/docs"
  cp "$src/scripts/check-layers.sh" "$src/scripts/floors.txt" "$1/scripts/"
  cp "$src/docs/architecture.md" "$1/docs/"
  (cd "$src" && find lib game tools fuzz bench -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' \
    -o -name '*.cc' -o -name '*.c' -o -name '*.inc' \) -exec cp --parents -t "$1" {} +)
}
copy "$work/clean"
copy "$work/tree"

out=$(bash "$work/tree/scripts/check-layers.sh" 2>&1)
status=$?
[ $status -eq 0 ] && [ -z "$out" ] || fail "the clean tree: status $status, said: $out"

# FILE | LINE planted at its end (the file is made when missing) | the words
# the check names the breach with, or "pass" where there is none.
while IFS='|' read -r file line expected; do
  file=$(echo $file)
  line=$(sed -E "s/^ +| +\$//g" <<<"$line")
  expected=$(sed -E "s/^ +| +\$//g" <<<"$expected")
  [ -z "$file" ] || [ "${file:0:1}" = "#" ] && continue
  mkdir -p "$(dirname "$work/tree/$file")"
  printf '\n%b\n' "$line" >>"$work/tree/$file"
  out=$(bash "$work/tree/scripts/check-layers.sh" 2>&1)
  status=$?
  if [ "$expected" = pass ]; then
    [ $status -eq 0 ] || fail "$file: '$line' is no breach, yet the check said (status $status): $out"
  elif [ $status -eq 0 ]; then
    fail "$file: '$line' passed the check; expected: $expected"
  elif ! grep -qF -- "$expected" <<<"$out" || ! grep -qF -- "$file" <<<"$out"; then
    fail "$file: '$line': expected '$expected' naming $file (status $status), got: $out"
  fi
  if [ -e "$work/clean/$file" ]; then
    cp "$work/clean/$file" "$work/tree/$file"
  else
    rm -f "$work/tree/$file" && rmdir -p --ignore-fail-on-non-empty "$(dirname "$work/tree/$file")"
  fi
done <<'CASES'
# A lower floor includes a higher one.
lib/codec/png.cpp               | #include "formats/formats.h"              | lib/codec (engines and codecs) includes lib/formats (formats)
lib/codec/png.cpp               | #include "formats/crystal/crystal.h"      | lib/codec (engines and codecs) includes lib/formats/crystal (formats)
lib/image/color.h               | #include "library/library.h"              | a lower floor includes a higher one
lib/library/library.cpp         | #include "game/constant/enum/enum.h"      | lib/library (shared by formats) includes game/constant/enum (game)
lib/formats/wil/wil.cpp         | #include "tools/fixture/fixture.h"        | includes tools/fixture (tests)
lib/sheet/sheet.cpp             | #include "fixture.h"                      | lib/sheet (shared by formats) includes tools/fixture (tests)
lib/sequence/canvas.cpp         | #include "command.h"                      | includes tools/res/spritekit (programs)
lib/base/format.cpp             | #include "fs/fs.h"                        | lib/base (base) includes lib/fs (files)
lib/base/console.cpp            | #include "image/image.h"                  | lib/base (base) includes lib/image
lib/platform/platform_posix.cpp | #include "base/format.h"                  | lib/platform (platform) includes lib/base (base)
game/constant/enum/enum.cpp     | #include "canvas.h"                       | game/constant/enum (game) includes tools/res/spritedump (programs)
lib/library/decode.cpp          | #include "buildinfo.h"                    | a lower floor includes a higher one
lib/codec/encode_test.cpp       | #include "formats/formats.h"              | lib/codec (engines and codecs) includes lib/formats (formats)
# A folder includes one of its own floor that its row does not use, or one its row forbids.
lib/image/image.cpp             | #include "codec/encode.h"                 | lib/image (engines and codecs) includes lib/codec
lib/formats/crystal/image.cpp   | #include "formats/wzl/wzl.h"              | lib/formats/crystal (formats) includes lib/formats/wzl
tools/res/spritedump/cli.cpp    | #include "command.h"                      | tools/res/spritedump (programs) includes tools/res/spritekit
tools/res/spritekit/app.cpp     | #include "canvas.h"                       | tools/res/spritekit (programs) includes tools/res/spritedump
lib/codec/png.cpp               | #include "fs/fs.h"                        | lib/codec includes lib/fs
lib/image/image.cpp             | #include "fs/fs.h"                        | lib/image includes lib/fs
# Includes that climb out of their folder, or that the check cannot read or place.
lib/base/format.cpp             | #include "../../game/constant/enum/enum.h" | a relative include
lib/codec/png.cpp               | #include "../image/image.h"               | a relative include
tools/res/spritekit/app.cpp     | #include "toyformat/../../spritedump/canvas.h" | a relative include
lib/codec/png.cpp               | #include "/usr/include/zlib.h"            | a relative include ("../") or an absolute one
lib/codec/png.cpp               | #include HEADER                           | an #include the check cannot read
lib/codec/png.cpp               | #include <base/format.h>                  | a header of the tree included with <...>
lib/codec/png.cpp               | #include "lib/image/image.h"              | a header of lib/ included by its path from the top
lib/sheet/sheet.cpp             | #include "nothing/here.h"                 | an include of no folder of scripts/floors.txt
tools/res/spritekit/app.cpp     | #include "kit_test.h"                     | a test file included outside the tests
lib/library/open.cpp            | #include "formats/open_for_test.h"        | a test file included outside the tests
lib/unlisted/x.cpp              | int planted;                              | a source file in no folder of scripts/floors.txt
# System headers, in any spelling, outside lib/platform.
lib/base/console.cpp            | #include <Windows.h>                      | system headers outside lib/platform
lib/base/console.cpp            | #include <windows.h>                      | system headers outside lib/platform
lib/fs/fs.cpp                   | #include <WINDOWS.H>                      | system headers outside lib/platform
tools/res/spritekit/app.cpp     | #include <csignal>                        | system headers outside lib/platform
tools/res/spritekit/app.cpp     | #include <signal.h>                       | system headers outside lib/platform
lib/pipeline/pipeline.cpp       | #include <poll.h>                         | system headers outside lib/platform
game/constant/enum/enum.cpp     | #include <sys/stat.h>                     | system headers outside lib/platform
fuzz/targets.cpp                | #include <unistd.h>                       | system headers outside lib/platform
tools/fixture/mkfixture.cpp     | #  include<unistd.h>                      | system headers outside lib/platform
lib/image/image.h               | #include <cerrno>                         | system headers outside lib/platform
tools/res/spritedump/cli.cpp    | #include <spawn.h>                        | system headers outside lib/platform
lib/formats/wzl/wzl.cpp         | #include <io.h>                           | system headers outside lib/platform
lib/codec/gif.cpp               | #include_next <process.h>                 | system headers outside lib/platform
# Process calls outside lib/platform.
tools/res/spritekit/app.cpp     | void Planted() { std::system("true"); }   | process calls outside lib/platform
lib/base/console.cpp            | void Planted() { popen("x", "r"); }       | process calls outside lib/platform
lib/fs/fs.cpp                   | void Planted() { fork(); }                | process calls outside lib/platform
tools/res/spritedump/export.cpp | void Planted(char** a) { execvp(a[0], a); } | process calls outside lib/platform
lib/exportdir/exportdir.cpp     | void Planted(char** a) { execl(a[0], a[0], nullptr); } | process calls outside lib/platform
lib/pipeline/pipeline.cpp       | void Planted() { ::kill(1, 15); }         | process calls outside lib/platform
lib/codec/png.cpp               | void Planted() { std::raise(2); }         | process calls outside lib/platform
game/constant/enum/enum.cpp     | void Planted() { signal(2, nullptr); }    | process calls outside lib/platform
lib/sheet/pack.cpp              | void Planted() { std::signal (2, SIG_IGN); } | process calls outside lib/platform
fuzz/targets.cpp                | void Planted() { std::exit(1); }          | process calls outside lib/platform
lib/stream/stream.h             | inline void Planted() { waitpid(1, nullptr, 0); } | process calls outside lib/platform
lib/fs/fs.cpp                   | auto* planted = &::kill;                  | process calls outside lib/platform
lib/image/image.cpp             | void (*planted)(int) = std::exit;         | process calls outside lib/platform
tools/fixture/mkfixture.cpp     | void Planted() { CreateProcessW(0, 0, 0, 0, 0, 0, 0, 0, 0, 0); } | process calls outside lib/platform
# The rules kept from before: casts to a format's types, the limits, the decompression bound.
tools/res/spritekit/app.cpp     | auto* planted = dynamic_cast<const crystal::LibV2*>(nullptr); | casts to a format's own types outside lib/formats
lib/codec/png.cpp               | constexpr int kMaxFramePixels = 1;        | a limit defined outside lib/library/limits.h
lib/codec/png.cpp               | constexpr int kPlanted = 1032;            | the decompression bound written outside lib/codec/decompress.cpp
# Not breaches: comments and strings, members named like a call, what tests and test support do.
lib/base/console.cpp            | // #include <windows.h>, std::system("x") | pass
lib/base/console.cpp            | /* fork(); #include "fs/fs.h" */          | pass
lib/base/console.cpp            | const char* planted = "kill(1, 2); popen(";  | pass
lib/base/console.cpp            | const char* planted = R"(x\n#include <windows.h>\n)"; | pass
lib/pipeline/pipeline.cpp       | void Planted(std::condition_variable& c, std::unique_lock<std::mutex>& l) { c.wait(l); } | pass
lib/pipeline/pipeline.cpp       | void Planted(Runner* r) { r->kill(1); platform::ExitNow(2); } | pass
lib/fs/fs_test.cpp              | #include <signal.h>                       | pass
lib/fs/fs_test.cpp              | void Planted() { kill(1, 2); }            | pass
tools/testsupport/testing.cpp   | void Planted() { kill(1, 2); }            | pass
lib/formats/crystal/crystal_test.cpp | #include "testing.h"                 | pass
lib/platform/platform_posix.cpp | #include <sys/wait.h>                     | pass
# The table itself: a folder that is not there; a floor the docs do not show.
scripts/floors.txt              | lib/unlisted                              | the floor table is broken: scripts/floors.txt
scripts/floors.txt              | floor viewer\ntools/res/spritekit/toyformat | docs/architecture.md's table of floors and scripts/floors.txt disagree
CASES

[ $failed -eq 0 ] && echo "the layer check fails on every planted breach and passes the clean tree"
exit $failed
