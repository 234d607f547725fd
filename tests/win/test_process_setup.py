"""The process as the application finds it, with the stub VM: "Working
Folder", [Environment] (names in any letter case), JDK_JAVA_OPTIONS for a
runtime of 9 or later, "Restart Codes", the taskbar identity ("App User
Model ID") and the console the launcher was started from."""

import os
import subprocess
import unittest
import xml.etree.ElementTree as ElementTree

import harness

from harness import EXIT_FAILURE, wine_path
from test_brand import run_brand
from test_vm import StubLog, VmTestCase, decode_units


def release_file(v, version):
    v.s.write_file("rt/release", 'IMPLEMENTOR="Stub"\nJAVA_VERSION="%s"\n' % version)


class WorkingFolderAndEnvironment(VmTestCase):
    def test_working_folder_and_environment_reach_the_vm(self):
        v = self.vm()
        v.s.write_file("lib/a.jar", b"")
        os.makedirs(v.path("share", "data"))
        v.write_ini(application=[("Working Folder", "share\\%PROBE_PART%")])
        with open(v.s.path(v.s.app + ".ini"), "ab") as f:
            f.write(b"\r\n[Environment]\r\npath=%VORN_EXE_DIR%\\tools;%PATH%\r\nPROBE_SET=a b\r\n"
                    b"Probe_Gone=\r\nPROBE_LATER=[%probe_set%]\r\n")
        result, log = v.run(stub={"PROBE_PART": "data", "PROBE_GONE": "inherited", "VORN_TRACE": "1",
                                  "VORN_STUB_ENV_NAMES": "PROBE_SET,PROBE_GONE,PROBE_LATER,VORN_EXE_DIR"})
        self.assertMainRan(result, log)
        self.assertEqual(decode_units(log.one("cwd")[0]), v.win("share", "data"))
        self.assertEqual(log.env("PROBE_SET"), "a b")
        self.assertEqual(log.all("env-absent"), [["PROBE_GONE"]])
        self.assertEqual(log.env("PROBE_LATER"), "[a b]")
        self.assertEqual(log.env("VORN_EXE_DIR"), v.win())
        # "path" is the search path Path; the runtime's bin folder was put
        # at its end before the section was read.
        path = log.env("Path")
        self.assertTrue(path.startswith(v.win("tools") + ";"), path)
        self.assertTrue(path.endswith(";" + v.win("rt", "bin")), path)

    def test_missing_working_folder_is_named(self):
        v = self.vm()
        v.s.write_file("lib/a.jar", b"")
        v.write_ini(application=[("Working Folder", "gone")])
        result, log = v.run()
        self.assertSingleErrorBox(result, "The working folder %s was not found.\n" % v.win("gone"))
        self.assertEqual(result.exit_code, EXIT_FAILURE)
        self.assertNotIn("create", log.kinds())


class JdkJavaOptions(VmTestCase):
    OPTIONS = '"-Dprobe.a=x y" --add-opens java.base/java.lang=ALL-UNNAMED -cp C:\\nowhere'

    def options_of(self, version, key=None, value=OPTIONS):
        v = self.vm()
        v.s.write_file("lib/a.jar", b"")
        if version:
            release_file(v, version)
        jre = [("Virtual Machine Parameters", "-Dprobe.b=settings")]
        if key:
            jre.append(("Read JDK_JAVA_OPTIONS", key))
        v.write_ini(jre=jre)
        result, log = v.run(stub={"JDK_JAVA_OPTIONS": value})
        return result, log, [o for o, _ in log.options() if o.startswith("-Dprobe.") or o.startswith("--")]

    def test_before_the_settings_own_for_runtimes_of_9_and_later(self):
        result, log, options = self.options_of("17.0.2")
        self.assertMainRan(result, log)
        self.assertEqual(options, ["-Dprobe.a=x y", "--add-opens=java.base/java.lang=ALL-UNNAMED",
                                   "-Dprobe.b=settings"])

    def test_not_read_for_older_runtimes_nor_when_turned_off(self):
        for version, key in (("1.8.0_392", None), (None, None), ("21", "No")):
            with self.subTest(version=version, key=key):
                result, log, options = self.options_of(version, key)
                self.assertMainRan(result, log)
                self.assertEqual(options, ["-Dprobe.b=settings"])

    def test_refused_options_end_the_start(self):
        for value, text in (("-jar app.jar", "Error: Option -jar is not allowed in environment variable "
                                             "JDK_JAVA_OPTIONS\n"),
                            ("-Dx='open", "Error: Unmatched quote in environment variable JDK_JAVA_OPTIONS\n"),
                            ("com.example.App", "Error: Cannot specify main class in environment variable "
                                                "JDK_JAVA_OPTIONS\n")):
            with self.subTest(value=value):
                result, log, _ = self.options_of("11", value=value)
                self.assertSingleErrorBox(result, text)
                self.assertEqual(result.exit_code, EXIT_FAILURE)
                self.assertNotIn("create", log.kinds())


class RestartCodes(VmTestCase):
    def restart(self, until, screenshots=False):
        v = self.vm()
        v.s.write_file("lib/a.jar", b"")
        v.write_ini(application=[("Restart Codes", "3"), ("Single Instance", "yes")])
        counter = v.path("starts.txt")
        env = {"VORN_STUB_LOG": wine_path(v.log_path),
               "VORN_STUB_EXIT_UNTIL": "3:%d:%s" % (until, wine_path(counter))}
        result = v.s.run(args=["one", "two words"], env=env, screenshots=screenshots)
        with open(counter) as f:
            starts = len(f.read().splitlines())
        return result, StubLog(v.log_path), starts

    def test_started_again_with_the_same_arguments(self):
        result, log, starts = self.restart(3)
        self.assertEqual(result.exit_code, 0, (result, log))
        self.assertEqual(result.boxes, [])
        self.assertEqual(starts, 3)
        self.assertEqual(len(log.all("main")), 3, log)
        self.assertEqual(log.args(), ["one", "two words"] * 3)
        # Each start is a process of its own: three VMs were made.
        self.assertEqual(len(log.all("create")), 3, log)

    def test_stops_after_five_restarts_within_a_minute(self):
        result, log, starts = self.restart(100, screenshots=True)
        self.assertEqual(starts, 6)
        self.assertEqual(result.exit_code, 3)
        self.assertSingleErrorBox(result, "The application asked to be started again 5 times within a minute: "
                                          "it is not started again.\n")
        # The box as the user sees it: its text drawn in dark pixels.
        shot = harness.Bitmap(result.screenshots[0].replace("\\", "/").split("Z:", 1)[-1])
        box = result.boxes[0]["window"]
        shot.save_png(os.path.join(harness.screenshot_folder(), "restart-limit.png"), box)
        colours = shot.colours(box)
        self.assertGreater(sum(n for c, n in colours.items() if max(c) < 96), 200, colours)


    def test_a_launch_handed_to_the_running_instance_is_not_started_again(self):
        from test_single_instance import InstanceScenario
        v = InstanceScenario(self)
        # The int variant answers 7: a restart code, which a later launch passes on.
        v.write_ini(application=[("Single Instance", "yes"), ("Restart Codes", "7")])
        first = v.start(["first"], env={"VORN_STUB_SECONDARY": "int"})
        v.wait_for("main")
        self.assertEqual(v.launch(["later"]).exit_code, 7)
        self.assertEqual([args for _, args in v.secondary_calls()], [["later"]])
        v.end(first)


class TaskbarIdentity(VmTestCase):
    def run_with(self, product=None, company=None, key=None):
        v = self.vm()
        v.s.write_file("lib/a.jar", b"")
        if company:
            code, err = run_brand(["--launcher", v.s.exe, "--output", v.s.exe + ".new", "--company", company])
            self.assertEqual((code, err), (0, ""))
            os.replace(v.s.exe + ".new", v.s.exe)
        v.write_ini(application=[("App User Model ID", key)] if key else [])
        if product:
            with open(v.s.path(v.s.app + ".ini"), "ab") as f:
                f.write(("\r\n[Product Information]\r\nProduct Name=%s\r\n" % product).encode())
        trace = v.path("trace.txt")
        result, log = v.run(stub={"VORN_TRACE": wine_path(trace)})
        self.assertMainRan(result, log)
        with open(trace, encoding="utf-8") as f:
            said = [line.split("app user model ID: ", 1)[1] for line in f.read().splitlines()
                    if "app user model ID: " in line]
        # The process's own reading, where the system gives one (Wine's
        # shell32 keeps no ID: it answers E_NOTIMPL).
        found = log.all("app-id")
        if found:
            self.assertEqual([decode_units(found[0][0])], said)
        else:
            self.assertEqual(log.all("app-id-none"), [["80004001"]], log)
        self.assertLessEqual(len(said), 1)
        return said[0].replace(" (not set)", "") if said else None

    def test_the_id_as_the_process_reads_it_back(self):
        for product, company, key, expected in (
                (None, None, None, None),
                (None, None, "Example.Tool.Main", "Example.Tool.Main"),
                ("My Tool", None, None, "MyTool"),
                ("My Tool", "Example Ltd", None, "ExampleLtd.MyTool"),
                ("My Tool", "Example Ltd", "Own.Id", "Own.Id")):
            with self.subTest(product=product, company=company, key=key):
                self.assertEqual(self.run_with(product, company, key), expected)


class ParentConsole(VmTestCase):
    def console_run(self, application=(), driver_args=("--console",), stub=None):
        v = self.vm()
        v.s.write_file("lib/a.jar", b"")
        v.write_ini(application=list(application))
        env = {"VORN_STUB_LOG": wine_path(v.log_path), "VORN_STUB_PRINT": "hello from java"}
        env.update(stub or {})
        result = v.s.run(env=env, driver_args=driver_args)
        return v, result, StubLog(v.log_path)

    def test_output_appears_in_the_console_it_was_started_from(self):
        v, result, log = self.console_run()
        self.assertMainRan(result, log)
        self.assertEqual(log.one("print"), ["1", "1"])
        self.assertIn("hello from java\nhello from java (err)", result.console, result)

    def test_a_restarted_application_writes_there_too(self):
        counter = self.scenario().path("starts.txt")
        v, result, log = self.console_run([("Restart Codes", "3")],
                                          stub={"VORN_STUB_EXIT_UNTIL": "3:2:" + wine_path(counter)})
        self.assertEqual(result.exit_code, 0, result)
        self.assertEqual(log.all("print"), [["1", "1"]] * 2, log)
        self.assertEqual(result.console.count("hello from java (err)"), 2, result)

    def test_messages_of_the_launcher_appear_there_too(self):
        v, result, log = self.console_run([("Working Folder", "gone")])
        self.assertSingleErrorBox(result, "The working folder %s was not found.\n" % v.win("gone"))
        # (The console breaks lines at its width.)
        self.assertIn("The working folder %s was not found." % v.win("gone"), result.console.replace("\n", ""),
                      result)

    def test_an_output_file_or_a_handle_of_the_caller_is_kept(self):
        # "Output File" says where the output goes: the console is left alone.
        v, result, log = self.console_run([("Output File", "out.txt")])
        self.assertMainRan(result, log)
        self.assertNotIn("hello from java", result.console, result)
        given = v.path("given.txt")
        v, result, log = self.console_run(driver_args=("--console", "--stdout", wine_path(given)))
        self.assertMainRan(result, log)
        with open(given, "rb") as f:
            self.assertEqual(f.read(), b"hello from java\r\n")
        # Only the error stream, which was not handed over, goes to the console.
        self.assertIn("hello from java (err)", result.console, result)
        self.assertNotIn("hello from java\n", result.console + "\n", result)


def manifest_of(path):
    """The manifest resource (type 24, name 1) as icoutils' wrestool reads it."""
    out = subprocess.run(["wrestool", "-x", "--raw", "-t", "24", "-n", "1", path], capture_output=True,
                         timeout=60, check=True).stdout
    return out.decode("utf-8")


def execution_level(text):
    found = [e.get("level") for e in ElementTree.fromstring(text).iter()
             if e.tag.endswith("}requestedExecutionLevel")]
    return found


class ExecutionLevel(VmTestCase):
    def test_branded_manifest_asks_for_the_level(self):
        s = self.scenario()
        original = manifest_of(harness.launcher_exe())
        self.assertEqual(execution_level(original), ["asInvoker"])
        for level in ("requireAdministrator", "highestAvailable", "asInvoker"):
            with self.subTest(level=level):
                target = s.path("Branded-%s.exe" % level)
                code, err = run_brand(["--launcher", harness.launcher_exe(), "--output", target,
                                       "--execution-level", level])
                self.assertEqual((code, err), (0, ""))
                text = manifest_of(target)
                self.assertEqual(execution_level(text), [level])
                # Nothing else of the manifest changes.
                self.assertEqual(text.replace('level="%s"' % level, 'level="asInvoker"'), original)

    def test_other_levels_are_refused(self):
        s = self.scenario()
        target = s.path("Branded.exe")
        code, err = run_brand(["--launcher", harness.launcher_exe(), "--output", target,
                               "--execution-level", "requireadministrator"])
        self.assertEqual(code, 2, err)
        self.assertIn("--execution-level takes asInvoker, highestAvailable or requireAdministrator", err)
        self.assertFalse(os.path.exists(target))


if __name__ == "__main__":
    unittest.main()
