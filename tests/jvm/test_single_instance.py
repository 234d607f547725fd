"""Single instance on Linux: the first launch of an executable runs the
application; later launches hand their arguments over a Unix domain socket
to the main class's secondaryMain and end with its answer, or with the first
instance's exit code when it ends without one.

The test applications (SingleVoid, SingleInt, SingleNone) record main and
secondaryMain calls in the report; their main lives until a stop file
appears (tests/fixtures/java/vorn/test/SingleApp.java).
"""

import os
import signal
import subprocess
import time
import unittest

from test_runtime import elf_header, lay_out_runtime
from vornjvm import HANG_GUARD_SECONDS, Report, Scenario, ScenarioTest, default_sections, ini_text, launcher_binary

SEP = "\x1f"


class SingleScenario:
    """A single-instance application folder; launches run in the background."""

    def __init__(self, test, main_class="vorn.test.SingleInt", single="yes", app_type=None, run_dir=None):
        self.test = test
        self.s = Scenario(test)
        application = [("Single Instance", single)]
        if app_type:
            application.append(("Application Type", app_type))
        self.s.write_ini(default_sections(main_class=main_class) + [("Application", application)])
        self.stop_file = self.s.path("stop")
        self.run_dir = run_dir or self.s.path("run")
        os.makedirs(self.run_dir, mode=0o700, exist_ok=True)
        self.processes = []

    def env(self, extra=None):
        env = self.s.environment(extra={"VORN_SINGLE_STOP": self.stop_file, "XDG_RUNTIME_DIR": self.run_dir})
        env.update(extra or {})
        return env

    def start(self, args=(), env=None):
        p = subprocess.Popen([self.s.exe] + list(args), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, env=self.env(env), cwd=self.s.dir)
        self.processes.append(p)
        self.test.addCleanup(self._reap, p)
        return p

    def _reap(self, p):
        if p.poll() is None:
            p.kill()
        p.communicate()

    def run(self, args=(), env=None):
        """A launch run to its end: (exit code, seconds taken)."""
        start = time.monotonic()
        p = self.start(args, env)
        p.wait(timeout=HANG_GUARD_SECONDS)
        return p.returncode, time.monotonic() - start

    def stop(self):
        with open(self.stop_file, "w"):
            pass

    def report(self):
        return Report(self.s.report_path)

    def calls(self, kind):
        """The argument lists of the recorded main or secondary calls."""
        found = []
        for key, value in self.report().entries:
            name, _, count = key.partition(":")
            if name == kind and count:
                found.append(value.split(SEP) if int(count) else [])
        return found

    def wait_for(self, predicate, what, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return
            time.sleep(0.02)
        self.test.fail("timed out waiting for " + what + ": " + repr(self.report().entries))

    def wait_for_main(self):
        self.wait_for(lambda: self.calls("main"), "main")

    def end(self, p, code=0):
        """Stops the first instance p and checks its exit code; its error stream."""
        self.stop()
        _, err = p.communicate(timeout=HANG_GUARD_SECONDS)
        self.test.assertEqual(p.returncode, code, err.decode("utf-8", "replace"))
        return err.decode("utf-8", "replace")


class SingleInstanceTest(ScenarioTest):
    def test_void_variant_answers_before_it_runs(self):
        app = SingleScenario(self, "vorn.test.SingleVoid")
        first = app.start(["first"], env={"VORN_SINGLE_SECONDARY_SLEEP": "3000"})
        app.wait_for_main()
        code, _ = app.run(["a b", "\u00e9\u4e2d\U0001F600"])
        self.assertEqual(code, 0)
        # Answered before secondaryMain runs: it records its call afterwards
        # and is still sleeping.
        app.wait_for(lambda: app.calls("secondary"), "secondaryMain")
        self.assertEqual(app.calls("secondary"), [["a b", "\u00e9\u4e2d\U0001F600"]])
        self.assertFalse(app.report().has("secondary-end"), app.report().entries)
        app.end(first)
        self.assertTrue(app.report().has("secondary-end"))
        self.assertEqual(app.calls("main"), [["first"]])

    def test_int_variant_answers_with_its_result_after_it_returns(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        first = app.start(env={"VORN_SINGLE_SECONDARY_SLEEP": "1500"})
        app.wait_for_main()
        code, seconds = app.run(["x"])
        self.assertEqual(code, 7)
        self.assertGreaterEqual(seconds, 1.5)
        self.assertTrue(app.report().has("secondary-end"))
        # Without arguments secondaryMain gets one empty string; an empty
        # argument in the middle arrives, one at the end is lost.
        self.assertEqual(app.run([])[0], 7)
        self.assertEqual(app.run(["a", "", "b", ""])[0], 7)
        # Arguments over 1040 bytes are refused: -1, nothing arrives.
        self.assertEqual(app.run(["y" * 519])[0], 255)
        self.assertEqual(app.run(["y" * 518])[0], 7)
        self.assertEqual(app.calls("secondary"), [["x"], [""], ["a", "", "b"], ["y" * 518]])
        app.end(first)
        self.assertEqual(app.calls("main"), [[]])

    def test_without_secondary_main_the_launch_gets_the_first_instances_exit_code(self):
        for exit_code, expected in ((None, 0), ("5", 5)):
            with self.subTest(exit=exit_code):
                app = SingleScenario(self, "vorn.test.SingleNone")
                env = {"VORN_SINGLE_EXIT": exit_code} if exit_code else {}
                first = app.start(env=env)
                app.wait_for_main()
                second = app.start(["a"])
                time.sleep(1.0)
                self.assertIsNone(second.poll(), "the second launch waits for the first instance")
                err = app.end(first, expected)
                self.assertIn("java.lang.NoSuchMethodError", err)
                self.assertIn("secondaryMain", err)
                _, second_err = second.communicate(timeout=60)
                self.assertEqual(second.returncode, expected, second_err)

    def test_the_pair_product_is_the_instance_later_launches_meet(self):
        # The runtime is of another machine type, so MyApp hands over to its
        # pair product, which runs the VM. MyApp keeps no channel open: a
        # later launch of MyApp hands over too, and its pair product meets the
        # first one's, whose secondaryMain gets the arguments.
        app = SingleScenario(self, "vorn.test.SingleVoid")
        lay_out_runtime(app.s.path("rt"), "17", library_bytes=elf_header(183))
        app.s.write_ini([
            ("Java Runtime Environment", [("Main Class", "vorn.test.SingleVoid"), ("JRE Path", app.s.path("rt"))]),
            ("Application", [("Single Instance", "yes"), ("Pair Product", "Companion"),
                             ("Pair Return Code", "Yes")]),
        ])
        companion = app.s.path("Companion")
        with open(launcher_binary(), "rb") as src, open(companion, "wb") as dst:
            dst.write(src.read())
        os.chmod(companion, 0o755)
        with open(companion + ".ini", "w", encoding="utf-8") as f:
            f.write(ini_text(default_sections(main_class="vorn.test.SingleVoid") +
                             [("Application", [("Single Instance", "yes")])]))
        first = app.start(["first"])
        app.wait_for_main()
        code, _ = app.run(["second"])
        self.assertEqual(code, 0)
        app.wait_for(lambda: app.calls("secondary"), "secondaryMain")
        self.assertEqual(app.calls("secondary"), [["second"]])
        app.end(first)
        self.assertEqual(app.calls("main"), [["first"]])

    def test_a_launch_before_main_has_started_waits_for_it(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        first = app.start(["first"], env={"VORN_SINGLE_INIT_SLEEP": "2500"})
        time.sleep(1.0)  # the channel is open; the main class is still initialising
        self.assertEqual(app.calls("main"), [])
        code, seconds = app.run(["early"])
        self.assertEqual(code, 7)
        self.assertEqual(app.calls("secondary"), [["early"]])
        app.end(first)

    def test_two_launches_at_once_one_runs_the_other_hands_over(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        a = app.start(["id=11"])
        b = app.start(["id=22"])
        app.wait_for(lambda: app.calls("main") and app.calls("secondary"), "main and secondaryMain")
        (main_args,), (secondary_args,) = app.calls("main"), app.calls("secondary")
        self.assertEqual(sorted([main_args, secondary_args]), [["id=11"], ["id=22"]])
        handed, first = (a, b) if secondary_args == ["id=11"] else (b, a)
        self.assertEqual(handed.wait(timeout=60), 11 if handed is a else 22)
        app.end(first)

    def test_a_copy_in_another_folder_and_settings_that_turn_it_off_run_on_their_own(self):
        for single, app_type in (("yes", None), ("Yes", None), ("yes", "service")):
            with self.subTest(single=single, app_type=app_type):
                app = SingleScenario(self, "vorn.test.SingleInt", single=single, app_type=app_type)
                first = app.start(["one"])
                app.wait_for_main()
                if app_type is None and single == "yes":
                    # Same executable, another folder: a channel of its own.
                    other = SingleScenario(self, "vorn.test.SingleInt", run_dir=app.run_dir)
                    other.stop()
                    self.assertEqual(other.run(["two"])[0], 0)
                    self.assertEqual(other.calls("main"), [["two"]])
                    self.assertEqual(app.calls("secondary"), [])
                else:
                    # Runs the application itself; its main returns at once.
                    code, _ = app.run(["two"], env={"VORN_SINGLE_STOP": app.s.ini})
                    self.assertEqual(code, 0)
                    self.assertEqual(sorted(app.calls("main")), [["one"], ["two"]])
                    self.assertEqual(app.calls("secondary"), [])
                app.end(first)

    def test_first_instance_killed_waiting_launches_end(self):
        app = SingleScenario(self, "vorn.test.SingleNone")
        first = app.start()
        app.wait_for_main()
        waiting = [app.start(["w%d" % i]) for i in range(3)]
        time.sleep(1.0)
        self.assertTrue(all(p.poll() is None for p in waiting))
        first.send_signal(signal.SIGKILL)
        for p in waiting:
            self.assertEqual(p.wait(timeout=30), 255)
        # The next launch takes the channel over and runs the application.
        app.stop()
        self.assertEqual(app.run(["after"])[0], 0)
        self.assertIn(["after"], app.calls("main"))

    def test_200_concurrent_launches_each_arrive_once_unmixed_with_their_own_answer(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        first = app.start()
        app.wait_for_main()
        launches = {i: app.start(["id=%d" % i, "payload-%d" % i, "\u00e9" * (i % 7)]) for i in range(200)}
        codes = {i: p.wait(timeout=HANG_GUARD_SECONDS) for i, p in launches.items()}
        self.assertEqual(codes, {i: i for i in range(200)})
        received = sorted(app.calls("secondary"), key=lambda a: int(a[0][3:]))
        self.assertEqual(received, [["id=%d" % i, "payload-%d" % i] + (["\u00e9" * (i % 7)] if i % 7 else [])
                                    for i in range(200)])
        app.end(first)


if __name__ == "__main__":
    unittest.main()
