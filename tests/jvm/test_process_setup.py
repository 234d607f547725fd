"""The process as the application finds it, with the real VM: "Working
Folder", [Environment], the options of JDK_JAVA_OPTIONS (against what the
java tool itself does with the same variable) and "Restart Codes"."""

import os
import subprocess
import unittest

from vornjvm import Scenario, ScenarioTest, default_sections, java_binary

EXIT_FAILURE = 255  # the launcher's -1
OPEN_FIELD = "java.lang.String#value"


def with_application(sections, keys):
    return sections + [("Application", keys)]


def trace_lines(result):
    return [line.split(" ", 2)[-1] for line in result.err.splitlines()]


class WorkingFolderTest(ScenarioTest):
    def test_working_folder_relative_expanded_and_traced(self):
        s = Scenario(self)
        os.makedirs(s.path("share", "data"))
        s.write_ini(with_application(default_sections(), [("Working Folder", "share/%PROBE_PART%")]))
        # Started from another folder: the key wins over where it was started.
        r = s.run(actions=["prop=user.dir"], env={"PROBE_PART": "data", "VORN_TRACE": "1"}, cwd="/")
        self.assertRan(r)
        self.assertEqual(r.report.prop("user.dir"), s.path("share", "data"))
        self.assertIn('working folder: %s ("Working Folder")' % s.path("share", "data"), r.err)

    def test_every_start_names_its_working_folder(self):
        for application, expected in (([], "/ (as started)"),
                                      ([("Override WorkingDir", "Yes")], None)):
            with self.subTest(application=application):
                s = Scenario(self)
                s.write_ini(with_application(default_sections(), application))
                r = s.run(env={"VORN_TRACE": "1"}, cwd="/")
                self.assertRan(r)
                wanted = expected or "%s (Override WorkingDir)" % s.dir
                self.assertIn("working folder: " + wanted, r.err)

    def test_missing_working_folder_is_named_and_nothing_runs(self):
        s = Scenario(self)
        s.write_ini(with_application(default_sections(), [("Working Folder", "gone")]))
        r = s.run()
        self.assertEqual(r.returncode, EXIT_FAILURE, r)
        self.assertIn("The working folder %s was not found." % s.path("gone"), r.err)
        self.assertFalse(r.report.has("argc"), r)


class EnvironmentTest(ScenarioTest):
    def test_set_prefix_remove_and_java_tool_options(self):
        s = Scenario(self)
        sections = default_sections() + [("Environment", [
            ("PROBE_SET", "a b"),
            ("PATH", "%VORN_EXE_DIR%/tools:%PATH%"),
            ("PROBE_GONE", ""),
            # Names are matched as Linux matches them: with their letter case.
            ("probe_case", "lower"),
            ("PROBE_WORD", "word"),
            ("JAVA_TOOL_OPTIONS", "-Dprobe.tool=%PROBE_WORD%"),
            ("PROBE_LATER", "[%PROBE_SET%]"),
        ])]
        s.write_ini(sections)
        r = s.run(actions=["env=PROBE_SET", "env=PROBE_GONE", "env=PROBE_CASE", "env=probe_case",
                           "env=PROBE_LATER", "env=VORN_EXE_DIR"],
                  env={"PROBE_GONE": "inherited", "PROBE_CASE": "upper", "PATH": "/usr/bin:/bin"})
        self.assertRan(r)
        self.assertEqual(r.report.get("env:PROBE_SET"), "a b")
        self.assertIsNone(r.report.get("env:PROBE_GONE"))
        self.assertEqual(r.report.get("env:PROBE_CASE"), "upper")
        self.assertEqual(r.report.get("env:probe_case"), "lower")
        # Each value sees the ones before it.
        self.assertEqual(r.report.get("env:PROBE_LATER"), "[a b]")
        self.assertEqual(r.report.get("env:VORN_EXE_DIR"), s.dir)
        self.assertTrue(r.report.get("env:PATH").startswith(s.path("tools") + ":/usr/bin:/bin"), r)
        # The VM read JAVA_TOOL_OPTIONS as it was made: the section came first.
        self.assertEqual(r.report.prop("probe.tool"), "word")

    def test_an_inherited_agent_that_fails_is_taken_out(self):
        agent = {"JAVA_TOOL_OPTIONS": "-javaagent:/nonexistent/agent.jar"}
        s = Scenario(self)
        s.write_ini(default_sections())
        r = s.run(env=agent)
        self.assertNotEqual(r.returncode, 0, r)
        self.assertFalse(r.report.has("main-end"), r)
        s.write_ini(default_sections() + [("Environment", [("JAVA_TOOL_OPTIONS", "")])])
        self.assertRan(s.run(env=agent))

    def test_the_per_user_file_sets_no_variable(self):
        s = Scenario(self)
        s.write_ini([("Product Information", [("Product Name", "Probe"), ("Product Code", "p1")])] +
                    default_sections())
        user_file = os.path.join(s.home, "Probe", "p1", "MyApp.ini")
        os.makedirs(os.path.dirname(user_file))
        with open(user_file, "w") as f:
            f.write("[Environment]\nPROBE_USER=set\n")
        r = s.run(actions=["env=PROBE_USER"])
        self.assertRan(r)
        self.assertIsNone(r.report.get("env:PROBE_USER"))


class JdkJavaOptionsTest(ScenarioTest):
    def test_options_go_before_the_settings_own_and_are_traced(self):
        s = Scenario(self)
        s.write_ini(default_sections(vm_parameters="-Dprobe.order=settings"))
        value = "'-Dprobe.a=x y' -Dprobe.b=\"p q\"r --add-opens java.base/java.lang=ALL-UNNAMED " \
                "-Dprobe.order=environment -cp /nonexistent"
        r = s.run(actions=["access=" + OPEN_FIELD, "prop=java.class.path"],
                  env={"JDK_JAVA_OPTIONS": value, "VORN_TRACE": "1"})
        self.assertRan(r)
        self.assertEqual(r.report.prop("probe.a"), "x y")
        self.assertEqual(r.report.prop("probe.b"), "p qr")
        self.assertEqual(r.report.prop("probe.order"), "settings")
        self.assertEqual(r.report.get("access:" + OPEN_FIELD), "yes")
        self.assertNotIn("/nonexistent", r.report.prop("java.class.path"))
        self.assertIn("JDK_JAVA_OPTIONS: " + value, r.err)
        self.assertIn("JDK_JAVA_OPTIONS option: --add-opens=java.base/java.lang=ALL-UNNAMED", r.err)
        self.assertIn("JDK_JAVA_OPTIONS: -cp /nonexistent left out", r.err)

    def test_a_key_turns_it_off(self):
        s = Scenario(self)
        sections = default_sections()
        sections[0][1].append(("Read JDK_JAVA_OPTIONS", "no"))
        s.write_ini(sections)
        r = s.run(env={"JDK_JAVA_OPTIONS": "-Dprobe.a=1 -jar x.jar"})
        self.assertRan(r)
        self.assertNotIn("probe.a", r.report.props())

    def test_what_java_refuses_is_refused_with_java_words(self):
        java = java_binary()
        for value in ("-jar app.jar", "--module m/x", "-version", "Main", "-Dp=\"open", "-Dp=a\\ b"):
            with self.subTest(value=value):
                s = Scenario(self)
                s.write_ini(default_sections())
                env = {"JDK_JAVA_OPTIONS": value}
                r = s.run(env=env)
                self.assertEqual(r.returncode, EXIT_FAILURE, r)
                self.assertFalse(r.report.has("argc"), r)
                said = [line for line in r.err.splitlines() if line.startswith("Error:")]
                self.assertEqual(len(said), 1, r)
                ran = subprocess.run([java, "-cp", "/nonexistent", "Nothing"], env=dict(os.environ, **env),
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                self.assertNotEqual(ran.returncode, 0)
                self.assertIn(said[0], ran.stdout.decode(), "java says otherwise")

    def test_argument_files_are_not_read_from_the_variable(self):
        s = Scenario(self)
        s.write_ini(default_sections())
        with open(s.path("opts"), "w") as f:
            f.write("-Dprobe.file=1\n")
        r = s.run(env={"JDK_JAVA_OPTIONS": "@" + s.path("opts")}, cwd=s.dir)
        self.assertEqual(r.returncode, EXIT_FAILURE, r)
        self.assertIn("Error: The argument file @%s is not read from environment variable JDK_JAVA_OPTIONS"
                      % s.path("opts"), r.err)


class RestartTest(ScenarioTest):
    def restart_scenario(self, extra=()):
        s = Scenario(self)
        s.write_ini(with_application(default_sections(), [("Restart Codes", "7; 3")] + list(extra)))
        return s

    def test_restart_code_starts_again_with_the_same_arguments(self):
        s = self.restart_scenario([("Single Instance", "yes")])
        counter = s.path("starts_txt")
        r = s.run(args=["one", "two words"], actions=["exit-until=%s:3:3" % counter],
                  env={"VORN_TRACE": "1"})
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual([v for k, v in r.report.entries if k == "starts"], ["1", "2", "3"])
        self.assertEqual(r.report.args(), ["one", "two words"] * 3)
        # Each start is a process of its own, and each is the first instance.
        firsts = [line.split()[1] for line in r.err.splitlines()
                  if "single instance: the first instance" in line]
        self.assertEqual(len(set(firsts)), 3, r.err)

    def test_a_launch_handed_to_the_running_instance_is_not_started_again(self):
        from test_single_instance import SingleScenario
        app = SingleScenario(self, "vorn.test.SingleInt")
        # secondaryMain answers 7: a restart code, which a later launch passes on.
        app.s.write_ini(default_sections(main_class="vorn.test.SingleInt") + [
            ("Application", [("Single Instance", "yes"), ("Restart Codes", "7")])])
        first = app.start()
        app.wait_for_main()
        code, _ = app.run(["later"])
        self.assertEqual(code, 7, app.last_stderr)
        self.assertEqual(app.calls("secondary"), [["later"]])
        app.stop()
        self.assertEqual(first.wait(timeout=120), 0)
        self.assertEqual(app.calls("main"), [[]])

    def test_other_codes_end_the_start(self):
        s = self.restart_scenario()
        r = s.run(actions=["exit=4"])
        self.assertEqual(r.returncode, 4, r)
        self.assertEqual(r.report.get("exit"), "4")
        self.assertEqual(len([k for k, _ in r.report.entries if k == "exit"]), 1, r)

    def test_restarts_stop_after_five_within_a_minute(self):
        s = Scenario(self)
        # "Library Path" makes the launcher start itself once more for the
        # loader: that start is still the one that runs the application.
        os.makedirs(s.path("native"))
        sections = default_sections()
        sections[0][1].append(("Library Path", "native"))
        s.write_ini(with_application(sections, [("Restart Codes", "7; 3")]))
        counter = s.path("starts_txt")
        r = s.run(actions=["exit-until=%s:7:100" % counter])
        self.assertEqual(r.returncode, 7, r)
        with open(counter) as f:
            self.assertEqual(len(f.read().splitlines()), 6)
        self.assertIn("The application asked to be started again 5 times within a minute: it is not started "
                      "again.", r.err)


if __name__ == "__main__":
    unittest.main()
