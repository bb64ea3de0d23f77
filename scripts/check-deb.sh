#!/usr/bin/env bash
# Checks a built .deb without touching the system's installation: dpkg
# installs it into a scratch root against a copy of the system's package
# database (so Depends must be satisfied by what is installed here, as on a
# Debian 12 machine after `apt install ./package.deb`), every shared library
# that an installed binary names itself (its NEEDED entries, as
# dpkg-shlibdeps reads them; what those libraries need in turn, their own
# packages depend on) must come from a package named in Depends,
# and the installed spritedump must export the sample library exactly as
# the built one does.
# Usage: check-deb.sh PACKAGE.deb BUILT_SPRITEDUMP
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
deb=$(realpath "$1") built=$(realpath "$2")
. "$src/scripts/run-compare.sh"
. "$src/scripts/check-docs-installed.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

admin=$tmp/dpkg root=$tmp/root
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$root"
cp /var/lib/dpkg/status "$admin/status"
: >"$admin/available"
dpkg --admindir="$admin" --instdir="$root" --force-not-root --log=/dev/null -i "$deb" >"$tmp/dpkg.log" 2>&1 ||
  { grep -v 'files list file for package' "$tmp/dpkg.log"; echo "FAILED: dpkg -i into a scratch root"; exit 1; }
echo "ok: dpkg -i into a scratch root"
for f in usr/bin/spritedump usr/share/doc/spritedump/README.md; do
  [ -e "$root/$f" ] || { echo "FAILED: /$f missing from the package"; exit 1; }
done

check_docs "$root" usr/share/man usr/share usr/share/doc/spritedump
# Debian's own checks of the package: no errors.
if ! lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1; then
  grep '^E:' "$tmp/lintian.log"
  echo "FAILED: lintian reports errors"
  exit 1
fi
echo "ok: lintian reports no errors"
# Nor a warning about the manual pages (troff's messages among them).
if grep -E '^[EW]: .*(usr/share/man/|manpage|manual-page)' "$tmp/lintian.log"; then
  echo "FAILED: lintian warns about the manual pages"
  exit 1
fi
echo "ok: lintian reports no warning about the manual pages"

# Package names in Depends, without versions or alternatives' spaces.
depends=$(dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | sort -u)
missing=0
for bin in "$root"/usr/bin/*; do
  needed=" $(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }' | tr '\n' ' ')"
  while read -r soname path; do
    # dpkg knows a library under the name it shipped it with, which the
    # loader's path or its resolved link target may be.
    owner=$({ dpkg -S "$path" || dpkg -S "$(readlink -f "$path")"; } 2>/dev/null | head -1 | cut -d: -f1 || true)
    if [ -z "$owner" ] || ! grep -qx "$owner" <<<"$depends"; then
      echo "FAILED: $(basename "$bin") needs $soname ($path, package ${owner:-unknown}), not in Depends"
      missing=1
    fi
  done < <(ldd "$bin" | awk -v needed="$needed" '$2 == "=>" && $3 ~ /^\// && index(needed, " " $1 " ") { print $1, $3 }')
done
[ $missing -eq 0 ] || exit 1
echo "ok: Depends covers every library the binaries name: $(echo $depends)"

run_case "$tmp/built" "$src/samples/sample.lib" "$built" sample.lib
run_case "$tmp/packaged" "$src/samples/sample.lib" "$root/usr/bin/spritedump" sample.lib
same_runs "packaged spritedump exports samples/sample.lib" "$tmp/built" "$tmp/packaged"
