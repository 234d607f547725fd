"""The Linux "Java Exception" dialog ("Failure Check"): a Swing dialog made in
the running VM, seen on a virtual display of the test's own (Xvfb, no window
manager), found by its title with xdotool, its trace read back through the X
clipboard, driven with keys; and the report on standard error when no dialog
can be shown."""

import ctypes
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import screen  # noqa: E402
import vornjvm  # noqa: E402
from vornjvm import default_sections  # noqa: E402

TITLE = "Java Exception"
INTRO = "The java process has thrown the following uncaught exception:"
# Characters outside Latin-1, a supplementary character among them.
MESSAGE = "probe failure \u03a9 \u03bb \u0416 \u4e2d\u6587 \U0001f600"
WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


# A display no X server can serve: its TCP port (6000 + number) is past 65535,
# and servers refuse such numbers.
UNSERVED_DISPLAY = ":65535"


class Display:
    """An Xvfb of the test's own: the dialog is the only window on it. It is
    not reset when its last client goes, so a launcher started right after
    another one never meets a server that is starting over. The server picks
    a free display number itself and writes it to a pipe once it accepts
    clients (-displayfd)."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(deadline - time.monotonic(), 0))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    self.process.kill()
                    self.process.wait()
                    raise AssertionError("Xvfb did not start")
                number += chunk
        finally:
            os.close(read_end)
        self.name = ":" + number.decode().strip()

    def run(self, *command, check=True):
        env = dict(os.environ, DISPLAY=self.name)
        done = subprocess.run(list(command), stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=60)
        if check and done.returncode != 0:
            raise AssertionError("%r failed: %s" % (command, done.stderr.decode("utf-8", "replace")))
        return done.stdout.decode("utf-8", "replace")

    def windows(self):
        return self.run("xdotool", "search", "--name", "^%s$" % TITLE, check=False).split()

    def geometry(self, window):
        values = dict(line.split("=", 1) for line in self.run("xdotool", "getwindowgeometry", "--shell",
                                                               window).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def screenshot(self):
        return screen.screenshot(self.name)

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
        time.sleep(0.3)

    def keys(self, *keys):
        for key in keys:
            self.run("xdotool", "key", key)
            time.sleep(0.2)

    def clipboard(self):
        return self.run("xclip", "-o", "-selection", "clipboard", check=False)

    def wait_for_clipboard(self, expected, timeout=20):
        """The clipboard's text once it is `expected`, or when the time is up."""
        deadline = time.monotonic() + timeout
        text = self.clipboard()
        while text != expected and time.monotonic() < deadline:
            time.sleep(0.1)
            text = self.clipboard()
        return text

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def press_close_box(display, window):
    """What a window manager sends when the user presses the close box:
    WM_PROTOCOLS with WM_DELETE_WINDOW (Xvfb has no window manager)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise AssertionError("cannot open " + display)
    try:
        event = _Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        if not x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event)):
            raise AssertionError("XSendEvent failed")
        x11.XFlush(connection)
    finally:
        x11.XCloseDisplay(connection)


def white_run(shot, x, y, dx, dy):
    """How many white pixels follow each other from (x, y) in both directions along (dx, dy)."""
    def walk(step):
        n = 0
        px, py = x + step * dx, y + step * dy
        while 0 <= px < shot.width and 0 <= py < shot.height and shot.pixel(px, py) == WHITE:
            n += 1
            px, py = px + step * dx, py + step * dy
        return n
    return 1 + walk(1) + walk(-1) if shot.pixel(x, y) == WHITE else 0


class ExceptionDialogTest(vornjvm.ScenarioTest):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def failure_scenario(self, failure_check="Yes", vm_parameters=None):
        sections = default_sections(vm_parameters=vm_parameters)
        sections.append(("Application", [("Failure Check", failure_check)]))
        return self.scenario(sections)

    def start(self, scenario, actions, display=True):
        env = scenario.environment(actions)
        env["DISPLAY"] = self.display.name
        if not display:
            del env["DISPLAY"]
        process = subprocess.Popen([scenario.exe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, cwd=scenario.dir)
        self.addCleanup(self.kill, process)
        return process

    def kill(self, process):
        if process.poll() is None:
            process.kill()
            process.communicate()

    def end(self, process):
        """The exit code and standard error once the launcher has ended."""
        out, err = process.communicate(timeout=vornjvm.HANG_GUARD_SECONDS)
        return process.returncode, err.decode("utf-8", "replace")

    def wait_for_dialog(self, process):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            found = self.display.windows()
            if found:
                self.wait_painted(found[0])
                return found[0]
            if process.poll() is not None:
                self.fail("the launcher ended without a dialog: %r" % (self.end(process),))
            time.sleep(0.2)
        self.fail("no window titled %r" % TITLE)

    def wait_painted(self, window):
        """Until the dialog's middle is no longer the black screen and two
        screenshots in a row are the same. The dialog is mapped first and
        then placed in the middle of the screen: on a busy machine the place
        read at first may be an old one, so it is read again for every
        screenshot."""
        previous = [None]

        def middle():
            x, y, width, height = self.display.geometry(window)
            return x + width // 2, y + height // 2

        def painted(shot):
            still = previous[0] == shot.data
            previous[0] = shot.data
            return still and shot.pixel(*middle()) != BLACK

        shot = screen.wait_for_screen(painted, timeout=90, display=self.display.name)
        self.assertNotEqual(shot.pixel(*middle()), BLACK, "the dialog was not painted")

    def wait_until_closed(self):
        # Generous: the 32-bit Wine tests beside this one may take the cores.
        deadline = time.monotonic() + 90
        while self.display.windows():
            self.assertLess(time.monotonic(), deadline, "the dialog stays open")
            time.sleep(0.1)

    def focus(self, window):
        """A click on the dialog's background (top right corner): the dialog
        takes the focus, its focus owner stays (Ignore when it opens)."""
        _, _, width, _ = self.display.geometry(window)
        self.display.click(window, width - 8, 4)

    def trace_without_dialog(self):
        """What renderStackTrace gives for MESSAGE, from the report on standard error."""
        s = self.failure_scenario()
        code, err = self.end(self.start(s, ["throw=" + MESSAGE], display=False))
        self.assertEqual(code, 255, err)
        head = TITLE + ": " + INTRO + "\n"
        self.assertIn(head, err)
        return err[err.index(head) + len(head):]

    def check_dialog_picture(self, shot, window):
        """The dialog on the black screen: its background at the corners, the
        trace area white through the middle; returns the trace area's width and height."""
        x, y, width, height = self.display.geometry(window)
        self.assertEqual(shot.pixel(x - 2, y + height // 2), BLACK)
        for cx, cy in ((x + 1, y + 1), (x + width - 2, y + height - 2)):
            colour = shot.pixel(cx, cy)
            self.assertNotEqual(colour, BLACK, (cx, cy))
            self.assertNotEqual(colour, WHITE, (cx, cy))
        # The middle row and a column near the right edge cross the trace's
        # empty part (the trace is two short lines at its top).
        middle = y + height // 2
        area_width = white_run(shot, x + width // 2, middle, 1, 0)
        area_height = white_run(shot, x + width - 40, middle, 0, 1)
        self.assertGreater(area_width, width // 2, "no trace area across the dialog")
        self.assertGreater(area_height, height // 3, "no trace area down the dialog")
        return area_width, area_height

    def test_dialog_shows_the_trace_and_ignore_lets_the_threads_finish(self):
        expected = self.trace_without_dialog()
        self.assertTrue(expected.startswith("java.lang.IllegalStateException: " + MESSAGE + "\n\tat "), expected)

        s = self.failure_scenario()
        release = s.path("release-thread")
        process = self.start(s, ["watch-swing", "thread-until=" + release, "throw=" + MESSAGE])
        window = self.wait_for_dialog(process)
        # Swing's rule: the dialog's components are made on the event thread.
        added = [v for k, v in vornjvm.Report(s.report_path).entries if k == "swing-add"]
        self.assertIn("edt javax.swing.JTextArea", added)
        self.assertEqual([a for a in added if not a.startswith("edt ")], [])
        x, y, width, height = self.display.geometry(window)
        shot = self.display.screenshot()
        path = screen.artifact_path("linux-java-exception.png")
        if path:
            shot.save_png(path)
        area_width, area_height = self.check_dialog_picture(shot, window)

        # Resizable, never smaller than it opened.
        hints = self.display.run("xprop", "-id", window, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: %d by %d" % (width, height), hints)
        self.assertNotIn("maximum size", hints)
        self.display.run("xdotool", "windowsize", window, str(width + 100), str(height + 100))
        grown = screen.wait_for_screen(
            lambda sh: white_run(sh, x + width // 2, y + (height + 100) // 2, 1, 0) == area_width + 100,
            display=self.display.name)
        path = screen.artifact_path("linux-java-exception-grown.png")
        if path:
            grown.save_png(path)
        self.assertEqual(self.display.geometry(window)[2:], (width + 100, height + 100))
        # The trace takes the room; the layout may give a pixel of the height elsewhere.
        grown_width, grown_height = self.check_dialog_picture(grown, window)
        self.assertEqual(grown_width, area_width + 100)
        self.assertIn(grown_height - area_height, (99, 100))

        # The trace area holds the trace unchanged.
        self.display.click(window, width // 2, (height + 100) // 2)
        self.display.keys("ctrl+a", "ctrl+c")
        self.assertEqual(self.display.wait_for_clipboard(expected), expected)

        # Enter (the focus in the trace) is Ignore: the dialog closes, the
        # launcher waits for the application's thread and ends with 0.
        self.display.keys("Return")
        self.wait_until_closed()
        self.assertIsNone(process.poll(), "the launcher ended before the application's thread")
        self.assertFalse(vornjvm.Report(s.report_path).has("thread-end"), "the thread ended unreleased")
        with open(release, "w"):
            pass
        code, err = self.end(process)
        self.assertEqual(code, 0, err)
        report = vornjvm.Report(s.report_path)
        self.assertTrue(report.has("thread-end"), report.entries)
        self.assertFalse(report.has("main-end"), report.entries)
        self.assertNotIn(INTRO, err)

    def test_stop_escape_and_close_box_end_the_application(self):
        # (keys after the dialog has the focus on Ignore; None: the close box)
        for keys in (["Escape"], ["Tab", "space"], None):
            with self.subTest(keys=keys):
                s = self.failure_scenario()
                process = self.start(s, ["thread=60000", "throw"])
                window = self.wait_for_dialog(process)
                if keys:
                    self.focus(window)
                    self.display.keys(*keys)
                else:
                    press_close_box(self.display.name, window)
                self.wait_until_closed()
                code, err = self.end(process)
                self.assertEqual(code, 255, err)
                report = vornjvm.Report(s.report_path)
                self.assertTrue(report.has("throw"), report.entries)
                self.assertFalse(report.has("thread-end") or report.has("main-end"), report.entries)
                self.assertNotIn(INTRO, err)

    def test_an_exit_while_the_dialog_is_open_ends_the_process(self):
        # (case, probe actions, what is done once the dialog is up, exit code)
        # The VM thread waits for the dialog's answer while the process ends:
        # System.exit on another thread, or SIGTERM (a log-out, timeout).
        cases = [("System.exit(3) on a daemon thread", ["daemon-exit=3000:3", "throw"], None, 3),
                 ("SIGTERM", ["thread=60000", "throw"], lambda p: p.send_signal(15), 128 + 15)]
        for name, actions, act, expected in cases:
            with self.subTest(name):
                s = self.failure_scenario()
                process = self.start(s, actions)
                self.wait_for_dialog(process)
                if act:
                    act(process)
                try:
                    err = process.communicate(timeout=60)[1].decode("utf-8", "replace")
                except subprocess.TimeoutExpired:
                    self.fail("the process hangs at exit with the dialog open")
                self.assertEqual(process.returncode, expected, err)
                self.wait_until_closed()

    def test_no_dialog_possible_reports_on_standard_error(self):
        # (how the dialog is made impossible, VM parameters, DISPLAY kept, locale)
        # Under the C locale the VM's default charset is ASCII: a trace read
        # back through it would show every letter of MESSAGE as "?".
        cases = [
            ("no DISPLAY", None, False, "C.UTF-8"),
            ("a display nobody serves", None, UNSERVED_DISPLAY, "C.UTF-8"),
            ("headless AWT", "-Djava.awt.headless=true", True, "C.UTF-8"),
            ("no DISPLAY, C locale", None, False, "C"),
        ]
        escaped = "".join(c if ord(c) < 128 else "".join("\\u" + u for u in vornjvm.units(c).split(" "))
                          for c in MESSAGE)
        for name, vm_parameters, display, locale in cases:
            with self.subTest(name):
                s = self.failure_scenario(vm_parameters=vm_parameters)
                env = s.environment(["throw=" + escaped])
                env["LC_ALL"] = locale
                env.pop("DISPLAY", None)
                if display is True:
                    env["DISPLAY"] = self.display.name
                elif display:
                    env["DISPLAY"] = display
                done = subprocess.run([s.exe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, env=env, cwd=s.dir,
                                      timeout=vornjvm.HANG_GUARD_SECONDS)
                err = done.stderr.decode("utf-8", "replace")
                self.assertEqual(done.returncode, 255, err)
                self.assertIn(TITLE + ": " + INTRO + "\njava.lang.IllegalStateException: " + MESSAGE + "\n\tat "
                              "vorn.test.Probe.main(", err)
                self.assertEqual(self.display.windows(), [])
                self.assertFalse(vornjvm.Report(s.report_path).has("main-end"))

    def test_a_blocked_event_thread_gets_the_report_on_standard_error(self):
        s = self.failure_scenario()
        started = time.monotonic()
        process = self.start(s, ["block-edt", "throw"])
        seen = []
        while process.poll() is None and time.monotonic() - started < 60:
            seen += self.display.windows()
            time.sleep(0.2)
        code, err = self.end(process)
        self.assertEqual(code, 255, err)
        self.assertLess(time.monotonic() - started, 60, "the launcher waited for the blocked event thread")
        self.assertIn(TITLE + ": " + INTRO + "\njava.lang.IllegalStateException: probe failure\n\tat ", err)
        self.assertEqual(seen, [])
        report = vornjvm.Report(s.report_path)
        self.assertTrue(report.has("edt-blocked") and report.has("throw"), report.entries)

    def test_failure_check_off_shows_no_dialog(self):
        s = self.failure_scenario(failure_check="No")
        process = self.start(s, ["thread=1500", "throw"])
        seen = []
        while process.poll() is None:
            seen += self.display.windows()
            time.sleep(0.1)
        code, err = self.end(process)
        self.assertEqual(code, 1, err)  # as with java
        self.assertEqual(seen, [])
        self.assertIn("java.lang.IllegalStateException: probe failure", err)
        self.assertNotIn(INTRO, err)
        self.assertTrue(vornjvm.Report(s.report_path).has("thread-end"))


NOT_FOUND = ("The Java Runtime Environment (JRE) was not found. Please  download and install a JRE (minimum "
             "version 99.0) from: https://jdk.java.net/")


class DesktopMessageTest(vornjvm.ScenarioTest):
    """A start without a terminal (standard error a pipe here, as from a
    desktop menu): the message that ends the start also comes up in a
    zenity dialog, or stays on standard error when no such program is on
    PATH; the exit code is the same."""

    @classmethod
    def setUpClass(cls):
        cls.zenity = shutil.which("zenity", path="/usr/bin:/bin")
        if not cls.zenity:
            raise unittest.SkipTest("zenity is not installed (scripts/setup.sh installs it)")
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def not_found_scenario(self):
        s = self.scenario([("Java Runtime Environment", [("Main Class", vornjvm.PROBE),
                                                         ("Minimum Version", "99")]),
                           ("Class Path", [("Class Path", vornjvm.classes_dir())])])
        os.makedirs(s.path("no-runtimes"))
        return s, {"VORN_RUNTIME_ROOTS": s.path("no-runtimes"), "JAVA_HOME": ""}, []

    def refused_launch_scenario(self):
        """A later launch of an application without secondaryMain: a first
        instance runs (stopped at the test's end), the launch is refused."""
        s = self.scenario([("Java Runtime Environment", [("Main Class", "vorn.test.SingleNone"),
                                                         ("JRE Path", vornjvm.jdk_home() + "/")]),
                           ("Class Path", [("Class Path", vornjvm.classes_dir())]),
                           ("Application", [("Single Instance", "yes")])])
        run_dir = s.path("run")
        os.makedirs(run_dir, mode=0o700)
        extra = {"XDG_RUNTIME_DIR": run_dir, "VORN_SINGLE_STOP": s.path("stop")}
        first = subprocess.Popen([s.exe], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=s.environment(extra=extra), cwd=s.dir)

        def stop():
            with open(s.path("stop"), "w"):
                pass
            try:
                first.wait(timeout=60)
            except subprocess.TimeoutExpired:
                first.kill()
                first.wait()
        self.addCleanup(stop)
        deadline = time.monotonic() + 60
        while not vornjvm.Report(s.report_path).entries:
            self.assertIsNone(first.poll(), "the first instance ended")
            self.assertLess(time.monotonic(), deadline, "the first instance did not start main")
            time.sleep(0.05)
        return s, extra, []

    def headless_scenario(self):
        s = self.scenario(default_sections(vm_parameters="-Djava.awt.headless=true") +
                          [("Application", [("Failure Check", "Yes")])])
        return s, {}, ["throw"]

    def start(self, make, path):
        s, extra, actions = make()
        env = s.environment(actions, extra)
        env.pop("VORN_NO_DESKTOP_DIALOG", None)
        env.update(DISPLAY=self.display.name, PATH=path)
        process = subprocess.Popen([s.exe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env, cwd=s.dir)
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.communicate()))
        return process

    def find(self, title, process):
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            found = self.display.run("xdotool", "search", "--name", "^%s$" % title, check=False).split()
            if found or process.poll() is not None:
                return found
            time.sleep(0.2)
        return []

    def test_the_message_in_a_zenity_dialog_or_on_standard_error(self):
        no_helpers = tempfile.mkdtemp(prefix="vorn_path_")
        self.addCleanup(shutil.rmtree, no_helpers, True)
        # (case, scenario, dialog title, the message's first line)
        cases = [("runtime not found", self.not_found_scenario, "Error", NOT_FOUND),
                 ("refused launch", self.refused_launch_scenario, "Error",
                  "The running application does not accept further launches."),
                 ("report without the Swing dialog", self.headless_scenario, TITLE, TITLE + ": " + INTRO)]
        for name, make, title, first_line in cases:
            with self.subTest(name, helpers=True):
                process = self.start(make, "/usr/bin:/bin")
                found = self.find(title, process)
                self.assertEqual(len(found), 1, "no zenity dialog titled %r" % title)
                window = found[0]
                x, y, width, height = self.display.geometry(window)
                shot = screen.wait_for_screen(lambda sh: sh.pixel(x + width // 2, y + height - 8) != BLACK,
                                              display=self.display.name)
                path = screen.artifact_path("linux-desktop-message-%s.png" % name.split()[0])
                if path:
                    shot.save_png(path)
                # The label's text, selected with a triple click: the
                # message as written on standard error, nothing read as markup.
                self.display.run("xdotool", "mousemove", "--window", window, "90", "28", "click", "--repeat",
                                 "3", "1")
                deadline = time.monotonic() + 20
                selected = ""
                while not selected.startswith(first_line) and time.monotonic() < deadline:
                    time.sleep(0.2)
                    selected = self.display.run("xclip", "-o", "-selection", "primary", check=False)
                self.assertIsNone(process.poll(), "the launcher did not wait for the dialog")
                self.display.keys("Escape")  # the pointer is on the dialog: it has the keys
                err = process.communicate(timeout=vornjvm.HANG_GUARD_SECONDS)[1].decode("utf-8", "replace")
                code = process.returncode
                self.assertEqual(code, 255, err)
                self.assertTrue(err.startswith(first_line), err)
                self.assertEqual(selected, err.rstrip("\n"))
            with self.subTest(name, helpers=False):
                process = self.start(make, no_helpers)
                self.assertEqual(self.find(title, process), [])
                err = process.communicate(timeout=vornjvm.HANG_GUARD_SECONDS)[1].decode("utf-8", "replace")
                code = process.returncode
                self.assertEqual(code, 255, err)
                self.assertTrue(err.startswith(first_line), err)


if __name__ == "__main__":
    unittest.main()
