#!/usr/bin/env bash
# Runs every fuzz target of the fuzz tree for FUZZ_SECONDS (default 60) each
# and prints executions, executions per second and crashes per target.
#
#   scripts/fuzz.sh BUILD_DIR [target ...]
#
# Each target starts from its committed seed corpus (tests/fuzz/corpus/NAME)
# and grows a working corpus in BUILD_DIR/corpus/NAME; a crash is written to
# BUILD_DIR/crashes/NAME/. The exit code is 1 when any target crashed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/fuzz.sh BUILD_DIR [target ...]}" && pwd) || exit 2
shift
seconds=${FUZZ_SECONDS:-60}
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

status=0
printf '%-20s %12s %10s %8s\n' target executions exec/s crashes
for name in "${targets[@]}"; do
  exe=$build/tests/fuzz/fuzz_$name
  if [ ! -x "$exe" ]; then
    echo "scripts/fuzz.sh: no fuzz target $exe" >&2
    status=1
    continue
  fi
  work=$build/corpus/$name
  crashes=$build/crashes/$name
  mkdir -p "$work" "$crashes"
  log=$build/fuzz-$name.log
  (cd "$build" && "$exe" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$crashes/" \
     "$work" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  found=$(find "$crashes" -type f | wc -l)
  printf '%-20s %12s %10s %8s\n' "$name" "${runs:-?}" "${rate:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    status=1
    find "$crashes" -type f -printf '  %p\n'
    grep -m 3 -E 'ERROR|runtime error|SUMMARY' "$log" | sed 's/^/  /'
  fi
done
exit $status
