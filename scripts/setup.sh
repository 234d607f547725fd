#!/usr/bin/env bash
# Installs everything the build, the tests and the fuzzing (clang-14 and its
# libFuzzer runtime) need on a Debian 12 machine.
# Runs as root without questions; returns quickly when all is already there.
# The i386 interpreter that 32-bit Wine runs under is registered by
# scripts/binfmt_i386.sh, for the Wine tests only (make test).
set -euo pipefail

# openjdk-17-jre (not only the headless one) brings the runtime's splash library
# and its X11 toolkit (the Swing "Java Exception" dialog); imagemagick and
# x11-utils take and inspect screenshots; xdotool finds and drives the Java
# windows and xclip reads the X clipboard; jedit is the real application that
# a test starts through the launcher; zenity shows the Linux launcher's
# messages on the desktop when it has no terminal; zlib1g-dev is the
# reference that the deflate decoder's fuzz target compares with; softhsm2
# and opensc give the signing tests a PKCS#11 token (and libengine-pkcs11-openssl
# lets openssl and osslsigncode reach it); msitools and wixl build and read
# Windows Installer packages; desktop-file-utils and lintian check the Linux
# application folder and its Debian package; libcurl4 is what the Linux
# launcher fetches a runtime with.
packages=(cmake g++ make mingw-w64 googletest openjdk-17-jdk-headless openjdk-17-jre xvfb xauth
          wine wine64 wine32:i386 qemu-user-static binfmt-support file
          python3 imagemagick x11-apps locales x11-utils clang-14 libclang-rt-14-dev xdotool xclip
          jedit icoutils osslsigncode openssl zenity zlib1g-dev
          softhsm2 opensc libengine-pkcs11-openssl msitools wixl desktop-file-utils lintian
          dpkg-dev fakeroot libcurl4)

need_install=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_install=1
fi
if [ "$need_install" = 0 ]; then
  for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      need_install=1
      break
    fi
  done
fi

if [ "$need_install" = 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends \
    -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${packages[@]}"
fi

# The unit tests read settings under a Turkish character locale (letter case
# of "I" and "i"): generate it once.
if ! locale -a 2>/dev/null | grep -qix 'tr_TR.utf8'; then
  localedef -i tr_TR -f UTF-8 tr_TR.UTF-8
fi

# The posix-threads flavour of mingw-w64 gives std::thread and friends.
for t in x86_64-w64-mingw32 i686-w64-mingw32; do
  for tool in g++ gcc; do
    if [ -e "/usr/bin/$t-$tool-posix" ]; then
      update-alternatives --set "$t-$tool" "/usr/bin/$t-$tool-posix" >/dev/null 2>&1 || true
    fi
  done
done

exit 0
