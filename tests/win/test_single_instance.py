"""Single-instance scenarios with the stub VM library: the first launch of an
executable runs the application; later launches hand their arguments to its
secondaryMain through the named channel and end with the answer, or with
the first instance's exit code when it ends without one.

The stub's main waits for a stop file (VORN_STUB_MAIN_WAIT_FILE), so the
first instance stays up while later launches arrive; VORN_STUB_SECONDARY
chooses which secondaryMain the main class has. Later launches load no VM
library, so every stub log line comes from the first instance.
"""

import os
import threading
import time

import harness
from harness import EXIT_FAILURE, ScenarioTestCase, smoke, wine_path
from test_vm import StubLog, VmScenario, decode_units

VOID = "([Ljava/lang/String;)V"
INT = "([Ljava/lang/String;)I"


class Launch(threading.Thread):
    """One launcher run through the driver, in the background."""

    def __init__(self, scenario, args, env, timeout=None):
        super().__init__(daemon=True)
        self.scenario, self.args, self.env, self.timeout = scenario, args, env, timeout
        self.result = None
        self.error = None
        self.start()

    def run(self):
        try:
            self.result = self.scenario.run(args=self.args, env=self.env, timeout=self.timeout)
        except Exception as e:  # reported by finish()
            self.error = e

    def finish(self, timeout=None):
        self.join((self.timeout or harness.timeout_seconds()) + 180)
        if self.is_alive():
            raise AssertionError("the launch did not end")
        if self.error:
            raise self.error
        return self.result


class InstanceScenario(VmScenario):
    """A single-instance application with the stub runtime."""

    def __init__(self, test, single="yes", app_type=None, exe_folder=None):
        super().__init__(test)
        if exe_folder:
            # The same launcher under a longer path in the scenario.
            os.makedirs(self.s.path(exe_folder))
            os.replace(self.s.exe, self.s.path(exe_folder, self.s.app + ".exe"))
            self.s.exe = self.s.path(exe_folder, self.s.app + ".exe")
            self.s.app = os.path.join(exe_folder, self.s.app).replace(os.sep, "/")
        os.makedirs(os.path.join(os.path.dirname(self.s.exe), "lib"))
        with open(os.path.join(os.path.dirname(self.s.exe), "lib", "app.jar"), "wb"):
            pass
        application = [("Single Instance", single)]
        if app_type:
            application.append(("Application Type", app_type))
        self.write_ini(application=application)
        self.stop_file = self.path("stop")
        self.test = test
        self.started = []  # the first instances started in the background
        test.addCleanup(self.stop)

    def environment(self, extra=None):
        env = {"VORN_STUB_LOG": wine_path(self.log_path), "VORN_STUB_MAIN_WAIT_FILE": wine_path(self.stop_file)}
        env.update(extra or {})
        return env

    def start(self, args=(), env=None):
        # A first instance lives while the later launches come and go.
        launch = Launch(self.s, list(args), self.environment(env), timeout=3 * harness.timeout_seconds())
        self.started.append(launch)
        return launch

    def launch(self, args=(), env=None):
        result = self.s.run(args=list(args), env=self.environment(env))
        self.test.assertFalse(result.timed_out, (result, self.log()))
        self.test.assertEqual(result.boxes, [], result)
        return result

    def stop(self):
        with open(self.stop_file, "w"):
            pass

    def log(self):
        return StubLog(self.log_path)

    def wait_for(self, kind, count=1, timeout=None):
        deadline = time.monotonic() + (timeout or harness.timeout_seconds())
        while time.monotonic() < deadline:
            if len(self.log().all(kind)) >= count:
                return
            # A start in the background that failed (the driver could not
            # start the launcher) writes nothing: its error, not the wait, is
            # the finding.
            for launch in self.started:
                if launch.error is not None:
                    raise AssertionError("waiting for %r: a first instance failed to start: %s"
                                         % (kind, launch.error))
            time.sleep(0.05)
        raise AssertionError("no %r in the stub log:\n%r" % (kind, self.log()))

    def secondary_calls(self):
        """(signature, argument list) of each secondaryMain call."""
        return [(f[1], [decode_units(a) for a in f[3:]]) for f in self.log().all("secondary")]

    def end(self, first, code=0):
        self.stop()
        result = first.finish()
        self.test.assertFalse(result.timed_out, (result, self.log()))
        self.test.assertEqual(result.boxes, [], result)
        self.test.assertEqual(result.exit_code, code, (result, self.log()))
        log = self.log()
        self.test.assertEqual(len(log.all("create")), 1, log)
        self.test.assertNotIn("unexpected", log.kinds(), log)
        self.test.assertNotIn("unexpected-pending", log.kinds(), log)
        return log


class SingleInstance(ScenarioTestCase):
    maxDiff = None

    @smoke
    def test_hand_over_to_the_int_variant(self):
        v = InstanceScenario(self)
        first = v.start(["first"], env={"VORN_STUB_SECONDARY": "int"})
        v.wait_for("main")
        self.assertEqual(v.launch(["x", "\u00e9\U0001F600"]).exit_code, 7)
        log = v.end(first)
        self.assertEqual(v.secondary_calls(), [(INT, ["x", "\u00e9\U0001F600"])])
        # The hand-over thread attached, looked the void variant up first, and detached.
        self.assertEqual([f[1:3] for f in log.all("static-method") if f[1] == "secondaryMain"],
                         [["secondaryMain", VOID], ["secondaryMain", INT]])
        self.assertIn("attach-thread", log.kinds())
        self.assertEqual(len(log.all("detach")), 2, log)  # the VM thread and the hand-over thread

    def test_int_variant_answers_after_it_returns_and_the_argument_text_rules(self):
        v = InstanceScenario(self)
        first = v.start(env={"VORN_STUB_SECONDARY": "int", "VORN_STUB_SECONDARY_SLEEP": "1500"})
        v.wait_for("main")
        start = time.monotonic()
        self.assertEqual(v.launch(["id=42"]).exit_code, 42)
        self.assertGreaterEqual(time.monotonic() - start, 1.5)
        self.assertEqual(len(v.log().all("secondary-end")), 1)
        for args, code in [([], 7), (["a", "", "b", ""], 7), (["y" * 518], 7), (["y" * 519], EXIT_FAILURE)]:
            with self.subTest(args=args):
                self.assertEqual(v.launch(args).exit_code, code)
        v.end(first)
        self.assertEqual([args for _, args in v.secondary_calls()], [["id=42"], [""], ["a", "", "b"], ["y" * 518]])

    def test_void_variant_is_answered_before_it_runs(self):
        v = InstanceScenario(self)
        first = v.start(env={"VORN_STUB_SECONDARY": "both", "VORN_STUB_SECONDARY_SLEEP": "4000"})
        v.wait_for("main")
        self.assertEqual(v.launch(["v"]).exit_code, 0)
        self.assertEqual(v.secondary_calls(), [(VOID, ["v"])])
        self.assertEqual(v.log().all("secondary-end"), [], "answered while secondaryMain runs")
        v.wait_for("secondary-end")
        v.end(first)

    def test_without_secondary_main_a_launch_is_refused_at_once(self):
        # The later launch ends with -1 at once and tells its user, in its
        # own box, that the running application takes no further launches;
        # the running application shows nothing and goes on.
        v = InstanceScenario(self)
        first = v.start(env={"VORN_STUB_EXIT": "5"})
        v.wait_for("main")
        later = v.s.run(args=["w"], env=v.environment())
        self.assertFalse(later.timed_out, (later, v.log()))
        self.assertEqual(later.exit_code, EXIT_FAILURE, later)
        self.assertEqual(later.box_texts(), ["The running application does not accept further launches.\n"], later)
        v.wait_for("detach")
        self.assertTrue(first.is_alive(), "the first instance keeps running")
        v.stop()
        result = first.finish()
        self.assertFalse(result.timed_out, (result, v.log()))
        self.assertEqual(result.boxes, [], result)
        self.assertEqual(result.exit_code, 5, result)
        self.assertEqual(v.log().all("describe"), [])

    def test_a_failed_lookup_of_the_shutdown_probe_makes_no_call_with_its_exception_pending(self):
        # The hand-over first looks whether the application is ending; when
        # one of the classes it needs cannot be found, the launch is taken
        # as usual, and no JNI call is made while that lookup's exception
        # is pending (end() checks the stub log for such calls).
        for failing in ("java/lang/Runtime", "java/lang/Thread", "java/lang/IllegalStateException"):
            with self.subTest(failing=failing):
                v = InstanceScenario(self)
                first = v.start(env={"VORN_STUB_SECONDARY": "int", "VORN_STUB_FAIL_CLASS": failing})
                v.wait_for("main")
                self.assertEqual(v.launch(["x"]).exit_code, 7)
                log = v.end(first)
                self.assertIn([failing, "0"], log.all("find-class"), log)
                self.assertEqual(v.secondary_calls(), [(INT, ["x"])])

    def test_a_writer_lock_held_past_its_wait_with_no_first_instance_is_not_taken_as_held(self):
        # Another program holds this executable's writer lock past the 10 s
        # wait, and no first instance is named: the launch does not set the
        # channel up without the lock (a second launch could write the
        # block at the same time); it ends without starting the application.
        holder = InstanceScenario(self)
        v = InstanceScenario(self)
        mutex = wine_path(v.s.exe).replace("\\", "_") + "_upr_mtx"
        self.assertLess(len(mutex), 256)
        first = holder.start(env={"VORN_STUB_HOLD_MUTEX": mutex})
        holder.wait_for("mutex-held")
        self.assertEqual(holder.log().all("mutex-held"), [["1"]])
        started = time.monotonic()
        result = v.s.run(args=["a"], env=v.environment({"VORN_TRACE": wine_path(v.path("trace.txt"))}))
        self.assertFalse(result.timed_out, result)
        self.assertGreaterEqual(time.monotonic() - started, 10)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertFalse(os.path.exists(v.log_path) and v.log().all("create"), "the application started")
        with open(v.path("trace.txt"), encoding="utf-8") as f:
            self.assertIn("the writer lock is held past 10 s and no running first instance is named", f.read())
        holder.end(first)

    def test_a_launch_given_back_does_not_wait_for_shutdown_hooks_that_hang(self):
        # The first instance begins to end and stays there (its VM held in
        # its end, as by a shutdown hook that hangs): a later launch given
        # back waits for it 10 s, then starts the application anew.
        v = InstanceScenario(self)
        release = v.path("release")
        first = v.start(["first"], env={"VORN_STUB_SECONDARY": "int", "VORN_STUB_HOLD": "destroy",
                                        "VORN_STUB_RELEASE": wine_path(release)})
        v.wait_for("main")
        v.stop()
        v.wait_for("held")
        late_log = v.path("late-log.txt")
        started = time.monotonic()
        late = v.start(["late"], env={"VORN_STUB_LOG": wine_path(late_log), "VORN_STUB_SECONDARY": "int"})
        deadline = started + 90
        while not (os.path.exists(late_log) and StubLog(late_log).all("main")):
            self.assertLess(time.monotonic(), deadline, "the launch waits for the ending first instance")
            self.assertTrue(late.is_alive() or os.path.exists(late_log), "the launch ended without the application")
            time.sleep(0.1)
        waited = time.monotonic() - started
        self.assertGreaterEqual(waited, 10)
        # (the stub lets a held VM go on after a minute)
        self.assertLess(waited, 45, "the launch waited for the ending first instance to be gone")
        self.assertTrue(first.is_alive(), "the first instance ended meanwhile")
        self.assertEqual(late.finish().exit_code, 0)
        self.assertEqual([decode_units(f[0]) for f in StubLog(late_log).all("arg")], ["late"])
        with open(release + ".destroy", "w"):
            pass
        self.assertEqual(first.finish().exit_code, 0)
        self.assertEqual(v.secondary_calls(), [])

    def test_a_receiver_ended_from_outside_does_not_hold_the_exit(self):
        v = InstanceScenario(self)
        first = v.start(env={"VORN_STUB_QUIT_RECEIVER": "1"})
        v.wait_for("receiver-quit")
        self.assertEqual(v.log().all("receiver-quit"), [["1"]])
        # Closing the channel no longer posts for ever to a thread that is gone.
        v.end(first)

    def test_launches_while_the_first_instance_ends_start_the_application_anew(self):
        # (where the ending first instance is held, its stub settings, its exit code)
        cases = [("destroy", {}, 0),                     # main returned, no other thread left
                 ("exit", {"VORN_STUB_EXIT": "3"}, 3)]  # System.exit
        for point, stub, first_code in cases:
            with self.subTest(point=point):
                self.check_launches_while_ending(point, stub, first_code)

    def check_launches_while_ending(self, point, stub, first_code):
        v = InstanceScenario(self)
        release = v.path("release")
        first = v.start(["first"], env=dict(stub, VORN_STUB_SECONDARY="int", VORN_STUB_HOLD=point,
                                            VORN_STUB_RELEASE=wine_path(release)))
        v.wait_for("main")
        v.stop()  # main goes on: the VM begins to end and is held there
        v.wait_for("held")
        # Each later launch logs to a file of its own should it run the application.
        logs = [v.path("late-log-1.txt"), v.path("late-log-2.txt")]
        late = v.start(["late", "\u00e9"], env={"VORN_STUB_LOG": wine_path(logs[0]), "VORN_STUB_SECONDARY": "int"})
        # The ending first instance does not call secondaryMain: it gives the launch back.
        v.wait_for("shutdown-hook")
        self.assertEqual(v.log().all("shutdown-hook"), [["1"]])
        # A launch behind it waits as well.
        behind = v.start(["id=5"], env={"VORN_STUB_LOG": wine_path(logs[1]), "VORN_STUB_SECONDARY": "int"})
        with open(release + "." + point, "w"):
            pass
        self.assertEqual(first.finish().exit_code, first_code)
        codes = [late.finish().exit_code, behind.finish().exit_code]
        self.assertEqual(v.secondary_calls(), [])
        # Both launches' arguments arrive once: in the main of the launch that
        # became the first instance, or in its secondaryMain (answered with
        # the int variant's result) when the other handed over to it.
        arrived = []
        for path in logs:
            log = StubLog(path) if os.path.exists(path) else None
            if log is None:
                continue
            self.assertNotIn("unexpected", log.kinds(), log)
            if log.all("main"):
                arrived.append(("main", [decode_units(f[0]) for f in log.all("arg")]))
            arrived += [("secondary", [decode_units(a) for a in f[3:]]) for f in log.all("secondary")]
        self.assertEqual(sorted(args for _, args in arrived), [["id=5"], ["late", "\u00e9"]], arrived)
        self.assertIn("main", [way for way, _ in arrived])
        self.assertEqual(codes, [0 if ("main", ["late", "\u00e9"]) in arrived else 7,
                                 0 if ("main", ["id=5"]) in arrived else 5])

    def test_launches_while_the_first_instance_is_still_starting(self):
        v = InstanceScenario(self)
        env = {"VORN_STUB_SECONDARY": "int", "VORN_STUB_CREATE_DELAY": "3000"}
        # Two launches at once: one becomes the first instance, the other
        # hands over as soon as it can, and its arguments wait for main.
        a = v.start(["id=11"], env)
        b = v.start(["id=22"], env)
        v.wait_for("secondary", timeout=120)
        (_, handed), = v.secondary_calls()
        self.assertIn(handed, (["id=11"], ["id=22"]))
        second, first = (a, b) if handed == ["id=11"] else (b, a)
        self.assertEqual(second.finish().exit_code, 11 if second is a else 22)
        log = v.end(first)
        kinds = log.kinds()
        main_lookup = max(i for i, (k, f) in enumerate(log.lines) if k == "static-method" and f[1] == "main")
        self.assertLess(main_lookup, kinds.index("attach-thread"), "the hand-over waited for main")

    def test_a_burst_waits_on_for_a_first_instance_slower_than_ten_seconds(self):
        # Each launch holds the writer lock until its request is taken, which
        # needs the application to be ready: the launches behind the first
        # one wait past the lock's 10 s while the first instance runs.
        v = InstanceScenario(self)
        first = v.start(["first"], {"VORN_STUB_SECONDARY": "int", "VORN_STUB_CREATE_DELAY": "12000"})
        v.wait_for("attach")  # the VM library is loaded: the channel is up
        burst = {i: v.start(["id=%d" % i]) for i in (31, 32, 33)}
        self.assertEqual({i: launch.finish().exit_code for i, launch in burst.items()}, {31: 31, 32: 32, 33: 33})
        v.end(first)
        self.assertEqual(sorted(args for _, args in v.secondary_calls()), [["id=31"], ["id=32"], ["id=33"]])

    def test_30_concurrent_launches_arrive_once_unmixed_with_their_own_answer(self):
        v = InstanceScenario(self)
        first = v.start(env={"VORN_STUB_SECONDARY": "int"})
        v.wait_for("main")
        launches = {i: v.start(["id=%d" % i, "payload-%d" % i, "\u00e9" * (i % 4)]) for i in range(1, 31)}
        codes = {i: launch.finish().exit_code for i, launch in launches.items()}
        self.assertEqual(codes, {i: i for i in range(1, 31)})
        v.end(first)
        received = sorted((args for _, args in v.secondary_calls()), key=lambda a: int(a[0][3:]))
        self.assertEqual(received, [["id=%d" % i, "payload-%d" % i] + (["\u00e9" * (i % 4)] if i % 4 else [])
                                    for i in range(1, 31)])

    def test_long_path_copy_elsewhere_and_settings_that_turn_it_off(self):
        # A module path whose channel name is too long for a named object
        # still gets single instance, under a name derived from it.
        folder = self.scenario().folder
        depth = max(0, 250 - len(wine_path(os.path.join(folder, "MyApp.exe"))))
        long_folder = "d" * max(1, depth - 20) + os.sep + "e" * 18
        v = InstanceScenario(self, exe_folder=long_folder)
        self.assertGreater(len(wine_path(v.s.exe)), 247)
        self.assertLess(len(wine_path(v.s.exe)), 260)
        first = v.start(env={"VORN_STUB_SECONDARY": "int"})
        v.wait_for("main")
        self.assertEqual(v.launch(["long"]).exit_code, 7)
        # A copy in another folder runs on its own: its main runs at once.
        other = InstanceScenario(self)
        other.stop()
        self.assertEqual(other.launch(["other"]).exit_code, 0)
        self.assertIn("main-end", other.log().kinds())
        v.end(first)
        self.assertEqual(v.secondary_calls(), [(INT, ["long"])])

        for single, app_type in (("Yes", None), ("yes", "service")):
            with self.subTest(single=single, app_type=app_type):
                off = InstanceScenario(self, single=single, app_type=app_type)
                running = off.start(env={"VORN_STUB_SECONDARY": "int"})
                off.wait_for("main")
                os.rename(off.log_path, off.path("first-log.txt"))
                # The second launch is an instance of its own: it runs main.
                result = off.s.run(args=["two"], env=dict(off.environment({"VORN_STUB_SECONDARY": "int"}),
                                                           VORN_STUB_MAIN_WAIT_FILE=""))
                self.assertEqual(result.exit_code, 0, result)
                self.assertIn("main-end", off.log().kinds())
                self.assertEqual(off.log().all("secondary"), [])
                off.stop()
                self.assertEqual(running.finish().exit_code, 0)
