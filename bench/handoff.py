#!/usr/bin/env python3
"""Single-instance hand-off benchmark.

Starts a first instance of a single-instance application, then times, N
times each and alternating, (a) a later launch from its start to its exit,
handed to a secondaryMain of the int variant that returns at once, and (b)
the same launcher failing at once: on Linux a settings file without "Main
Class"; under Wine, where that shows a message box, a launch refused for
arguments over 1040 bytes. That is the floor of starting the process. Prints the medians and their difference.

    bench/handoff.py linux [--vorn build/linux/vorn] [-n 30]
    bench/handoff.py wine  [--vorn build/win64/vorn64.exe] [-n 30]

The Linux case hosts the installed JDK (tests/fixtures SingleInt); the Wine
case uses the stub VM library (tests/fixtures/stubvm) in the Wine prefix of
the Linux build tree, with a Wine server kept running and no display needed.
Builds nothing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def wait_for(path, seconds=120):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        time.sleep(0.02)
    sys.exit("the first instance did not start (no %s)" % path)


def timed(argv, env, cwd, expected):
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    if done.returncode != expected:
        sys.exit("%s ended with %d, not %d" % (" ".join(argv), done.returncode, expected))
    return wall


class Linux:
    def __init__(self, args, work):
        classes = args.classes or os.path.join(ROOT, "build", "linux", "tests", "fixtures", "java", "classes")
        vorn = args.vorn or os.path.join(ROOT, "build", "linux", "vorn")
        for name, ini in (("App", "[Java Runtime Environment]\nMain Class=vorn.test.SingleInt\nJRE Path=%s/\n"
                                  "[Class Path]\nClass Path=%s\n[Application]\nSingle Instance=yes\n"
                                  % (os.path.normpath(args.jdk), classes)),
                          ("Fail", "[Java Runtime Environment]\nJRE Path=%s/\n" % os.path.normpath(args.jdk))):
            shutil.copyfile(vorn, os.path.join(work, name))
            os.chmod(os.path.join(work, name), 0o755)
            with open(os.path.join(work, name + ".ini"), "w") as f:
                f.write(ini)
        run = os.path.join(work, "run")
        os.makedirs(run, mode=0o700)
        self.report = os.path.join(work, "report")
        self.stop = os.path.join(work, "stop")
        self.env = dict(os.environ, VORN_REPORT=self.report, VORN_SINGLE_STOP=self.stop, XDG_RUNTIME_DIR=run)
        self.work = work
        self.first = subprocess.Popen([os.path.join(work, "App")], env=self.env, cwd=work,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(self.report)
        self.commands = {"hand-off": ([os.path.join(work, "App"), "x"], 7),
                         "floor": ([os.path.join(work, "Fail")], 255)}

    def finish(self):
        open(self.stop, "w").close()
        self.first.wait(timeout=120)


class Wine:
    def __init__(self, args, work):
        build = os.path.join(ROOT, "build")
        vorn = args.vorn or os.path.join(build, "win64", "vorn64.exe")
        stub = os.path.join(build, "win64", "tests", "fixtures", "stubvm", "full", "jvm.dll")
        self.loader = "/usr/lib/wine/wine64"
        prefix = os.path.join(build, "linux", "wineprefix")
        if not os.path.exists(os.path.join(prefix, ".vorn-ready")):
            sys.exit("no Wine prefix at %s (run tests/run.sh once)" % prefix)
        os.makedirs(os.path.join(work, "rt", "bin", "client"))
        shutil.copyfile(stub, os.path.join(work, "rt", "bin", "client", "jvm.dll"))
        os.makedirs(os.path.join(work, "lib"))
        open(os.path.join(work, "lib", "app.jar"), "w").close()

        def win(path):
            return "Z:" + path.replace("/", "\\")

        shutil.copyfile(vorn, os.path.join(work, "App.exe"))
        with open(os.path.join(work, "App.ini"), "w") as f:
            f.write("[Java Runtime Environment]\r\nMain Class=com.example.App\r\nJRE Path=%s\\\r\n"
                    "[Class Path]\r\nClass Path=\\lib\\*.jar\r\n[Application]\r\nSingle Instance=yes\r\n"
                    % win(os.path.join(work, "rt")))
        self.log = os.path.join(work, "log")
        self.stop = os.path.join(work, "stop")
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=",
                        WINESERVER="/usr/lib/wine/wineserver64", WINELOADER=self.loader,
                        VORN_STUB_LOG=win(self.log), VORN_STUB_MAIN_WAIT_FILE=win(self.stop),
                        VORN_STUB_SECONDARY="int")
        self.env.pop("DISPLAY", None)
        # Keeps a server running (it may be running already).
        subprocess.run(["/usr/lib/wine/wineserver64", "-p"], env=self.env)
        self.first = subprocess.Popen([self.loader, os.path.join(work, "App.exe")], env=self.env, cwd=work,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if os.path.exists(self.log) and "main\t" in open(self.log, errors="replace").read():
                break
            time.sleep(0.05)
        else:
            sys.exit("the first instance did not start")
        # A settings file that fails shows a message box on Windows; the
        # floor here is a launch refused at once for arguments over 1040
        # bytes, silently, after reading the settings and opening the block.
        self.commands = {"hand-off": ([self.loader, os.path.join(work, "App.exe"), "x"], 7),
                         "floor": ([self.loader, os.path.join(work, "App.exe"), "y" * 519], 255)}

    def finish(self):
        open(self.stop, "w").close()
        self.first.wait(timeout=120)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("platform", choices=("linux", "wine"))
    parser.add_argument("--vorn")
    parser.add_argument("--classes")
    parser.add_argument("--jdk", default="/usr/lib/jvm/java-17-openjdk-amd64")
    parser.add_argument("-n", "--runs", type=int, default=30)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vorn_handoff_")
    try:
        case = (Linux if args.platform == "linux" else Wine)(args, work)
        try:
            for argv, expected in case.commands.values():  # warm the caches
                timed(argv, case.env, work, expected)
            walls = {name: [] for name in case.commands}
            for _ in range(args.runs):
                for name, (argv, expected) in case.commands.items():
                    walls[name].append(timed(argv, case.env, work, expected))
        finally:
            case.finish()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    medians = {name: statistics.median(w) * 1000 for name, w in walls.items()}
    print("%s: %d runs each, alternating; median wall time in ms" % (args.platform, args.runs))
    for name, value in medians.items():
        print("%-10s %8.1f" % (name, value))
    print("%-10s %8.1f" % ("above", medians["hand-off"] - medians["floor"]))


if __name__ == "__main__":
    main()
