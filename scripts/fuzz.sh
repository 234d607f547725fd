#!/usr/bin/env bash
# Runs every fuzz target of the fuzz tree and prints executions, executions
# per second and crashes per target.
#
#   scripts/fuzz.sh BUILD_DIR [target ...]
#
#   FUZZ_SECONDS  the longest run of one target (default 60)
#   FUZZ_RUNS     stop a target sooner, after this many executions (default: no bound)
#   FUZZ_JOBS     targets run at the same time (default 1), each niced
#
# Each target starts from its committed seed corpus (tests/fuzz/corpus/NAME)
# and grows a working corpus in BUILD_DIR/corpus/NAME; a crash is written to
# BUILD_DIR/crashes/NAME/, the log to BUILD_DIR/fuzz-NAME.log. The exit code
# is 1 when any target crashed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/fuzz.sh BUILD_DIR [target ...]}" && pwd) || exit 2
shift
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:--1}
jobs=${FUZZ_JOBS:-1}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

run_one() {
  local name=$1 exe=$build/tests/fuzz/fuzz_$1
  local work=$build/corpus/$name crashes=$build/crashes/$name
  mkdir -p "$work" "$crashes"
  (cd "$build" && nice -n 10 "$exe" -max_total_time="$seconds" -runs="$runs" -print_final_stats=1 \
     -artifact_prefix="$crashes/" "$work" "$root/tests/fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1)
}

status=0
for name in "${targets[@]}"; do
  if [ ! -x "$build/tests/fuzz/fuzz_$name" ]; then
    echo "scripts/fuzz.sh: no fuzz target $build/tests/fuzz/fuzz_$name" >&2
    status=1
  fi
done
[ $status -eq 0 ] || exit $status

# At most $jobs at a time, the next one as soon as one ends.
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait

printf '%-20s %12s %10s %8s\n' target executions exec/s crashes
for name in "${targets[@]}"; do
  log=$build/fuzz-$name.log
  crashes=$build/crashes/$name
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  found=$(find "$crashes" -type f | wc -l)
  printf '%-20s %12s %10s %8s\n' "$name" "${executed:-?}" "${rate:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    status=1
    find "$crashes" -type f -printf '  %p\n'
    grep -m 3 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/  /'
  fi
done
exit $status
