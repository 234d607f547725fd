"""A runtime named in the settings ("Runtime Download", "Runtime SHA-256",
"Runtime Size") is fetched for the user when none fits: asked on the
terminal, downloaded from a server of the test's own on 127.0.0.1, checked,
unpacked and put in place in the user's folder of runtimes, then used by
later starts without any server. The runtime is a jlink image of JDK 25
(java.base alone) as a .tar.gz; faulty archives are small ones made here."""

import hashlib
import io
import os
import pty
import select
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import screen  # noqa: E402
from fetchserver import FetchServer  # noqa: E402
from test_exception_dialog import Display  # noqa: E402
from vornjvm import Result, Report, Scenario, ScenarioTest, classes_dir

# java.base alone: the smallest application.
HELLO = "vorn.test.Hello"

JDK25 = "/usr/lib/jvm/temurin-25-jdk-amd64"
TOP = "jdk-25-fetched"
QUESTION = b"Download and start? [y/N] "
GUARD_SECONDS = 150

_image = {}


def elf_header(machine):
    ident = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    return ident + (3).to_bytes(2, "little") + machine.to_bytes(2, "little") + bytes(44)


def tar_gz(entries):
    """entries: (name, kind, payload) with kind file (bytes), dir, symlink or
    hardlink (the target)."""
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w:gz", compresslevel=1, format=tarfile.PAX_FORMAT) as tar:
        for name, kind, payload in entries:
            info = tarfile.TarInfo(name)
            if kind == "file":
                info.size = len(payload)
                info.mode = 0o755
                tar.addfile(info, io.BytesIO(payload))
                continue
            info.type = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE}[kind]
            info.mode = 0o755
            if kind != "dir":
                info.linkname = payload
            tar.addfile(info)
    return raw.getvalue()


def fake_runtime(machine=62, version="25.0.1", extra=()):
    """A small runtime folder: an ELF header as its VM library."""
    return tar_gz([(TOP + "/bin/", "dir", None), (TOP + "/lib/server/libjvm.so", "file", elf_header(machine)),
                   (TOP + "/release", "file", ('JAVA_VERSION="%s"\n' % version).encode())] + list(extra))


def real_archive():
    """The jlink image of JDK 25 as a .tar.gz, with one link that stays
    inside (lib/inside-link -> server), made once."""
    if "data" not in _image:
        if not os.path.exists(os.path.join(JDK25, "bin", "jlink")):
            raise unittest.SkipTest("JDK 25 (%s) is not installed: no jlink image to fetch" % JDK25)
        work = tempfile.mkdtemp(prefix="vorn_fetch_image_")
        image = os.path.join(work, TOP)
        subprocess.run([os.path.join(JDK25, "bin", "jlink"), "--add-modules", "java.base", "--output", image,
                        "--strip-debug", "--no-man-pages", "--no-header-files"], check=True, timeout=120)
        os.symlink("server", os.path.join(image, "lib", "inside-link"))
        raw = io.BytesIO()
        with tarfile.open(fileobj=raw, mode="w:gz", compresslevel=1) as tar:
            tar.add(image, arcname=TOP)
        _image["data"] = raw.getvalue()
        subprocess.run(["rm", "-rf", work])
    return _image["data"]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class FetchScenario:
    def __init__(self, test, data, url, digest=None, size=None, jre_extra=()):
        self.test = test
        self.s = Scenario(test)
        keys = [("Main Class", HELLO), ("Runtime Download", url),
                ("Runtime SHA-256", digest if digest is not None else sha256(data)),
                ("Runtime Size", str(size if size is not None else len(data)))] + list(jre_extra)
        self.s.write_ini([("Java Runtime Environment", keys), ("Class Path", [("Class Path", classes_dir())])])
        self.digest = digest if digest is not None else sha256(data)
        # No java on PATH (its runtime would be a candidate): a folder with
        # zenity alone, for the desktop's boxes.
        tools = self.s.path("tools")
        os.makedirs(tools, exist_ok=True)
        if os.path.exists("/usr/bin/zenity"):
            os.symlink("/usr/bin/zenity", os.path.join(tools, "zenity"))
        self.env = {"VORN_RUNTIME_ROOTS": self.s.path("no-runtimes"), "JAVA_HOME": "", "PATH": tools,
                    "XDG_DATA_HOME": self.s.path("data"), "VORN_TRACE": "1", "VORN_DOWNLOAD_TIMEOUT": "3"}

    @property
    def runtimes(self):
        return self.s.path("data", "vorn", "runtimes")

    @property
    def installed(self):
        return os.path.join(self.runtimes, "sha256-" + self.digest)

    def left_over(self):
        """What the runtimes folder holds besides the lock file."""
        if not os.path.isdir(self.runtimes):
            return []
        return sorted(n for n in os.listdir(self.runtimes) if not n.endswith(".lock"))

    def run_plain(self):
        """Without a terminal or a desktop."""
        return self.s.run(env=dict(self.env, VORN_NO_DESKTOP_DIALOG="1"))

    def start_on_terminal(self, answer=b"y\n"):
        return TerminalRun(self.s, self.env, answer)


class TerminalRun:
    """The launcher on a pseudo-terminal (standard input and error), its
    standard output on a pipe; the answer is typed when the question shows."""

    def __init__(self, scenario, env, answer):
        self.scenario = scenario
        master, slave = pty.openpty()
        self.master = master
        self.output = b""
        self.answer = answer
        self.answered = False
        self.proc = subprocess.Popen([scenario.exe], stdin=slave, stdout=subprocess.PIPE, stderr=slave,
                                     env=scenario.environment(None, env), cwd=scenario.dir, start_new_session=True)
        os.close(slave)

    def pump(self, until=None, seconds=GUARD_SECONDS):
        """Reads the terminal until the process ends or `until` shows."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(self.master, 65536)
                except OSError:
                    chunk = b""
                self.output += chunk
                if not chunk and self.proc.poll() is not None:
                    return False
            if not self.answered and QUESTION in self.output:
                os.write(self.master, self.answer)
                self.answered = True
            if until is not None and until in self.output:
                return True
            if not ready and self.proc.poll() is not None:
                return False
        self.proc.kill()
        raise AssertionError("the launcher did not end:\n" + self.output.decode("utf-8", "replace"))

    def finish(self):
        self.pump()
        out = self.proc.stdout.read()
        self.proc.stdout.close()
        self.proc.wait(30)
        os.close(self.master)
        return Result(self.proc.returncode, out, self.output, Report(self.scenario.report_path))


class RuntimeFetchTest(ScenarioTest):
    def assertStarted(self, result, fetch):
        """The application ran on the fetched runtime."""
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(result.out, "Hello\n", result)
        self.assertIn("VM library: %s/lib/server/libjvm.so (" % fetch.installed, result.err)

    def test_fetch_then_start_then_offline(self):
        data = real_archive()
        with FetchServer({"/jdk.tar.gz": data}) as server:
            f = FetchScenario(self, data, server.url("/jdk.tar.gz"))
            r = f.start_on_terminal().finish()
            requests = list(server.requests)
        self.assertStarted(r, f)
        self.assertIn("This application can download the Java runtime it needs", r.err)
        self.assertRegex(r.err, r"Downloading the Java runtime: [0-9.]+ MB of [0-9.]+ MB \(100%\)")
        self.assertIn("a runtime of this user's, fetched now from", r.err)
        self.assertEqual(requests, [("/jdk.tar.gz", None)])
        self.assertEqual(f.left_over(), ["sha256-" + f.digest])
        for folder in (f.s.path("data", "vorn"), f.runtimes):
            self.assertEqual(stat.S_IMODE(os.lstat(folder).st_mode), 0o700)
        link = os.path.join(f.installed, "lib", "inside-link")
        self.assertEqual(os.readlink(link), "server")
        # The server is gone: the next start finds the runtime by itself,
        # without a question.
        again = f.run_plain()
        self.assertStarted(again, f)
        self.assertIn("(a runtime of this user's, fetched from " + server.url("/jdk.tar.gz"), again.err)
        self.assertNotIn("Download and start?", again.err)

    def test_cut_short_downloads_resume_or_start_again(self):
        data = real_archive()
        for ranges, expected in ((True, "bytes=%d-" % (len(data) // 2)), (False, None)):
            with self.subTest(ranges=ranges):
                with FetchServer({"/jdk.tar.gz": data}, cut_once=True, ranges=ranges) as server:
                    f = FetchScenario(self, data, server.url("/jdk.tar.gz"))
                    r = f.start_on_terminal().finish()
                    requests = list(server.requests)
                self.assertStarted(r, f)
                self.assertEqual(requests[0], ("/jdk.tar.gz", None), requests)
                self.assertEqual(requests[1], ("/jdk.tar.gz", "bytes=%d-" % (len(data) // 2)), requests)
                if ranges:
                    self.assertEqual(len(requests), 2, requests)
                    self.assertIn("resumed at %d" % (len(data) // 2), r.err)
                else:
                    # Not resumable: fetched again from the start.
                    self.assertEqual(requests[2:], [("/jdk.tar.gz", None)], requests)
                    self.assertIn("does not resume", r.err)
                self.assertEqual(f.left_over(), ["sha256-" + f.digest])

    def test_a_refused_archive_leaves_nothing(self):
        cases = [
            ("another machine type", fake_runtime(machine=183), (),
             "its VM library is of a machine type this launcher cannot run (AArch64)"),
            ("a version outside the bounds", fake_runtime(version="11.0.2"), (("Minimum Version", "17"),),
             "its version 11.0.2 is outside what this application asks for (minimum version 17.0)"),
            ("an entry outside its folder", tar_gz([(TOP + "/bin/", "dir", None),
                                                    ("../escaped", "file", b"x")]), (),
             "the archive has an entry that would land outside its folder (../escaped)"),
            ("an entry under a climbing name", tar_gz([(TOP + "/lib/../../escaped", "file", b"x")]), (),
             "outside its folder (" + TOP + "/lib/../../escaped)"),
            ("an absolute name", tar_gz([("/tmp/vorn-escaped", "file", b"x")]), (),
             "outside its folder (/tmp/vorn-escaped)"),
            ("a link that leads out", fake_runtime(extra=[(TOP + "/lib/out", "symlink", "../../..")]), (),
             "a link that leads outside its folder or through another link (" + TOP + "/lib/out -> ../../..)"),
            ("an absolute link", fake_runtime(extra=[(TOP + "/lib/abs", "symlink", "/etc")]), (),
             "(" + TOP + "/lib/abs -> /etc)"),
            ("a file written through a link", fake_runtime(extra=[(TOP + "/up", "symlink", "lib"),
                                                                  (TOP + "/up/x", "file", b"x")]), (),
             "a link that leads outside its folder or through another link"),
            ("a hard link", fake_runtime(extra=[(TOP + "/lib/hard", "hardlink", TOP + "/release")]), (),
             "the archive has a hard link or a special file"),
            ("no runtime folder", tar_gz([("loose/", "dir", None), ("other/", "dir", None)]), (),
             "the archive holds no runtime folder"),
            ("a damaged archive", b"\x1f\x8b\x08\x00" + bytes(40), (), "the archive is damaged"),
        ]
        for name, data, extra, expected in cases:
            with self.subTest(name):
                with FetchServer({"/rt.tar.gz": data}) as server:
                    f = FetchScenario(self, data, server.url("/rt.tar.gz"), jre_extra=extra)
                    r = f.start_on_terminal().finish()
                self.assertEqual(r.returncode, 255, r)
                self.assertIn("cannot be used: ", r.err)
                self.assertIn(expected, r.err)
                self.assertNotIn("Hello", r.out)
                self.assertEqual(f.left_over(), [])
                self.assertFalse(os.path.exists(os.path.join(f.s.path("data", "vorn"), "escaped")))
                self.assertFalse(os.path.exists("/tmp/vorn-escaped"))

    def test_download_faults_end_with_a_message(self):
        data = fake_runtime()
        other = fake_runtime(version="25.0.2")
        cases = [
            # The digest of another archive: never unpacked.
            ("a digest that differs", {}, {"digest": sha256(other)}, "its SHA-256 differs", []),
            ("a size that differs", {}, {"size": len(data) + 10}, "could not be downloaded", []),
            ("a larger archive than named", {}, {"size": len(data) - 10}, "sends more than", []),
            ("no answer", {"silent": True}, {}, "could not be downloaded from", None),
            ("a missing file", {}, {"path": "/missing.tar.gz"}, "404", []),
        ]
        for name, server_options, settings, expected, kept in cases:
            with self.subTest(name):
                with FetchServer({"/rt.tar.gz": data}, **server_options) as server:
                    f = FetchScenario(self, data, server.url(settings.get("path", "/rt.tar.gz")),
                                      digest=settings.get("digest"), size=settings.get("size"))
                    started = time.monotonic()
                    r = f.start_on_terminal().finish()
                    took = time.monotonic() - started
                self.assertEqual(r.returncode, 255, r)
                self.assertIn(expected, r.err)
                self.assertFalse(os.path.exists(f.installed))
                self.assertEqual([n for n in f.left_over() if not n.endswith(".part")], [])
                if kept is not None:
                    self.assertEqual(f.left_over(), kept)
                # The stall limit (VORN_DOWNLOAD_TIMEOUT=3) ends a silent server.
                self.assertLess(took, 60)

    def test_cancel_keeps_nothing(self):
        data = real_archive()
        with FetchServer({"/jdk.tar.gz": data}, delay=0.05, chunk=1 << 14) as server:
            f = FetchScenario(self, data, server.url("/jdk.tar.gz"))
            run = f.start_on_terminal()
            self.assertTrue(run.pump(until=b" left"), run.output)
            # Ctrl+C
            os.kill(run.proc.pid, signal.SIGINT)
            r = run.finish()
        self.assertEqual(r.returncode, 255, r)
        self.assertIn("cancelled; nothing kept", r.err)
        self.assertEqual(f.left_over(), [])
        self.assertNotIn("Hello", r.out)

    def test_declined_refused_or_unasked_fetches_nothing(self):
        data = fake_runtime()
        with FetchServer({"/rt.tar.gz": data}) as server:
            declined = FetchScenario(self, data, server.url("/rt.tar.gz"))
            r = declined.start_on_terminal(answer=b"n\n").finish()
            self.assertEqual(r.returncode, 255, r)
            self.assertIn("runtime download: declined", r.err)
            # No terminal and no desktop: the message of today, no download.
            r = declined.run_plain()
            self.assertEqual(r.returncode, 255, r)
            self.assertIn("The Java Runtime Environment (JRE) was not found", r.err)
            self.assertIn("nobody to ask", r.err)
            for address, expected in (
                    ("http://192.0.2.1/rt.tar.gz", "is not downloaded from http://192.0.2.1/rt.tar.gz"),
                    ("ftp://127.0.0.1/rt.tar.gz", "only https addresses"),
                    ("http://127.0.0.1.example/rt.tar.gz", "only https addresses")):
                f = FetchScenario(self, data, address)
                r = f.start_on_terminal().finish()
                self.assertEqual(r.returncode, 255, r)
                self.assertIn(expected, r.err)
                self.assertNotIn(b"Download and start?", r.stderr)
            # A service fetches nothing, even from a terminal.
            service = FetchScenario(self, data, server.url("/rt.tar.gz"))
            with open(service.s.ini, "a") as f:
                f.write("\n[Application]\nApplication Type=service\n")
            r = service.start_on_terminal().finish()
            self.assertEqual(r.returncode, 255, r)
            self.assertNotIn(b"Download and start?", r.stderr)
            self.assertIn("The Java Runtime Environment (JRE) was not found", r.err)
            bad = FetchScenario(self, data, server.url("/rt.tar.gz"), digest="12ab")
            r = bad.start_on_terminal().finish()
            self.assertEqual(r.returncode, 255, r)
            self.assertIn("its Runtime SHA-256 setting must be 64 hexadecimal digits", r.err)
            self.assertEqual(server.requests, [])

    def test_two_launches_at_once_fetch_once(self):
        data = real_archive()
        # Slow enough (about 3 s) that the second launch meets the first one's lock.
        with FetchServer({"/jdk.tar.gz": data}, delay=0.01, chunk=1 << 16) as server:
            f = FetchScenario(self, data, server.url("/jdk.tar.gz"))
            runs = [f.start_on_terminal(), f.start_on_terminal()]
            results = []
            threads = [threading.Thread(target=lambda run=run: results.append(run.finish())) for run in runs]
            for t in threads:
                t.start()
            for t in threads:
                t.join(GUARD_SECONDS + 30)
            requests = list(server.requests)
        self.assertEqual(len(results), 2)
        for r in results:
            self.assertStarted(r, f)
        self.assertEqual(requests, [("/jdk.tar.gz", None)])
        self.assertTrue(any(b"fetched meanwhile by another launch" in r.stderr for r in results))
        self.assertEqual(f.left_over(), ["sha256-" + f.digest])


class DesktopFetchTest(ScenarioTest):
    """Started from a desktop (no terminal, a display): zenity's question
    with its "Download and start" button, then its progress box, on an Xvfb
    of the test's own."""

    TITLE = "Java runtime download"

    def setUp(self):
        if not os.path.exists("/usr/bin/zenity"):
            self.skipTest("zenity is not installed")
        self.display = Display()
        self.addCleanup(self.display.stop)

    def wait_for_window(self, process, seconds=30, besides=None):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = [w for w in self.display.run("xdotool", "search", "--onlyvisible", "--name",
                                                 "^%s$" % self.TITLE, check=False).split() if w != besides]
            if found:
                return found[0]
            if process.poll() is not None:
                raise AssertionError("the launcher ended: " + process.stderr.read().decode("utf-8", "replace"))
            time.sleep(0.1)
        raise AssertionError("no window " + self.TITLE)

    def check_box(self, window, name):
        """The box on screen: kept as an artifact; its face is light, with
        dark text on it, and it stands on the black root window."""
        time.sleep(0.5)  # drawn
        x, y, width, height = self.display.geometry(window)
        shot = self.display.screenshot()
        path = screen.artifact_path(name)
        if path:
            shot.save_png(path)
        self.assertGreater(width, 400)
        dark = light = 0
        for py in range(y + 4, y + height - 4, 2):
            for px in range(x + 4, x + width - 4, 2):
                r, g, b = shot.pixel(px, py)[:3]
                if r + g + b < 200:
                    dark += 1
                elif r + g + b > 600:
                    light += 1
        self.assertGreater(light, dark)
        self.assertGreater(dark, 50, "no text in the box")
        self.assertEqual(shot.pixel(2, 2)[:3], (0, 0, 0))
        return x, y, width, height

    def start_from_desktop(self, f):
        """The launcher without a terminal, on the test's display."""
        env = f.s.environment(None, dict(f.env, DISPLAY=self.display.name, VORN_NO_DESKTOP_DIALOG=""))
        return subprocess.Popen([f.s.exe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env, cwd=f.s.dir)

    def download_chosen(self, process, server, picture=None):
        """The question is answered with Enter (its default button, "Download
        and start"): the progress box that follows."""
        question = self.wait_for_window(process)
        if picture:
            self.check_box(question, picture)
        self.assertEqual(server.requests, [])
        self.display.run("xdotool", "windowfocus", "--sync", question, "key", "Return")
        return self.wait_for_window(process, besides=question)

    def test_question_then_progress_then_start(self):
        data = real_archive()
        with FetchServer({"/jdk.tar.gz": data}, delay=0.02, chunk=1 << 16) as server:
            f = FetchScenario(self, data, server.url("/jdk.tar.gz"))
            process = self.start_from_desktop(f)
            try:
                progress = self.download_chosen(process, server, "linux-runtime-download-question.png")
                self.check_box(progress, "linux-runtime-download-progress.png")
                out, err = process.communicate(timeout=GUARD_SECONDS)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.communicate()
        self.assertEqual(process.returncode, 0, err)
        self.assertEqual(out, b"Hello\n")
        self.assertIn(b"fetched now from", err)
        self.assertEqual(server.requests, [("/jdk.tar.gz", None)])
        self.assertEqual(self.display.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % self.TITLE,
                                          check=False).split(), [])

    def test_cancel_in_the_progress_box_keeps_nothing(self):
        data = real_archive()
        with FetchServer({"/jdk.tar.gz": data}, delay=0.05, chunk=1 << 14) as server:
            f = FetchScenario(self, data, server.url("/jdk.tar.gz"))
            process = self.start_from_desktop(f)
            try:
                progress = self.download_chosen(process, server)
                time.sleep(1)
                # Escape is the box's Cancel.
                self.display.run("xdotool", "windowfocus", "--sync", progress, "key", "Escape")
                out, err = process.communicate(timeout=60)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.communicate()
        self.assertEqual(process.returncode, 255, err)
        self.assertIn(b"cancelled; nothing kept", err)
        self.assertEqual(f.left_over(), [])


if __name__ == "__main__":
    unittest.main()
