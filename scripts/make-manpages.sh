#!/usr/bin/env bash
# Writes the manual pages of both programs from their own help, with
# help2man: spritedump.1.gz, spritekit.1.gz and spritekit-COMMAND.1.gz for
# every command spritekit lists (`spritekit completion commands`).
#   scripts/make-manpages.sh SPRITEDUMP SPRITEKIT VERSION OUTDIR
set -euo pipefail
spritedump=$1 spritekit=$2 version=$3 out=$4
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
common=(--no-info --no-discard-stderr --version-string="$version")
# spritedump prints its usage on standard output and its options on
# standard error, in Chinese.
help2man "${common[@]}" --help-option=-h --name="export the frames of game sprite libraries to image files" \
  --output="$out/spritedump.1" "$spritedump"
help2man "${common[@]}" --name="sprite libraries in true colour: info, export, sheets, animations, packing" \
  --output="$out/spritekit.1" "$spritekit"
while read -r cmd; do
  case $cmd in help|version) continue ;; esac
  # A page per command, named after it: a wrapper of that name runs it.
  printf '#!/bin/sh\nexec %q %q "$@"\n' "$spritekit" "$cmd" >"$work/spritekit-$cmd"
  chmod +x "$work/spritekit-$cmd"
  about=$("$spritekit" help | awk -v c="$cmd" '$1 == c { $1 = ""; sub(/^ +/, ""); print; exit }')
  help2man "${common[@]}" --name="${about:-spritekit $cmd}" --output="$out/spritekit-$cmd.1" "$work/spritekit-$cmd"
done < <("$spritekit" completion commands)
# Compressed as Debian keeps them (no name or time in the header).
gzip -9nf "$out"/*.1
