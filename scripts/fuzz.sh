#!/usr/bin/env bash
# Runs each fuzz target of a fuzz build for SECONDS seconds, starting from
# seeds written by fuzz_seeds (fixture libraries, plus ../shared/corpus when
# present) and the kept crashers. Findings land in BUILD/fuzz/findings/<target>/;
# the script fails when any target found something.
#   scripts/fuzz.sh BUILD SECONDS [TARGET...]
set -euo pipefail
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(crystal wzl wzl_client wil formats export sheet png_read export_folder actions convert edit map)
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$build/fuzz"
corpus_args=()
[ -d "$root/../shared/corpus" ] && corpus_args=("$root/../shared/corpus")
"$work/fuzz_seeds" "$work/seeds" "${corpus_args[@]}"
# The targets run side by side, as many at once as there are usable
# processors (FUZZ_JOBS to choose), each for SECONDS; their reports follow
# in the order of the targets.
jobs=${FUZZ_JOBS:-$(nproc)}
run_target() {
  local t=$1
  mkdir -p "$work/corpus/$t" "$work/findings/$t"
  # -rss_limit_mb stays at libFuzzer's 2 GiB, well above what any input may
  # make the program use.
  if "$work/fuzz_$t" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$work/findings/$t/" "$work/corpus/$t" "$work/seeds/$t" \
      "$root/fuzz/crashers/$t" >"$work/fuzz_$t.log" 2>&1; then
    : >"$work/fuzz_$t.ok"
  fi
}
echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
  rm -f "$work/fuzz_$t.ok"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
wait
status=0
for t in "${targets[@]}"; do
  if [ -e "$work/fuzz_$t.ok" ]; then
    echo "fuzz_$t: $(grep -E "stat::number_of_executed_units" "$work/fuzz_$t.log" | tail -n 1)"
  else
    echo "fuzz_$t: finding (see $work/fuzz_$t.log and $work/findings/$t/)"
    tail -n 40 "$work/fuzz_$t.log"
    status=1
  fi
done
exit $status
