#!/usr/bin/env bash
# Builds static Windows (x86_64 mingw-w64) versions of the libraries that
# Debian ships only for Linux, from Debian's own source packages of exactly
# the versions installed here, so that the Windows programs run on the same
# library code as the Linux build. Nothing but the Debian archive configured
# in /etc/apt is contacted: its deb entries, turned into deb-src entries, go
# into a private apt state under the cache, leaving the system's apt alone.
#
# Each library is built once into its own prefix, kept in
#   ${SPRITEDUMP_CACHE:-${XDG_CACHE_HOME:-~/.cache}/spritedump}/mingw-w64/<source>_<version>-<recipe hash>
# and reused by every later build and clone. The script prints the
# prefixes, separated by ';' (a CMake list), on its last output line.
#
# Usage: windows-deps.sh [-j JOBS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
jobs=$(nproc)
[ "${1:-}" = "-j" ] && jobs=$2
cache=${SPRITEDUMP_CACHE:-${XDG_CACHE_HOME:-${HOME:-$root/build-windows}/.cache}/spritedump}/mingw-w64
mkdir -p "$cache"
triple=x86_64-w64-mingw32
CC=$triple-gcc-posix
AR=$triple-ar
toolchain=$root/cmake/mingw-w64-x86_64.cmake

# The libraries: the -dev package installed here (whose source package and
# version are taken), the recipe that builds it, and the recipe's arguments.
# A library that a program starts to need is one more line here.
#   sources NAME HEADER FILES...  compile FILES into libNAME.a, install HEADER
#   cmake ARGS...                 the package's own CMake build, static
#   headers                       an architecture-independent header-only
#                                 package: its installed headers and CMake files
libraries=(
  "libbz2-dev          sources bz2 bzlib.h blocksort.c huffman.c crctable.c randtable.c compress.c decompress.c bzlib.c"
  "libgif-dev          sources gif gif_lib.h dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c openbsd-reallocarray.c quantize.c"
  "libdeflate-dev      sources deflate libdeflate.h lib/*.c lib/x86/*.c"
  "libjpeg62-turbo-dev cmake -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON"
  "libwebp-dev         cmake -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF"
  "libpng-dev          cmake -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF"
  "libcli11-dev        headers"
  "nlohmann-json3-dev  headers"
)

# A change of this script or the toolchain file rebuilds every library.
recipe_hash=$(cat "$0" "$toolchain" | sha256sum | cut -c1-10)

# --- the private apt state --------------------------------------------------
apt_dir=$cache/apt
apt_opts=(-o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/parts"
          -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
          -o Dir::State::status=/var/lib/dpkg/status
          -o Debug::NoLocking=true -o APT::Sandbox::User=root -qq)
apt_ready=0
apt_prepare() {
  [ $apt_ready -eq 1 ] && return
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  . /etc/os-release
  local code=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
  {
    # One-line entries: "deb [opts] URI suite components" -> deb-src.
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true
  } |
      awk -v code="$code" '$1 == "deb" {
        i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i+1) == code || index($(i+1), code "-") == 1) { $1 = "deb-src"; print }
      }' >"$apt_dir/sources.list"
  # deb822 stanzas: keep those of this release's suites, as deb-src.
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    awk -v code="$code" -v RS= -v ORS="\n\n" '{
      n = split($0, lines, "\n"); types = 0; keep = ""; out = ""; enabled = 1
      for (k = 1; k <= n; k++) {
        line = lines[k]
        if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) types = 1; line = "Types: deb-src" }
        else if (line ~ /^Enabled:[ \t]*no/) enabled = 0
        else if (line ~ /^Suites:/) {
          m = split(line, s, /[ \t]+/); line = "Suites:"
          for (j = 2; j <= m; j++) if (s[j] == code || index(s[j], code "-") == 1) { line = line " " s[j]; keep = 1 }
        }
        if (line !~ /^#/) out = out line "\n"
      }
      if (types && keep && enabled) printf "%s\n", out
    }' "$f"
  done >"$apt_dir/parts/debian-src.sources"
  [ -s "$apt_dir/sources.list" ] || [ -s "$apt_dir/parts/debian-src.sources" ] ||
    { echo "windows-deps: no Debian $code entry in /etc/apt to derive deb-src from" >&2; exit 1; }
  echo "windows-deps: updating the source index (private apt state in $apt_dir)" >&2
  apt-get "${apt_opts[@]}" update >&2
  apt_ready=1
}

# fetch SOURCE VERSION DIR: the unpacked Debian source tree (patches applied) in DIR.
fetch() {
  local src=$1 version=$2 dir=$3
  local dl=$apt_dir/src/${src}_$version
  if [ ! -f "$dl/.complete" ]; then
    apt_prepare
    rm -rf "$dl"
    mkdir -p "$dl"
    # The installed version, or the archive's newest when the archive has
    # moved on since it was installed (said, since the libraries then differ).
    local v got=""
    for v in "$version" $(apt-cache "${apt_opts[@]}" showsrc "$src" | awk '/^Version:/ { print $2 }' | sort -Vru); do
      if (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "$src=$v" >/dev/null 2>&1); then
        got=$v
        break
      fi
      rm -f "$dl"/*
    done
    [ -n "$got" ] || { echo "windows-deps: no source of $src could be fetched" >&2; exit 1; }
    [ "$got" = "$version" ] ||
      echo "windows-deps: $src $version is no longer in the archive; built from $got" >&2
    touch "$dl/.complete"
  fi
  dpkg-source --no-check -x "$dl"/*.dsc "$dir" >/dev/null
}

# --- recipes: build_RECIPE SRC_DIR PREFIX DEV_PACKAGE VERSION ARGS... ------------
build_sources() {
  local src=$1 prefix=$2 version=$4 name=$5 header=$6
  shift 6
  mkdir -p "$prefix/lib" "$prefix/include"
  (
    cd "$src"
    local objs=() f
    for f in $*; do  # globs in the table expand here, inside the source tree
      $CC -O2 -DNDEBUG -I. -c "$f" -o "$f.o" &
      objs+=("$f.o")
      [ "$(jobs -r | wc -l)" -ge "$jobs" ] && wait -n
    done
    wait
    $AR rcs "$prefix/lib/lib$name.a" "${objs[@]}"
    cp "$header" "$prefix/include/"
  )
  # A pkg-config file, for the libraries a build finds that way.
  mkdir -p "$prefix/lib/pkgconfig"
  cat >"$prefix/lib/pkgconfig/lib$name.pc" <<PC
prefix=$prefix
Name: lib$name
Description: lib$name for Windows
Version: ${version%%-*}
Libs: -L\${prefix}/lib -l$name
Cflags: -I\${prefix}/include
PC
}

build_cmake() {
  local src=$1 prefix=$2
  shift 4
  cmake -S "$src" -B "$src/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$src/build.log" 2>&1 &&
    cmake --build "$src/build" -j "$jobs" >>"$src/build.log" 2>&1 &&
    cmake --install "$src/build" >>"$src/build.log" 2>&1 ||
    { tail -30 "$src/build.log" >&2; return 1; }
}

build_headers() {
  local prefix=$2 dev=$3 f
  dpkg -L "$dev" | grep -E '^/usr/(include|share/cmake|lib/cmake|share/pkgconfig)/' | while read -r f; do
    [ -f "$f" ] || continue
    mkdir -p "$prefix/$(dirname "${f#/usr/}")"
    cp "$f" "$prefix/${f#/usr/}"
  done
}

# --- main -----------------------------------------------------------------------
prefixes=()
for line in "${libraries[@]}"; do
  read -r dev recipe args <<<"$line"
  read -r src version < <(dpkg-query -W -f='${source:Package} ${source:Version}\n' "$dev" 2>/dev/null) ||
    { echo "windows-deps: $dev is not installed (run scripts/install-deps.sh)" >&2; exit 1; }
  prefix=$cache/${src}_${version//:/_}-$recipe_hash
  if [ ! -f "$prefix/.complete" ]; then
    echo "windows-deps: building $src $version for Windows" >&2
    work=$(mktemp -d)
    rm -rf "$prefix"
    [ "$recipe" = headers ] || fetch "$src" "$version" "$work/src"
    # shellcheck disable=SC2086  # the arguments are words of the table
    "build_$recipe" "$work/src" "$prefix" "$dev" "$version" $args
    rm -rf "$work"
    touch "$prefix/.complete"
    for old in "$cache/${src}_"*; do  # builds of other versions or recipes
      [ "$old" = "$prefix" ] || rm -rf "$old"
    done
  fi
  prefixes+=("$prefix")
done
(IFS=';'; echo "${prefixes[*]}")
