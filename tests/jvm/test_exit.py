"""Exit codes and the life of the process: main returning or throwing,
System.exit, threads that outlive main, "VM Provider" any, and a main class
that cannot be run."""

import os
import unittest

from vornjvm import ScenarioTest, default_sections


class ExitTest(ScenarioTest):
    def run_probe(self, actions, application=None, jre_extra=None, main_class=None):
        sections = default_sections(**({"main_class": main_class} if main_class else {}))
        if jre_extra:
            sections[0][1].extend(jre_extra)
        if application:
            sections.append(("Application", application))
        return self.scenario(sections).run(actions=actions)

    def test_exit_codes(self):
        for actions, code in [
            ([], 0),
            (["out=x"], 0),
            (["exit=0"], 0),
            (["exit=7"], 7),
            (["exit=-1"], 255),
            (["thread=200", "exit=3"], 3),
        ]:
            with self.subTest(actions=actions):
                r = self.run_probe(actions)
                self.assertEqual(r.returncode, code, r)
                exited = any(a.startswith("exit=") for a in actions)
                self.assertEqual(r.report.has("main-end"), not exited, r)
                self.assertFalse(r.report.has("thread-end"), r)

    def test_main_throws_without_failure_check(self):
        for application in (None, [("Failure Check", "no")]):
            with self.subTest(application=application):
                # As with java: 1, so that a script sees the failure.
                r = self.run_probe(["throw"], application=application)
                self.assertEqual(r.returncode, 1, r)
                self.assertTrue(r.report.has("throw"), r)
                self.assertIn("java.lang.IllegalStateException: probe failure", r.err)
                self.assertIn("at vorn.test.Probe.main", r.err)

    def test_main_throws_with_failure_check_and_no_display(self):
        # No dialog can be shown: the report and the trace go to standard
        # error and the run counts as stopped (System.exit(-1)).
        sections = default_sections()
        sections.append(("Application", [("Failure Check", "Yes")]))
        s = self.scenario(sections)
        r = s.run(actions=["throw"], env={"DISPLAY": "", "WAYLAND_DISPLAY": ""})
        self.assertEqual(r.returncode, 255, r)
        self.assertIn("The java process has thrown the following uncaught exception:", r.err)
        self.assertIn("java.lang.IllegalStateException: probe failure", r.err)
        self.assertIn("at vorn.test.Probe.main", r.err)
        self.assertFalse(r.report.has("main-end"), r)

    def test_non_daemon_thread_outlives_main(self):
        r = self.run_probe(["thread=1500"])
        self.assertRan(r)
        keys = r.report.keys()
        self.assertIn("thread-end", keys, r)
        self.assertLess(keys.index("main-end"), keys.index("thread-end"), r)

    def test_daemon_thread_does_not_keep_the_process(self):
        # With the default provider the process ends once main has returned
        # and no non-daemon thread is left: the daemon's System.exit never comes.
        r = self.run_probe(["daemon-exit=60000:5"])
        self.assertRan(r, 0)
        self.assertFalse(r.report.has("daemon-exit"), r)

    def test_provider_allowing_ibm_on_another_vm_ends_after_main(self):
        # "VM Provider" values that allow IBM's VM make the launcher ask the
        # VM who it is; this JDK is not IBM's, so main's thread detaches and
        # the process ends as with any provider. An exception of main is
        # reported by the VM as usual.
        for provider in ("any", "ANY", "favor_sun", "favor_ibm"):
            with self.subTest(provider=provider):
                r = self.run_probe([], jre_extra=[("VM Provider", provider)])
                self.assertRan(r, 0)
                self.assertFalse(r.report.has("daemon-exit"), r)
                r = self.run_probe(["throw"], jre_extra=[("VM Provider", provider)])
                self.assertEqual(r.returncode, 1, r)
                self.assertIn("java.lang.IllegalStateException: probe failure", r.err)
        # A daemon's later System.exit never comes: nothing waits for it.
        r = self.run_probe(["daemon-exit=60000:5"], jre_extra=[("VM Provider", "any")])
        self.assertRan(r, 0)
        self.assertFalse(r.report.has("daemon-exit"), r)

    def test_no_jni_warnings_under_checking(self):
        # -Xcheck:jni reports every JNI call made with an exception pending
        # or unchecked, and local references beyond the frame's capacity.
        many = ["argument %d" % i for i in range(100)]
        cases = [
            ([], None, many, ["out=o", "err=e"]),
            ([("VM Provider", "any")], None, [], ["throw"]),
            ([], [("Output File", "%PROBE_LOGS%/out.txt"), ("Error File", "%PROBE_LOGS%/err.txt")], many,
             ["out=o", "err=e"]),
            ([], [("Output File", "%PROBE_LOGS%/blocked/out.txt")], [], []),
        ]
        for jre_extra, application, args, actions in cases:
            with self.subTest(jre=jre_extra, application=application):
                sections = default_sections(vm_parameters="-Xcheck:jni")
                sections[0][1].extend(jre_extra)
                if application:
                    sections.append(("Application", application))
                s = self.scenario(sections)
                os.makedirs(s.path("logs"))
                with open(s.path("logs", "blocked"), "wb"):
                    pass
                r = s.run(args, actions=actions, env={"PROBE_LOGS": s.path("logs")})
                self.assertEqual(r.returncode, 1 if "throw" in actions else 0, r)
                self.assertEqual(r.report.args(), args, r)
                # The VM writes its checking reports to standard output.
                for stream in (r.out, r.err):
                    self.assertNotIn("WARNING", stream, r)
                    self.assertNotIn("FATAL", stream, r)

    def test_main_class_that_cannot_run(self):
        # The java command's launcher class would end the process with 1 and
        # its own words; the launcher looks first, says so itself and ends
        # with -1 as for every start that fails.
        for main_class, message in (("vorn.test.Missing", "Could not find the main class vorn/test/Missing.\n"),
                                    ("vorn.test.NoMain", "No main method found in specified class.\n"),
                                    ("vorn.test.Extra", "No main method found in specified class.\n")):
            with self.subTest(main_class=main_class):
                r = self.run_probe([], main_class=main_class)
                self.assertEqual(r.returncode, 255, r)
                self.assertIn(message, r.err, r)
                self.assertFalse(r.report.entries, r)

    def test_no_settings_file_or_no_main_class_ends_with_255(self):
        # No settings file beside the executable: it is named; no main class:
        # that is said. No VM is started.
        for label, sections, message in (
                ("no settings file", None, "The settings file "),
                ("no Main Class", [("Application", [("Cmd", "x")])], "Main class was not specified in INI file."),
                ("an empty Main Class", default_sections(main_class=""), "Main class was not specified in INI file.")):
            with self.subTest(label):
                s = self.scenario(sections if sections is not None else default_sections())
                if sections is None:
                    os.remove(s.ini)
                r = s.run()
                self.assertEqual(r.returncode, 255, r)
                self.assertIn(message, r.err, r)
                self.assertFalse(r.report.entries, r)

    def test_vm_that_gives_up_while_it_starts(self):
        # The VM ends the process by itself while it is created (exit code 1
        # from inside JNI_CreateJavaVM): the launcher says it failed, with the
        # VM's own words, and ends with -1.
        for parameters, words in (
            ("--add-modules=vorn.no.such.module", "FindException: Module vorn.no.such.module not found"),
            ("-javaagent:/nonexistent/vorn-agent.jar", "Error opening zip file or JAR manifest missing"),
        ):
            with self.subTest(parameters=parameters):
                s = self.scenario(default_sections(vm_parameters=parameters))
                r = s.run(env={"VORN_TRACE": "1"})
                self.assertEqual(r.returncode, 255, r)
                self.assertFalse(r.report.entries, r)
                message = r.err[r.err.index("JNI exception: failed to create the Java VM\nReason: "):]
                self.assertIn(words, message, r)
                self.assertIn("JNI_CreateJavaVM: the VM ended the process while it was being created", r.err, r)
                self.assertEqual(r.err.count(words), 1, "the VM's words are said once: " + r.err)

    def test_input_arguments_are_the_vm_options_alone(self):
        # What an application copies to start itself again: no hook among them.
        s = self.scenario(default_sections(vm_parameters="-Xmx64m -Dprobe.x=1"))
        r = s.run(actions=["input-args"])
        self.assertRan(r)
        self.assertEqual([v for k, v in r.report.entries if k == "input-arg"], ["-Xmx64m", "-Dprobe.x=1"], r)

if __name__ == "__main__":
    unittest.main()
