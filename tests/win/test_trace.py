"""The start-up trace of the Windows launcher under Wine: written to the
file VORN_TRACE names (one line per decision, in UTF-8 with Windows line
ends, appended to what the file held), or for "1" to standard error."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import test_splash  # noqa: E402
import harness  # noqa: E402
from harness import EXIT_FAILURE, wine_path  # noqa: E402
from test_vm import MAIN_CLASS  # noqa: E402

RECORD = re.compile(r"^\[vorn (\d+) (\d+\.\d{3}) ms\] (.*)$")


class Trace(test_splash.SplashTestCase):
    def trace_run(self, v, trace, stub=None):
        env = dict(stub or {})
        env["VORN_TRACE"] = wine_path(trace)
        return v.run(stub=env)

    def records(self, trace):
        with open(trace, "rb") as f:
            data = f.read()
        text = data.decode("utf-8")
        lines = text.split("\r\n")
        self.assertEqual(lines[-1], "", "the last line ends with CR LF")
        return lines[:-1]

    def texts_of(self, lines):
        found = [RECORD.match(line) for line in lines]
        self.assertNotIn(None, found, lines)
        pids = {m.group(1) for m in found}
        self.assertEqual(len(pids), 1, lines)
        return [m.group(3) for m in found]

    def assertInOrder(self, texts, expected):
        at = 0
        for wanted in expected:
            found = next((i for i in range(at, len(texts)) if texts[i].startswith(wanted)), None)
            self.assertIsNotNone(found, "%r not found after line %d in\n%s" % (wanted, at, "\n".join(texts)))
            at = found + 1

    def test_start_with_the_own_splash_window(self):
        v = self.splash_vm(image=test_splash.quadrant_bmp("s\u00e4.bmp"))
        trace = v.path("trace.log")
        with open(trace, "wb") as f:
            f.write(b"earlier line\r\n")
        result, log = self.trace_run(v, trace)
        self.assertMainRan(result, log)
        lines = self.records(trace)
        self.assertEqual(lines[0], "earlier line")
        texts = self.texts_of(lines[1:])
        self.assertInOrder(texts, [
            "executable: " + v.win(v.s.app + ".exe"),
            "settings file: " + v.win(v.s.app + ".ini"),
            "per-user settings file: ",
            "single instance: off",
            "VM library: %s (\"JRE Path\")" % v.win("rt", "bin", "client", "jvm.dll"),
            "splash: %s in the launcher's own window" % v.win("s\u00e4.bmp"),
            "main class: " + MAIN_CLASS,
            "VM option: -Djava.class.path=C:\\app.jar",
            "VM option: vfprintf (hook)",
            "VM option: abort (hook)",
            "JNI_CreateJavaVM: 0",
            "exit code: 0",
        ])
        self.assertEqual(texts[-1], "exit code: 0")

    def test_failed_creation_and_the_runtime_splash_library(self):
        v = self.splash_vm(image=test_splash.quadrant_bmp(),
                           display=[("Preffer Native Splash Screen", "yes")])
        image = v.path("splash.bmp")
        with open(test_splash.stub_splash(), "rb") as src, \
                open(v.path("rt", "bin", "splashscreen.dll"), "wb") as dst:
            dst.write(src.read())
        trace = v.path("trace.log")
        result, log = self.trace_run(v, trace, stub={"VORN_STUB_CREATE": "-4"})
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        texts = self.texts_of(self.records(trace))
        self.assertInOrder(texts, [
            "splash: %s shown by the runtime's splash library %s" % (
                wine_path(image), v.win("rt", "bin", "splashscreen.dll")),
            "JNI_CreateJavaVM: -4",
            "exit code: -1",
        ])

    def test_one_writes_to_the_standard_error_it_was_given(self):
        # Started straight from a shell (no driver): Wine hands the launcher
        # the shell's standard error, and "1" writes the trace there.
        v = self.vm()
        v.write_ini(class_path="C:\\app.jar")
        env = dict(os.environ, VORN_TRACE="1", VORN_STUB_LOG=wine_path(v.log_path))
        done = harness.run_wine([harness.wine_loader(), v.s.exe, "-nosplash"], cwd=v.s.folder, env=env,
                                timeout=harness.timeout_seconds() + 60)
        self.assertEqual(done.returncode, 0, done)
        lines = done.stderr.decode("utf-8").split("\r\n")
        texts = [m.group(3) for m in map(RECORD.match, lines) if m]
        self.assertInOrder(texts, ["executable: " + v.win(v.s.app + ".exe"),
                                   "splash: none (-nosplash or /nosplash given)",
                                   "JNI_CreateJavaVM: 0", "exit code: 0"])
        self.assertNotIn("[vorn ", done.stdout.decode("utf-8", "replace"))


if __name__ == "__main__":
    unittest.main()
