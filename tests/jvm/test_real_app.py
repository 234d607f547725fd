"""A real application from Debian's packages through the launcher: jEdit
(installed by scripts/setup.sh), started with "Main Jar" as a user would
after reading its start script, on a virtual display of the test's own. Its
main window opens the file given as argument, the process is named by jps,
and the close box ends it with exit code 0."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import screen  # noqa: E402
import vornjvm  # noqa: E402
from test_exception_dialog import Display, press_close_box  # noqa: E402

JEDIT_JAR = "/usr/share/jedit/jedit.jar"
# jEdit runs its start-up scripts first: slow on a busy machine.
WINDOW_DEADLINE = 200


class RealApplicationTest(vornjvm.ScenarioTest):
    def setUp(self):
        if not os.path.exists(JEDIT_JAR):
            self.skipTest("jEdit is not installed (scripts/setup.sh installs it)")
        self.display = Display()
        self.addCleanup(self.display.stop)

    def wait_for_window(self, process, title):
        deadline = time.monotonic() + WINDOW_DEADLINE
        while time.monotonic() < deadline:
            windows = self.display.run("xdotool", "search", "--name", "^%s$" % title, check=False).split()
            if windows:
                return windows[0]
            if process.poll() is not None:
                break
            time.sleep(0.5)
        process.kill()
        out, err = process.communicate()
        self.fail("no window %r; exit code %s\n%s" % (title, process.returncode, err.decode("utf-8", "replace")))

    def test_jedit_with_main_jar(self):
        # What Debian's /usr/bin/jedit runs (java -classpath jedit.jar
        # org.gjt.sp.jedit.jEdit), carried over with the jar alone: the
        # manifest gives the main class and its Add-Opens.
        s = vornjvm.Scenario(self, app="jEdit")
        s.write_ini([("Java Runtime Environment", [("Main Jar", JEDIT_JAR),
                                                   ("JRE Path", vornjvm.jdk_home() + "/"),
                                                   ("Virtual Machine Parameters", "-Xmx256m")])])
        document = s.path("note.txt")
        with open(document, "w") as f:
            f.write("Opened through Vorn\n")
        # The settings in a folder of the test's own: jEdit reads user.home
        # from the system's account data, not from HOME.
        env = s.environment(extra={"DISPLAY": self.display.name})
        process = subprocess.Popen([s.exe, "-noserver", "-settings=" + s.path("settings"), document],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=env, cwd="/")
        self.addCleanup(lambda: process.poll() is None and process.kill())

        window = self.wait_for_window(process, "jEdit - note.txt")
        # The window is drawn: its text area is white around dark text.
        x, y, width, height = self.display.geometry(window)
        def drawn(shot):
            area = [shot.pixel(px, py) for px in range(x + width // 4, x + width * 3 // 4, 3)
                    for py in range(y + height // 4, y + height * 3 // 4, 3)]
            white = sum(1 for p in area if p == (255, 255, 255))
            # The document's one line of text near the top of the text area.
            first_line = [shot.pixel(px, py) for px in range(x + 50, x + width // 2)
                          for py in range(y + height * 15 // 100, y + height * 22 // 100)]
            return white > len(area) // 2 and sum(1 for p in first_line if max(p) < 100) > 20
        shot = screen.wait_for_screen(drawn, timeout=60, display=self.display.name)
        path = screen.artifact_path("linux-jedit.png")
        if path:
            shot.save_png(path)
        self.assertTrue(drawn(shot), "the jEdit window at %r is not drawn" % ((x, y, width, height),))

        # jps names the process by its jar.
        jps = os.path.join(vornjvm.jdk_home(), "bin", "jps")
        if os.path.exists(jps):
            listing = subprocess.run([jps, "-l"], stdout=subprocess.PIPE, timeout=60).stdout.decode()
            names = dict(line.split(" ", 1) for line in listing.splitlines() if " " in line)
            self.assertEqual(names.get(str(process.pid)), JEDIT_JAR, listing)

        press_close_box(self.display.name, window)
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, err.decode("utf-8", "replace"))
