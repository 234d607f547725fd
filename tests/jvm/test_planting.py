"""Nothing from the current folder: an application started from a folder
full of planted files (a VM library under every name and folder the launcher
might look in, the runtime's libraries, JNI libraries, jars and classes of
the main class's name, a settings file named like the executable's) runs
with its own files only, for each setting that takes a path, written
relative and absolute.

A planted library records its loading in VORN_PLANT_LOG; a planted jar,
class or settings file would end the start with an error."""

import os
import shutil
import tempfile
import unittest

from vornjvm import PROBE, ScenarioTest, classes_dir, default_sections, fixture, jdk_home

PLANTED_LIBRARIES = [
    "myrt/lib/server/libjvm.so", "myrt/lib/client/libjvm.so", "myrt/lib/libjava.so",
    "jre/lib/server/libjvm.so", "jre/lib/amd64/server/libjvm.so", "runtime/lib/server/libjvm.so",
    "lib/server/libjvm.so", "lib/client/libjvm.so", "bin/server/libjvm.so", "bin/client/libjvm.so",
    "libjvm.so", "libjava.so", "lib/libjava.so", "libsplashscreen.so", "lib/libsplashscreen.so",
    "libvornjni_app.so", "native/libvornjni_app.so", "tools/libvornjni_app.so",
]
# Not a class, not a jar: read by the VM, it would end the start.
PLANTED_GARBAGE = [
    "vorn/test/Probe.class", "classes/vorn/test/Probe.class", "probe.jar", "lib/probe.jar",
    "lib/a.jar",
]


def plant(folder):
    for name in PLANTED_LIBRARIES:
        target = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(fixture("libvornplant.so"), target)
    for name in PLANTED_GARBAGE:
        target = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(b"planted, not a class")
    # Runtimes where a relative JAVA_HOME or HOME would lead: complete to
    # the release file and the compiler, newer than any installed one.
    for home in ("jdk", ".jdks/jdk99", ".sdkman/candidates/java/99"):
        for name in ("lib/server/libjvm.so", "bin/javac"):
            target = os.path.join(folder, *(home + "/" + name).split("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(fixture("libvornplant.so"), target)
        with open(os.path.join(folder, *home.split("/"), "release"), "w") as f:
            f.write('JAVA_VERSION="99"\n')
    # A per-user settings file where a relative XDG_CONFIG_HOME or HOME
    # would lead, naming the planted runtime.
    for cfg in ("cfg", ".config"):
        os.makedirs(os.path.join(folder, cfg), exist_ok=True)
        with open(os.path.join(folder, cfg, "MyApp.ini"), "w") as f:
            f.write("[Java Runtime Environment]\nJRE Path=%s/jdk\n" % folder)
    # A settings file named like the executable's, with a main class that
    # does not exist.
    with open(os.path.join(folder, "MyApp.ini"), "w") as f:
        f.write("[Java Runtime Environment]\nMain Class=vorn.test.Planted\nJRE Path=myrt\n"
                "[Class Path]\nClass Path=lib\\*.jar\n")


class PlantingTest(ScenarioTest):
    def setUp(self):
        self.planted = tempfile.mkdtemp(prefix="vorn_planted_")
        self.addCleanup(shutil.rmtree, self.planted, True)
        plant(self.planted)

    def test_nothing_is_loaded_from_the_current_folder(self):
        jdk = jdk_home()
        # (row, "Java Runtime Environment" keys after "Main Class", "Class
        # Path", files of the application's folder, probe actions, expected
        # VM library relative to the application's folder or absolute)
        rows = [
            ("JRE Path relative", [("JRE Path", "myrt")], None, [], [], "myrt/lib/server/libjvm.so"),
            ("JRE Path relative, backslashes", [("JRE Path", "\\myrt\\")], None, [], [],
             "myrt/lib/server/libjvm.so"),
            ("JRE Path relative, forward slashes", [("JRE Path", "myrt/")], None, [], [],
             "myrt/lib/server/libjvm.so"),
            ("JRE Path absolute", [("JRE Path", jdk + "/")], None, [], [], jdk + "/lib/server/libjvm.so"),
            ("Library Path relative", [("JRE Path", "myrt"), ("Library Path", "native")], None,
             ["native"], ["jni=vornjni_app"], "myrt/lib/server/libjvm.so"),
            ("Library Path relative, backslash", [("JRE Path", "myrt"), ("Library Path", "\\native")], None,
             ["native"], ["jni=vornjni_app"], "myrt/lib/server/libjvm.so"),
            ("Library Path absolute", [("JRE Path", "myrt"), ("Library Path", "<app>/native")], None,
             ["native"], ["jni=vornjni_app"], "myrt/lib/server/libjvm.so"),
            ("System Path relative", [("JRE Path", "myrt"), ("System Path", "tools")], None, [], [],
             "myrt/lib/server/libjvm.so"),
            ("System Path absolute", [("JRE Path", "myrt"), ("System Path", "<app>/tools")], None, [], [],
             "myrt/lib/server/libjvm.so"),
            ("Class Path relative wildcard", [("JRE Path", "myrt")], "lib\\*.jar", ["lib"], [],
             "myrt/lib/server/libjvm.so"),
            ("Class Path relative folder", [("JRE Path", "myrt")], "\\classes\\", ["classes"], [],
             "myrt/lib/server/libjvm.so"),
            ("Class Path absolute", [("JRE Path", "myrt")], "<app>/lib/probe.jar", ["lib"], [],
             "myrt/lib/server/libjvm.so"),
        ]
        for name, jre_keys, class_path, app_files, actions, vm_library in rows:
            with self.subTest(row=name):
                sections = default_sections(class_path=class_path or classes_dir())
                s = self.scenario(sections)
                keys = [("Main Class", PROBE)] + [(k, v.replace("<app>", s.dir)) for k, v in jre_keys]
                sections[0] = ("Java Runtime Environment", keys)
                sections[1] = ("Class Path", [("Class Path", (class_path or classes_dir()).replace("<app>", s.dir))])
                s.write_ini(sections)
                os.symlink(jdk, s.path("myrt"))
                if "native" in app_files:
                    s.copy(fixture("libvornjni.so"), "native", "libvornjni_app.so")
                if "lib" in app_files:
                    s.copy(fixture("probe.jar"), "lib", "probe.jar")
                if "classes" in app_files:
                    shutil.copytree(classes_dir(), s.path("classes"))
                os.makedirs(s.path("tools"), exist_ok=True)
                plant_log = s.path("plant_log")
                trace_path = s.path("trace_txt")
                r = s.run(actions=actions, cwd=self.planted,
                          env={"VORN_PLANT_LOG": plant_log, "VORN_TRACE": trace_path})
                self.assertRan(r)
                self.assertFalse(os.path.exists(plant_log), open(plant_log).read() if os.path.exists(plant_log) else "")
                with open(trace_path, encoding="utf-8") as f:
                    trace = f.read()
                expected = vm_library if vm_library.startswith("/") else s.path(*vm_library.split("/"))
                self.assertIn("VM library: " + expected + " (", trace)
                # The trace names no file of the current folder (only the
                # folder itself, as the working folder the start found).
                self.assertIn("working folder: %s (as started)" % self.planted, trace)
                self.assertNotIn(self.planted, trace.replace("working folder: %s (as started)" % self.planted, ""))
                # The VM reads classes and libraries from the application's
                # and the runtime's folders only.
                props = r.report.props()
                for entry in props["java.class.path"].split(":") + props["java.library.path"].split(":"):
                    self.assertTrue(entry and entry != "." and not entry.startswith(self.planted), (entry, props))
                    self.assertTrue(entry.startswith("/"), (entry, props))
                if actions:
                    self.assertEqual(r.report.get("jni:vornjni_app"), s.path("native", "libvornjni_app.so"))
                if any(k == "System Path" for k, _ in jre_keys):
                    self.assertEqual(r.report.get("env:PATH").split(":")[0], s.path("tools"), r)

    def test_relative_folder_variables_are_ignored(self):
        # (row, environment: relative values of folder variables, settings
        # added, the variable the trace names as ignored). No JRE Path: the
        # runtime is looked for; PATH names no java.
        rows = [
            ("JAVA_HOME relative", {"JAVA_HOME": "jdk"}, [], "JAVA_HOME"),
            ("JAVA_HOME dot relative", {"JAVA_HOME": "./jdk"}, [], "JAVA_HOME"),
            ("HOME the current folder", {"HOME": ".", "JAVA_HOME": ""}, [], "HOME"),
            ("HOME relative", {"HOME": "x/..", "JAVA_HOME": ""}, [], "HOME"),
            ("XDG_CONFIG_HOME relative", {"XDG_CONFIG_HOME": "cfg", "JAVA_HOME": ""}, [], "XDG_CONFIG_HOME"),
            ("XDG_CONFIG_HOME and HOME relative", {"XDG_CONFIG_HOME": "cfg", "HOME": ".", "JAVA_HOME": ""}, [],
             "XDG_CONFIG_HOME"),
            ("XDG_RUNTIME_DIR relative", {"XDG_RUNTIME_DIR": "run", "JAVA_HOME": ""},
             [("Application", "Single Instance", "yes")], "XDG_RUNTIME_DIR"),
            ("XDG_CACHE_HOME relative", {"XDG_CACHE_HOME": "cache", "JAVA_HOME": ""},
             [("Java Runtime Environment", "Startup Cache", "yes")], "XDG_CACHE_HOME"),
        ]
        os.makedirs(os.path.join(self.planted, "x"))
        before = sorted(os.listdir(self.planted))
        for name, variables, extra, ignored in rows:
            with self.subTest(row=name):
                sections = default_sections(class_path=fixture("probe.jar"))
                sections[0] = ("Java Runtime Environment", [("Main Class", PROBE)])
                sections.append(("Application", []))
                for section, key, value in extra:
                    dict(sections)[section].append((key, value))
                s = self.scenario(sections)
                os.makedirs(s.path("tools"))
                plant_log = s.path("plant_log")
                trace_path = s.path("trace_txt")
                env = {"VORN_PLANT_LOG": plant_log, "VORN_TRACE": trace_path, "PATH": s.path("tools")}
                env.update(variables)
                r = s.run(cwd=self.planted, env=env)
                self.assertRan(r)
                self.assertFalse(os.path.exists(plant_log), open(plant_log).read() if os.path.exists(plant_log) else "")
                with open(trace_path, encoding="utf-8") as f:
                    trace = f.read()
                self.assertIn("environment variable %s=%s: ignored" % (ignored, variables[ignored]), trace)
                # The one line that names the current folder is the working folder's.
                self.assertNotIn(self.planted, trace.replace("working folder: %s (as started)" % self.planted, ""))
                self.assertNotIn("VM library: %s" % self.planted, trace)
                # Nothing was made in the current folder (a cache, a channel).
                self.assertEqual(sorted(os.listdir(self.planted)), before)


if __name__ == "__main__":
    unittest.main()
