"""Splash scenarios with the stub VM library: the launcher's own splash
window seen on the virtual display (pixels of a screenshot taken while the
stub's main is held), its transparency, its size at a high display scale,
the switches, when the splash closes, the owner of error boxes, and the
runtime's splash library (a stub splashscreen.dll beside the stub VM library
that logs its calls into the stub's log).

The stub holds its main (or its detach) while VORN_STUB_HOLD names that
point, until the release file exists; the test takes the screenshot then.
"""

import contextlib
import io
import os
import struct
import subprocess
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import harness  # noqa: E402
import screen  # noqa: E402
from harness import EXIT_FAILURE, smoke, wine_loader, wine_path  # noqa: E402
from test_vm import StubLog, VmTestCase  # noqa: E402

SPLASH_CLASS = "SplashScreenWindow"
CS_DROPSHADOW = 0x00020000
# A creation result outside -1 to -6 has no reason text.
CREATE_FAILED_BOX = "JNI exception: failed to create the Java VM\nReason: .\n"
# The virtual display of tests/run.sh.
SCREEN_WIDTH, SCREEN_HEIGHT = 1280, 1024


def stub_splash(variant="full"):
    folder = os.environ.get("VORN_STUBSPLASH64" if harness.launcher_bits() == 64 else "VORN_STUBSPLASH32")
    if not folder:
        raise unittest.SkipTest("the stub splash library's build folder is not given")
    return os.path.join(folder, variant, "splashscreen.dll")


def hold_seconds():
    return harness.timeout_seconds()


def centred(width, height):
    return (SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2


def quadrant_bmp(name="splash.bmp", width=200, height=120):
    return lambda v: screen.write_bmp(v.path(name), width, height, screen.quadrant_colour(width, height))


def quadrant_wmf(name="splash.wmf", width=200, height=120):
    """The quadrant image as a placeable Windows metafile (four filled
    rectangles, 96 units an inch): a format only the older picture loader
    reads."""
    def write(v):
        def record(function, *words):
            return struct.pack("<IH", 3 + len(words), function) + struct.pack("<%dH" % len(words), *words)

        records = [record(0x020B, 0, 0), record(0x020C, height, width),  # window origin, extent
                   record(0x02FA, 5, 0, 0, 0, 0),  # a null pen, object 0
                   record(0x012D, 0)]
        halves = ((0, 0), (width // 2, 0), (0, height // 2), (width // 2, height // 2))
        for index, ((x, y), (r, g, b)) in enumerate(zip(halves, screen.QUADRANTS)):
            records += [record(0x02FC, 0, r | (g << 8), b, 0),  # solid brush, object 1 + index
                        record(0x012D, 1 + index),
                        record(0x041B, y + height // 2 + 1, x + width // 2 + 1, y, x)]  # bottom, right, top, left
        records.append(record(0x0000))
        body = b"".join(records)
        words = (18 + len(body)) // 2
        largest = max(len(r) for r in records) // 2
        header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 5, largest, 0)
        placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, width, height, 96, 0)
        checksum = 0
        for (word,) in struct.iter_unpack("<H", placeable):
            checksum ^= word
        with open(v.path(name), "wb") as f:
            f.write(placeable + struct.pack("<H", checksum) + header + body)
        return v.path(name)
    return write


def splash_windows(result):
    return [w for w in result.windows if w["class"] == SPLASH_CLASS]


# The window the stub's main shows with VORN_STUB_WINDOW=1.
STUB_FRAME_COLOUR = (20, 160, 160)
STUB_FRAME_RECT = (40, 40, 200, 100)
DESKTOP_KEY = "HKCU\\Control Panel\\Desktop"


def animations_off(mask):
    """The user's preference mask (hex digits) with "show animations in
    Windows" (bit 0x02 of its fifth byte) off."""
    data = bytearray.fromhex(mask or "3000028012000000")
    data[4] &= ~0x02
    return data.hex().upper()


def stub_frame_shown(shot):
    left, top, width, height = STUB_FRAME_RECT
    return all(shot.pixel(x, y) == STUB_FRAME_COLOUR
               for x, y in ((left, top), (left + width - 1, top + height - 1), (left + width // 2, top + height // 2)))


@contextlib.contextmanager
def desktop_value(name, kind, data):
    """A value of the user's desktop settings in the shared prefix while the
    block runs (data: the text, or a function of the text it had, None when
    none); the value as it was (or none) afterwards."""
    def reg(*args):
        return subprocess.run([wine_loader(), "reg"] + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=120)
    before = None
    for line in reg("query", DESKTOP_KEY, "/v", name).stdout.decode("utf-8", "replace").splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0] == name:
            before = (fields[1], fields[2] if len(fields) > 2 else "")
    if callable(data):
        data = data(before[1] if before else None)
    if reg("add", DESKTOP_KEY, "/v", name, "/t", kind, "/d", data, "/f").returncode != 0:
        raise AssertionError("cannot set %s\\%s" % (DESKTOP_KEY, name))
    try:
        yield before
    finally:
        if before is None:
            reg("delete", DESKTOP_KEY, "/v", name, "/f")
        else:
            reg("add", DESKTOP_KEY, "/v", name, "/t", before[0], "/d", before[1], "/f")


def read_trace(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


class SplashTestCase(VmTestCase):
    def splash_vm(self, image=None, display=(), application=(), variant="full"):
        """A stub runtime and settings with a [Display] section; image(v)
        writes the image into the scenario and gives its path."""
        v = self.vm(variant=variant)
        v.write_ini(class_path="C:\\app.jar", application=application)
        keys = list(display)
        if image is not None:
            keys.insert(0, ("Splash Screen", wine_path(image(v))))
        if keys:
            # UTF-16 with a byte-order mark: the profile reader takes any
            # character from it, whatever the ANSI code page.
            ini = v.path(v.s.app + ".ini")
            with open(ini, "rb") as f:
                text = f.read().decode("utf-8")
            text += "\r\n[Display]\r\n" + "".join("%s=%s\r\n" % kv for kv in keys)
            with open(ini, "wb") as f:
                f.write(text.encode("utf-16"))
        return v

    def held_run(self, v, hold="main", args=(), stub=None, wait_for=None, settle=1.0, screenshots=False):
        """Runs with the stub held at `hold` and takes a screenshot while it is
        held: the first for which wait_for(shot) holds, or one after `settle`
        seconds. Returns (result, log, shot)."""
        result, log, shots = self.held_run_at(v, [(hold, wait_for)], args, stub, settle, screenshots)
        return result, log, shots[0]

    def held_run_at(self, v, holds, args=(), stub=None, settle=1.0, screenshots=False):
        """The same with the stub held at several points in turn: holds is a
        list of (point, wait_for); one screenshot per point."""
        release = v.path("release")
        points = [point for point, _ in holds]
        for point in points:
            if os.path.exists(release + "." + point):
                os.remove(release + "." + point)
        env = {"VORN_STUB_LOG": wine_path(v.log_path), "VORN_STUB_HOLD": ",".join(points),
               "VORN_STUB_RELEASE": wine_path(release)}
        env.update(stub or {})
        if os.path.exists(v.log_path):
            os.remove(v.log_path)
        running = v.s.start(args=args, env=env, screenshots=screenshots)
        shots = []
        try:
            for point, wait_for in holds:
                deadline = time.monotonic() + hold_seconds()
                while ["held", [point]] not in [[k, f] for k, f in StubLog(v.log_path).lines]:
                    if running.process.poll() is not None or time.monotonic() > deadline:
                        break
                    time.sleep(0.1)
                else:
                    if wait_for is not None:
                        shots.append(screen.wait_for_screen(wait_for, timeout=60))
                    else:
                        time.sleep(settle)
                        shots.append(screen.screenshot())
                with open(release + "." + point, "w"):
                    pass
        finally:
            for point in points:
                with open(release + "." + point, "w"):
                    pass
        result = running.finish()
        log = StubLog(v.log_path)
        self.assertEqual(log.all("held"), [[p] for p in points], (result, log, result.stderr[-3000:]))
        return result, log, shots

    def assertSplashShown(self, shot, left, top, width, height, tolerance=0, inset=0):
        self.assertEqual([], screen.mismatches(shot, left, top, width, height, tolerance, inset))

    def assertBoxOwnedBySplash(self, result, log, left, top, width, height, artifact):
        """The VM creation failed: its error box belongs to the splash, and the
        driver's screenshot while the box is up shows the box in front of the
        splash, whose edges show around it (kept as `artifact`)."""
        self.assertEqual(result.exit_code, EXIT_FAILURE, (result, log))
        self.assertEqual(result.box_texts(), [CREATE_FAILED_BOX], result)
        self.assertEqual(result.boxes[0]["owner"], SPLASH_CLASS, result)
        self.assertEqual(len(result.screenshots), 1, result)
        with_box = screen.read_bmp(result.screenshots[0][2:].replace("\\", "/"))
        splash_rows = [(x, y) for y in (top + 1, top + height - 2) for x in range(left + 1, left + width - 1, 4)]
        self.assertTrue(any(screen.image_colours_near(with_box, x, y, 10) for x, y in splash_rows))
        path = screen.artifact_path(artifact)
        if path:
            with_box.save_png(path)

    def assertNoSplash(self, shot):
        # Nothing of the image anywhere on the middle row and column.
        cx, cy = SCREEN_WIDTH // 2, SCREEN_HEIGHT // 2
        points = [(x, cy) for x in range(0, SCREEN_WIDTH, 8)] + [(cx, y) for y in range(0, SCREEN_HEIGHT, 8)]
        self.assertEqual([p for p in points if screen.image_colours_near(shot, *p, tolerance=10)], [])


class OwnSplashWindow(SplashTestCase):
    def test_image_formats_at_the_centre_in_natural_size(self):
        width, height = 200, 120
        left, top = centred(width, height)

        def converted(name, *options):
            return lambda v: screen.convert_image(quadrant_bmp("source.bmp")(v), v.path(name), *options)

        for name, image, tolerance, inset in (("bmp", quadrant_bmp(), 0, 0),
                                              ("jpeg", converted("splash.jpg", "-quality", "95"), 40, 4),
                                              ("gif", converted("splash.gif"), 0, 0),
                                              ("tiff", converted("splash.tif"), 0, 0),
                                              ("ico", converted("splash.ico"), 0, 0),
                                              ("wmf", quadrant_wmf(), 0, 2)):
            with self.subTest(image=name):
                v = self.splash_vm(image=image)
                result, log, shot = self.held_run(
                    v, wait_for=lambda s: screen.shows_image(s, left, top, width, height, tolerance, inset))
                self.assertMainRan(result, log)
                self.assertSplashShown(shot, left, top, width, height, tolerance, inset)
                if name == "bmp":
                    # Exactly the image's size: the background right outside every edge.
                    background = shot.pixel(0, 0)
                    for x, y in ((left - 1, top), (left + width, top), (left, top - 1),
                                 (left, top + height), (left + width - 1, top + height),
                                 (left + width, top + height - 1)):
                        self.assertEqual(shot.pixel(x, y), background, (x, y))
                    path = screen.artifact_path("win-own-splash.png")
                    if path:
                        shot.save_png(path)
                windows = splash_windows(result)
                self.assertEqual(len(windows), 1, result)
                self.assertIsNone(windows[0]["owner"], result)
                self.assertEqual(windows[0]["classStyle"] & CS_DROPSHADOW, 0, result)

    def test_shadow_exactly_for_true(self):
        width, height = 200, 120
        left, top = centred(width, height)
        for value, shadow in (("true", True), ("True", False)):
            with self.subTest(value=value):
                v = self.splash_vm(image=quadrant_bmp(), display=[("Splash Screen Shadow", value)])
                result, log, shot = self.held_run(
                    v, wait_for=lambda s: screen.shows_image(s, left, top, width, height))
                self.assertMainRan(result, log)
                self.assertSplashShown(shot, left, top, width, height)
                windows = splash_windows(result)
                self.assertEqual(len(windows), 1, result)
                self.assertEqual(bool(windows[0]["classStyle"] & CS_DROPSHADOW), shadow, result)

    def test_image_larger_than_the_screen_is_cut_at_the_edges(self):
        # 1600 x 1200: left = -160 and top = -88; the top band of the image
        # (rows 0..99) reaches the screen's rows 0..11.
        width, height = 1600, 1200

        def colour_at(x, y):
            if y < 100:
                return (20, 200, 40)
            return (230, 20, 20) if x < 800 else (30, 60, 230)

        v = self.splash_vm(image=lambda v: screen.write_bmp(v.path("large.bmp"), width, height, colour_at))
        result, log, shot = self.held_run(
            v, wait_for=lambda s: s.pixel(639, 500) == (230, 20, 20) and s.pixel(640, 500) == (30, 60, 230))
        self.assertMainRan(result, log)
        expected = {(0, 0): (20, 200, 40), (1279, 11): (20, 200, 40), (0, 12): (230, 20, 20),
                    (639, 1023): (230, 20, 20), (640, 12): (30, 60, 230), (1279, 1023): (30, 60, 230)}
        self.assertEqual({p: shot.pixel(*p) for p in expected}, expected)

    def test_not_an_image_gives_no_visible_window_and_main_runs(self):
        v = self.splash_vm(image=lambda v: v.s.write_file("notes.txt", "not an image\n"))
        result, log, shot = self.held_run(v)
        self.assertMainRan(result, log)
        self.assertNoSplash(shot)
        # No visible window at any time of the run, whatever its colours.
        self.assertEqual(result.windows, [], result)

    def test_switches(self):
        width, height = 200, 120
        left, top = centred(width, height)
        for args, shown in ((["-nosplash"], False), (["a", "/nosplash"], False),
                            (["-NOSPLASH"], True), (["/NoSplash", "--nosplash"], True)):
            with self.subTest(args=args):
                v = self.splash_vm(image=quadrant_bmp())
                wait = (lambda s: screen.shows_image(s, left, top, width, height)) if shown else None
                result, log, shot = self.held_run(v, args=args, wait_for=wait)
                self.assertMainRan(result, log)
                # The switch reaches main like any other argument.
                self.assertEqual(log.args(), args)
                if shown:
                    self.assertSplashShown(shot, left, top, width, height)
                else:
                    self.assertNoSplash(shot)
                    self.assertEqual(splash_windows(result), [], result)

    def test_closed_once_main_has_returned_or_thrown(self):
        # Held in main (the splash is up), then while the VM thread detaches:
        # main has ended, so the splash is gone, whether main threw or not.
        width, height = 200, 120
        left, top = centred(width, height)

        def shown(s):
            return screen.shows_image(s, left, top, width, height)

        for throws in (True, False):
            with self.subTest(main_throws=throws):
                v = self.splash_vm(image=quadrant_bmp(), application=[("Failure Check", "Yes")])
                stub = {"VORN_STUB_MAIN_THROWS": "1"} if throws else {}
                result, log, (in_main, detaching) = self.held_run_at(
                    v, [("main", shown), ("detach", None)], stub=stub, settle=1.5)
                self.assertSplashShown(in_main, left, top, width, height)
                self.assertNoSplash(detaching)
                if throws:
                    # With "Failure Check" the exception is taken and shown in
                    # the "Java Exception" dialog, which the driver ignores.
                    self.assertIn("print-stack-trace", log.kinds(), log)
                    self.assertEqual([d["caption"] for d in result.dialogs], ["Java Exception"], result)
                self.assertFalse(result.timed_out, result)
                self.assertEqual(result.exit_code, 0, (result, log))

    def test_closed_at_the_applications_first_window_which_gets_the_foreground(self):
        # Held while the VM is created (the splash is up), then in main after
        # it has shown its window without activating it: the splash is gone
        # before main ends, and the application's window is in front.
        width, height = 200, 120
        left, top = centred(width, height)
        v = self.splash_vm(image=quadrant_bmp())
        trace = v.path("trace.txt")

        def window_in_front(s):
            return (stub_frame_shown(s) and not screen.image_colours_near(s, left + 5, top + 5, 10) and
                    "window-foreground" in StubLog(v.log_path).kinds())

        result, log, (creating, in_main) = self.held_run_at(
            v, [("create", lambda s: screen.shows_image(s, left, top, width, height)), ("main", window_in_front)],
            stub={"VORN_STUB_WINDOW": "1", "VORN_TRACE": wine_path(trace)})
        self.assertMainRan(result, log)
        self.assertSplashShown(creating, left, top, width, height)
        self.assertFalse(stub_frame_shown(creating))
        self.assertTrue(stub_frame_shown(in_main))
        self.assertNoSplash(in_main)
        kinds = log.kinds()
        self.assertLess(kinds.index("window-shown"), kinds.index("window-foreground"), log)
        self.assertLess(kinds.index("window-foreground"), kinds.index("main-end"), log)
        self.assertIn("splash: closed at the application's first window", read_trace(trace))
        path = screen.artifact_path("win-splash-first-window.png")
        if path:
            in_main.save_png(path)

    def test_png_with_transparent_corners_shows_the_background(self):
        # Rounded corners of radius 24 fully transparent: the root window's
        # colour shows there, the image everywhere else.
        width, height, radius = 200, 120, 24
        left, top = centred(width, height)
        background = (150, 60, 170)
        quadrant = screen.quadrant_colour(width, height)

        def colour_at(x, y):
            cx = min(max(x, radius), width - 1 - radius)
            cy = min(max(y, radius), height - 1 - radius)
            if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
                return (0, 0, 0, 0)
            return quadrant(x, y) + (255,)

        corners = [(left, top), (left + width - 1, top), (left, top + height - 1),
                   (left + width - 1, top + height - 1), (left + 4, top + 4), (left + width - 5, top + height - 5)]
        with screen.root_colour(background):
            v = self.splash_vm(image=lambda v: screen.write_png(v.path("splash.png"), width, height, colour_at))
            result, log, shot = self.held_run(v, wait_for=lambda s: screen.shows_image(
                s, left, top, width, height, inset=radius) and s.pixel(left, top) == background)
        self.assertMainRan(result, log)
        self.assertSplashShown(shot, left, top, width, height, inset=radius)
        self.assertEqual({p: shot.pixel(*p) for p in corners}, {p: background for p in corners})
        # The straight edges belong to the image, up to its last pixel.
        edges = {(left, top + 30): quadrant(0, 30), (left + 100, top): quadrant(100, 0),
                 (left + width - 1, top + 90): quadrant(width - 1, 90), (left + 50, top + height - 1): quadrant(50, 119)}
        self.assertEqual({p: shot.pixel(*p) for p in edges}, edges)
        self.assertEqual(len(splash_windows(result)), 1, result)
        path = screen.artifact_path("win-splash-png.png")
        if path:
            shot.save_png(path)

    def test_larger_at_twice_the_resolution(self):
        # splash.png is 100 x 60 of one colour, splash@2x.png the quadrant
        # image at 200 x 120. At 192 dpi the @2x image shows at its own size;
        # without it the small image is enlarged smoothly; at 96 dpi the
        # @2x image is not used.
        small = (200, 120, 40)

        def images(double):
            def make(v):
                if double:
                    screen.write_png(v.path("splash@2x.png"), 200, 120, screen.quadrant_colour(200, 120))
                    return screen.write_png(v.path("splash.png"), 100, 60, lambda x, y: small)
                return screen.write_png(v.path("splash.png"), 100, 60, screen.quadrant_colour(100, 60))
            return make

        left, top = centred(200, 120)
        for dpi, double, tolerance, inset in ((192, True, 0, 0), (192, False, 40, 4)):
            with self.subTest(dpi=dpi, double=double), desktop_value("LogPixels", "REG_DWORD", str(dpi)):
                v = self.splash_vm(image=images(double))
                result, log, shot = self.held_run(v, wait_for=lambda s: screen.shows_image(
                    s, left, top, 200, 120, tolerance, inset))
                self.assertMainRan(result, log)
                self.assertSplashShown(shot, left, top, 200, 120, tolerance, inset)
                if double:
                    path = screen.artifact_path("win-splash-2x.png")
                    if path:
                        shot.save_png(path)
        with self.subTest(dpi=96, double=True):
            v = self.splash_vm(image=images(True))
            sl, st = centred(100, 60)
            result, log, shot = self.held_run(v, wait_for=lambda s: s.pixel(sl + 50, st + 30) == small)
            self.assertMainRan(result, log)
            inside = [(sl, st), (sl + 99, st + 59), (sl + 50, st + 30)]
            self.assertEqual([shot.pixel(*p) for p in inside], [small] * 3)
            self.assertNotEqual(shot.pixel(sl - 1, st + 30), small)
            self.assertNotEqual(shot.pixel(sl + 100, st + 30), small)

    def test_fades_unless_animations_are_off(self):
        # The fade itself is not seen under Xvfb (no compositor); the trace
        # says whether the window faded in, and the image ends fully shown.
        width, height = 200, 120
        left, top = centred(width, height)
        for animations in (True, False):
            with self.subTest(animations=animations):
                v = self.splash_vm(image=quadrant_bmp())
                trace = v.path("trace.txt")
                with contextlib.ExitStack() as stack:
                    if not animations:
                        stack.enter_context(desktop_value("UserPreferencesMask", "REG_BINARY", animations_off))
                    result, log, shot = self.held_run(
                        v, stub={"VORN_TRACE": wine_path(trace)},
                        wait_for=lambda s: screen.shows_image(s, left, top, width, height))
                self.assertMainRan(result, log)
                self.assertSplashShown(shot, left, top, width, height)
                lines = read_trace(trace)
                self.assertEqual(("splash: fading in" in lines, "splash: shown without fading" in lines),
                                 (animations, not animations), lines)

    # Not in the 32-bit set: under the emulated i386 Wine this start ends at
    # random (about one start in three) with code 0x80000003 and no exception
    # traced, just as the splash thread begins to load the imaging component
    # while the VM library loads and its thread is created; or the splash
    # does not appear within a minute. The same start passes every time
    # under 64-bit Wine.
    def test_error_box_during_start_up_is_owned_by_the_splash(self):
        # The VM creation is held until the splash is on screen, then fails:
        # its error box belongs to the splash window.
        width, height = 200, 120
        left, top = centred(width, height)
        v = self.splash_vm(image=quadrant_bmp())
        result, log, shot = self.held_run(
            v, hold="create", stub={"VORN_STUB_CREATE": "-99"}, screenshots=True,
            wait_for=lambda s: screen.shows_image(s, left, top, width, height))
        self.assertSplashShown(shot, left, top, width, height)
        self.assertBoxOwnedBySplash(result, log, left, top, width, height, "win-splash-error-box.png")


    def test_closed_by_hand_it_stays_and_the_error_box_still_shows(self):
        # Alt+F4 on the splash while the VM is being created, which then
        # fails: the splash, shown without taking the keyboard, ignores the
        # close, and the error box appears in front of it.
        width, height = 200, 120
        left, top = centred(width, height)
        v = self.splash_vm(image=quadrant_bmp())
        release = v.path("release")
        env = {"VORN_STUB_LOG": wine_path(v.log_path), "VORN_STUB_HOLD": "create",
               "VORN_STUB_RELEASE": wine_path(release), "VORN_STUB_CREATE": "-99"}
        result = v.s.run(env=env, screenshots=True, close=(SPLASH_CLASS, release + ".create"))
        log = StubLog(v.log_path)
        self.assertEqual(result.closed, [{"class": SPLASH_CLASS, "foreground": False, "exists": True}], result)
        self.assertEqual(log.all("held"), [["create"]], log)
        self.assertBoxOwnedBySplash(result, log, left, top, width, height, "win-splash-closed-by-hand.png")


class RuntimeSplashLibrary(SplashTestCase):
    def jar_vm(self, preference, trailer=b""):
        """The executable with a jar embedded ("Embedded Jar=Yes") whose
        manifest names a PNG splash, stored deflated; no "Splash Screen".
        trailer: data after the jar (signing appends its certificate table)."""
        display = [("Preffer Native Splash Screen", preference)] if preference else []
        v = self.splash_vm(display=display, application=[("Embedded Jar", "Yes")])
        png = screen.convert_image(quadrant_bmp("source.bmp")(v), v.path("splash.png"))
        with open(png, "rb") as f:
            image = f.read()
        jar = io.BytesIO()
        with zipfile.ZipFile(jar, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nSplashScreen-Image: img/\r\n spl.png\r\n\r\n")
            z.writestr("img/spl.png", image)
        with open(v.s.exe, "ab") as f:
            f.write(jar.getvalue() + trailer)
        if preference:
            with open(stub_splash("full"), "rb") as src, open(v.path("rt", "bin", "splashscreen.dll"), "wb") as dst:
                dst.write(src.read())
        return v, image

    def test_the_embedded_jar_names_the_splash(self):
        # The runtime's library gets the picture from memory and the jar's
        # name; the own window decodes the same bytes.
        v, image = self.jar_vm(preference="yes")
        result, log, shot = self.held_run(v)
        self.assertMainRan(result, log)
        self.assertEqual(splash_windows(result), [], result)
        ansi = wine_path(v.s.exe).encode(result.ansi_codec()).hex()
        self.assertEqual(self.splash_calls(log), [
            ("splash-init", []), ("splash-memory", [str(len(image)).encode().hex(), image[:8].hex()]),
            ("splash-jar", [b"img/spl.png".hex(), ansi]), ("splash-close", [])])

        self.check_own_window_shows_the_jar_splash("win-splash-jar.png")

    def test_the_embedded_jar_of_a_signed_executable_names_the_splash(self):
        # Signing appends the certificate table after the jar: the end
        # record no longer ends the file, its directory still checks out.
        # The table's bytes may hold an end record's signature of their own.
        table = b"\x00\x10\x00\x00\x00\x02\x02\x00" + b"\x30\x82" * 500 + b"PK\x05\x06" + b"\x30" * 1010
        self.check_own_window_shows_the_jar_splash("win-splash-jar-signed.png", trailer=table)

    def check_own_window_shows_the_jar_splash(self, artifact, trailer=b""):
        """The own window shows the embedded jar's picture; the screenshot is kept as artifact."""
        width, height = 200, 120
        left, top = centred(width, height)
        v, image = self.jar_vm(preference=None, trailer=trailer)
        result, log, shot = self.held_run(v, wait_for=lambda s: screen.shows_image(s, left, top, width, height))
        self.assertMainRan(result, log)
        self.assertSplashShown(shot, left, top, width, height)
        self.assertEqual(len(splash_windows(result)), 1, result)
        path = screen.artifact_path(artifact)
        if path:
            shot.save_png(path)

    def native_vm(self, variant="full", preference="yes", image_name="splash.bmp", library=True):
        display = [("Preffer Native Splash Screen", preference)] if preference is not None else []
        v = self.splash_vm(image=quadrant_bmp(image_name), display=display)
        image = v.path(image_name)
        if library:
            with open(stub_splash(variant), "rb") as src, \
                    open(v.path("rt", "bin", "splashscreen.dll"), "wb") as dst:
                dst.write(src.read())
        return v, image

    def splash_calls(self, log):
        return [(k, f) for k, f in log.lines if k.startswith("splash-")]

    @smoke
    def test_calls_in_order_with_the_ansi_path_and_closed_at_the_end(self):
        v, image = self.native_vm(preference="yes", image_name="spl\u00e4sh.bmp")
        result, log, shot = self.held_run(v)
        self.assertMainRan(result, log)
        self.assertNoSplash(shot)  # the stub library shows nothing
        self.assertEqual(splash_windows(result), [], result)
        # The path in the ANSI code page of the Wine processes (the driver's).
        ansi = wine_path(image).encode(result.ansi_codec()).hex()
        self.assertEqual(self.splash_calls(log), [
            ("splash-init", []), ("splash-load", [ansi]), ("splash-jar", [ansi, ""]),
            ("splash-close", [])])
        kinds = log.kinds()
        # Started before the VM library is loaded; closed after the VM is destroyed.
        self.assertLess(kinds.index("splash-jar"), kinds.index("attach"))
        self.assertLess(kinds.index("destroy"), kinds.index("splash-close"))

    def test_closed_when_the_vm_fails(self):
        v, _ = self.native_vm(preference="YES")
        result, log = v.run(stub={"VORN_STUB_CREATE": "-99"})
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertEqual(result.box_texts(), [CREATE_FAILED_BOX], result)
        self.assertIsNone(result.boxes[0]["owner"], result)
        kinds = log.kinds()
        self.assertEqual(kinds.count("splash-close"), 1, log)
        self.assertLess(kinds.index("create-result"), kinds.index("splash-close"))

    def test_own_window_when_the_library_is_not_used(self):
        width, height = 200, 120
        left, top = centred(width, height)
        for case in ({"preference": "no"}, {"preference": None}, {"preference": "Yes", "library": False},
                     {"preference": "Yes", "variant": "nojar"}):
            with self.subTest(**case):
                v, _ = self.native_vm(**case)
                result, log, shot = self.held_run(
                    v, wait_for=lambda s: screen.shows_image(s, left, top, width, height))
                self.assertMainRan(result, log)
                self.assertSplashShown(shot, left, top, width, height)
                self.assertEqual(len(splash_windows(result)), 1, result)
                calls = [k for k, _ in self.splash_calls(log)]
                # A library without one entry point: nothing shown through it,
                # its close entry is still called at the end.
                self.assertEqual(calls, ["splash-close"] if case.get("variant") == "nojar" else [])


if __name__ == "__main__":
    unittest.main()

