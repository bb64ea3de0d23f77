#!/usr/bin/env bash
# The Windows programs: libraries built for Windows (windows-deps.sh, cached),
# then the project cross-compiled with cmake/mingw-w64-x86_64.cmake into
# statically linked .exe files, installed into BUILD/stage. Fails when a
# program imports any DLL that is not part of Windows itself.
# Usage: build-windows.sh [BUILD_DIR [JOBS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-windows}")
jobs=${2:-$(nproc)}
deps=$("$root/scripts/windows-deps.sh" -j "$jobs" | tail -1)
# Found libraries are cached by CMake: a new set of prefixes starts afresh.
if [ "$(cat "$build/deps-prefixes" 2>/dev/null)" != "$deps" ]; then
  rm -f "$build/CMakeCache.txt"
  mkdir -p "$build"
  echo "$deps" >"$build/deps-prefixes"
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DSPRITEDUMP_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DSPRITEDUMP_WERROR="${WERROR:-OFF}" >/dev/null
cmake --build "$build" --target programs -j "$jobs"
rm -rf "$build/stage"
cmake --install "$build" --prefix "$build/stage" --strip >/dev/null

# DLLs every Windows has; anything else would have to ship beside the .exe.
system='^(kernel32|msvcrt|ucrtbase|api-ms-win-.*|advapi32|shell32|user32|ws2_32|bcrypt|ntdll)\.dll$'
status=0
for exe in "$build"/stage/bin/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print tolower($3) }' | sort -u)
  bad=$(grep -Ev "$system" <<<"$dlls" || true)
  if [ -n "$bad" ]; then
    echo "FAILED: $(basename "$exe") imports $(echo $bad)"
    status=1
  else
    echo "ok: $(basename "$exe") imports only $(echo $dlls)"
  fi
done
exit $status
