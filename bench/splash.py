#!/usr/bin/env python3
"""Splash benchmark of the Linux launcher, on an X display (a private Xvfb
when DISPLAY is not set).

1. Start-up wall time of the hello-world application (the launcher copied
   as Hello with a Hello.ini), N runs each, alternating:
     plain     no "Splash Screen" key: the splash step reads the settings
               file and finds nothing to show
     nosplash  the same with "-nosplash": the splash step is skipped
     splash    a "Splash Screen" image (PNG): the runtime's splash library
               is loaded and shows it until the VM ends
   plain - nosplash is what the splash step costs an application that does
   not use it.
2. Time from process start until the splash is on the screen: the centre
   pixel of the root window is polled through Xlib while an application
   that waits on its standard input runs; the launcher against
   `java -splash:<image>` with the same application.

    bench/splash.py [--vorn build/linux/vorn] [--classes DIR] [--jdk DIR] [-n 10]
"""

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HELLO = "vorn.test.Hello"
WAITER = "vorn.test.SplashProbe"
COLOUR = (230, 20, 20)
SIZE = (240, 160)


class Screen:
    """The centre pixel of the root window, read through Xlib."""

    def __init__(self):
        x = ctypes.cdll.LoadLibrary("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the display")
        self.root = x.XDefaultRootWindow(self.display)
        self.cx = x.XDisplayWidth(self.display, 0) // 2
        self.cy = x.XDisplayHeight(self.display, 0) // 2

    def centre(self):
        image = self.x.XGetImage(self.display, self.root, self.cx, self.cy, 1, 1, 0xFFFFFFFF, 2)
        pixel = self.x.XGetPixel(image, 0, 0)
        self.x.XDestroyImage(image)
        return ((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF)


def write_png(path, width, height, colour):
    import struct
    import zlib
    raw = b"".join(b"\x00" + bytes(colour) * width for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def wall(argv, cwd, env):
    start = time.perf_counter()
    proc = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0 or b"Hello" not in proc.stdout:
        sys.exit("run failed (%d): %s\n%s" % (proc.returncode, " ".join(argv), proc.stderr.decode(errors="replace")))
    return elapsed


def time_to_splash(argv, cwd, env, screen, limit=30.0):
    start = time.perf_counter()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    seen = None
    while time.perf_counter() - start < limit:
        if all(abs(a - b) <= 8 for a, b in zip(screen.centre(), COLOUR)):
            seen = time.perf_counter() - start
            break
        time.sleep(0.001)
    proc.communicate(b"\n\n\n", timeout=60)
    # Let the splash go before the next run looks at the screen.
    deadline = time.perf_counter() + 10
    while screen.centre() == COLOUR and time.perf_counter() < deadline:
        time.sleep(0.01)
    if seen is None:
        sys.exit("no splash within %.0f s: %s" % (limit, " ".join(argv)))
    return seen


def private_display():
    number = 77
    while os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number):
        number += 1
    xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if os.path.exists("/tmp/.X11-unix/X%d" % number):
            break
        time.sleep(0.1)
    os.environ["DISPLAY"] = ":%d" % number
    return xvfb


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vorn", default=os.path.join(root, "build", "linux", "vorn"))
    parser.add_argument("--classes", default=os.path.join(root, "build", "linux", "tests", "fixtures", "java", "classes"))
    parser.add_argument("--jdk", default="/usr/lib/jvm/java-17-openjdk-amd64")
    parser.add_argument("-n", "--runs", type=int, default=10)
    args = parser.parse_args()
    for name in (HELLO, WAITER):
        path = os.path.join(args.classes, *name.split(".")) + ".class"
        if not os.path.exists(path):
            sys.exit("missing %s (build first: make build)" % path)

    xvfb = private_display() if not os.environ.get("DISPLAY") else None
    work = tempfile.mkdtemp(prefix="vorn_splash_bench_")
    try:
        image = os.path.join(work, "splash.png")
        write_png(image, SIZE[0], SIZE[1], COLOUR)
        classes = os.path.abspath(args.classes)
        env = {k: v for k, v in os.environ.items()
               if k not in ("JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH")}

        def app(name, main_class, splash):
            exe = os.path.join(work, name)
            shutil.copyfile(args.vorn, exe)
            os.chmod(exe, 0o755)
            with open(exe + ".ini", "w") as f:
                f.write("[Java Runtime Environment]\nMain Class=%s\nJRE Path=%s/\n\n[Class Path]\nClass Path=%s\n"
                        % (main_class, os.path.normpath(args.jdk), classes))
                if splash:
                    f.write("\n[Display]\nSplash Screen=%s\n" % image)
            return exe

        plain = app("Hello", HELLO, False)
        with_splash = app("HelloSplash", HELLO, True)
        waiter = app("Waiter", WAITER, True)
        java = os.path.join(args.jdk, "bin", "java")

        startup = {"plain": [plain], "nosplash": [plain, "-nosplash"], "splash": [with_splash]}
        for argv in startup.values():
            wall(argv, work, env)  # warm the caches
        times = {name: [] for name in startup}
        for _ in range(args.runs):
            for name, argv in startup.items():
                times[name].append(wall(argv, work, env))

        screen = Screen()
        shown = {"vorn": [waiter], "java": [java, "-splash:" + image, "-cp", classes, WAITER]}
        for argv in shown.values():
            time_to_splash(argv, work, env, screen)
        until = {name: [] for name in shown}
        for _ in range(args.runs):
            for name, argv in shown.items():
                until[name].append(time_to_splash(argv, work, env, screen))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()

    ms = {name: statistics.median(v) * 1000 for name, v in times.items()}
    print("%d runs each, alternating; medians" % args.runs)
    print("start-up of the hello world (wall, ms)")
    for name in startup:
        print("  %-9s %8.1f" % (name, ms[name]))
    print("  splash step without a splash image (plain - nosplash): %+.1f ms" % (ms["plain"] - ms["nosplash"]))
    print("  a splash image (splash - plain): %+.1f ms" % (ms["splash"] - ms["plain"]))
    shown_ms = {name: statistics.median(v) * 1000 for name, v in until.items()}
    print("process start until the splash is on screen (ms)")
    for name in shown:
        print("  %-9s %8.1f" % (name, shown_ms[name]))
    print("  ratio vorn / java: %.3f" % (shown_ms["vorn"] / shown_ms["java"]))


if __name__ == "__main__":
    main()
