#!/usr/bin/env bash
# The main job: launches a real Java application with the Linux launcher.
# The launcher is copied beside the application as "Greeter" with its
# settings file "Greeter.ini"; it finds the installed JDK itself.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/linux}"
out="$here/out"
rm -rf "$out"
mkdir -p "$out/lib" "$out/classes"

javac -d "$out/classes" "$here/app/Greeter.java"
jar cf "$out/lib/greeter.jar" -C "$out/classes" .
cp "$build/vorn" "$out/Greeter"
cp "$here/app/Greeter.ini" "$out/Greeter.ini"
# The splash image; "Splash Screen" names it relative to the current folder.
cp "$here/app/splash.png" "$out/splash.png"

echo "== $out/Greeter.ini"
cat "$out/Greeter.ini"
echo
if [ -n "${DISPLAY:-}" ]; then
  echo "== display $DISPLAY: a splash screen, then the application's window for a few seconds"
else
  echo "== no display: no splash screen and no window"
fi
echo "== running: Greeter 'first argument' second"
cd "$out"
# "Startup Cache=yes": the first start records the classes into a file per
# user (here below $out/cache/vorn), the second maps them.
export XDG_CACHE_HOME="$out/cache"
# The launcher makes the logs folder of "Error File" itself.
set +e
USER="${USER:-demo}" ./Greeter "first argument" second
code=$?
set -e
echo "== exit code: $code"
echo "== error file:"
cat logs/greeter-*.err
echo "== the start-up cache the first start recorded:"
ls -l "$XDG_CACHE_HOME/vorn/Vorn Demo/demo"
echo "== running Greeter again, with the trace's start-up cache lines"
set +e
USER="${USER:-demo}" VORN_TRACE=1 ./Greeter again 2>&1 >/dev/null | grep "startup cache"
set -e

# Single instance: a second application whose later launches hand their
# arguments to the running first one (its secondaryMain) instead of
# starting a VM of their own.
echo
echo "== single instance: $out/Notes.ini"
cat "$here/single/Notes.ini"
mkdir -p "$out/notes-classes"
javac -d "$out/notes-classes" "$here/single/Notes.java"
jar cf "$out/lib/notes.jar" -C "$out/notes-classes" .
cp "$build/vorn" "$out/Notes"
cp "$here/single/Notes.ini" "$out/Notes.ini"
echo "== running: Notes first (in the background)"
./Notes first &
first=$!
sleep 2
for args in "open report.txt" "--new-window 'two words'"; do
  echo "== running: Notes $args"
  set +e
  eval ./Notes "$args"
  code=$?
  set -e
  echo "== that launch ended with exit code $code (the number of arguments secondaryMain received)"
done
set +e
wait "$first"
code=$?
set -e
echo "== the first Notes ended with exit code $code"

# The same application as a whole folder of its own: vornbrand writes the
# launcher, its settings file, the jar under lib/ and a runtime under
# runtime/, made by jlink from the modules jdeps finds in the jar, checks the
# folder and renames it into place.
echo
folder="$out/Greeter folder"
echo "== a whole application in one folder: vornbrand --app-image \"$folder\""
"$build/vornbrand" --app-image "$folder" --target linux-x64 --launcher "$build/vorn" --name Greeter \
  --main-class demo.Greeter --class-path "$out/lib/greeter.jar" --icon "$here/../resources/vorn.ico" \
  --product-name "Vorn Demo" --setting "Product Information:Product Code=demo-folder" \
  --vm-parameters '-Ddemo.greeting="hello from a folder of its own"'
echo "== $folder:"
ls "$folder" "$folder/runtime"
echo "== $folder/Greeter.ini"
cat "$folder/Greeter.ini"
echo "== running: \"$folder/Greeter\" 'from the folder' (from $out)"
set +e
"$folder/Greeter" "from the folder"
code=$?
set -e
echo "== exit code: $code"
