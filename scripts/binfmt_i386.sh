#!/usr/bin/env bash
# Registers qemu-user's i386 interpreter through binfmt_misc, which only the
# 32-bit Wine tests need: these kernels cannot run 32-bit code natively.
# Debian ships no i386 entry for an amd64 host, so the entry is written here
# (the "F" flag opens the interpreter now, so it works in any mount
# namespace). Run as root; again after a reboot. `make test` runs it;
# `make demo` and the builds do not need it.
#
#   VORN_BINFMT_DIR   the binfmt_misc folder (default /proc/sys/fs/binfmt_misc)
set -uo pipefail

binfmt=${VORN_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}
interpreter=/usr/bin/qemu-i386-static

missing() {
  echo "scripts/binfmt_i386.sh: $1" >&2
  echo "scripts/binfmt_i386.sh: the i386 interpreter is not registered, so 32-bit Wine (the win32 and" \
       "32-bit unit tests) cannot run here. It needs root and a binfmt_misc that may be mounted and" \
       "written (not allowed in an unprivileged container). The Linux build, its tests and" \
       "make demo do not need it." >&2
  exit 1
}

if [ ! -x "$interpreter" ]; then
  missing "$interpreter is not installed (Debian package qemu-user-static; make setup installs it)"
fi
if [ ! -e "$binfmt/register" ]; then
  if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || [ ! -e "$binfmt/register" ]; then
    missing "binfmt_misc cannot be mounted at $binfmt"
  fi
fi
if [ ! -e "$binfmt/qemu-i386" ]; then
  if ! printf '%s' ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$interpreter:F" \
      2>/dev/null > "$binfmt/register"; then
    missing "$binfmt/register cannot be written"
  fi
fi
if [ "$(head -n 1 "$binfmt/qemu-i386" 2>/dev/null)" != enabled ]; then
  if ! echo 1 2>/dev/null > "$binfmt/qemu-i386"; then
    missing "the qemu-i386 entry in $binfmt cannot be enabled"
  fi
fi
exit 0
