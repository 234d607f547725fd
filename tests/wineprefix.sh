#!/usr/bin/env bash
# Makes the Wine prefixes of a build tree for the Windows tests, once:
#   BUILD/wineprefix     the 64-bit tests (vorn64.exe, the x64 unit tests)
#   BUILD/wineprefix32   the 32-bit tests (vorn.exe, the x86 unit tests): a
#                        copy of the first, so that both run at the same time
#                        with a Wine server each
# Returns at once when both exist. `make test` runs it beside the build.
#
#   tests/wineprefix.sh [BUILD]       (default build/linux)
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${VORN_BUILD_DIR:-$root/build/linux}}
mkdir -p "$build"
build=$(cd "$build" && pwd)

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
export WINESERVER=/usr/lib/wine/wineserver64
export WINELOADER=/usr/lib/wine/wine64

prefix=$build/wineprefix
prefix32=$build/wineprefix32
[ -f "$prefix/.vorn-ready" ] && [ -f "$prefix32/.vorn-ready" ] && exit 0

# A private display for wineboot when none is given: Wine opens one when it
# makes a prefix.
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=tests/xvfb.sh
  . "$root/tests/xvfb.sh"
  start_xvfb "$build/xvfb-prefix.log" 1024x768x24 || exit 2
  xvfb_pid=$XVFB_PID
  export DISPLAY=$XVFB_DISPLAY
fi

# Wine's X11 driver waits two seconds for a window manager whenever a managed
# window is hidden; Xvfb has none, so windows are made unmanaged.
if [ ! -f "$prefix/.vorn-ready" ]; then
  echo "tests/wineprefix.sh: making the Wine prefix $prefix"
  rm -rf "$prefix" "$prefix32"
  start=$(date +%s)
  export WINEPREFIX=$prefix
  "$WINELOADER" wineboot -i >"$build/wineboot.log" 2>&1
  "$WINELOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$build/wineboot.log" 2>&1
  "$WINESERVER" -w
  if [ ! -f "$prefix/system.reg" ]; then
    echo "tests/wineprefix.sh: wineboot failed (see $build/wineboot.log)" >&2
    exit 2
  fi
  touch "$prefix/.vorn-ready"
  echo "tests/wineprefix.sh: Wine prefix made in $(($(date +%s) - start)) s"
fi

if [ ! -f "$prefix32/.vorn-ready" ]; then
  # The server of the first prefix has written its registry: the files are whole.
  WINEPREFIX=$prefix "$WINESERVER" -k >/dev/null 2>&1 || true
  WINEPREFIX=$prefix "$WINESERVER" -w
  rm -rf "$prefix32"
  cp -a "$prefix" "$prefix32.tmp" && mv "$prefix32.tmp" "$prefix32" || exit 2
  echo "tests/wineprefix.sh: copied the Wine prefix to $prefix32"
fi
exit 0
