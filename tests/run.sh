#!/usr/bin/env bash
# Runs the CTest suite of the Linux build tree with everything the Windows
# scenarios need around it: a virtual display (Xvfb), a Wine prefix made once
# per build tree, and a Wine server kept alive for the whole run.
#
#   tests/run.sh [ctest arguments...]      e.g. tests/run.sh -L '^win$'
#
# Labels (ctest -L takes a regular expression: "win" also matches "win32"):
#   unit   GoogleTest natively, under 64-bit Wine and once under 32-bit Wine
#   win    scenarios of vorn64.exe under Wine
#   win32  the smoke scenarios of vorn.exe (i386 Wine under qemu: slow)
#   jvm    scenarios of the Linux launcher with the installed JDK
#
# Environment given to the tests:
#   DISPLAY             the virtual display
#   WINEPREFIX          the 64-bit Wine prefix (build/linux/wineprefix)
#   VORN_WINEPREFIX     the same
#   VORN_WINE           the Wine loader for x64 programs; 32-bit programs in
#                       the same prefix run through the i386 loader under qemu
#   WINESERVER, WINELOADER, WINEDEBUG, WINEDLLOVERRIDES
# The exit code is ctest's.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${VORN_BUILD_DIR:-$root/build/linux}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "tests/run.sh: no configured build tree at $build (run make build)" >&2
  exit 2
fi

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
export WINEPREFIX=$build/wineprefix
export VORN_WINEPREFIX=$WINEPREFIX
# The 64-bit server and loader are called directly: the "wine" script would
# pick the i386 loader, which runs under emulation here.
export WINESERVER=/usr/lib/wine/wineserver64
export WINELOADER=/usr/lib/wine/wine64
export VORN_WINE=$WINELOADER

xvfb_pid=
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A free display number: no lock file and no socket. The server is never
# reset when its last client goes: a client connecting right then would be
# refused.
display=91
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "tests/run.sh: Xvfb did not start (see $build/xvfb.log)" >&2
    exit 2
  fi
  sleep 0.1
done
export DISPLAY=":$display"

# The prefix is made once per build tree. Wine's X11 driver waits two seconds
# for a window manager whenever a managed window is hidden; Xvfb has none, so
# windows are made unmanaged.
if [ ! -f "$WINEPREFIX/.vorn-ready" ]; then
  echo "tests/run.sh: making the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  start=$(date +%s)
  "$WINELOADER" wineboot -i >"$build/wineboot.log" 2>&1
  "$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$build/wineboot.log" 2>&1
  "$WINESERVER" -w
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "tests/run.sh: wineboot failed (see $build/wineboot.log)" >&2
    exit 2
  fi
  touch "$WINEPREFIX/.vorn-ready"
  echo "tests/run.sh: Wine prefix made in $(($(date +%s) - start)) s"
fi

# One server for the whole run: every Wine process after this starts fast.
"$WINESERVER" -p
"$WINELOADER" wineboot >/dev/null 2>&1 || true

cd "$build" || exit 2
ctest --output-on-failure "$@"
status=$?
exit $status
