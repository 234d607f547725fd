#!/bin/sh
# Runs a test command on a seat of its own, as tests/run.sh sets them up:
#   tests/seat.sh win32 COMMAND...   the 32-bit prefix and display
#   tests/seat.sh jvm COMMAND...     the display of the Linux launcher's windows
# Outside tests/run.sh (the variables unset) the command runs as it is.
seat=$1
shift
case $seat in
  win32)
    if [ -n "${VORN_WINEPREFIX32:-}" ]; then
      WINEPREFIX=$VORN_WINEPREFIX32
      VORN_WINEPREFIX=$VORN_WINEPREFIX32
      export WINEPREFIX VORN_WINEPREFIX
    fi
    [ -n "${VORN_DISPLAY32:-}" ] && DISPLAY=$VORN_DISPLAY32 && export DISPLAY
    ;;
  jvm)
    [ -n "${VORN_DISPLAY_JVM:-}" ] && DISPLAY=$VORN_DISPLAY_JVM && export DISPLAY
    ;;
  *)
    echo "tests/seat.sh: unknown seat $seat" >&2
    exit 2
    ;;
esac
exec "$@"
