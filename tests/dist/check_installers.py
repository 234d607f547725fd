#!/usr/bin/env python3
"""Builds the demo application's installers with a release's vornbrand and
checks them.

  check_installers.py --vornbrand VORNBRAND --win-launcher VORN64_EXE
                      --linux-launcher VORN --version X.Y.Z --out DIR
                      [--wine-prefix PREFIX]

The demo (demo/app/Greeter.java) is made into two folders: for Windows the
branded vorn64.exe as Greeter.exe with its settings and jar; for Linux the
launcher as Greeter with its settings, jar, a runtime made with jlink, a
desktop entry and PNG icons. Then DIR receives vorn-demo-X.Y.Z.msi and
vorn-demo_X.Y.Z_amd64.deb, and:
  - the .msi's product, version, manufacturer, files and shortcut are read
    back with msiinfo; with --wine-prefix (a 64-bit prefix, such as the
    tests' build/linux/wineprefix) it is installed with msiexec, its
    launcher and shortcut found, and uninstalled again, nothing left;
  - the .deb passes lintian without errors, its desktop entry passes
    desktop-file-validate, and the unpacked package's launcher starts the
    demo with the packaged runtime (no display: the demo prints and ends).
Exit code 0 when every check passes."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
JDK = "/usr/lib/jvm/java-17-openjdk-amd64"
PRODUCT = "Vorn Demo"
COMPANY = "Vorn"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def run(args, **kwargs):
    done = subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)
    if done.returncode != 0:
        fail("%s: exit code %d\n%s%s" % (" ".join(args), done.returncode, done.stdout, done.stderr))
    return done


def demo_jar(work):
    classes = os.path.join(work, "classes")
    run([os.path.join(JDK, "bin", "javac"), "-d", classes, os.path.join(ROOT, "demo", "app", "Greeter.java")])
    jar = os.path.join(work, "greeter.jar")
    run([os.path.join(JDK, "bin", "jar"), "cf", jar, "-C", classes, "."])
    return jar


def demo_settings(windows):
    with open(os.path.join(ROOT, "demo", "app", "Greeter.ini")) as f:
        lines = f.read().splitlines()
    # The splash image and the error file of the demo's own folder stay out.
    kept = [l for l in lines if not l.startswith(("Splash Screen=", "Error File="))]
    if not windows:
        kept.insert(kept.index("[Java Runtime Environment]") + 1, "JRE Path=runtime\\")
    return ("\r\n" if windows else "\n").join(kept) + ("\r\n" if windows else "\n")


def msi_table(msi, table):
    rows = run(["msiinfo", "export", msi, table]).stdout.splitlines()[3:]
    return [r.split("\t") for r in rows]


def check_msi(args, work, jar):
    folder = os.path.join(work, "windows", "Greeter")
    os.makedirs(os.path.join(folder, "lib"))
    run([args.vornbrand, "--launcher", args.win_launcher, "--output", os.path.join(folder, "Greeter.exe"),
         "--icon", os.path.join(ROOT, "resources", "vorn.ico"), "--version", args.version + ".0",
         "--product-name", PRODUCT, "--company", COMPANY, "--description", "Vorn demo application"])
    with open(os.path.join(folder, "Greeter.ini"), "w", newline="") as f:
        f.write(demo_settings(True))
    shutil.copyfile(jar, os.path.join(folder, "lib", "greeter.jar"))
    msi = os.path.join(args.out, "vorn-demo-%s.msi" % args.version)
    made = run([args.vornbrand, "--app-image", folder, "--msi", msi, "--associate", ".greet=Vorn demo greeting"])
    if "upgrade code {" not in made.stderr:
        fail("vornbrand printed no upgrade code: " + made.stderr)
    properties = dict(r[:2] for r in msi_table(msi, "Property"))
    expected = {"ProductName": PRODUCT, "ProductVersion": args.version, "Manufacturer": COMPANY}
    if {k: properties.get(k) for k in expected} != expected:
        fail("the package's properties: %r" % properties)
    files = sorted(r[2] for r in msi_table(msi, "File"))
    if files != ["Greeter.exe", "Greeter.ini", "greeter.jar"]:
        fail("the package's files: %r" % files)
    shortcuts = msi_table(msi, "Shortcut")
    if len(shortcuts) != 1 or shortcuts[0][4] != "[#launcher]":
        fail("the package's shortcut: %r" % shortcuts)
    print("ok: %s (%d bytes), upgrade code %s" % (msi, os.path.getsize(msi), properties["UpgradeCode"]))
    if args.wine_prefix:
        check_msi_installs(args, msi, properties["ProductCode"])


def check_msi_installs(args, msi, product_code):
    env = dict(os.environ, WINEPREFIX=args.wine_prefix, WINEDEBUG="-all", WINEARCH="win64",
               WINESERVER="/usr/lib/wine/wineserver64",
               WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d")
    wine = "/usr/lib/wine/wine64"
    users = os.path.join(args.wine_prefix, "drive_c", "users")
    run([wine, "msiexec", "/i", "Z:" + msi.replace("/", "\\"), "/qn"], env=env)
    found = [os.path.join(d, f) for d, _, fs in os.walk(users) for f in fs if f in ("Greeter.exe", PRODUCT + ".lnk")]
    run([wine, "msiexec", "/x", product_code, "/qn"], env=env)
    if sorted(os.path.basename(f) for f in found) != ["Greeter.exe", PRODUCT + ".lnk"]:
        fail("after msiexec /i: %r" % found)
    left = [f for f in found if os.path.exists(f)]
    if left:
        fail("after msiexec /x: %r" % left)
    print("ok: installed and uninstalled under Wine")


def check_deb(args, work, jar):
    folder = os.path.join(work, "linux", "Greeter")
    os.makedirs(os.path.join(folder, "lib"))
    shutil.copyfile(args.linux_launcher, os.path.join(folder, "Greeter"))
    os.chmod(os.path.join(folder, "Greeter"), 0o755)
    with open(os.path.join(folder, "Greeter.ini"), "w") as f:
        f.write(demo_settings(False))
    shutil.copyfile(jar, os.path.join(folder, "lib", "greeter.jar"))
    # The base class archive: the demo's "Startup Cache=yes" builds on it.
    run([os.path.join(JDK, "bin", "jlink"), "--add-modules", "java.desktop", "--strip-debug", "--no-header-files",
         "--no-man-pages", "--generate-cds-archive", "--output", os.path.join(folder, "runtime")])
    with open(os.path.join(folder, "greeter.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=Greeter\nIcon=greeter\nTerminal=false\n"
                "Categories=Utility;\n" % PRODUCT)
    icons = os.path.join(folder, "icons")
    os.makedirs(icons)
    for index, size in enumerate((16, 32, 48)):
        run(["convert", os.path.join(ROOT, "resources", "vorn.ico") + "[%d]" % index, "-resize",
             "%dx%d!" % (size, size), os.path.join(icons, "greeter-%d.png" % size)])
    deb = os.path.join(args.out, "vorn-demo_%s_amd64.deb" % args.version)
    run([args.vornbrand, "--app-image", folder, "--deb", deb, "--version", args.version, "--company", COMPANY,
         "--description", "Vorn demo application"])
    lint = subprocess.run(["lintian", "--tag-display-limit", "0", deb], capture_output=True, text=True,
                          timeout=600)
    errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
    if errors:
        fail("lintian: " + "\n".join(errors))
    unpacked = os.path.join(work, "unpacked")
    run(["dpkg-deb", "-x", deb, unpacked])
    link = os.readlink(os.path.join(unpacked, "usr", "bin", "greeter"))
    if link != "/opt/greeter/Greeter":
        fail("/usr/bin/greeter links to " + link)
    run(["desktop-file-validate", os.path.join(unpacked, "usr", "share", "applications", "greeter.desktop")])
    for size in (16, 32, 48):
        if not os.path.exists(os.path.join(unpacked, "usr/share/icons/hicolor/%dx%d/apps/greeter.png" % (size, size))):
            fail("no %d-pixel icon" % size)
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    started = run([os.path.join(unpacked, "opt", "greeter", "Greeter"), "packaged"], env=env, cwd=work)
    expected = "runtime:    " + os.path.join(unpacked, "opt", "greeter", "runtime")
    if "arguments:  [packaged" not in started.stdout or expected not in started.stdout:
        fail("the packaged demo printed:\n" + started.stdout + started.stderr)
    print("ok: %s (%d bytes), lintian without errors, the packaged demo started" % (deb, os.path.getsize(deb)))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--vornbrand", "--win-launcher", "--linux-launcher", "--version", "--out"):
        parser.add_argument(name, required=True)
    parser.add_argument("--wine-prefix")
    args = parser.parse_args()
    args.out = os.path.abspath(args.out)
    if args.wine_prefix:
        args.wine_prefix = os.path.abspath(args.wine_prefix)
    work = tempfile.mkdtemp(prefix="vorn-installers-")
    try:
        jar = demo_jar(work)
        check_msi(args, work, jar)
        check_deb(args, work, jar)
    finally:
        shutil.rmtree(work, True)
    print("check_installers.py: all checks passed")


if __name__ == "__main__":
    main()
