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
3. With --win64 (the x64 build tree; Wine and the tests' prefix needed):
   vorn64.exe under Wine with the stub VM library, whose main waits for a
   file. The time from process start until the launcher's own splash is
   fully shown (the centre pixel in the image's colour) with the PNG image
   and with the same image as a BMP; and the whole run without a "Splash
   Screen" key against "-nosplash", paired run by run.

    bench/splash.py [--vorn build/linux/vorn] [--classes DIR] [--jdk DIR] [-n 10]
                    [--win64 build/win64 [--wineprefix build/linux/wineprefix]] [--skip-linux]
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


def write_bmp(path, width, height, colour):
    import struct
    row = bytes((colour[2], colour[1], colour[0])) * width
    row += b"\x00" * ((4 - len(row) % 4) % 4)
    image = row * height
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54) +
                struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(image), 2835, 2835, 0, 0) + image)


def wine_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WineLauncher:
    """vorn64.exe copies with the stub VM library in a folder of their own,
    run by the 64-bit Wine loader in the given prefix (a server kept up)."""

    def __init__(self, win64, prefix, work, image_png, image_bmp):
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree=;mshtml=",
                        WINEARCH="win64", WINESERVER="/usr/lib/wine/wineserver64",
                        WINELOADER="/usr/lib/wine/wine64")
        self.loader = "/usr/lib/wine/wine64"
        self.work = work
        self.release = os.path.join(work, "release")
        self.env["VORN_STUB_MAIN_WAIT_FILE"] = wine_path(self.release)
        rt = os.path.join(work, "rt", "bin", "client")
        os.makedirs(rt)
        shutil.copyfile(os.path.join(win64, "tests", "fixtures", "stubvm", "full", "jvm.dll"),
                        os.path.join(rt, "jvm.dll"))
        self.server = subprocess.Popen([self.env["WINESERVER"], "-p", "-f"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.exe = {}
        for name, image in (("Plain", None), ("Png", image_png), ("Bmp", image_bmp)):
            exe = os.path.join(work, name + ".exe")
            shutil.copyfile(os.path.join(win64, "vorn64.exe"), exe)
            with open(os.path.join(work, name + ".ini"), "w", newline="\r\n") as f:
                f.write("[Java Runtime Environment]\nMain Class=com.example.App\nJRE Path=%s\\\n\n"
                        "[Class Path]\nClass Path=C:\\app.jar\n" % wine_path(os.path.join(work, "rt")))
                if image:
                    f.write("\n[Display]\nSplash Screen=%s\n" % wine_path(image))
            self.exe[name] = wine_path(exe)

    def argv(self, name, *args):
        return [self.loader, self.exe[name]] + list(args)

    def release_main(self, released):
        if released:
            open(self.release, "w").close()
        elif os.path.exists(self.release):
            os.remove(self.release)

    def close(self):
        subprocess.run([self.env["WINESERVER"], "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.server.wait()


def wine_time_to_splash(wine, name, screen, limit=60.0):
    """Process start until the centre pixel first changes (the fade begins)
    and until it has the image's colour (fully shown), in seconds; then the
    stub's main is let go and the run and the splash are waited for."""
    wine.release_main(False)
    background = screen.centre()
    start = time.perf_counter()
    proc = subprocess.Popen(wine.argv(name), cwd=wine.work, env=wine.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = first = None
    while time.perf_counter() - start < limit:
        pixel = screen.centre()
        if first is None and pixel != background:
            first = time.perf_counter() - start
        if pixel == COLOUR:
            seen = time.perf_counter() - start
            break
        time.sleep(0.001)
    wine.release_main(True)
    proc.wait(timeout=120)
    deadline = time.perf_counter() + 10
    while screen.centre() == COLOUR and time.perf_counter() < deadline:
        time.sleep(0.01)
    if seen is None:
        sys.exit("no splash within %.0f s: %s" % (limit, name))
    return first, seen


def wine_wall(wine, argv):
    wine.release_main(True)
    start = time.perf_counter()
    proc = subprocess.run(argv, cwd=wine.work, env=wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("run failed (%d): %s" % (proc.returncode, " ".join(argv)))
    return elapsed


def windows_figures(args, work, image, screen):
    bmp = os.path.join(work, "splash.bmp")
    write_bmp(bmp, SIZE[0], SIZE[1], COLOUR)
    wine = WineLauncher(args.win64, args.wineprefix, os.path.join(work, "win"), image, bmp)
    try:
        startup = {"plain": wine.argv("Plain"), "nosplash": wine.argv("Plain", "-nosplash")}
        for argv in startup.values():
            wine_wall(wine, argv)
        walls = {name: [] for name in startup}
        for _ in range(args.runs):
            for name, argv in startup.items():
                walls[name].append(wine_wall(wine, argv))
        for name in ("Png", "Bmp"):
            wine_time_to_splash(wine, name, screen)
        shown = {"Png": [], "Bmp": []}
        begun = {"Png": [], "Bmp": []}
        for _ in range(args.runs):
            for name in shown:
                first, seen = wine_time_to_splash(wine, name, screen)
                begun[name].append(first)
                shown[name].append(seen)
    finally:
        wine.close()
    print("vorn64.exe under Wine, stub VM; %d runs each, alternating; medians" % args.runs)
    print("whole run without a \"Splash Screen\" key against -nosplash (wall, ms)")
    for name in startup:
        print("  %-9s %8.1f" % (name, statistics.median(walls[name]) * 1000))
    ratios = [a / b for a, b in zip(walls["plain"], walls["nosplash"])]
    print("  paired ratio plain / nosplash: median %.3f (min %.3f, max %.3f)"
          % (statistics.median(ratios), min(ratios), max(ratios)))
    print("process start until the own splash begins to show / is fully shown (ms)")
    for name in shown:
        print("  %-9s %8.1f %8.1f" % (name.lower(), statistics.median(begun[name]) * 1000,
                                     statistics.median(shown[name]) * 1000))
    print("  ratio png / bmp: %.3f" % (statistics.median(shown["Png"]) / statistics.median(shown["Bmp"])))


def windows_run(args):
    xvfb = private_display() if not os.environ.get("DISPLAY") else None
    work = tempfile.mkdtemp(prefix="vorn_splash_bench_")
    try:
        image = os.path.join(work, "splash.png")
        write_png(image, SIZE[0], SIZE[1], COLOUR)
        windows_figures(args, work, image, Screen())
    finally:
        shutil.rmtree(work, ignore_errors=True)
        end_display(xvfb)


def end_display(xvfb):
    """Ends the private display, if one was started."""
    if xvfb:
        xvfb.terminate()
        xvfb.wait()
        del os.environ["DISPLAY"]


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
    parser.add_argument("--win64", help="the x64 build tree: also the own splash of vorn64.exe under Wine")
    parser.add_argument("--wineprefix", default=os.path.join(root, "build", "linux", "wineprefix"))
    parser.add_argument("--skip-linux", action="store_true", help="only the figures of --win64")
    args = parser.parse_args()
    if args.win64 and not os.path.exists(os.path.join(args.wineprefix, "system.reg")):
        sys.exit("no Wine prefix at %s (tests/wineprefix.sh makes it)" % args.wineprefix)
    if args.skip_linux:
        if not args.win64:
            sys.exit("--skip-linux needs --win64")
        windows_run(args)
        return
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
        end_display(xvfb)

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
    if args.win64:
        windows_run(args)


if __name__ == "__main__":
    main()
