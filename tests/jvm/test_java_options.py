"""What works with the java tool works with the launcher: options written as
java takes them (two-word options, argument files, -splash:), a jar as the
application ("Main Jar", its manifest applied as java -jar applies it), the
process named for tools (sun.java.command), the exit code after an
exception of main, per-user VM parameters, a relative splash image, a
missing settings file, and the trace of all that."""

import os
import shutil
import subprocess
import unittest

from vornjvm import PROBE, Scenario, ScenarioTest, classes_dir, default_sections, jdk_home

OPEN_FIELD = "java.lang.String#value"


AGENT = """package vorn.agent;
public class Agent {
    public static void agentmain(String args, java.lang.instrument.Instrumentation inst) {
        System.setProperty("probe.agent", "started " + (inst != null));
    }
}
"""


def make_jar(test, folder, manifest_lines, extra_classes=None):
    """A jar of the probe's classes (and those in extra_classes) with the given manifest lines."""
    jar_tool = os.path.join(jdk_home(), "bin", "jar")
    if not os.path.exists(jar_tool):
        raise unittest.SkipTest("no jar tool in " + jdk_home())
    manifest = os.path.join(folder, "manifest_txt")
    with open(manifest, "w") as f:
        f.write("".join(line + "\n" for line in manifest_lines))
    path = os.path.join(folder, "app.jar")
    extra = ["-C", extra_classes, "."] if extra_classes else []
    subprocess.run([jar_tool, "cfm", path, manifest, "-C", classes_dir(), "vorn"] + extra, check=True,
                   timeout=120)
    return path


def jar_sections(main_class="", parameters=None, class_path="", main_jar="lib\\app.jar"):
    sections = default_sections(main_class=main_class, class_path=class_path, vm_parameters=parameters)
    sections[0][1].append(("Main Jar", main_jar))
    return sections


class JavaOptionsTest(ScenarioTest):
    def test_two_word_options_and_argument_files(self):
        s = Scenario(self)
        os.makedirs(s.path("opts"))
        with open(s.path("opts", "more_txt"), "w", encoding="utf-8") as f:
            f.write("# options kept readable\n"
                    "-Dprobe.a=\"x y\"   '-Dprobe.b=1 # 2'\n"
                    "  -Dprobe.c=plain#tail  # a remark\n"
                    "\"-Dprobe.d=long \\\n     line\"\n"
                    "--add-exports\n java.base/sun.nio.ch=ALL-UNNAMED\n")
        s.write_ini(default_sections(vm_parameters=(
            '--add-opens java.base/java.lang=ALL-UNNAMED -p "%s" --add-modules java.sql @\\opts\\more_txt'
            % s.path("opts"))))
        r = s.run(actions=["access=" + OPEN_FIELD, "prop=jdk.module.path", "class=java.sql.Connection"],
                  env={"VORN_TRACE": "1"}, cwd="/")
        self.assertRan(r)
        self.assertEqual(r.report.get("access:" + OPEN_FIELD), "yes", r)
        self.assertEqual(r.report.prop("jdk.module.path"), s.path("opts"), r)
        props = r.report.props()
        self.assertEqual([props.get("probe." + k) for k in "abcd"], ["x y", "1 # 2", "plain#tail", "long line"], r)
        for option in ("--add-opens=java.base/java.lang=ALL-UNNAMED", "--module-path=" + s.path("opts"),
                       "--add-modules=java.sql", "--add-exports=java.base/sun.nio.ch=ALL-UNNAMED"):
            self.assertIn("VM option: " + option + "\n", r.err)
        self.assertIn("argument file: " + s.path("opts", "more_txt"), r.err)

        # Without the one-word forms the VM refuses the start; a missing
        # argument file is named and nothing starts.
        s.write_ini(default_sections(vm_parameters="-Dprobe.a=1 @missing_txt"))
        r = s.run()
        self.assertEqual(r.returncode, 255, r)
        self.assertIn("The argument file %s was not found." % s.path("missing_txt"), r.err)
        self.assertFalse(r.report.has("main-end"), r)

    def test_main_jar_runs_as_java_jar_runs_it(self):
        s = Scenario(self)
        os.makedirs(s.path("lib"))
        make_jar(self, s.path("lib"), ["Main-Class: " + PROBE, "Add-Opens: java.base/java.lang"])
        s.write_ini(jar_sections())
        r = s.run(args=["a b", "c"], actions=["access=" + OPEN_FIELD, "prop=sun.java.command",
                                               "prop=sun.java.launcher"], cwd="/")
        self.assertRan(r)
        # The manifest gave the main class and opened java.lang; the jar
        # leads the class path, and tools see the jar and the arguments.
        self.assertEqual(r.report.get("access:" + OPEN_FIELD), "yes", r)
        self.assertEqual(r.report.class_path(), [s.path("lib", "app.jar")], r)
        self.assertEqual(r.report.prop("sun.java.command"), s.path("lib", "app.jar") + " a b c", r)
        self.assertEqual(r.report.prop("sun.java.launcher"), "SUN_STANDARD", r)
        self.assertEqual(r.report.args(), ["a b", "c"], r)

        self.assertNotIn("probe.agent", r.report.props(), r)

        # Every form a class path entry takes names the same jar, on Linux
        # as on Windows; started from another folder.
        for form in ("\\lib\\app.jar", "lib/app.jar", "\\lib/app.jar", "%s/lib/app.jar" % s.dir):
            with self.subTest(main_jar=form):
                s.write_ini(jar_sections(main_jar=form))
                r = s.run(actions=["prop=sun.java.command"], cwd="/")
                self.assertRan(r)
                self.assertEqual(r.report.prop("sun.java.command"), s.path("lib", "app.jar"), r)
        s.write_ini(jar_sections())

        # Without the manifest's Add-Opens the field stays closed: the
        # check above is the manifest's doing. Its Launcher-Agent-Class is
        # started before main.
        agent = s.path("agent")
        os.makedirs(os.path.join(agent, "src"))
        with open(os.path.join(agent, "src", "Agent.java"), "w") as f:
            f.write(AGENT)
        subprocess.run([os.path.join(jdk_home(), "bin", "javac"), "-d", os.path.join(agent, "classes"),
                        os.path.join(agent, "src", "Agent.java")], check=True, timeout=120)
        make_jar(self, s.path("lib"), ["Main-Class: " + PROBE, "Launcher-Agent-Class: vorn.agent.Agent"],
                 extra_classes=os.path.join(agent, "classes"))
        r = s.run(actions=["access=" + OPEN_FIELD])
        self.assertRan(r)
        self.assertEqual(r.report.get("access:" + OPEN_FIELD), "no", r)
        self.assertEqual(r.report.prop("probe.agent"), "started true", r)

        # No Main-Class and no "Main Class": the launcher's message; a
        # configured "Main Class" runs instead.
        make_jar(self, s.path("lib"), ["Created-By: test"])
        r = s.run()
        self.assertEqual(r.returncode, 255, r)
        self.assertIn("Main class was not specified in INI file.", r.err)
        s.write_ini(jar_sections(main_class=PROBE))
        r = s.run(actions=["prop=sun.java.command"])
        self.assertRan(r)
        self.assertEqual(r.report.prop("sun.java.command"), s.path("lib", "app.jar"), r)

        os.remove(s.path("lib", "app.jar"))
        r = s.run()
        self.assertEqual(r.returncode, 255, r)
        self.assertIn("The main jar lib\\app.jar was not found.", r.err)

    def test_process_named_with_the_main_class_and_all_arguments(self):
        sections = default_sections()
        sections[0][1].append(("Library Path", "native"))
        s = self.scenario(sections + [("Application", [("Cmd", "--extra")])])
        r = s.run(args=["one"], actions=["prop=sun.java.command"], env={"VORN_TRACE": "1"})
        self.assertRan(r)
        self.assertEqual(r.report.prop("sun.java.command"), PROBE + " one --extra", r)
        # The trace shows the final argument list and LD_LIBRARY_PATH.
        self.assertIn("main argument: one\n", r.err)
        self.assertIn("main argument: --extra\n", r.err)
        lines = [line.split("] ", 1)[1] for line in r.err.splitlines() if "] LD_LIBRARY_PATH: " in line]
        self.assertEqual(len(lines), 1, r)
        self.assertIn(os.path.join(jdk_home(), "lib"), lines[0].split(":"), r)

    def test_an_exception_of_main_ends_with_1(self):
        s = self.scenario()
        r = s.run(actions=["thread=300", "throw"])
        self.assertEqual(r.returncode, 1, r)
        self.assertIn("probe failure", r.err)
        # The VM still waited for the application's other threads.
        self.assertTrue(r.report.has("thread-end"), r)
        s.write_ini(default_sections() + [("Application", [("Failure Check", "Yes")])])
        r = s.run(actions=["throw"], env={"DISPLAY": ""})
        self.assertEqual(r.returncode, 255, r)

    def test_per_user_virtual_machine_parameters_come_last(self):
        s = self.scenario(default_sections(vm_parameters="-Dprobe.a=app -Dprobe.b=app") +
                          [("Product Information", [("Product Name", "Tool"), ("Product Code", "P1")])])
        user = os.path.join(s.home, "Tool", "P1")
        os.makedirs(user)
        with open(os.path.join(user, "MyApp.ini"), "w") as f:
            f.write("[Java Runtime Environment]\nVirtual Machine Parameters=-Dprobe.a=user -Xmx48m\n"
                    "Main Class=not.Used\n")
        r = s.run()
        self.assertRan(r)
        props = r.report.props()
        self.assertEqual((props.get("probe.a"), props.get("probe.b")), ("user", "app"), r)
        self.assertLessEqual(int(r.report.get("maxMemory")), 48 * 1024 * 1024, r)
        self.assertEqual(r.report.get("prop:java.class.path"), classes_dir(), r)

    def test_splash_images_from_the_executable_folder_and_from_splash_option(self):
        s = self.scenario(default_sections() + [("Display", [("Splash Screen", "img\\splash.png")])])
        trace = {"VORN_TRACE": "1"}
        # Started from another folder: the image is looked for beside the
        # executable, and the trace says where.
        r = s.run(env=trace, cwd="/")
        self.assertRan(r)
        self.assertIn("splash: none (the image %s does not exist)" % s.path("img", "splash.png"), r.err)
        os.makedirs(s.path("img"))
        subprocess.run(["convert", "-size", "60x40", "xc:red", s.path("img", "splash.png")], check=True, timeout=60)
        r = s.run(env=trace, cwd="/")
        self.assertRan(r)
        self.assertIn("splash: %s shown by the runtime's splash library" % s.path("img", "splash.png"), r.err)

        # -splash: as java takes it: the image is shown, the VM never sees it.
        s.write_ini(default_sections(vm_parameters="-splash:%s -Dprobe.a=1" % s.path("img", "splash.png")))
        r = s.run(env=trace)
        self.assertRan(r)
        self.assertIn("splash: %s shown by the runtime's splash library" % s.path("img", "splash.png"), r.err)
        self.assertNotIn("VM option: -splash:", r.err)

        # The image's name is expanded as every other option is.
        shutil.copyfile(s.path("img", "splash.png"), os.path.join(s.home, "splash.png"))
        s.write_ini(default_sections(vm_parameters="-splash:%HOME%/splash.png -Dprobe.a=%HOME%"))
        r = s.run(env=trace, actions=["prop=probe.a"])
        self.assertRan(r)
        self.assertEqual(r.report.prop("probe.a"), s.home, r)
        self.assertIn("splash: %s/splash.png shown by the runtime's splash library" % s.home, r.err)

        # "Splash Screen" written as a class path entry with its leading backslash.
        s.write_ini(default_sections() + [("Display", [("Splash Screen", "\\img\\splash.png")])])
        r = s.run(env=trace, cwd="/")
        self.assertRan(r)
        self.assertIn("splash: %s shown by the runtime's splash library" % s.path("img", "splash.png"), r.err)

    def test_a_missing_settings_file_is_named(self):
        s = Scenario(self)
        r = s.run(env={"VORN_TRACE": "1"})
        self.assertEqual(r.returncode, 255, r)
        self.assertIn("The settings file %s was not found." % s.ini, r.err)
        self.assertIn("settings file: %s does not exist" % s.ini, r.err)
        # A name in another letter case stands in for it.
        s.ini = s.path("MyApp.INI")
        s.write_ini(default_sections())
        self.assertRan(s.run())
