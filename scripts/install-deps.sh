#!/usr/bin/env bash
# Installs the Debian packages the build needs, if any is missing.
set -euo pipefail
packages=(cmake g++ make pkg-config git
          libgtest-dev
          libdeflate-dev libgif-dev libjpeg62-turbo-dev libpng-dev libbz2-dev zlib1g-dev
          libcli11-dev nlohmann-json3-dev libcpp-httplib-dev
          libwebp-dev help2man)
# Extra groups for the distribution targets: install-deps.sh deb|windows|wine|dist|fuzz;
# `engines` for the tests that load sheets into real engines and decoders
# (Chromium, Godot 3 under Xvfb, Pillow, webpmux; npm for `npm ci`, unless a
# node with npm is there already); `ccache`, which the Makefile then puts in
# front of the compilers, so that builds of the same sources with the same
# flags (the programs with and without the tests, a second CI run) compile
# once; `bench` for the benchmark's animation-size comparison (apngasm,
# gifsicle). Several groups may be named.
for group in "$@"; do
  case "$group" in
    engines) packages+=(chromium godot3 xvfb xauth python3-pil webp)
             command -v npm >/dev/null || packages+=(nodejs npm) ;;
    deb) packages+=(dpkg-dev lintian man-db zsh) ;;
    windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev nasm dpkg-dev) ;;
    wine) packages+=(wine64) ;;
    dist) packages+=(zip) ;;
    fuzz) packages+=(clang libclang-rt-14-dev llvm) ;;
    ccache) packages+=(ccache) ;;
    bench) packages+=(apngasm gifsicle) ;;
    *) echo "install-deps.sh: no group $group" >&2; exit 2 ;;
  esac
done
# One query for all of them, so that a machine with everything installed is
# through in a few milliseconds.
declare -A installed=()
while read -r status name; do
  [ "$status" = "ii" ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y "${missing[@]}"
