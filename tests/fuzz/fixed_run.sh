#!/usr/bin/env bash
# One short, repeatable libFuzzer run of a fuzz target (the fuzz label of
# make test): a fixed seed and a fixed number of executions, starting from
# the target's seed corpus, so that the same code finds the same inputs on
# every machine.
#
#   tests/fuzz/fixed_run.sh TARGET CORPUS RUNS SEED SCRATCH
#
# The seed corpus stays untouched: what the run finds goes into a scratch
# folder that is removed at the end. A crash or a broken invariant fails the
# run; its input is printed in base64, to be added to the corpus once the
# fault is fixed.
#
# What would make two runs differ is held still: no mutation takes the
# values the code compared (-use_cmp=0: pointers among them, which move with
# the environment and the command line), the addresses stay put (no address
# space randomisation, through setarch), the corpus is read once
# (-reload=0), and the targets that need files make them in SCRATCH, a
# folder of the build tree made anew (VORN_FUZZ_SCRATCH), not under a
# random name.
set -uo pipefail

exe=${1:?usage: fixed_run.sh TARGET CORPUS RUNS SEED SCRATCH}
corpus=${2:?}
runs=${3:?}
seed=${4:?}
scratch=${5:?}
if [ ! -x "$exe" ]; then
  echo "fixed_run.sh: $exe is not built (make build-fuzz builds the libFuzzer targets with clang-14)" >&2
  exit 1
fi
base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/vorn-fuzz-fixed-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/found" "$work/crash"

rm -rf "$scratch"
mkdir -p "$(dirname "$scratch")" && mkdir -m 700 "$scratch" || exit 1
trap 'rm -rf "$work" "$scratch"' EXIT
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed=(setarch "$(uname -m)" -R); fi

start=$(date +%s%N)
VORN_FUZZ_SCRATCH=$scratch "${fixed[@]}" "$exe" -seed="$seed" -runs="$runs" -reload=0 -use_cmp=0 \
  -print_final_stats=1 -artifact_prefix="$work/crash/" "$work/found" "$corpus" >"$work/log" 2>&1
status=$?
end=$(date +%s%N)
executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
ms=$(((end - start) / 1000000))
found=$(find "$work/found" -type f | wc -l)
printf '%s: seed %s, %s executions in %d.%03d s, %s new inputs, exit %d\n' "$(basename "$exe")" "$seed" \
  "${executed:-?}" $((ms / 1000)) $((ms % 1000)) "$found" "$status"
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
