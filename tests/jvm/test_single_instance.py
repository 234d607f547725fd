"""Single instance on Linux: the first launch of an executable runs the
application; later launches hand their arguments over a Unix domain socket
to the main class's secondaryMain and end with its answer, or with the first
instance's exit code when it ends without one.

The test applications (SingleVoid, SingleInt, SingleNone) record main and
secondaryMain calls in the report; their main lives until a stop file
appears (tests/fixtures/java/vorn/test/SingleApp.java).
"""

import glob
import os
import signal
import stat
import subprocess
import time
import unittest

from test_runtime import elf_header, lay_out_runtime
from vornjvm import HANG_GUARD_SECONDS, Report, Scenario, ScenarioTest, default_sections, ini_text, launcher_binary

SEP = "\x1f"

# A bare client of the channel: sends one request with one argument and
# prints the 32-bit answer, or "closed" when the connection ends without one.
PEER_CLIENT = r"""
import socket, struct, sys
block = bytearray(2092)
text = sys.argv[2].encode("utf-16-le") + b"\0\0\0\0"
block[12:12 + len(text)] = text
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(30)
s.connect(sys.argv[1])
answer = b""
try:
    s.sendall(bytes(block))
    while len(answer) < 4:
        part = s.recv(4 - len(answer))
        if not part:
            break
        answer += part
except ConnectionError:
    pass
print(struct.unpack("<i", answer)[0] if len(answer) == 4 else "closed")
"""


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
        """A launch run to its end: (exit code, seconds taken); its standard
        error is kept in last_stderr."""
        start = time.monotonic()
        p = self.start(args, env)
        _, err = p.communicate(timeout=HANG_GUARD_SECONDS)
        self.last_stderr = err.decode("utf-8", "replace")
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

    def socket_path(self):
        """The first instance's listening socket in the run folder, or None."""
        for folder, _, names in os.walk(self.run_dir):
            for name in names:
                path = os.path.join(folder, name)
                if stat.S_ISSOCK(os.lstat(path).st_mode):
                    return path
        return None

    def accepted(self):
        """How many launches the first instance holds connected (the
        kernel's table of Unix sockets: its accepted sockets carry the
        listening socket's path and are connected, state 03)."""
        path = self.socket_path()
        if path is None:
            return 0
        with open("/proc/net/unix") as f:
            rows = [line.split() for line in f.read().splitlines()[1:]]
        return sum(1 for row in rows if len(row) == 8 and row[7] == path and row[5] == "03")

    def wait_for_connected(self, count):
        self.wait_for(lambda: self.accepted() >= count, "%d connected launches" % count)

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
        # A secondaryMain that throws is a failure: -1.
        self.assertEqual(app.run(["throw"])[0], 255)
        # Arguments over 1040 bytes are refused: -1, nothing arrives.
        self.assertEqual(app.run(["y" * 519])[0], 255)
        self.assertEqual(app.run(["y" * 518])[0], 7)
        self.assertEqual(app.calls("secondary"), [["x"], [""], ["a", "", "b"], ["throw"], ["y" * 518]])
        app.end(first)
        self.assertEqual(app.calls("main"), [[]])

    def test_without_secondary_main_a_launch_is_refused_at_once(self):
        # The later launch does not wait for the first instance to end: it
        # ends with -1 and tells its user that the running application takes
        # no further launches; the first instance shows nothing and goes on.
        app = SingleScenario(self, "vorn.test.SingleNone")
        first = app.start(env={"VORN_SINGLE_EXIT": "5"})
        app.wait_for_main()
        code, _ = app.run(["a"])
        self.assertEqual(code, 255)
        self.assertEqual(app.last_stderr, "The running application does not accept further launches.\n")
        self.assertIsNone(first.poll(), "the first instance keeps running")
        err = app.end(first, 5)
        self.assertNotIn("does not accept", err)
        self.assertNotIn("NoSuchMethodError", err)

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
        # The channel is open; the main class is still initialising.
        app.wait_for(app.socket_path, "the first instance's channel")
        self.assertEqual(app.calls("main"), [])
        code, seconds = app.run(["early"])
        self.assertEqual(code, 7)
        self.assertEqual(app.calls("secondary"), [["early"]])
        # secondaryMain waited for main: its thread was not yet attached
        # while the main class was still initialising.
        self.assertEqual([v for k, v in app.report().entries if k == "secondary-thread"], ["attached-after-init"])
        app.end(first)

    def test_only_peers_of_the_same_user_are_served(self):
        # A request from another user's process is closed unanswered, even
        # when that user can reach the socket; the same request from this
        # user is served.
        if os.geteuid() != 0:
            self.skipTest("connecting as another user needs root")
        app = SingleScenario(self, "vorn.test.SingleInt")
        first = app.start(["first"])
        app.wait_for_main()
        folder = os.path.join(app.run_dir, "vorn")
        sockets = glob.glob(os.path.join(folder, "*.sock"))
        self.assertEqual(len(sockets), 1, sockets)
        for path in (app.s.dir, app.run_dir, folder):
            os.chmod(path, 0o711)
        os.chmod(sockets[0], 0o777)

        def request(user, argument):
            p = subprocess.run(["/usr/bin/python3", "-c", PEER_CLIENT, sockets[0], argument], user=user, group=user,
                               capture_output=True, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            return p.stdout.decode().strip()

        self.assertEqual(request(65534, "id=5"), "closed")
        self.assertEqual(request(os.geteuid(), "id=6"), "6")
        self.assertEqual(app.calls("secondary"), [["id=6"]])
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

    def test_a_launch_while_the_first_instance_ends_starts_the_application_anew(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        first = app.start(["first"], env={"VORN_SINGLE_HOOK_SLEEP": "10000"})
        app.wait_for_main()
        app.stop()
        app.wait_for(lambda: app.report().has("hook"), "the shutdown hook")
        # The first instance is in its shutdown hook: the launch is not
        # swallowed by it but runs as a new first instance.
        code, _ = app.run(["late"], env={"VORN_TRACE": "1"})
        self.assertEqual(code, 0, app.last_stderr)
        self.assertEqual(app.calls("main"), [["first"], ["late"]])
        self.assertEqual(app.calls("secondary"), [])
        self.assertIsNone(first.poll(), "the first instance was still in its hook")
        first.communicate(timeout=HANG_GUARD_SECONDS)
        self.assertEqual(first.returncode, 0)

    def test_a_removed_lock_file_still_hands_over(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        first = app.start(["first"])
        app.wait_for_main()
        folder = os.path.join(app.run_dir, "vorn")
        locks = [name for name in os.listdir(folder) if name.endswith(".lock")]
        self.assertEqual(len(locks), 1, os.listdir(folder))
        os.unlink(os.path.join(folder, locks[0]))
        self.assertEqual(app.run(["id=3"])[0], 3)
        self.assertEqual(app.run(["id=4"])[0], 4)
        self.assertEqual(app.calls("main"), [["first"]])
        self.assertEqual(app.calls("secondary"), [["id=3"], ["id=4"]])
        app.end(first)
        # The first instance removed only its own socket: the next launch
        # runs the application.
        self.assertEqual(app.run(["after"])[0], 0)
        self.assertIn(["after"], app.calls("main"))

    def test_without_file_descriptors_the_receiver_waits_calmly_and_serves_later(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        release = app.s.path("release-fds")
        first = app.start(["first"], env={"VORN_SINGLE_FILL_FDS": release})
        app.wait_for(lambda: os.path.isdir(release + ".full"), "no file descriptors left")
        second = app.start(["id=9"])
        # The pending connection cannot be accepted; over a second the
        # receiver must not spin on it (a spinning one burns a whole core).
        ticks = os.sysconf("SC_CLK_TCK")

        def cpu(pid):
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])

        before, start = cpu(first.pid), time.monotonic()
        time.sleep(1.0)  # a measuring interval, not a wait for an event
        used = (cpu(first.pid) - before) / ticks / (time.monotonic() - start)
        self.assertLess(used, 0.2, "the first instance used %.0f%% of a core" % (100 * used))
        self.assertIsNone(second.poll())
        with open(release, "w"):
            pass
        self.assertEqual(second.wait(timeout=HANG_GUARD_SECONDS), 9)
        self.assertEqual(app.calls("secondary"), [["id=9"]])
        app.end(first)

    def test_first_instance_killed_waiting_launches_end(self):
        app = SingleScenario(self, "vorn.test.SingleInt")
        first = app.start(env={"VORN_SINGLE_SECONDARY_SLEEP": "120000"})
        app.wait_for_main()
        waiting = [app.start(["w%d" % i]) for i in range(3)]
        app.wait_for_connected(3)
        # Taken by the application (a request not yet taken is given back
        # when the first instance goes, and that launch starts anew).
        app.wait_for(lambda: len(app.calls("secondary")) == 3, "three secondaryMain calls")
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
