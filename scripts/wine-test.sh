#!/usr/bin/env bash
# Runs the Windows spritedump.exe (and spritekit.exe) under wine on the main
# end-to-end cases and compares each run with the Linux build's on the same
# inputs: standard
# output and error byte for byte (both end lines with "\n"), exit status,
# and every file left in the working directory. Real libraries of
# ../shared/corpus are exported too when that folder is present.
# Skips (exit 0, with a message) when wine cannot be installed or run here.
# Usage: wine-test.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(realpath "$1") windows_build=$(realpath "$2")
. "$root/scripts/run-compare.sh"
bin=$linux_build/tools/res/spritedump/spritedump
mkfixture=$linux_build/tools/fixture/mkfixture
exe=$windows_build/stage/bin/spritedump.exe
for f in "$bin" "$mkfixture" "$exe"; do [ -e "$f" ] || { echo "wine-test: $f is missing"; exit 1; }; done

skip() { echo "wine-test: SKIPPED, $*"; exit 0; }
"$root/scripts/install-deps.sh" wine >/dev/null 2>&1 || skip "wine64 could not be installed"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || wine=$(command -v wine64) || skip "no wine64 binary"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) || skip "no wineserver binary"

tmp=$(mktemp -d)
export WINEPREFIX=$tmp/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
cleanup() { "$wineserver" -k >/dev/null 2>&1 || true; rm -rf "$tmp"; }
trap cleanup EXIT
# The prefix is made once, by a first run that must work at all.
timeout 120 "$wine" "$exe" thanks >"$tmp/probe" 2>"$tmp/probe.err" </dev/null ||
  skip "wine cannot run programs here: $(tail -1 "$tmp/probe.err")"
"$wineserver" -p >/dev/null 2>&1 || true  # one server for all the runs below
win() { "$wine" "$exe" "$@"; }

in=$tmp/in
mkdir -p "$in/资源"
cp "$root/samples/sample.lib" "$in/sample.lib"
"$mkfixture" walk "$in/walk.lib"
"$mkfixture" wzl "$in/frames.wzl"
cp "$in/sample.lib" "$in/资源/样本.lib"
cp "$in/frames.wzl" "$in/资源/动画.WZL"
cp "$in/frames.wzx" "$in/资源/动画.WZX"
cat >"$in/.test.txt" <<'BATCH'
# every line as one command line; the first field stands for the program
x --output=导出/第一批 资源/样本.lib
// a comment, and a blank line

x --format=bmp --count=3 资源/样本.lib
x --output=导出/动画 资源/动画.WZL
BATCH

failed=0 n=0
# compare NAME: the runs of case $n agree, after `fix`.
compare() {
  if [ -n "${fix:-}" ]; then
    sed -i "$fix" "$tmp/$n.linux/stdout"
    [ -z "${fix_files:-}" ] || find "$tmp/$n.linux/work" -name "$fix_files" -exec sed -i "$fix" {} +
  fi
  same_runs "$1" "$tmp/$n.linux" "$tmp/$n.windows" || failed=$((failed + 1))
}
# check NAME INPUTS ARGS...: the same arguments on both systems. With `fix`
# set, a sed script turns the Linux output (and the files named `fix_files`
# it wrote) into what Windows must give: paths joined by "\".
check() {
  local name=$1 inputs=$2
  shift 2
  n=$((n + 1))
  run_case "$tmp/$n.linux" "$inputs" "$bin" "$@"
  run_case "$tmp/$n.windows" "$inputs" win "$@"
  compare "$name"
}
# check_win NAME INPUTS LINUX_ARGS... -- WINDOWS_ARGS...: the same run with
# paths written the Windows way; @WORK@ stands for the run's own working
# directory (as Z:\... on Windows).
check_win() {
  local name=$1 inputs=$2
  shift 2
  n=$((n + 1))
  local lwork=$tmp/$n.linux/work wwork="Z:${tmp//\//\\}\\$n.windows\\work"
  local largs=() wargs=()
  while [ "$1" != "--" ]; do largs+=("${1//@WORK@/$lwork}"); shift; done
  shift
  for a in "$@"; do wargs+=("${a//@WORK@/$wwork}"); done
  run_case "$tmp/$n.linux" "$inputs" "$bin" "${largs[@]}"
  run_case "$tmp/$n.windows" "$inputs" win "${wargs[@]}"
  compare "$name"
}

s=$in/sample.lib
check "usage without arguments" ""
check "usage, -h" "" -h
check "usage, --help" "" --help
check "option error: bad integer" "$s" --count=abc sample.lib
check "option error: undefined flag" "$s" --nosuch sample.lib
check "option error: missing value" "" --offset
check "thanks" "" thanks
check "version line" "" -version
check "sample, PNG" "$s" sample.lib
check "sample, BMP from offset 2" "$s" --format=bmp --offset=2 sample.lib
check "sample, JPEG, count 5" "$s" --format=jpg --count=5 sample.lib
check "sample, unsupported format" "$s" --format=gif sample.lib
check "common canvas, output in nested directories" "$s" --framesize=auto --output=a/b/c sample.lib
check "naming 走动 into 帧序列" "$in/walk.lib" \
  --output=帧序列 --offset=0 --count=48 --framesize=auto --naming=走动:8:6 walk.lib
check "bad naming rule" "$in/walk.lib" --naming=走动:8 walk.lib
check "WZL: every colour mode and storage" "$in/frames.wzl $in/frames.wzx" frames.wzl
check "WZL named by its index, canvas" "$in/frames.wzl $in/frames.wzx" --framesize=auto frames.wzx
check "batch mode with Chinese paths" "$in/.test.txt $in/资源"
check_win "Chinese path with backslashes" "$in/资源" 资源/样本.lib -- '资源\样本.lib'
check_win "WZL path with backslashes, upper case" "$in/资源" \
  --output=出/x 资源/动画.WZX -- --output='出\x' '资源\动画.WZX'
check_win "absolute path with a drive letter" "$in/资源" \
  --output=@WORK@/导出 @WORK@/资源/样本.lib -- --output='@WORK@\导出' '@WORK@\资源\样本.lib'
# The GIF's line names it by the platform's path: "output\ball.gif".
fix='s|^已生成gif图像: output/ball.gif$|已生成gif图像: output\\ball.gif|' \
  check "GIF of the range" "$s" --framesize=auto --gif=ball.gif --gifrate=80 sample.lib

# A console instead of a pipe: the text goes out through WriteConsoleW as
# UTF-16, and wine's console shows it on a pseudo-terminal. Without its
# cursor sequences and carriage returns it must read as the Linux output.
if command -v script >/dev/null; then
  n=$((n + 1))
  run_case "$tmp/$n.linux" "$s" "$bin" sample.lib
  run_case "$tmp/$n.windows" "$s" script -qec "$(printf '%q ' "$wine" "$exe" sample.lib)" /dev/null
  sed -i 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\r//g' "$tmp/$n.windows/stdout"
  compare "Chinese progress lines on a console"
fi

# spritekit, when this build has it: its commands on the same inputs.
kit=$linux_build/tools/res/spritekit/spritekit kit_exe=$windows_build/stage/bin/spritekit.exe
if [ -e "$kit_exe" ]; then
  bin=$kit exe=$kit_exe
  check "spritekit help" "" help
  check "spritekit option error" "" export --range
  check "spritekit info" "$s $in/frames.wzl $in/frames.wzx" info sample.lib frames.wzl
  check "spritekit info, JSON" "$s" info --json sample.lib
  # frames.json names a library found in a folder by the platform's path.
  fix='s#"\(path\|index_path\)": "资源/#"\1": "资源\\\\#' fix_files=frames.json \
    check "spritekit export of files and a Chinese folder" "$s $in/walk.lib $in/资源" \
    export -q -o 导出 --placements sample.lib walk.lib 资源
  fix='s|"path": "资源/|"path": "资源\\\\|' fix_files=frames.json \
    check_win "spritekit export, Windows paths" "$in/资源" \
    export -q -o @WORK@/出 资源/样本.lib -- export -q -o '@WORK@\出' '资源\样本.lib'
  check "spritekit sheet" "$in/walk.lib" sheet -q -o 表/walk.png --max-size 128 --padding 1 walk.lib
  check "spritekit anim, WebP" "$s" anim -q -o 动画.webp sample.lib
  check "spritekit anim, APNG per direction" "$in/walk.lib" anim -q -o 动画 --naming 走动:8:6 walk.lib
  check "spritekit anim, GIF" "$in/frames.wzl $in/frames.wzx" anim -q -o a.gif frames.wzl
  "$kit" export -q -o "$in/exported" "$s" >/dev/null
  check "spritekit pack" "$in/exported/sample.lib" pack -q -o 重新.lib sample.lib

  # Dropped onto spritekit.exe in Explorer: `start /unix` starts it as
  # Explorer does, in a console of its own, with the files' full names.
  # Each library is exported beside itself into <name>_export (a pair
  # dropped as both its files once), as the Linux export writes it; the
  # window's wait for Enter ends at once, its input being empty here.
  n=$((n + 1))
  d=$tmp/$n.drop
  mkdir -p "$d/资源" "$d/linux"
  cp "$in/资源/样本.lib" "$in/资源/动画.WZL" "$in/资源/动画.WZX" "$d/资源/"
  "$kit" export -q -o "$d/linux" "$d/资源/样本.lib" "$d/资源/动画.WZL" >/dev/null
  wd="Z:${d//\//\\}\\资源"
  status=0
  timeout 300 "$wine" start /wait /unix "$kit_exe" "$wd\\样本.lib" "$wd\\动画.WZX" "$wd\\动画.WZL" </dev/null \
    >/dev/null 2>&1 || status=$?
  same=1
  [ $status -eq 0 ] || { echo "  exit status $status"; same=0; }
  for lib in 样本 动画; do
    [ -s "$d/资源/${lib}_export/frames.json" ] || { echo "  no ${lib}_export/frames.json"; same=0; }
    for png in "$d/linux/$lib"*/*.png; do
      cmp -s "$png" "$d/资源/${lib}_export/$(basename "$png")" || { echo "  ${lib}_export/$(basename "$png") differs"; same=0; }
    done
  done
  if [ $same -eq 1 ]; then echo "ok: spritekit, libraries dropped onto it"; else echo "FAILED: spritekit, libraries dropped onto it"; failed=$((failed + 1)); fi
  # A damaged library dropped: the window's status is the export's.
  head -c 100 "$in/sample.lib" >"$d/资源/坏.lib"
  status=0
  timeout 300 "$wine" start /wait /unix "$kit_exe" "$wd\\坏.lib" </dev/null >/dev/null 2>&1 || status=$?
  n=$((n + 1))
  if [ $status -eq 1 ]; then echo "ok: spritekit, a damaged library dropped"; else echo "FAILED: spritekit, a damaged library dropped: status $status"; failed=$((failed + 1)); fi
  # Typed at a prompt (the console is not its own), a command is needed.
  check "spritekit, a library named without a command at a prompt" "$in/资源" 资源/样本.lib

  # The way back on names in Chinese: a WIL pair exported into 导出/帧, packed
  # from there (the folder named with backslashes too), edited, converted.
  "$mkfixture" library "$in/Mon2.WIL"
  "$kit" export -q -o "$in/导出/帧" "$in/Mon2.WIL" >/dev/null
  mkdir -p "$in/图" && cp "$in/导出/帧/Mon2.WIL/00002.png" "$in/图/帧.png"
  cp "$in/Mon2.WIL" "$in/怪物.wil" && cp "$in/Mon2.wix" "$in/怪物.wix"
  check "spritekit pack from a Chinese folder" "$in/导出" pack 导出/帧/Mon2.WIL -o 新/Mon2.wil
  check_win "spritekit pack from a Chinese folder named with backslashes" "$in/导出" \
    pack 导出/帧/Mon2.WIL -o 新/Mon2.WZL -- pack '导出\帧\Mon2.WIL' -o 新/Mon2.WZL
  check "spritekit edit of a Chinese pair" "$in/怪物.wil $in/怪物.wix $in/图" \
    edit 怪物.wil --replace 1 图/帧.png --offset=3,-4
  check_win "spritekit edit, a PNG named with backslashes" "$in/怪物.wil $in/怪物.wix $in/图" \
    edit 怪物.wil --append 图/帧.png -- edit 怪物.wil --append '图\帧.png'
  # -q: the summaries name the files written by the platform's joined path.
  check "spritekit convert of a Chinese folder" "$in/资源" convert -q 资源 -o 转换 --format wil
  bin=$linux_build/tools/res/spritedump/spritedump exe=$windows_build/stage/bin/spritedump.exe
fi

corpus=$root/../shared/corpus
if [ -d "$corpus/crystal" ]; then
  for lib in "$corpus"/crystal/*; do
    check "corpus $(basename "$lib")" "$lib" "$(basename "$lib")"
    rm -rf "$tmp/$n.linux/work" "$tmp/$n.windows/work"
  done
else
  echo "wine-test: $corpus/crystal is absent, corpus libraries not compared"
fi
if [ -d "$corpus/wzl" ]; then
  for wzl in "$corpus"/wzl/*.wzl; do
    check "corpus $(basename "$wzl")" "$wzl ${wzl%.wzl}.wzx" "$(basename "$wzl")"
    rm -rf "$tmp/$n.linux/work" "$tmp/$n.windows/work"
  done
fi

echo "wine-test: $((n - failed)) passed, $failed failed"
[ $failed -eq 0 ]
