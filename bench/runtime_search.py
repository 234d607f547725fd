#!/usr/bin/env python3
"""Runtime search benchmark: the time the launcher spends finding an
installed runtime, alone, with 30 installed runtimes.

Runs the micro-benchmark vorn_bench_runtime (bench/runtime_search.cpp, built
with the launcher from the same runtime code), which times
findInstalledRuntime with the default settings and prints the median, mean
and fastest time of one search, and from one traced search how many
runtimes it listed and which it took. Builds nothing.

  linux  30 runtime folders (release file, VM library, compiler): 10 under a
         runtime root (VORN_RUNTIME_ROOTS), 10 under ~/.sdkman/candidates/java
         and 10 under ~/.jdks of a home of its own, plus 3 folders that are
         no runtime.
  wine   30 registered runtimes in the Wine prefix of the Linux build tree,
         spread over the registry layouts of older and today's installers,
         in HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, plus 3 keys left behind
         by an uninstall. The keys are removed again at the end; do not run
         this while the Windows scenarios use the prefix.

    bench/runtime_search.py linux [--exe build/linux/vorn_bench_runtime] [-n 500]
    bench/runtime_search.py wine  [--exe build/win64/vorn_bench_runtime.exe] [-n 200]
"""

import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
COUNT = 30


def write(path, data=b"x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run(argv, env):
    proc = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    out = proc.stdout.decode(errors="replace")
    if proc.returncode != 0:
        sys.exit("benchmark failed (%d):\n%s%s" % (proc.returncode, out, proc.stderr.decode(errors="replace")))
    return out


def linux(args, work):
    exe = args.exe or os.path.join(ROOT, "build", "linux", "vorn_bench_runtime")
    root, home = os.path.join(work, "jvm"), os.path.join(work, "home")
    versions = ["%d.0.%d" % (11 + i % 11, i) for i in range(COUNT)]
    folders = [os.path.join(root, "jdk-" + v) for v in versions[:10]]
    folders += [os.path.join(home, ".sdkman", "candidates", "java", v + "-tem") for v in versions[10:20]]
    folders += [os.path.join(home, ".jdks", "corretto-" + v) for v in versions[20:]]
    for version, folder in zip(versions, folders):
        write(os.path.join(folder, "release"), b'IMPLEMENTOR="Example"\nJAVA_VERSION="%s"\n' % version.encode())
        write(os.path.join(folder, "lib", "server", "libjvm.so"))
        write(os.path.join(folder, "bin", "javac"))
    for name in ("notes", "empty", "norelease"):
        os.makedirs(os.path.join(root, name))
    write(os.path.join(root, "norelease", "lib", "server", "libjvm.so"))
    env = {k: v for k, v in os.environ.items() if k != "JAVA_HOME"}
    env.update(VORN_RUNTIME_ROOTS=root, HOME=home)
    return run([exe, str(args.runs)], env)


# (hive, key pattern, value): {v} is the version subkey.
WINE_LAYOUTS = [
    ("HKEY_LOCAL_MACHINE", "Software\\JavaSoft\\Java Development Kit\\1.8.0_{u}", "JavaHome"),
    ("HKEY_LOCAL_MACHINE", "Software\\JavaSoft\\JDK\\{v}", "JavaHome"),
    ("HKEY_LOCAL_MACHINE", "Software\\Eclipse Adoptium\\JDK\\{v}.9\\hotspot\\MSI", "Path"),
    ("HKEY_LOCAL_MACHINE", "Software\\Microsoft\\JDK\\{v}.7\\hotspot\\MSI", "Path"),
    ("HKEY_LOCAL_MACHINE", "Software\\Azul Systems\\Zulu\\zulu-{v}", "InstallationPath"),
    ("HKEY_CURRENT_USER", "Software\\Eclipse Adoptium\\JRE\\{v}.9\\hotspot\\MSI", "Path"),
]
# The keys made for the benchmark (none may exist before) and removed after it.
WINE_TOP_KEYS = ["Software\\JavaSoft", "Software\\Eclipse Adoptium", "Software\\Microsoft\\JDK",
                 "Software\\Azul Systems"]


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def reg_text(lines):
    return ("\r\n".join(["Windows Registry Editor Version 5.00", ""] + lines) + "\r\n").encode("utf-16-le")


def wine(args, work):
    build = os.path.join(ROOT, "build")
    exe = args.exe or os.path.join(build, "win64", "vorn_bench_runtime.exe")
    prefix = os.path.join(build, "linux", "wineprefix")
    if not os.path.exists(os.path.join(prefix, ".vorn-ready")):
        sys.exit("no Wine prefix at %s (run tests/run.sh once)" % prefix)
    loader = "/usr/lib/wine/wine64"
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=",
               WINESERVER="/usr/lib/wine/wineserver64", WINELOADER=loader)
    env.pop("DISPLAY", None)
    lines = []
    for i in range(COUNT):
        hive, pattern, value = WINE_LAYOUTS[i % len(WINE_LAYOUTS)]
        version = "%d.0.%d" % (11 + i // len(WINE_LAYOUTS), i)
        folder = os.path.join(work, "rt%02d" % i)
        # A JDK of the older installers' key is used through its jre folder.
        runtime = os.path.join(folder, "jre") if "Development Kit" in pattern else folder
        write(os.path.join(runtime, "bin", "server", "jvm.dll"))
        write(os.path.join(folder, "bin", "javac.exe"))
        write(os.path.join(folder, "release"), b'JAVA_VERSION="%s"\n' % version.encode())
        key = pattern.format(v=version, u=i)
        lines += ["[%s\\%s]" % (hive, key), '"%s"="%s"' % (value, wine_path(folder).replace("\\", "\\\\")), ""]
    for i in range(3):  # left behind by an uninstall
        lines += ["[HKEY_LOCAL_MACHINE\\Software\\JavaSoft\\JDK\\%d]" % (30 + i),
                  '"JavaHome"="%s"' % wine_path(os.path.join(work, "gone%d" % i)).replace("\\", "\\\\"), ""]
    for hive in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"):
        for key in WINE_TOP_KEYS:
            probe = subprocess.run([loader, "reg", "query", hive + "\\" + key], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if probe.returncode == 0:
                sys.exit("%s\\%s exists in the prefix already: not touching it" % (hive, key))
    reg = os.path.join(work, "keys.reg")
    with open(reg, "wb") as f:
        f.write(b"\xff\xfe" + reg_text(lines))
    subprocess.run([loader, "regedit", "/S", wine_path(reg)], env=env, check=True)
    try:
        return run([loader, exe, str(args.runs)], env)
    finally:
        removal = ["[-%s\\%s]" % (hive, key) for hive in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER")
                   for key in WINE_TOP_KEYS]
        with open(reg, "wb") as f:
            f.write(b"\xff\xfe" + reg_text(removal))
        subprocess.run([loader, "regedit", "/S", wine_path(reg)], env=env, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("platform", choices=("linux", "wine"))
    parser.add_argument("--exe")
    parser.add_argument("-n", "--runs", type=int, default=None)
    args = parser.parse_args()
    if args.runs is None:
        args.runs = 500 if args.platform == "linux" else 200
    with tempfile.TemporaryDirectory(prefix="vorn-bench-runtime-") as work:
        out = linux(args, work) if args.platform == "linux" else wine(args, work)
    print("%s, %d installed runtimes:" % (args.platform, COUNT))
    sys.stdout.write(out)


if __name__ == "__main__":
    main()
