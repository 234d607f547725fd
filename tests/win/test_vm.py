"""VM hosting scenarios with the stub VM library: native paths and VM options,
the VM thread's stack size, creation failures, the main class lookup with and
without the runtime's launcher class, the argument array, output redirection
and exit codes.

The stub (tests/fixtures/stubvm) stands in for a runtime's jvm.dll and writes
a line-based log of what the launcher handed over and called; its behaviour
is chosen through VORN_STUB_* environment variables.
"""

import datetime
import getpass
import os
import re
import shutil
import unittest

import harness
from harness import EXIT_FAILURE, ScenarioTestCase, smoke, wine_path

MAIN_CLASS = "com.example.App"
CREATE_FAILED = "JNI exception: failed to create the Java VM\nReason: %s.\n"
NO_ENTRY_POINT = "Windows exception: cannot find CreateJavaVM JNI (errno = 127).\n"
CLASS_NOT_FOUND = "Could not find the main class com/example/App.\n"
NO_MAIN_METHOD = "No main method found in specified class.\n"
OPEN_FAILED = "Failed to open the output file: %s.\nThe application goes on without it.\n"
DEFAULT_STACK_QUERY = 0x10001


def stub_library(variant="full"):
    folder = os.environ.get("VORN_STUBVM64" if harness.launcher_bits() == 64 else "VORN_STUBVM32")
    if not folder:
        raise unittest.SkipTest("the stub VM library's build folder is not given")
    return os.path.join(folder, variant, "jvm.dll")


def decode_units(text):
    if text == "":
        return ""
    data = b"".join(int(u, 16).to_bytes(2, "big") for u in text.split(" "))
    return data.decode("utf-16-be", "surrogatepass")


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), text)


def exe_stack_reserve(path):
    """SizeOfStackReserve of a PE image."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    optional = pe + 24
    magic = int.from_bytes(data[optional:optional + 2], "little")
    if magic == 0x20B:  # PE32+
        return int.from_bytes(data[optional + 72:optional + 80], "little")
    return int.from_bytes(data[optional + 72:optional + 76], "little")


class StubLog:
    """The stub's log: a list of (kind, fields)."""

    def __init__(self, path):
        self.lines = []
        if os.path.exists(path):
            with open(path, "rb") as f:
                for raw in f.read().decode("utf-8", "replace").splitlines():
                    kind, *fields = raw.split("\t")
                    self.lines.append((kind, fields))

    def __repr__(self):
        return "\n".join("\t".join([k] + f) for k, f in self.lines)

    def kinds(self):
        return [k for k, _ in self.lines]

    def all(self, kind):
        return [f for k, f in self.lines if k == kind]

    def one(self, kind):
        found = self.all(kind)
        if len(found) != 1:
            raise AssertionError("%d lines %r in the stub log:\n%r" % (len(found), kind, self))
        return found[0]

    def options(self):
        return [(unescape(f[0]), f[1] == "1") for f in self.all("option")]

    def args(self):
        return [decode_units(f[0]) for f in self.all("arg")]

    def env(self, name):
        for f in self.all("env"):
            if f[0] == name:
                return decode_units(f[1]) if len(f) > 1 else ""
        raise AssertionError("no env %s in the stub log:\n%r" % (name, self))


class VmScenario:
    """A launcher copy with a stub runtime in rt\\ and the settings to use it."""

    def __init__(self, test, variant="full", vm="client"):
        self.s = test.scenario()
        self.runtime = self.s.path("rt")
        self.vm_library = self.s.path("rt", "bin", vm, "jvm.dll")
        os.makedirs(os.path.dirname(self.vm_library))
        with open(stub_library(variant), "rb") as src, open(self.vm_library, "wb") as dst:
            dst.write(src.read())
        self.log_path = self.s.path("stub-log.txt")

    def path(self, *parts):
        return self.s.path(*parts)

    def win(self, *parts):
        return wine_path(self.s.path(*parts))

    def write_ini(self, jre=(), class_path="\\lib\\*.jar", application=()):
        lines = ["[Java Runtime Environment]", "Main Class=" + MAIN_CLASS,
                 "JRE Path=" + wine_path(self.runtime) + "\\"]
        lines += ["%s=%s" % kv for kv in jre]
        lines += ["", "[Class Path]", "Class Path=" + class_path, "", "[Application]"]
        lines += ["%s=%s" % kv for kv in application]
        self.s.write_ini("\n".join(lines) + "\n", encoding="utf-8")

    def run(self, args=(), command_line=None, stub=None):
        env = {"VORN_STUB_LOG": wine_path(self.log_path)}
        env.update(stub or {})
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        result = self.s.run(args=args, command_line=command_line, env=env)
        return result, StubLog(self.log_path)


class VmTestCase(ScenarioTestCase):
    maxDiff = None

    def vm(self, **kwargs):
        return VmScenario(self, **kwargs)

    def assertNoBoxes(self, result):
        self.assertFalse(result.timed_out, result)
        self.assertEqual(result.boxes, [], result)
        self.assertEqual(result.dialogs, [], result)

    def assertMainRan(self, result, log, code=0):
        self.assertNoBoxes(result)
        self.assertEqual(result.exit_code, code, (result, log))
        self.assertIn("main-end", log.kinds(), log)
        self.assertNotIn("unexpected", log.kinds(), log)
        self.assertNotIn("unexpected-pending", log.kinds(), log)


class OptionsAndPaths(VmTestCase):
    @smoke
    def test_native_paths_options_arguments_and_redirection(self):
        # One start that shows most of what the launcher hands over, so that
        # the 32-bit launcher can check it in a single run.
        v = self.vm()
        for name in ("lib/b.jar", "lib/a2.jar", "lib/a10.jar", "lib/C.jar", "lib/a.jar", "ext/c.jar"):
            v.s.write_file(name, b"")
        v.write_ini(
            jre=[("Library Path", "native"), ("System Path", "C:\\Tools"),
                 ("Virtual Machine Parameters",
                  '-Dname="a b"   -Xmx256m -Dhome=%VORN_JVM_HOME%\\lib\\ext -Dwords=%VORN_TEST_WORDS%')],
            class_path="\\lib\\*.jar;C:\\Shared\\x.jar;\\missing.jar;ext\\c.jar",
            # A forward slash separates folders as a backslash does.
            application=[("Output File", "%VORN_TEST_LOGS%\\deep/er\\out_%yyyyMMdd_HHmmss_L%.log"),
                         ("Output Append", "yes"),
                         ("Error File", "%VORN_TEST_LOGS%\\err_%yyyy%_%HH%.log"),
                         ("Error Append", "Yes"),
                         ("Cmd", 'extra "c d" %VORN_TEST_WORDS%')])
        command_line = '"%s" plain "two words" "" x"y "\u00e9\U0001F600" -nosplash' % v.win(v.s.app + ".exe")
        before = datetime.datetime.now().replace(microsecond=0)
        result, log = v.run(command_line=command_line, stub={
            "VORN_TEST_WORDS": "one two", "VORN_TEST_LOGS": v.win("logs"),
            "VORN_STUB_STACK": str(8 << 20)})
        after = datetime.datetime.now()
        self.assertMainRan(result, log)

        home = v.win("rt")
        app_folder = v.win() + "\\"
        self.assertEqual(log.env("VORN_JVM_PATH"), v.win("rt", "bin", "client", "jvm.dll"))
        self.assertEqual(log.env("VORN_JVM_HOME"), home)
        # Path: the system path, the old Path, the runtime's bin folder.
        path = log.env("Path")
        self.assertTrue(path.startswith("C:\\Tools;") and path.endswith(";" + home + "\\bin"), path)
        old_path = path[len("C:\\Tools;"):-len(";" + home + "\\bin")]

        self.assertEqual(log.one("create"), ["10002", "10", "0"])
        options = log.options()
        # A relative "Library Path" counts from the executable's folder; the
        # current folder is not on the path.
        self.assertEqual(options[0], ("-Djava.library.path=%s;%s;%s;%s\\lib" % (
            v.win("native"), app_folder, old_path, home), False))
        class_path = options[1][0]
        self.assertTrue(class_path.startswith("-Djava.class.path="), options)
        entries = class_path[len("-Djava.class.path="):].split(";")
        # The wildcard's matches come sorted by name (capitals first, digit by digit).
        self.assertEqual(entries[:5], [v.win("lib", n) for n in ("C.jar", "a.jar", "a10.jar", "a2.jar", "b.jar")],
                         options)
        # A relative entry without its leading backslash counts from the
        # executable's folder too; no separator after the last entry (the VM
        # would search the current folder).
        self.assertEqual(entries[5:], ["C:\\Shared\\x.jar", v.win("ext", "c.jar")], options)
        # After the user's options the process is named for tools: the main
        # class and the arguments (in the VM's narrow text).
        command = options[-4][0]
        self.assertTrue(command.startswith('-Dsun.java.command=%s plain two words  x"y ' % MAIN_CLASS), command)
        self.assertTrue(command.endswith(" -nosplash extra c d one two"), command)
        self.assertEqual(options[2:], [
            ("-Dname=a b", False), ("-Xmx256m", False), ("-Dhome=%s\\lib\\ext" % home, False),
            ("-Dwords=one two", False), (command, False), ("-Dsun.java.launcher=SUN_STANDARD", False),
            ("vfprintf", True), ("abort", True)])

        # No -Xss: the VM library is asked once for its default stack size,
        # and the VM thread (not the loading thread) gets it.
        self.assertEqual(log.one("default-args"), ["10001", str(8 << 20)])
        tid, reserve, is_loader = log.one("create-thread")
        self.assertEqual(is_loader, "0", log)
        self.assertGreaterEqual(int(reserve), 8 << 20, log)

        # The main class through the runtime's launcher class, with dots.
        self.assertEqual(log.one("boot-class"), ["sun/launcher/LauncherHelper", "1"])
        z, i, name = log.one("check-and-load-main")
        self.assertEqual((z, i, decode_units(name)), ("1", "1", MAIN_CLASS))
        self.assertIn(["com/example/App", "main", "([Ljava/lang/String;)V", "1"], log.all("static-method"))

        # The argument array: every UTF-16 unit, then the "Cmd" pieces,
        # each expanded after the split (a value with a blank is one piece).
        self.assertEqual(log.args(), ["plain", "two words", "", 'x"y', "\u00e9\U0001F600", "-nosplash",
                                      "extra", "c d", "one two"])
        main_tid, count = log.one("main")
        self.assertEqual((main_tid, count), (tid, "9"))
        # main's thread detaches; the destructor destroys the VM on the main thread.
        self.assertEqual(log.all("detach"), [[tid]])
        self.assertEqual(log.all("destroy"), log.all("attach"))
        kinds = log.kinds()
        self.assertLess(kinds.index("set-err"), kinds.index("check-and-load-main"))
        self.assertLess(kinds.index("main-end"), kinds.index("detach"))
        self.assertLess(kinds.index("detach"), kinds.index("destroy"))

        # Redirection: folders made, the time picture formatted, output first.
        files = [(decode_units(f[0]), f[1], f[2]) for f in log.all("file")]
        self.assertEqual(len(files), 2, log)
        out_name, out_append, opened = files[0]
        prefix = v.win("logs", "deep", "er") + "\\out_"
        self.assertTrue(out_name.startswith(prefix), out_name)
        m = re.fullmatch(r"(\d{8}_\d{6})_(0|[1-9]\d{0,2})\.log", out_name[len(prefix):])
        self.assertTrue(m, out_name)
        stamp = datetime.datetime.strptime(m.group(1), "%Y%m%d_%H%M%S")
        self.assertTrue(before <= stamp <= after, (before, stamp, after))
        self.assertEqual((out_append, opened), ("1", "1"))
        err_name, err_append, opened = files[1]
        self.assertIn(err_name, [v.win("logs", "err_%04d%%_%%%02d.log" % (t.year, t.hour)) for t in (before, after)])
        # "Error Append=Yes": any letter case appends.
        self.assertEqual((err_append, opened), ("1", "1"))
        self.assertEqual([(decode_units(f[0]), f[1]) for f in log.all("set-out")], [(out_name, "1")])
        self.assertEqual([(decode_units(f[0]), f[1]) for f in log.all("set-err")], [(err_name, "1")])
        self.assertTrue(os.path.isdir(v.path("logs", "deep", "er")))

    def test_no_library_path_and_empty_parameters(self):
        # Without "Library Path" there is no library path option, Path still
        # gets the runtime's bin folder, and the list ends with the two hooks
        # (no exit hook: nothing on Windows needs the application's code).
        v = self.vm()
        v.write_ini(class_path="C:\\app.jar")
        result, log = v.run()
        self.assertMainRan(result, log)
        # The process named for tools: the main class and its arguments.
        self.assertEqual(log.options(), [("-Djava.class.path=C:\\app.jar", False),
                                         ("-Dsun.java.command=" + MAIN_CLASS, False),
                                         ("-Dsun.java.launcher=SUN_STANDARD", False),
                                         ("vfprintf", True), ("abort", True)])
        self.assertTrue(log.env("Path").endswith(";" + v.win("rt") + "\\bin"), log)
        self.assertEqual(log.one("create"), ["10002", "5", "0"])

    def test_embedded_jar_leads_the_class_path(self):
        # "Embedded Jar" (Yes in any letter case): the executable itself is
        # the first class path entry.
        for value, embedded in (("Yes", True), ("yes", True), ("No", False)):
            with self.subTest(value=value):
                v = self.vm()
                v.write_ini(class_path="C:\\app.jar", application=[("Embedded Jar", value)])
                result, log = v.run()
                self.assertMainRan(result, log)
                expected = (wine_path(v.s.exe) + ";" if embedded else "") + "C:\\app.jar"
                self.assertEqual(log.options()[0], ("-Djava.class.path=" + expected, False), log)

    def test_stack_size(self):
        default_reserve = exe_stack_reserve(harness.launcher_exe())
        cases = [
            # (parameters, stub default, queried, smallest reserve, reserve below)
            ("-Xss16m", str(8 << 20), False, 16 << 20, None),
            ("-Xss64m -Xss12m", None, False, 12 << 20, 64 << 20),
            ("-Xss=512k", str(8 << 20), True, 8 << 20, None),
            ("-Xss4096k", None, False, 4 << 20, 8 << 20),
            # -Xss is the reservation: a size below the executable's default
            # reserve gives a smaller stack, not the default with more committed.
            ("-Xss256k", None, False, 256 << 10, default_reserve),
            ("", "0", True, 0, 8 << 20),
            ("", "-1", True, 0, 8 << 20),
        ]
        for parameters, stack, queried, least, below in cases:
            with self.subTest(parameters=parameters, stub_stack=stack):
                v = self.vm()
                v.write_ini(jre=[("Virtual Machine Parameters", parameters)], class_path="C:\\app.jar")
                result, log = v.run(stub={"VORN_STUB_STACK": stack} if stack else None)
                self.assertMainRan(result, log)
                self.assertEqual(len(log.all("default-args")), 1 if queried else 0, log)
                _, reserve, is_loader = log.one("create-thread")
                self.assertEqual(is_loader, "0", log)
                self.assertGreaterEqual(int(reserve), max(least, min(default_reserve, 1 << 20)), log)
                if below:
                    self.assertLess(int(reserve), below, log)

    def test_default_stack_query_needs_no_other_entry(self):
        # A library without JNI_GetDefaultJavaVMInitArgs is refused, like one
        # without JNI_CreateJavaVM.
        v = self.vm(variant="noargs")
        v.write_ini(class_path="C:\\app.jar")
        result, log = v.run()
        self.assertSingleErrorBox(result, NO_ENTRY_POINT)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertNotIn("create", log.kinds(), log)


class CreationFailures(VmTestCase):
    def check_failure(self, code, reason):
        v = self.vm()
        v.write_ini(class_path="C:\\app.jar")
        result, log = v.run(stub={"VORN_STUB_CREATE": str(code)})
        self.assertSingleErrorBox(result, CREATE_FAILED % reason)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertEqual(log.one("create-result"), [str(code)])
        self.assertNotIn("main", log.kinds(), log)
        self.assertNotIn("destroy", log.kinds(), log)

    @smoke
    def test_result_outside_the_table_gives_an_empty_reason(self):
        self.check_failure(7, "")

    def test_a_vm_that_gives_up_while_it_starts(self):
        # A heap it cannot reserve, a missing module, an agent that fails:
        # the VM writes why and ends the process through its "abort" hook.
        # The launcher shows the VM's words and ends with -1, not 1.
        words = "Error occurred during initialization of VM\nCould not reserve enough space for object heap"
        v = self.vm()
        v.write_ini(class_path="C:\\app.jar")
        result, log = v.run(stub={"VORN_STUB_VM_SAYS": words, "VORN_STUB_ABORT": "1"})
        self.assertSingleErrorBox(result, CREATE_FAILED % words)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertEqual(log.all("abort"), [["1"]])
        # A refused creation with words of the VM: the reason of the result,
        # then the words.
        result, log = v.run(stub={"VORN_STUB_VM_SAYS": "Unrecognized option: -Xbogus", "VORN_STUB_CREATE": "-1"})
        self.assertSingleErrorBox(result, CREATE_FAILED % "unknown" + "Unrecognized option: -Xbogus\n")
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_reasons(self):
        for code, reason in [(-1, "unknown"), (-2, "thread detached from VM"), (-3, "JNI version error"),
                             (-4, "not enough memory"), (-5, "VM already created"),
                             (-6, "invalid arguments"), (-7, "")]:
            with self.subTest(code=code):
                self.check_failure(code, reason)


class MainClassLookup(VmTestCase):
    def test_fallback_finds_the_class(self):
        # Without the launcher class, or without the export that finds it,
        # the class is looked up by its slash name.
        for variant, stub in [("full", {"VORN_STUB_NO_LAUNCHER_HELPER": "1"}), ("noboot", {})]:
            with self.subTest(variant=variant):
                v = self.vm(variant=variant)
                v.write_ini(class_path="C:\\app.jar")
                result, log = v.run(args=["x"], stub=stub)
                self.assertMainRan(result, log)
                self.assertNotIn("check-and-load-main", log.kinds(), log)
                self.assertIn(["com/example/App", "1"], log.all("find-class"))
                self.assertEqual(log.all("release-utf-chars"), [["com/example/App"]])
                self.assertEqual(log.args(), ["x"])

    @smoke
    def test_fallback_missing_class(self):
        v = self.vm()
        v.write_ini(class_path="C:\\app.jar")
        result, log = v.run(stub={"VORN_STUB_NO_LAUNCHER_HELPER": "1", "VORN_STUB_MISSING_CLASS": "1"})
        self.assertSingleErrorBox(result, CLASS_NOT_FOUND)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertIn(["java.lang.NoClassDefFoundError: com/example/App"], log.all("describe"))
        self.assertEqual(log.all("release-utf-chars"), [["com/example/App"]])
        self.assertNotIn("main", log.kinds(), log)
        self.assertEqual(len(log.all("detach")), 1, log)

    def test_missing_main_method(self):
        # With an exception pending (the normal case) it is described, and
        # either way the launcher says so: a window program has no other place.
        for mode, boxes, described in [("1", [NO_MAIN_METHOD], True), ("2", [NO_MAIN_METHOD], False)]:
            with self.subTest(mode=mode):
                v = self.vm()
                v.write_ini(class_path="C:\\app.jar")
                result, log = v.run(stub={"VORN_STUB_NO_LAUNCHER_HELPER": "1", "VORN_STUB_MISSING_MAIN": mode})
                self.assertEqual(result.box_texts(), boxes, result)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                self.assertEqual(bool(log.all("describe")), described, log)
                self.assertNotIn("main", log.kinds(), log)
                self.assertEqual(len(log.all("detach")), 1, log)

    def test_missing_class_or_method_is_found_before_the_launcher_class(self):
        # The runtime's launcher class would end the process itself (code 1,
        # its words on a standard error a window program lacks): the launcher
        # looks first, shows its own message and ends with -1.
        for stub, box in (({"VORN_STUB_MISSING_CLASS": "1"}, CLASS_NOT_FOUND),
                          ({"VORN_STUB_MISSING_MAIN": "1"}, NO_MAIN_METHOD)):
            with self.subTest(stub=stub):
                v = self.vm()
                v.write_ini(class_path="C:\\app.jar")
                result, log = v.run(stub=stub)
                self.assertSingleErrorBox(result, box)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                self.assertNotIn("check-and-load-main", log.kinds(), log)
                self.assertEqual(log.all("exit-hook"), [])
                self.assertNotIn("main", log.kinds(), log)


class ExitCodes(VmTestCase):
    def test_exit_codes(self):
        cases = [
            # (stub, [Java Runtime Environment] settings, exit code, log kinds present, absent)
            # main threw: 1 once the VM has ended, as with java.
            ({"VORN_STUB_MAIN_THROWS": "1"}, [], 1, ["uncaught", "destroy"], ["describe"]),
            ({"VORN_STUB_EXIT": "7"}, [], 7, ["exit-hook"], ["main-end", "detach"]),
            ({"VORN_STUB_DETACH": "-1"}, [], EXIT_FAILURE, ["main-end", "detach"], []),
            # IBM allowed and the VM is IBM's: the VM thread waits after main,
            # the process ends only when the application exits.
            ({"VORN_STUB_LATER_EXIT": "1500:5", "VORN_STUB_VM_VENDOR": "IBM Corporation"},
             [("VM Provider", "any")], 5, ["main-end", "get-property", "exit-hook"], ["detach", "destroy"]),
            ({"VORN_STUB_LATER_EXIT": "1500:6", "VORN_STUB_VM_NAME": "IBM J9 VM"},
             [("VM Provider", "favor_sun")], 6, ["main-end", "exit-hook"], ["detach", "destroy"]),
            # ... and main threw: the exception is described before the wait.
            ({"VORN_STUB_LATER_EXIT": "1500:5", "VORN_STUB_VM_VENDOR": "IBM Corporation",
              "VORN_STUB_MAIN_THROWS": "1"}, [("VM Provider", "favor_ibm")], 5, ["describe", "exit-hook"],
             ["detach", "uncaught"]),
            # IBM allowed but another VM: no wait, main's thread detaches.
            ({"VORN_STUB_LATER_EXIT": "30000:5"}, [("VM Provider", "any")], 0,
             ["main-end", "get-property", "detach", "destroy"], ["exit-hook"]),
            ({"VORN_STUB_MAIN_THROWS": "1"}, [("VM Provider", "favor_sun")], 1, ["uncaught", "detach", "destroy"],
             ["describe"]),
            # IBM not allowed: the VM is not even asked.
            ({"VORN_STUB_LATER_EXIT": "30000:5", "VORN_STUB_VM_VENDOR": "IBM Corporation"}, [], 0,
             ["main-end", "detach", "destroy"], ["exit-hook", "get-property"]),
        ]
        for stub, jre, code, present, absent in cases:
            with self.subTest(stub=stub, jre=jre):
                v = self.vm()
                v.write_ini(jre=jre, class_path="C:\\app.jar")
                result, log = v.run(stub=stub)
                self.assertNoBoxes(result)
                self.assertEqual(result.exit_code, code, (result, log))
                for kind in present:
                    self.assertIn(kind, log.kinds(), log)
                for kind in absent + ["unexpected", "unexpected-pending"]:
                    self.assertNotIn(kind, log.kinds(), log)

    def test_unopenable_output_file(self):
        # The output file cannot be opened: the exception is described, the
        # error stream is still redirected and main runs, and the user is told
        # once, in a box that does not hold up the start: the application's
        # own thread sees the box come and go while main has long returned.
        v = self.vm()
        v.s.write_file("logs/blocker", b"")
        v.write_ini(class_path="C:\\app.jar", application=[
            ("Output File", v.win("logs", "blocker", "out.txt")),
            ("Error File", v.win("logs", "err.txt"))])
        result, log = v.run(stub={"VORN_STUB_WORKER": "1", "VORN_STUB_WORKER_CAPTION": "Error"})
        self.assertEqual(result.box_texts(), [OPEN_FAILED % v.win("logs", "blocker", "out.txt")], result)
        self.assertEqual(result.exit_code, 0, result)
        self.assertLess(log.kinds().index("main-end"), log.kinds().index("worker-end"), log)
        self.assertEqual(log.all("worker-end"), [["1"]])
        self.assertTrue(any(d[0].startswith("java.io.FileNotFoundException") for d in log.all("describe")), log)
        self.assertEqual(log.all("set-out"), [])
        self.assertEqual([decode_units(f[0]) for f in log.all("set-err")], [v.win("logs", "err.txt")])
        self.assertTrue(os.path.exists(v.path("logs", "err.txt")))

    def test_both_streams_into_one_file(self):
        v = self.vm()
        name = v.win("logs", "both.txt")
        v.write_ini(class_path="C:\\app.jar", application=[("Output File", name), ("Error File", name)])
        result, log = v.run()
        self.assertMainRan(result, log)
        # Opened once: both streams write through one writer, neither
        # overwrites what the other wrote.
        self.assertEqual([(decode_units(f[0]), f[1]) for f in log.all("file")], [(name, "0")])
        self.assertEqual([decode_units(f[0]) for f in log.all("set-out") + log.all("set-err")], [name, name])


class StartupCache(VmTestCase):
    """"Startup Cache=yes": the options chosen by what the runtime's release
    file says, in the per-user local cache folder; the user's own sharing
    options win."""

    def local(self, *parts):
        """The prefix user's local application-data folder (Wine sets
        LOCALAPPDATA from its profile), as a Linux path."""
        return os.path.join(harness.prefix_user_folder(), "AppData", "Local", *parts)

    def win_local(self, *parts):
        return "\\".join(["C:\\users\\" + getpass.getuser() + "\\AppData\\Local"] + list(parts))

    def cache_options(self, release, parameters=None, product=None):
        top = self.local("vorn", product[0].replace(":", "") if product else harness.APP)
        shutil.rmtree(top, ignore_errors=True)
        self.addCleanup(shutil.rmtree, top, True)
        v = self.vm()
        with open(v.path("rt", "release"), "w") as f:
            f.write(release)
        # The runtime's own class-data archive, which a dynamic archive builds on.
        with open(os.path.join(os.path.dirname(v.vm_library), "classes.jsa"), "wb") as f:
            f.write(b"base")
        jre = [("Startup Cache", "yes")]
        if parameters:
            jre.append(("Virtual Machine Parameters", parameters))
        v.write_ini(jre=jre, class_path="C:\\app.jar")
        if product:
            with open(v.s.path(harness.APP + ".ini"), "a") as f:
                f.write("[Product Information]\nProduct Name=%s\nProduct Code=%s\n" % product)
        result, log = v.run()
        self.assertMainRan(result, log)
        options = [o for o, _ in log.options()]
        self.assertEqual(options[0], "-Djava.class.path=C:\\app.jar", log)
        # After them: the process named for tools and the VM's two hooks.
        self.assertTrue(options[-4].startswith("-Dsun.java.command="), options)
        return v, options[1:-4]

    def test_options_by_runtime(self):
        hex16 = "[0-9a-f]{16}"
        cases = [
            ('JAVA_VERSION="25.0.1"\nIMPLEMENTOR="Eclipse Adoptium"\n',
             [r"-XX:AOTMode=record", r"-XX:AOTConfiguration=(?P<f>.*\\vorn\\MyApp\\%s\.aot)\.\d+\.config" % hex16,
              r"-Xlog:aot\*=off,cds\*=off"]),
            ('JAVA_VERSION="21.0.2"\n',
             [r"-XX:\+AutoCreateSharedArchive", r"-XX:SharedArchiveFile=(?P<f>.*\\vorn\\MyApp\\%s\.jsa)\.\d+\.tmp" % hex16,
              r"-Xlog:cds\*=off"]),
            ('JAVA_VERSION="17.0.9"\n',
             [r"-XX:ArchiveClassesAtExit=(?P<f>.*\\vorn\\MyApp\\%s\.jsa)\.\d+\.tmp" % hex16, r"-Xlog:cds\*=off"]),
            ('JAVA_VERSION="11.0.21"\n', []),
            ('JAVA_VERSION="1.8.0_392"\n', []),
            ('JAVA_VERSION="17.0.9"\nJVM_VARIANT="Openj9"\n',
             [r"-Xshareclasses:name=%s,cacheDir=(?P<f>.*\\vorn\\MyApp),silent" % hex16]),
        ]
        for release, expected in cases:
            with self.subTest(release=release):
                v, options = self.cache_options(release)
                self.assertEqual(len(options), len(expected), options)
                for option, pattern in zip(options, expected):
                    m = re.fullmatch(pattern, option)
                    self.assertTrue(m, (option, pattern))
                    if "f" in m.groupdict():
                        self.assertTrue(m.group("f").lower().startswith(self.win_local().lower() + "\\"), option)
                if expected:
                    self.assertTrue(os.path.isdir(self.local("vorn", harness.APP)))
                # Nothing is left behind by a start whose runtime recorded
                # nothing but the stamp that says so (no recording until
                # something changes).
                names = os.listdir(self.local("vorn", harness.APP)) if expected else []
                leftovers = [n for n in names if not n.endswith(".stamp")]
                self.assertEqual(leftovers, [])
                if expected and "Openj9" not in release:
                    self.assertEqual(len(names), 1, names)
                    with open(os.path.join(self.local("vorn", harness.APP), names[0]), encoding="utf-8") as f:
                        self.assertIn("state unusable\n", f.read())

    def test_product_folders_and_the_users_options_win(self):
        v, options = self.cache_options('JAVA_VERSION="17.0.9"\n', product=("Acme: Tools", "X1"))
        self.assertTrue(options[0].startswith("-XX:ArchiveClassesAtExit=" + self.win_local("vorn", "Acme Tools", "X1") + "\\"),
                        options)
        for parameters in ("-Xshare:off", "-XX:SharedArchiveFile=C:\\mine.jsa", "-XX:AOTCache=C:\\mine.aot",
                           "-Xshareclasses:name=mine"):
            with self.subTest(parameters=parameters):
                v, options = self.cache_options('JAVA_VERSION="25"\n', parameters=parameters)
                self.assertEqual(options, [parameters])

    def test_no_cache_in_a_folder_that_is_not_one(self):
        # A file where the launcher's own folder would be: a plain start.
        planted = self.local("vorn")
        shutil.rmtree(planted, ignore_errors=True)
        with open(planted, "w") as f:
            f.write("not a folder")
        self.addCleanup(os.remove, planted)
        v, options = self.cache_options('JAVA_VERSION="17.0.9"\n')
        self.assertEqual(options, [])

    def test_leftovers_of_processes_that_are_gone(self):
        folder = self.local("vorn", harness.APP)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        # Windows process ids are multiples of four: 99999 names none.
        planted = {"0123456789abcdef.jsa.99999.tmp": False, "0123456789abcdef.99999.run": False,
                   "0123456789abcdef.aot.99999.config": False, "notes.99999.txt": True}
        for name in planted:
            with open(os.path.join(folder, name), "w") as f:
                f.write("x")
        with open(os.path.join(folder, "0123456789abcdef.99999.run"), "w") as f:
            f.write("record")
        v = self.vm()
        with open(v.path("rt", "release"), "w") as f:
            f.write('JAVA_VERSION="17.0.9"\n')
        with open(os.path.join(os.path.dirname(v.vm_library), "classes.jsa"), "wb") as f:
            f.write(b"base")
        v.write_ini(jre=[("Startup Cache", "yes")], class_path="C:\\app.jar")
        self.addCleanup(shutil.rmtree, self.local("vorn", harness.APP), True)
        result, log = v.run()
        self.assertMainRan(result, log)
        for name, stays in planted.items():
            self.assertEqual(os.path.exists(os.path.join(folder, name)), stays, name)

def fixture_file(*parts):
    """A file of the stub VM library's sibling fixtures (plant, pair, stubsplash)."""
    stub = os.environ.get("VORN_STUBVM64" if harness.launcher_bits() == 64 else "VORN_STUBVM32")
    path = stub and os.path.join(os.path.dirname(stub.rstrip("/")), *parts)
    if not path or not os.path.exists(path):
        raise unittest.SkipTest(os.path.join(*parts) + " is not built")
    return path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def with_machine(image, machine):
    """A PE image with its machine field changed."""
    pe = int.from_bytes(image[0x3C:0x40], "little")
    return image[:pe + 4] + machine.to_bytes(2, "little") + image[pe + 6:]


# Planted in the folder the launcher is started from: a copy of plant.dll
# under every library name the launcher, the VM library or the splash
# library might look for, and files that would end the start if read.
PLANTED_LIBRARIES = [
    "plant.dll", "jvm.dll", "java.dll", "splashscreen.dll", "x.dll",
    "rt/bin/client/jvm.dll", "rt/bin/plant.dll", "rt/bin/splashscreen.dll",
    "jre/bin/client/jvm.dll", "jre/bin/java.dll", "runtime/bin/server/jvm.dll",
    "bin/server/jvm.dll", "bin/client/jvm.dll", "bin/java.dll",
    "native/x.dll", "native/plant.dll", "tools/plant.dll",
]
PLANTED_GARBAGE = ["app.jar", "lib/a.jar", "com/example/App.class", "MyApp64.exe", "tools/MyApp64.exe"]


class NothingFromTheCurrentFolder(VmTestCase):
    """Started from a folder full of planted files, the launcher loads and
    runs only the application's and the runtime's own. The VM library
    ("deps" variant) imports plant.dll as a runtime's jvm.dll imports its C
    library; the genuine copy is in the runtime's bin folder. Every copy of
    plant.dll that is loaded writes its path to VORN_PLANT_LOG."""

    def planted_scenario(self):
        v = self.vm(variant="deps")
        plant = fixture_file("plant", "plant.dll")
        v.s.write_file("rt/bin/plant.dll", read_bytes(plant))
        v.s.write_file("rt/bin/java.dll", b"class library")
        docs = v.path("docs")
        for name in PLANTED_LIBRARIES:
            v.s.write_file("docs/" + name, read_bytes(plant))
        for name in PLANTED_GARBAGE:
            v.s.write_file("docs/" + name, b"planted, not a program nor a class\r\n")
        v.s.write_file("docs/MyApp.ini", "[Java Runtime Environment]\nMain Class=planted.Main\n"
                       "JRE Path=rt\n[Class Path]\nClass Path=app.jar\n")
        for name in ("lib/a.jar", "lib/b.jar", "classes/com/example/App.class"):
            v.s.write_file(name, b"")
        os.makedirs(v.path("native"))
        os.makedirs(v.path("tools"))
        return v, docs

    def write_settings(self, v, jre, class_path, application=(), display=()):
        lines = ["[Java Runtime Environment]", "Main Class=" + MAIN_CLASS]
        lines += ["%s=%s" % kv for kv in jre]
        lines += ["", "[Class Path]", "Class Path=" + class_path, "", "[Application]"]
        lines += ["%s=%s" % kv for kv in application]
        lines += ["", "[Display]"] + ["%s=%s" % kv for kv in display]
        v.s.write_ini("\n".join(lines) + "\n", encoding="utf-8")

    def run_planted(self, v, docs, env=None):
        plant_log = v.path("plant-log.txt")
        if os.path.exists(plant_log):
            os.remove(plant_log)
        environment = {"VORN_STUB_LOG": wine_path(v.log_path), "VORN_PLANT_LOG": wine_path(plant_log)}
        environment.update(env or {})
        if os.path.exists(v.log_path):
            os.remove(v.log_path)
        # A runtime-not-found dialog is cancelled (IDCANCEL).
        result = v.s.run(cwd=docs, env=environment, presses=(2,))
        loaded = []
        if os.path.exists(plant_log):
            with open(plant_log, encoding="utf-8") as f:
                loaded = f.read().splitlines()
        return result, StubLog(v.log_path), loaded

    def test_nothing_is_loaded_from_the_current_folder(self):
        v, docs = self.planted_scenario()
        app = v.win()
        rt = v.win("rt")
        image = v.s.write_file("splash.bmp", b"BM")
        v.s.write_file("rt/bin/splashscreen.dll", read_bytes(fixture_file("stubsplash", "full", "splashscreen.dll")))
        rows = [
            # (row, "Java Runtime Environment" keys, "Class Path", [Display] keys)
            # A bare star: every file of lib, not lib\. and lib\.. (the folder
            # above, the application's own).
            ("JRE Path relative", [("JRE Path", "rt")], "\\lib\\*", []),
            ("JRE Path relative, separators", [("JRE Path", "\\rt\\")], "lib/*.jar", []),
            ("JRE Path relative, forward slashes", [("JRE Path", "rt/")], "\\classes\\", []),
            ("JRE Path absolute", [("JRE Path", rt + "\\")], app + "\\lib\\a.jar", []),
            ("no JRE Path: the runtime beside the executable is not in the current folder",
             [("JRE Path", "missing")], "\\lib\\*.jar", []),
            ("Library Path relative", [("JRE Path", "rt"), ("Library Path", "native")], "lib\\*.jar", []),
            ("Library Path absolute", [("JRE Path", "rt"), ("Library Path", app + "\\native")], "lib\\*.jar",
             []),
            ("System Path relative", [("JRE Path", "rt"), ("System Path", "tools")], "lib\\*.jar", []),
            ("System Path absolute", [("JRE Path", "rt"), ("System Path", app + "/tools")], "lib\\*.jar", []),
            ("the runtime's splash library", [("JRE Path", "rt")], "lib\\*.jar",
             [("Splash Screen", wine_path(image)), ("Preffer Native Splash Screen", "yes")]),
        ]
        for name, jre, class_path, display in rows:
            with self.subTest(row=name):
                self.write_settings(v, jre, class_path, display=display)
                result, log, loaded = self.run_planted(v, docs)
                if name.startswith("no JRE Path"):
                    # Nothing fits: the runtime-not-found message, as from
                    # the application's own folder; nothing planted loaded.
                    self.assertEqual(loaded, [], result)
                    self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                    self.assertNotIn("attach", log.kinds(), log)
                    continue
                self.assertMainRan(result, log)
                # The one copy of plant.dll loaded is the runtime's own.
                self.assertEqual(loaded, [rt + "\\bin\\plant.dll"], (result, log))
                self.assertEqual(log.env("VORN_JVM_PATH"), rt + "\\bin\\client\\jvm.dll")
                options = [o for o, _ in log.options()]
                class_path_option = [o for o in options if o.startswith("-Djava.class.path=")][0]
                for entry in class_path_option[len("-Djava.class.path="):].split(";"):
                    self.assertTrue(entry.startswith(app + "\\"), options)
                    self.assertFalse(entry.endswith("\\.") or entry.endswith("\\.."), options)
                    self.assertFalse(entry.startswith(wine_path(docs)), options)
                for option in options:
                    if option.startswith("-Djava.library.path="):
                        entries = option[len("-Djava.library.path="):].split(";")
                        self.assertEqual(entries[0], app + "\\native", options)
                        self.assertNotIn(".", entries, options)
                        self.assertFalse(any(e.startswith(wine_path(docs)) for e in entries), options)
                path = log.env("Path").split(";")
                self.assertFalse(any(e.startswith(wine_path(docs)) or e == "." for e in path), path)
                if any(k == "System Path" for k, _ in jre):
                    self.assertEqual(path[0], app + "\\tools", path)
                if display:
                    self.assertIn("splash-init", log.kinds(), log)

    def test_relative_folder_variables_are_ignored(self):
        # A runtime where a relative JAVA_HOME would lead is not used. No
        # "JRE Path" fits and no runtime is registered, so the start ends
        # with the runtime-not-found message (cancelled). (Wine sets
        # USERPROFILE and LOCALAPPDATA itself: the unit tests change those
        # inside the process.)
        v, docs = self.planted_scenario()
        v.s.write_file("docs/rt/release", 'JAVA_VERSION="99"\r\n')
        drive = wine_path(docs)[:2]
        # (row, environment, the variable the trace names)
        rows = [("JAVA_HOME relative", {"JAVA_HOME": "rt"}, "JAVA_HOME"),
                ("JAVA_HOME drive-relative", {"JAVA_HOME": drive + "rt"}, "JAVA_HOME"),
                ("JAVA_HOME from the drive's root", {"JAVA_HOME": "\\rt"}, "JAVA_HOME")]
        self.write_settings(v, [("JRE Path", "missing")], "lib\\*.jar")
        for name, env, variable in rows:
            with self.subTest(row=name):
                trace = v.path("trace.txt")
                if os.path.exists(trace):
                    os.remove(trace)
                result, log, loaded = self.run_planted(v, docs, env=dict(env, VORN_TRACE=wine_path(trace)))
                self.assertEqual(loaded, [], result)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                self.assertNotIn("attach", log.kinds(), log)
                with open(trace, encoding="utf-8") as f:
                    self.assertIn("environment variable %s=%s: ignored" % (variable, env[variable]), f.read())

    # The companion named by a relative "Pair Product" is the one beside the
    # executable, never the planted program of the current folder.
    def test_the_pair_product_comes_from_the_executables_folder(self):
        v, docs = self.planted_scenario()
        v.s.write_file("MyApp64.exe", read_bytes(fixture_file("pair", "pair.exe")))
        own = read_bytes(v.vm_library)
        other = with_machine(own, 0x014C if harness.launcher_bits() == 64 else 0x8664)
        v.s.write_file("other/bin/client/jvm.dll", other)
        self.write_settings(v, [("JRE Path", "other")], "lib\\*.jar",
                            application=[("Pair Product", "MyApp64.exe"), ("Pair Return Code", "Yes")])
        record = v.path("pair-cmdline.txt")
        result, log, loaded = self.run_planted(v, docs, env={"VORN_PAIR_OUTPUT": wine_path(record),
                                                             "VORN_PAIR_EXIT": "7"})
        self.assertEqual(loaded, [], result)
        self.assertEqual(result.exit_code, 7, result)
        self.assertTrue(os.path.exists(record), result)


if __name__ == "__main__":
    unittest.main()
