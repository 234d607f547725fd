#!/usr/bin/env bash
# Builds the release archive from scratch: the three launchers in Release
# (build/dist/win64, build/dist/win32, build/dist/linux, made anew), the
# annotated example settings, the README (its first line naming the version)
# and SHA256SUMS, packed into dist/vorn-<version>.zip. Then checks the archive
# with tests/dist/check_dist.py.
#
#   scripts/dist.sh        (make dist)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
# The one place of the version: the project line of CMakeLists.txt.
version=$(sed -n 's/^project(vorn VERSION \([0-9][0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "scripts/dist.sh: no version in CMakeLists.txt" >&2
  exit 2
fi
out=$root/build/dist
rm -rf "$out"
mkdir -p "$out"

build() {  # build tree, then cmake arguments
  local tree=$out/$1
  shift
  cmake -S "$root" -B "$tree" -DCMAKE_BUILD_TYPE=Release "$@" >"$tree.configure.log"
  cmake --build "$tree" -j"$jobs" --target vorn ${targets:-}
}
targets=vornbrand
build win64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake"
targets= build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
build linux

stage=$out/stage
mkdir -p "$stage"
cp "$out/win32/vorn.exe" "$out/win64/vorn64.exe" "$out/linux/vorn" "$stage/"
cp "$out/linux/vornbrand" "$out/win64/vornbrand.exe" "$stage/"
strip "$stage/vorn" "$stage/vornbrand"
cp "$root/resources/example.ini" "$stage/example.ini"
{ echo "Vorn $version"; echo; cat "$root/README.md"; } >"$stage/README.md"
(cd "$stage" && sha256sum vorn.exe vorn64.exe vorn vornbrand vornbrand.exe example.ini README.md >SHA256SUMS)

mkdir -p "$root/dist"
archive=$root/dist/vorn-$version.zip
rm -f "$archive"
python3 - "$stage" "$archive" <<'PY'
import os, sys, zipfile
stage, archive = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["vorn.exe", "vorn64.exe", "vorn", "vornbrand", "vornbrand.exe", "example.ini", "README.md",
                 "SHA256SUMS"]:
        z.write(os.path.join(stage, name), name)  # keeps the executable mode of vorn
PY
ls -l "$stage"
echo "scripts/dist.sh: wrote $archive"
python3 "$root/tests/dist/check_dist.py" "$archive"

# The demo application's installers, made with the release's vornbrand and
# checked: dist/vorn-demo-<version>.msi and dist/vorn-demo_<version>_amd64.deb.
# The tests' Wine prefix, where one is made, also installs the .msi.
prefix_args=()
if [ -f "$root/build/linux/wineprefix/system.reg" ]; then
  prefix_args=(--wine-prefix "$root/build/linux/wineprefix")
fi
python3 "$root/tests/dist/check_installers.py" --vornbrand "$out/linux/vornbrand" \
  --win-launcher "$out/win64/vorn64.exe" --linux-launcher "$out/linux/vorn" --version "$version" \
  --out "$root/dist" "${prefix_args[@]}"
