#!/usr/bin/env python3
"""Training benchmark: how much sooner the first start of an application
folder shows its window when vornbrand made it with --train.

The Swing application of bench/startup_cache.py (a frame with a menu, a
table and a few controls; here it prints "shown" once its window has opened,
then ends) is made into two folders by vornbrand for a Linux target: one
with --train (its class cache kept in the folder), one without. Each run is a user's first
start: a per-user cache folder of its own, empty. The two folders start
paired and alternating on an Xvfb display of the benchmark's own; printed
are the medians of the time to the window ("shown" read from the
application's output) and of the whole process, and their ratios. For JDK 25
and JDK 17 (whose archive is not kept: the figures show what that means).

    bench/app_image_train.py [--brand build/linux/vornbrand] [--vorn build/linux/vorn]
                             [-n 15] [--jdk DIR ...]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_cache  # noqa: E402  (the same Swing application and display)

JDK17 = startup_cache.JDK17
JDK25 = startup_cache.JDK25
# The start-up cache benchmark's application, which ends once its window has
# opened, here saying so first: the time to the window.
SOURCE = startup_cache.SOURCE.replace("System.exit(0);",
                                      'System.out.println("shown"); System.out.flush(); System.exit(0);')
assert SOURCE != startup_cache.SOURCE


def first_start(program, display, work):
    """(seconds to the window, seconds of the whole process) of one start
    with an empty per-user cache folder."""
    cache = tempfile.mkdtemp(prefix="user-cache-", dir=work)
    env = dict(os.environ, DISPLAY=display, XDG_CACHE_HOME=cache, VORN_NO_DESKTOP_DIALOG="1")
    began = time.monotonic()
    process = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=work)
    shown = None
    for line in process.stdout:
        if line.strip() == b"shown":
            shown = time.monotonic() - began
    process.wait()
    ended = time.monotonic() - began
    shutil.rmtree(cache, ignore_errors=True)
    if shown is None or process.returncode != 0:
        raise SystemExit("%s: no window (exit code %d)" % (program, process.returncode))
    return shown, ended


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--brand", default=os.path.join(root, "build", "linux", "vornbrand"))
    parser.add_argument("--vorn", default=os.path.join(root, "build", "linux", "vorn"))
    parser.add_argument("-n", type=int, default=15)
    parser.add_argument("--jdk", action="append")
    args = parser.parse_args()
    jdks = args.jdk or [j for j in (JDK25, JDK17) if os.path.exists(os.path.join(j, "bin", "jlink"))]
    work = tempfile.mkdtemp(prefix="train-bench-")
    xvfb, display = startup_cache.start_xvfb()
    try:
        startup_cache.SOURCE = SOURCE
        jar = startup_cache.build_application(jdks[-1], work)
        print("%d paired first starts per JDK, alternating; medians; the machine: %d cores" % (args.n,
                                                                                             os.cpu_count()))
        for jdk in jdks:
            programs = {}
            for kind, extra in (("plain", []), ("trained", ["--train", ""])):
                folder = os.path.join(work, "%s-%s" % (os.path.basename(jdk), kind))
                done = subprocess.run([args.brand, "--app-image", folder, "--target", "linux-x64", "--launcher",
                                       args.vorn, "--jdk", jdk, "--main-class", startup_cache.MAIN_CLASS,
                                       "--class-path", jar, "--name", "app"] + extra,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      env=dict(os.environ, DISPLAY=display), timeout=600)
                if done.returncode != 0:
                    raise SystemExit(done.stderr.decode())
                for line in done.stdout.decode().splitlines():
                    if line.startswith("training:"):
                        print("  %s %s" % (os.path.basename(jdk), line))
                # Moved once more, as an installer would.
                moved = folder + " moved"
                os.rename(folder, moved)
                programs[kind] = os.path.join(moved, "app")
            times = {"plain": [], "trained": []}
            first_start(programs["plain"], display, work)  # the disk cache warm for both
            for i in range(args.n):
                order = ("plain", "trained") if i % 2 == 0 else ("trained", "plain")
                for kind in order:
                    times[kind].append(first_start(programs[kind], display, work))
            window = {k: statistics.median(t[0] for t in v) for k, v in times.items()}
            whole = {k: statistics.median(t[1] for t in v) for k, v in times.items()}
            print("%s: first start to the window: without --train %.0f ms, with %.0f ms (ratio %.2f); "
                  "whole process %.0f ms and %.0f ms (ratio %.2f)"
                  % (os.path.basename(jdk), window["plain"] * 1000, window["trained"] * 1000,
                     window["trained"] / window["plain"], whole["plain"] * 1000, whole["trained"] * 1000,
                     whole["trained"] / whole["plain"]))
            sys.stdout.flush()
    finally:
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
