#!/usr/bin/env python3
"""Start-up benchmark: the Linux launcher against the java command.

Runs, alternating, the built launcher (copied as Hello with a Hello.ini that
names the hello-world class) and `java -cp <classes> vorn.test.Hello`, N times
each, and prints for each the median wall time of the whole process and the
median peak resident memory and CPU time (user and system, all threads: less
moved by a busy machine than the wall time), and the ratios launcher / java.
Builds nothing.

Two cases:
  hello       the class folder alone on the class path
  entries     the class folder and then 1,000 explicit relative entries
              (\lib\f00000.jar ...) in a folder of 10,000 files, against
              `java -cp` with the same 1,000 paths

    bench/startup.py [--vorn build/linux/vorn] [--classes DIR] [--jdk DIR] [-n 10]
                     [--case hello|entries|all]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAIN_CLASS = "vorn.test.Hello"


def check(argv, cwd, env):
    """One unmeasured run: proves the command prints Hello and warms the caches."""
    proc = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True)
    if proc.returncode != 0 or b"Hello" not in proc.stdout:
        sys.exit("run failed (%d): %s\n%s" % (proc.returncode, " ".join(argv), proc.stderr.decode(errors="replace")))


def measure_rss(argv, cwd, env):
    """Wall time in seconds, peak resident memory in kilobytes and CPU time
    (user and system, all threads) in seconds of one run, read for this
    child alone through wait4."""
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            devnull = os.open(os.devnull, os.O_RDWR)
            os.dup2(devnull, 0)
            os.dup2(devnull, 1)
            os.dup2(devnull, 2)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit("run failed (%d): %s" % (code, " ".join(argv)))
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime  # kilobytes on Linux


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vorn", default=os.path.join(root, "build", "linux", "vorn"))
    parser.add_argument("--classes", default=os.path.join(root, "build", "linux", "tests", "fixtures", "java", "classes"))
    parser.add_argument("--jdk", default="/usr/lib/jvm/java-17-openjdk-amd64")
    parser.add_argument("-n", "--runs", type=int, default=10)
    parser.add_argument("--case", choices=["hello", "entries", "all"], default="all")
    args = parser.parse_args()

    for path in (args.vorn, os.path.join(args.classes, *MAIN_CLASS.split(".")) + ".class"):
        if not os.path.exists(path):
            sys.exit("missing %s (build first: cmake --build build/linux)" % path)

    cases = ["hello", "entries"] if args.case == "all" else [args.case]
    for case in cases:
        run_case(case, args)


def run_case(case, args):
    work = tempfile.mkdtemp(prefix="vorn_bench_")
    try:
        classes = os.path.abspath(args.classes)
        relative_entries, java_entries = [], []
        if case == "entries":
            lib = os.path.join(work, "lib")
            os.makedirs(lib)
            for i in range(10000):
                open(os.path.join(lib, "f%05d.jar" % i), "wb").close()
            # Every tenth file: 1,000 entries spread over the folder.
            for i in range(0, 10000, 10):
                relative_entries.append("\\lib\\f%05d.jar" % i)
                java_entries.append(os.path.join(lib, "f%05d.jar" % i))
        exe = os.path.join(work, "Hello")
        shutil.copyfile(args.vorn, exe)
        os.chmod(exe, 0o755)
        with open(exe + ".ini", "w") as f:
            f.write("[Java Runtime Environment]\nMain Class=%s\nJRE Path=%s/\n\n[Class Path]\nClass Path=%s\n"
                    % (MAIN_CLASS, os.path.normpath(args.jdk), ";".join([classes] + relative_entries)))
        env = {k: v for k, v in os.environ.items()
               if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH")}
        commands = {
            "vorn": [exe],
            "java": [os.path.join(args.jdk, "bin", "java"), "-cp", ":".join([classes] + java_entries), MAIN_CLASS],
        }
        for argv in commands.values():
            check(argv, work, env)
        results = {name: ([], [], []) for name in commands}
        for _ in range(args.runs):
            for name, argv in commands.items():
                wall, rss, cpu = measure_rss(argv, work, env)
                results[name][0].append(wall)
                results[name][1].append(rss)
                results[name][2].append(cpu)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("case %s: %d runs each, alternating; medians" % (case, args.runs))
    print("%-6s %12s %16s %12s" % ("", "wall (ms)", "peak RSS (MB)", "CPU (ms)"))
    medians = {}
    for name, (walls, rsss, cpus) in results.items():
        medians[name] = (statistics.median(walls), statistics.median(rsss), statistics.median(cpus))
        print("%-6s %12.1f %16.1f %12.1f" % (name, medians[name][0] * 1000, medians[name][1] / 1024,
                                             medians[name][2] * 1000))
    print("%-6s %12.3f %16.3f %12.3f" % ("ratio", medians["vorn"][0] / medians["java"][0],
                                         medians["vorn"][1] / medians["java"][1],
                                         medians["vorn"][2] / medians["java"][2]))
    print("(ratio = vorn / java)")
    print()


if __name__ == "__main__":
    main()
