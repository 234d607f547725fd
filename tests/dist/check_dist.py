#!/usr/bin/env python3
"""Checks a release archive, or a launcher with the example settings.

  check_dist.py ARCHIVE
      unpacks the archive into a fresh folder, checks its files against
      SHA256SUMS, then starts the demo application with the archive's Linux
      launcher and its example.ini adapted;
  check_dist.py --launcher VORN --settings EXAMPLE_INI
      the same start with a built launcher and the example settings file.

Both first check the Linux launcher's libraries: no C++ runtime of the system
(it is linked in), and the C library in no version newer than NEWEST_GLIBC.

The launcher is copied beside the demo application under the application's
name ("Greeter"), with the example settings as "Greeter.ini", in which only
the main class is changed. Exit code 0 when every check passes.
"""
import argparse
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO_SOURCE = os.path.join(ROOT, "demo", "app", "Greeter.java")
ARCHIVE_FILES = ["vorn.exe", "vorn64.exe", "vorn", "vornbrand", "vornbrand.exe", "example.ini", "README.md",
                 "SHA256SUMS"]
TEST_ICON = os.path.join(ROOT, "resources", "vorn.ico")
# The newest C library version the Linux launcher may need: the README's
# Linux section names it.
NEWEST_GLIBC = (2, 34)


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check_archive(archive, folder):
    with zipfile.ZipFile(archive) as z:
        names = sorted(z.namelist())
        if names != sorted(ARCHIVE_FILES):
            fail("archive holds %s, expected %s" % (names, sorted(ARCHIVE_FILES)))
        z.extractall(folder)
        # Each file with the mode the archive keeps for it (extractall drops
        # it): vorn and vornbrand stay programs.
        for info in z.infolist():
            if info.external_attr >> 16:
                os.chmod(os.path.join(folder, info.filename), (info.external_attr >> 16) & 0o777)
    sums = {}
    with open(os.path.join(folder, "SHA256SUMS")) as f:
        for line in f:
            digest, name = line.split()
            sums[name.lstrip("*")] = digest
    if sorted(sums) != sorted(n for n in ARCHIVE_FILES if n != "SHA256SUMS"):
        fail("SHA256SUMS lists %s" % sorted(sums))
    for name, digest in sums.items():
        with open(os.path.join(folder, name), "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != digest:
                fail("checksum of %s differs" % name)
    for name, magic in (("vorn.exe", b"MZ"), ("vorn64.exe", b"MZ"), ("vorn", b"\x7fELF"), ("vornbrand", b"\x7fELF"),
                        ("vornbrand.exe", b"MZ")):
        with open(os.path.join(folder, name), "rb") as f:
            if f.read(len(magic)) != magic:
                fail("%s is no executable" % name)
    version = os.path.basename(archive)[len("vorn-"):-len(".zip")]
    with open(os.path.join(folder, "README.md")) as f:
        if ("Vorn " + version) not in f.readline():
            fail("README.md does not name version " + version)
    print("archive: %d files, checksums match" % len(names))
    check_branding(folder)
    return os.path.join(folder, "vorn"), os.path.join(folder, "example.ini")


def check_branding(folder):
    """The archive's vornbrand brands its vorn64.exe with a test icon; the
    copy's icon group holds that icon's images."""
    output = os.path.join(folder, "Branded.exe")
    subprocess.run([os.path.join(folder, "vornbrand"), "--launcher", os.path.join(folder, "vorn64.exe"),
                    "--output", output, "--icon", TEST_ICON, "--version", "1.2.3.4", "--product-name", "Branded"],
                   check=True, timeout=120)
    group = subprocess.run(["wrestool", "-x", "--type=14", "--name=128", output], capture_output=True,
                           check=True, timeout=60).stdout
    with open(TEST_ICON, "rb") as f:
        icon = f.read()
    if len(group) < 6 or group[4:6] != icon[4:6]:
        fail("the branded launcher's icon group does not list the test icon's images")
    print("branded: vorn64.exe with the test icon")


def check_libraries(launcher):
    """The Linux launcher needs the C library in no version newer than
    NEWEST_GLIBC, and no C++ runtime of the system (libgcc_s of any GCC is
    everywhere)."""
    info = subprocess.run(["readelf", "--wide", "--dynamic", "--version-info", launcher], capture_output=True,
                          text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", info)
    for library in needed:
        if library.startswith("libstdc++"):
            fail("the Linux launcher needs %s (the C++ runtime is to be linked in)" % library)
    versions = set(re.findall(r"Name: ([A-Z]+_[0-9][0-9.]*)", info))
    foreign = sorted(v for v in versions if v.startswith(("GLIBCXX_", "CXXABI_")))
    if foreign:
        fail("the Linux launcher needs %s" % ", ".join(foreign))
    glibc = [tuple(int(p) for p in v[len("GLIBC_"):].split(".")) for v in versions if v.startswith("GLIBC_")]
    newest = max(glibc) if glibc else (0,)
    if newest > NEWEST_GLIBC:
        fail("the Linux launcher needs glibc %s, more than %s" % (".".join(map(str, newest)),
                                                                  ".".join(map(str, NEWEST_GLIBC))))
    print("libraries: %s; glibc %s at most" % (", ".join(needed), ".".join(map(str, newest))))


def run_demo(launcher, settings, folder):
    app = os.path.join(folder, "app")
    classes = os.path.join(folder, "classes")
    os.makedirs(os.path.join(app, "lib"))
    subprocess.run(["javac", "-d", classes, DEMO_SOURCE], check=True)
    subprocess.run(["jar", "cf", os.path.join(app, "lib", "greeter.jar"), "-C", classes, "."], check=True)
    exe = os.path.join(app, "Greeter")
    shutil.copyfile(launcher, exe)
    os.chmod(exe, os.stat(exe).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    with open(settings, encoding="utf-8") as f:
        lines = f.read().split("\n")
    changed = 0
    for i, line in enumerate(lines):
        if line.startswith("Main Class="):
            lines[i] = "Main Class=demo.Greeter"
            changed += 1
    if changed != 1:
        fail("the example settings hold %d \"Main Class\" lines" % changed)
    with open(os.path.join(app, "Greeter.ini"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    env = dict(os.environ)
    env.pop("VORN_TRACE", None)
    result = subprocess.run([exe, "first argument", "second"], cwd=app, env=env, capture_output=True,
                            text=True, timeout=120)
    print(result.stdout, end="")
    print(result.stderr, end="", file=sys.stderr)
    if result.returncode != 0:
        fail("the demo ended with %d" % result.returncode)
    expected = ["arguments:  [first argument, second]",
                "class path: " + os.path.join(app, "lib", "greeter.jar")]
    for text in expected:
        if text not in result.stdout:
            fail("the demo's output lacks %r" % text)
    print("demo started with the example settings")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("archive", nargs="?")
    parser.add_argument("--launcher")
    parser.add_argument("--settings")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vorn-dist-") as folder:
        if args.archive:
            launcher, settings = check_archive(os.path.abspath(args.archive), os.path.join(folder, "unpacked"))
        elif args.launcher and args.settings:
            launcher, settings = args.launcher, args.settings
        else:
            parser.error("an archive, or --launcher and --settings")
        check_libraries(launcher)
        run_demo(launcher, settings, folder)
    print("PASS")


if __name__ == "__main__":
    main()
