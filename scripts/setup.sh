#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Runs as root without questions; returns quickly when all is already there.
set -euo pipefail

packages=(cmake g++ make mingw-w64 googletest openjdk-17-jdk-headless xvfb xauth
          wine wine64 wine32:i386 qemu-user-static binfmt-support file
          imagemagick x11-apps)

need_install=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_install=1
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    need_install=1
    break
  fi
done

if [ "$need_install" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${packages[@]}"
fi

# The posix-threads flavour of mingw-w64 gives std::thread and friends.
for t in x86_64-w64-mingw32 i686-w64-mingw32; do
  for tool in g++ gcc; do
    if [ -e "/usr/bin/$t-$tool-posix" ]; then
      update-alternatives --set "$t-$tool" "/usr/bin/$t-$tool-posix" >/dev/null 2>&1 || true
    fi
  done
done

# These kernels cannot run 32-bit code natively: 32-bit Wine runs under the
# i386 interpreter of qemu-user, registered through binfmt_misc.
if [ ! -e /proc/sys/fs/binfmt_misc/register ]; then
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
fi
if [ -e /proc/sys/fs/binfmt_misc/register ] && [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ]; then
  conf=/usr/lib/binfmt.d/qemu-i386.conf
  if [ -f "$conf" ]; then
    grep -v '^#' "$conf" | head -n 1 > /proc/sys/fs/binfmt_misc/register || true
  else
    update-binfmts --enable qemu-i386 || true
  fi
fi
exit 0
