# Sourced by tests/run.sh and tests/wineprefix.sh.
#
# start_xvfb LOG [SCREEN]
#   Starts an Xvfb on a display number the server picks itself (-displayfd:
#   no window between a check and the start for another server to take the
#   number). Sets XVFB_PID and XVFB_DISPLAY (":N"); returns 1 when the
#   server does not come up within 20 s. The server is never reset when its
#   last client goes: a client connecting right then would be refused.
start_xvfb() {
  local log=$1 screen=${2:-1280x1024x24} fifo number=
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/vorn-xvfb.XXXXXX")
  mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$fifo" >"$log" 2>&1 &
  XVFB_PID=$!
  # The server writes its number and a line end once it accepts clients.
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  if [ -z "$number" ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
    echo "Xvfb did not start (see $log)" >&2
    kill "$XVFB_PID" 2>/dev/null
    return 1
  fi
  XVFB_DISPLAY=":$number"
}
