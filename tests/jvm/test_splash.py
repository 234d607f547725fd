"""The Linux launcher's splash: the runtime's own splash library
(lib/libsplashscreen.so beside lib/server/libjvm.so), seen on the virtual
display while the application waits, and reachable from inside it through
java.awt.SplashScreen. The application (tests/fixtures/java/vorn/test/
SplashProbe.java) writes one line per step and waits for a line on its
standard input between the steps."""

import os
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import screen  # noqa: E402
import vornjvm  # noqa: E402
from vornjvm import default_sections  # noqa: E402

WIDTH, HEIGHT = 240, 160


def quadrant_png(path):
    colour_at = screen.quadrant_colour(WIDTH, HEIGHT)
    data = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            data += bytes(colour_at(x, y))
    screen.Shot(WIDTH, HEIGHT, bytes(data)).save_png(path)
    return path


class Conversation:
    """The launcher started with pipes; line() reads the application's next line."""

    def __init__(self, scenario, args=(), env=None):
        environment = scenario.environment(extra=env)
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
        self.process = subprocess.Popen([scenario.exe] + list(args), stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment, cwd=scenario.dir)
        self.pending = b""  # read from standard output, not yet a line

    def line(self, timeout=60):
        """The next line, read with a deadline: an application that stops
        talking fails the test instead of hanging it."""
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
            if not ready:
                raise AssertionError("no line from the application within %d s" % timeout)
            chunk = os.read(fd, 4096)
            if not chunk:
                break
            self.pending += chunk
        text, _, self.pending = self.pending.partition(b"\n")
        return text.decode("utf-8", "replace").strip()

    def go_on(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def finish(self):
        try:
            out, err = self.process.communicate(b"\n\n\n", timeout=vornjvm.HANG_GUARD_SECONDS)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        out = self.pending + out
        return self.process.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


class SplashLibrary(vornjvm.ScenarioTest):
    def splash_scenario(self, jre=None):
        s = vornjvm.Scenario(self)
        image = quadrant_png(s.path("splash.png"))
        sections = default_sections(main_class="vorn.test.SplashProbe", jre=jre)
        sections.append(("Display", [("Splash Screen", image)]))
        s.write_ini(sections)
        return s

    def centre(self, shot):
        return (shot.width - WIDTH) // 2, (shot.height - HEIGHT) // 2

    def shows_splash(self, shot):
        left, top = self.centre(shot)
        return screen.shows_image(shot, left, top, WIDTH, HEIGHT, tolerance=8, inset=2)

    def assertNothingOnScreen(self, shot):
        left, top = self.centre(shot)
        points = [(x, y) for x, y, _ in screen.quadrant_checks(left, top, WIDTH, HEIGHT, 2)]
        self.assertEqual([p for p in points if screen.image_colours_near(shot, *p, tolerance=10)], [])

    def assertSplashOnScreen(self, artifact):
        """The splash comes up in the middle of the screen; the screenshot is
        kept as `artifact`."""
        shot = screen.wait_for_screen(self.shows_splash, timeout=20)
        left, top = self.centre(shot)
        self.assertEqual([], screen.mismatches(shot, left, top, WIDTH, HEIGHT, tolerance=8, inset=2))
        path = screen.artifact_path(artifact)
        if path:
            shot.save_png(path)

    def test_png_splash_while_main_waits_and_closed_from_the_application(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run through tests/run.sh")
        s = self.splash_scenario()
        talk = Conversation(s)
        try:
            self.assertEqual(talk.line(), "splash true")
            self.assertSplashOnScreen("linux-splash.png")
            talk.go_on()
            self.assertEqual(talk.line(), "closed visible=false")
            shot = screen.wait_for_screen(lambda sh: not self.shows_splash(sh), timeout=20)
            self.assertNothingOnScreen(shot)
            talk.go_on()
            self.assertEqual(talk.line(), "main-end")
        finally:
            code, out, err = talk.finish()
        self.assertEqual(code, 0, err)

    def test_no_splash(self):
        # (arguments, environment changes, what the application sees)
        jre = self.runtime_without_splash_library()
        cases = [
            (["-nosplash"], {}, None, "splash false"),
            (["/nosplash"], {}, None, "splash false"),
            ([], {"DISPLAY": None}, None, "splash headless"),
            ([], {}, jre, "splash false"),
        ]
        for args, env, runtime, seen in cases:
            with self.subTest(args=args, env=env, runtime=runtime):
                if "DISPLAY" not in env and not os.environ.get("DISPLAY"):
                    continue
                s = self.splash_scenario(jre=runtime)
                talk = Conversation(s, args=args, env=env)
                try:
                    self.assertEqual(talk.line(), seen)
                    if os.environ.get("DISPLAY"):
                        time.sleep(1.0)
                        self.assertNothingOnScreen(screen.screenshot())
                    talk.go_on()
                    self.assertEqual(talk.line(), "main-end")
                finally:
                    code, out, err = talk.finish()
                self.assertEqual(code, 0, err)

    def jar_scenario(self, image_entry="images/splash.png", extra_keys=()):
        """The probe run from a jar (made by the JDK's jar tool, entries
        deflated) whose manifest names image_entry as its splash."""
        s = vornjvm.Scenario(self)
        jar_tool = os.path.join(vornjvm.jdk_home(), "bin", "jar")
        if not os.path.exists(jar_tool):
            self.skipTest("no jar tool in " + vornjvm.jdk_home())
        os.makedirs(s.path("content", "images"))
        quadrant_png(s.path("content", "images", "splash.png"))
        with open(s.path("manifest_txt"), "w") as f:
            f.write("Main-Class: vorn.test.SplashProbe\nSplashScreen-Image: %s\n" % image_entry)
        os.makedirs(s.path("lib"))
        subprocess.run([jar_tool, "cfm", s.path("lib", "app.jar"), s.path("manifest_txt"),
                        "-C", vornjvm.classes_dir(), "vorn", "-C", s.path("content"), "images"],
                       check=True, timeout=120)
        sections = default_sections(main_class="", class_path="")
        sections[0][1].append(("Main Jar", "lib\\app.jar"))
        sections.append(("Display", list(extra_keys)))
        s.write_ini(sections)
        return s

    def test_the_jar_manifest_names_the_splash(self):
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run through tests/run.sh")
        s = self.jar_scenario()
        talk = Conversation(s, env={"VORN_TRACE": "1"})
        try:
            self.assertEqual(talk.line(), "splash true")
            self.assertSplashOnScreen("linux-splash-jar.png")
            talk.go_on()
            self.assertEqual(talk.line(), "closed visible=false")
            talk.go_on()
            self.assertEqual(talk.line(), "main-end")
        finally:
            code, out, err = talk.finish()
        self.assertEqual(code, 0, err)
        self.assertIn("splash: %s!/images/splash.png shown by the runtime's splash library"
                      % s.path("lib", "app.jar"), err)

    def test_the_jar_splash_gives_way(self):
        """A configured image wins over the manifest's; -nosplash and an
        entry that is not in the jar show none."""
        if not os.environ.get("DISPLAY"):
            self.skipTest("no display: run through tests/run.sh")
        other = quadrant_png(os.path.join(vornjvm.Scenario(self).dir, "configured.png"))
        # (manifest entry, "Display" keys, arguments, environment, what the
        # application sees, trace line)
        no_display = {"DISPLAY": None, "WAYLAND_DISPLAY": None}
        cases = [
            ("images/splash.png", [("Splash Screen", other)], [], {}, "splash true",
             "splash: %s shown by the runtime's splash library" % other),
            ("images/splash.png", [], ["-nosplash"], {}, "splash false",
             "splash: none (-nosplash or /nosplash given)"),
            ("images/missing.png", [], [], {}, "splash false",
             "splash: none (the manifest's image images/missing.png cannot be read from "),
            # Without a display the jar is not even read: the missing entry goes unnoticed.
            ("images/missing.png", [], [], no_display, "splash headless",
             "splash: none (no display: neither DISPLAY nor WAYLAND_DISPLAY is set)"),
            ("images/splash.png", [("Splash Screen", other)], [], no_display, "splash headless",
             "splash: none (no display: neither DISPLAY nor WAYLAND_DISPLAY is set)"),
        ]
        for entry, keys, args, env, seen, trace in cases:
            with self.subTest(entry=entry, keys=keys, args=args, env=env):
                s = self.jar_scenario(image_entry=entry, extra_keys=keys)
                talk = Conversation(s, args=args, env=dict(env, VORN_TRACE="1"))
                try:
                    self.assertEqual(talk.line(), seen)
                    talk.go_on()
                    if seen == "splash true":
                        self.assertEqual(talk.line(), "closed visible=false")
                        talk.go_on()
                    self.assertEqual(talk.line(), "main-end")
                finally:
                    code, out, err = talk.finish()
                self.assertEqual(code, 0, err)
                self.assertIn(trace, err)
                # Where no splash was shown, the splash library was not loaded either.
                if seen != "splash true":
                    self.assertNotIn("the runtime's splash library", err)

    def runtime_without_splash_library(self):
        """The JDK seen through a folder of links that leaves out lib/libsplashscreen.so
        (as in a runtime image made without the desktop module)."""
        s = vornjvm.Scenario(self)
        home = s.path("runtime")
        jdk = vornjvm.jdk_home()
        os.makedirs(os.path.join(home, "lib"))
        for name in os.listdir(jdk):
            if name != "lib":
                os.symlink(os.path.join(jdk, name), os.path.join(home, name))
        for name in os.listdir(os.path.join(jdk, "lib")):
            if name != "libsplashscreen.so":
                os.symlink(os.path.join(jdk, "lib", name), os.path.join(home, "lib", name))
        return home


if __name__ == "__main__":
    unittest.main()
