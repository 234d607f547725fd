#!/usr/bin/env python3
"""What "Restart Codes" costs a start that is not restarted: the launcher
then starts the launcher that runs the application and waits for it.

Times N starts each, alternating, of the hello-world class (tests/fixtures
Hello) through a copy of the Linux launcher with and without "Restart
Codes=3" (a code Hello never ends with), and prints the medians and their
difference, the cost of the supervising process. Builds nothing.

    bench/restart.py [--vorn build/linux/vorn] [--classes DIR] [--jdk DIR] [-n 20]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def app(folder, name, vorn, classes, jdk, restart):
    exe = os.path.join(folder, name)
    shutil.copyfile(vorn, exe)
    os.chmod(exe, 0o755)
    with open(exe + ".ini", "w") as f:
        f.write("[Java Runtime Environment]\nMain Class=vorn.test.Hello\nJRE Path=%s/\n"
                "[Class Path]\nClass Path=%s\n" % (jdk, classes))
        if restart:
            f.write("[Application]\nRestart Codes=3\n")
    return exe


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vorn", default=os.path.join(ROOT, "build", "linux", "vorn"))
    parser.add_argument("--classes", default=os.path.join(ROOT, "build", "linux", "tests", "fixtures", "java", "classes"))
    parser.add_argument("--jdk", default="/usr/lib/jvm/java-17-openjdk-amd64")
    parser.add_argument("-n", "--runs", type=int, default=20)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="vorn_bench_restart_")
    try:
        plain = app(folder, "Plain", args.vorn, args.classes, args.jdk, False)
        watched = app(folder, "Watched", args.vorn, args.classes, args.jdk, True)
        times = {plain: [], watched: []}
        for _ in range(args.runs):
            for exe in (plain, watched):
                start = time.perf_counter()
                done = subprocess.run([exe], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                times[exe].append(time.perf_counter() - start)
                if done.returncode != 0 or done.stdout != b"Hello\n":
                    sys.exit("%s failed: %r" % (exe, done))
        a = statistics.median(times[plain]) * 1000
        b = statistics.median(times[watched]) * 1000
        print("start of Hello, median of %d: %.1f ms plain, %.1f ms with \"Restart Codes\": %+.1f ms" %
              (args.runs, a, b, b - a))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
