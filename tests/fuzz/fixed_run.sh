#!/usr/bin/env bash
# One short, repeatable libFuzzer run of a fuzz target (the fuzz label of
# make test): a fixed seed and a fixed number of executions, starting from
# the target's seed corpus, so that the same code finds the same inputs on
# every machine.
#
#   tests/fuzz/fixed_run.sh TARGET CORPUS RUNS [SEED]
#
# The seed corpus stays untouched: what the run finds goes into a scratch
# folder that is removed at the end. A crash or a broken invariant fails the
# run; its input is printed (base64 and hex) to be added to the corpus once
# the fault is fixed.
set -uo pipefail

exe=${1:?usage: fixed_run.sh TARGET CORPUS RUNS [SEED]}
corpus=${2:?}
runs=${3:?}
seed=${4:-1}
if [ ! -x "$exe" ]; then
  echo "fixed_run.sh: $exe is not built (make build-fuzz builds the libFuzzer targets with clang-14)" >&2
  exit 1
fi
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/vorn-fuzz-fixed-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/found" "$work/crash"

start=$(date +%s%N)
"$exe" -seed="$seed" -runs="$runs" -print_final_stats=1 -artifact_prefix="$work/crash/" \
  "$work/found" "$corpus" >"$work/log" 2>&1
status=$?
end=$(date +%s%N)
executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
ms=$(((end - start) / 1000000))
printf '%s: seed %s, %s executions in %d.%03d s, exit %d\n' "$(basename "$exe")" "$seed" "${executed:-?}" \
  $((ms / 1000)) $((ms % 1000)) "$status"
crash=$(find "$work/crash" -type f | head -n 1)
if [ "$status" -ne 0 ] || [ -n "$crash" ]; then
  grep -E 'ERROR|runtime error|SUMMARY|deadly signal|Test unit written' "$work/log" | head -n 20
  tail -n 40 "$work/log"
  if [ -n "$crash" ]; then
    echo "the input ($(stat -c %s "$crash") bytes), base64:"
    base64 -w 0 "$crash" | head -c 8192
    echo
  fi
  exit 1
fi
