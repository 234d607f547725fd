#!/usr/bin/env bash
# Runs the CTest suite of the Linux build tree with everything the Windows
# scenarios need around it: virtual displays (Xvfb), the Wine prefixes made
# once per build tree (tests/wineprefix.sh), and a Wine server per prefix
# kept alive for the whole run. At the end it prints the time of each label
# and of the whole run.
#
#   tests/run.sh [ctest arguments...]      e.g. tests/run.sh -L '^win$'
#
# Labels (ctest -L takes a regular expression: "win" also matches "win32"):
#   unit   GoogleTest natively, under 64-bit Wine and once under 32-bit Wine
#   win    scenarios of vorn64.exe under Wine
#   win32  the smoke scenarios of vorn.exe (i386 Wine under qemu: slow)
#   jvm    scenarios of the Linux launcher with the installed JDK
#   fuzz   each libFuzzer target of build/fuzz briefly, with a fixed seed
#          (make build-fuzz builds them; make test does)
#
# The tests run VORN_TEST_JOBS (default 3) at a time. The 32-bit tests have
# a prefix and a display of their own (tests/seat.sh), so they run beside
# the 64-bit ones; tests that share a prefix or a screen never overlap
# (CTest resource locks).
#
# Environment given to the tests:
#   DISPLAY             the display of the 64-bit Windows tests
#   WINEPREFIX          the 64-bit tests' Wine prefix (build/linux/wineprefix)
#   VORN_WINEPREFIX     the same
#   VORN_WINEPREFIX32, VORN_DISPLAY32   the prefix and display of the 32-bit tests
#   VORN_DISPLAY_JVM    the display of the Linux launcher's windows
#   VORN_WINE           the Wine loader for x64 programs; 32-bit programs in
#                       a prefix run through the i386 loader under qemu
#   WINESERVER, WINELOADER, WINEDEBUG, WINEDLLOVERRIDES
#                       (WINEDEBUG is VORN_WINEDEBUG when set, else -all)
# The exit code is ctest's.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-$root/build/linux}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "tests/run.sh: no configured build tree at $build (run make build)" >&2
  exit 2
fi

export WINEDEBUG=${VORN_WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
export WINEPREFIX=$build/wineprefix
export VORN_WINEPREFIX=$WINEPREFIX
# The 64-bit server and loader are called directly: the "wine" script would
# pick the i386 loader, which runs under emulation here.
export WINESERVER=/usr/lib/wine/wineserver64
export WINELOADER=/usr/lib/wine/wine64
export VORN_WINE=$WINELOADER

run_start=$(date +%s)
prefix32=$build/wineprefix32
xvfb_pids=()
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  WINEPREFIX=$prefix32 "$WINESERVER" -k >/dev/null 2>&1 || true
  for pid in "${xvfb_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# shellcheck source=tests/xvfb.sh
. "$root/tests/xvfb.sh"
displays=()
for seat in win jvm win32; do
  start_xvfb "$build/xvfb-$seat.log" || exit 2
  xvfb_pids+=("$XVFB_PID")
  displays+=("$XVFB_DISPLAY")
done
export DISPLAY=${displays[0]}
export VORN_DISPLAY_JVM=${displays[1]}
export VORN_DISPLAY32=${displays[2]}
export VORN_WINEPREFIX32=$prefix32

bash "$root/tests/wineprefix.sh" "$build" || exit 2

# Test keys and drive letters that a killed run left in the prefixes.
for p in "$WINEPREFIX" "$prefix32"; do
  python3 "$root/tests/win/sweep.py" "$p" "$build/scenarios" || exit 2
done

# One server per prefix for the whole run: every Wine process after this
# starts fast.
for p in "$WINEPREFIX" "$prefix32"; do
  WINEPREFIX=$p "$WINESERVER" -p
done
"$WINELOADER" wineboot >/dev/null 2>&1 || true
WINEPREFIX=$prefix32 DISPLAY=${displays[2]} "$WINELOADER" wineboot >/dev/null 2>&1 || true

cd "$build" || exit 2
junit=$build/Testing/vorn-junit.xml
rm -f "$junit"
ctest --output-on-failure -j "${VORN_TEST_JOBS:-3}" --output-junit "$junit" "$@"
status=$?
python3 "$root/tests/timings.py" "$junit" "$run_start" || true
exit $status
