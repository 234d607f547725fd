"""How the Linux launcher finds its runtime: "JRE Path", a runtime beside the
executable, and the installed runtimes with the selection policy. Laid-out
runtimes hold a VM library that is not loadable, so the failure text names
the library the launcher chose; the real JDK proves the whole road."""

import os
import re
import stat
import time
import unittest

from vornjvm import PROBE, Scenario, ScenarioTest, classes_dir, jdk_home

NOT_LOADABLE = "Failed to load Java VM library: %s (errno = "


def lay_out_runtime(folder, version, jdk=False, vm="server", implementor="Example",
                    library_bytes=b"not a library\n"):
    """A runtime folder with a release file and a VM library of the given kind."""
    os.makedirs(os.path.join(folder, "lib", vm))
    library = os.path.join(folder, "lib", vm, "libjvm.so")
    with open(library, "wb") as f:
        f.write(library_bytes)
    if version is not None:
        with open(os.path.join(folder, "release"), "w") as f:
            f.write('IMPLEMENTOR="%s"\nJAVA_VERSION="%s"\n' % (implementor, version))
    if jdk:
        os.makedirs(os.path.join(folder, "bin"))
        with open(os.path.join(folder, "bin", "javac"), "w") as f:
            f.write("")
    return library


def elf_header(machine):
    """The first bytes of a 64-bit little-endian ELF shared object."""
    ident = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    return ident + (3).to_bytes(2, "little") + machine.to_bytes(2, "little") + bytes(44)


class RuntimeChoiceTest(ScenarioTest):
    def installed(self, scenario, runtimes):
        """Lays out runtimes under a root of the scenario; name -> library path."""
        root = scenario.path("jvm")
        os.makedirs(root)
        return {name: lay_out_runtime(os.path.join(root, name), *args, **kwargs)
                for name, (args, kwargs) in runtimes.items()}, root

    def run_with(self, scenario, root, jre_keys, args=(), extra_env=None):
        scenario.write_ini([("Java Runtime Environment", [("Main Class", PROBE)] + jre_keys),
                            ("Class Path", [("Class Path", classes_dir())])])
        # No java on PATH unless the case gives one: the runtime of the java
        # on PATH is a candidate wherever it lies, the machine's own too.
        no_java = scenario.path("no-java")
        os.makedirs(no_java, exist_ok=True)
        env = {"VORN_RUNTIME_ROOTS": root, "JAVA_HOME": "", "PATH": no_java}
        env.update(extra_env or {})
        return scenario.run(args=args, env=env)

    def test_policy_over_installed_runtimes(self):
        runtimes = {
            "jdk-11": (("11.0.2",), {"jdk": True}),
            "jre-17": (("17.0.1",), {}),
            "jdk-17": (("17.0.1",), {"jdk": True}),
            "jre-8": (("1.8.0_292",), {"vm": "client"}),
            "ibm-17": (("17.0.9",), {"implementor": "IBM Corporation"}),
            "noversion": ((None,), {"jdk": True}),
            "jdk-25-ea": (("25-ea",), {"jdk": True}),
        }
        cases = [
            ("newest wins, the JDK before the JRE of its version", [], "jdk-17"),
            ("maximum version", [("Maximum Version", "11")], "jdk-11"),
            ("bounds admit only one", [("Minimum Version", "1.8"), ("Maximum Version", "1.8")], "jre-8"),
            ("preferred versions decide first", [("Preferred versions", "1.9;11;17")], "jdk-11"),
            ("only JRE leaves the JDKs out", [("JVM Source", "only_JRE")], "jre-17"),
            ("favor JRE orders the JRE first", [("JVM Source", "favor_JRE"), ("Maximum Version", "11")], "jre-8"),
            ("server VM only", [("JVM Type", "server"), ("Maximum Version", "1.8")], None),
            ("IBM provider", [("VM Provider", "ibm")], "ibm-17"),
            # Java 8 is 1.8 under both of its names.
            ("bounds written 8", [("Minimum Version", "8"), ("Maximum Version", "8")], "jre-8"),
            # Early access ranks after every release unless preferred by name.
            ("preferred versions may name an early-access build", [("Preferred versions", "25")], "jdk-25-ea"),
        ]
        for label, keys, expected in cases:
            with self.subTest(label):
                s = Scenario(self)
                libraries, root = self.installed(s, runtimes)
                r = self.run_with(s, root, keys)
                self.assertEqual(r.returncode, 255, r)
                if expected is None:
                    self.assertIn("was not found", r.err, r)
                    self.assertNotIn("Failed to load", r.err, r)
                else:
                    self.assertIn(NOT_LOADABLE % libraries[expected], r.err, r)

    def test_requirement_phrase_when_nothing_fits(self):
        cases = [
            ([("Minimum Version", "99")], "a JRE (minimum version 99.0)"),
            ([("Minimum Version", "98"), ("Maximum Version", "99")], "a JRE (version between 98.0 and 99)"),
            ([("JVM Type", "server"), ("Minimum Version", "1.6.0_20"), ("Maximum Version", "1.6.0_20")],
             "a JRE with a server JVM (version 1.6.0.20 is required)"),
        ]
        for keys, phrase in cases:
            with self.subTest(keys=keys):
                s = Scenario(self)
                _, root = self.installed(s, {"jdk-17": (("17.0.1",), {"jdk": True})})
                r = self.run_with(s, root, keys)
                self.assertEqual(r.returncode, 255, r)
                self.assertIn("The Java Runtime Environment (JRE) was not found. Please  download and "
                              "install " + phrase + " from: https://jdk.java.net/", r.err)
                self.assertFalse(r.report.has("main-end"), r)

    def test_sources_in_order(self):
        # "JRE Path" without a VM library falls through silently to the
        # runtime beside the executable, which comes before installed ones.
        s = Scenario(self)
        libraries, root = self.installed(s, {"jdk-17": (("17.0.1",), {"jdk": True})})
        local = lay_out_runtime(s.path("jre"), None)
        open(s.path("jre", "lib", "libjava.so"), "w").close()
        os.makedirs(s.path("empty"))
        r = self.run_with(s, root, [("JRE Path", s.path("empty"))])
        self.assertIn(NOT_LOADABLE % local, r.err, r)
        self.assertEqual(r.err.count("Failed"), 1, r)

        # Without the local runtime the installed one is taken.
        os.remove(s.path("jre", "lib", "libjava.so"))
        r = self.run_with(s, root, [("JRE Path", s.path("empty"))])
        self.assertIn(NOT_LOADABLE % libraries["jdk-17"], r.err, r)

        # A "JRE Path" with a VM library wins over both, whatever its version.
        configured = lay_out_runtime(s.path("configured"), "1.2", vm="client")
        r = self.run_with(s, root, [("JRE Path", s.path("configured")), ("Minimum Version", "17")])
        self.assertIn(NOT_LOADABLE % configured, r.err, r)
        # The loader's own reason follows the code on a line of its own.
        self.assertRegex(r.err, re.escape(NOT_LOADABLE % configured) + r"8\)\.\n" +
                         re.escape(configured) + r": \S.*\n", r)

    def test_java_home_and_links_counted_once(self):
        # JAVA_HOME names a runtime outside the roots; a link to it inside a
        # root is the same runtime, taken once, by its real path.
        s = Scenario(self)
        home = s.path("elsewhere", "jdk")
        library = lay_out_runtime(home, "21.0.1", jdk=True)
        root = s.path("jvm")
        os.makedirs(root)
        os.symlink(home, os.path.join(root, "default-java"))
        r = self.run_with(s, root, [], extra_env={"JAVA_HOME": home})
        self.assertIn(NOT_LOADABLE % library, r.err, r)

    def test_the_systems_default_java_before_the_newest(self):
        # As Debian's own start scripts run it: JAVA_HOME, then the runtime
        # of the java on PATH (reached through links), before newest first;
        # "Preferred versions" and the version bounds still come first.
        s = Scenario(self)
        libraries, root = self.installed(s, {"jdk-11": (("11.0.2",), {"jdk": True}),
                                             "jdk-21": (("21.0.1",), {"jdk": True}),
                                             "jdk-25": (("25",), {"jdk": True})})
        for name in ("jdk-11", "jdk-21"):
            open(os.path.join(root, name, "bin", "java"), "w").close()
        alternatives = s.path("alternatives")
        os.makedirs(alternatives)
        os.symlink(os.path.join(root, "jdk-11", "bin", "java"), os.path.join(alternatives, "java"))
        path = alternatives + ":" + os.environ.get("PATH", "")
        java_home = os.path.join(root, "jdk-21")
        # A JDK unpacked outside every root with its bin first on PATH, and
        # one a relative PATH entry would name from the current folder.
        unpacked = lay_out_runtime(s.path("opt", "jdk-17"), "17.0.9", jdk=True)
        open(s.path("opt", "jdk-17", "bin", "java"), "w").close()
        lay_out_runtime(s.path("here", "jdk-99"), "99", jdk=True)
        open(s.path("here", "jdk-99", "bin", "java"), "w").close()
        libraries["unpacked"] = unpacked
        cases = [
            ("newest without a default", [], {}, "jdk-25"),
            ("the java on PATH", [], {"PATH": path}, "jdk-11"),
            ("JAVA_HOME before PATH", [], {"PATH": path, "JAVA_HOME": java_home}, "jdk-21"),
            ("preferred versions first", [("Preferred versions", "25")], {"PATH": path, "JAVA_HOME": java_home},
             "jdk-25"),
            ("a default outside the bounds", [("Maximum Version", "11")], {"JAVA_HOME": java_home}, "jdk-11"),
            ("the java on PATH outside the roots", [], {"PATH": s.path("opt", "jdk-17", "bin")}, "unpacked"),
            ("a relative PATH entry is passed over", [],
             {"PATH": "here/jdk-99/bin:" + s.path("opt", "jdk-17", "bin")}, "unpacked"),
        ]
        for label, keys, env, expected in cases:
            with self.subTest(label):
                r = self.run_with(s, root, keys, extra_env=dict(env, VORN_TRACE="1"))
                self.assertIn(NOT_LOADABLE % libraries[expected], r.err, r)
                if label in ("the java on PATH", "JAVA_HOME before PATH"):
                    self.assertIn(": taken, the system's default runtime " + os.path.join(root, expected), r.err)
                if expected == "unpacked":
                    self.assertIn(": taken, the system's default runtime " + s.path("opt", "jdk-17"), r.err)
                    self.assertNotIn("jdk-99", r.err)

    def test_java_8_layouts(self):
        # A Java 8 JDK keeps its VM in jre/lib/amd64; JAVA_HOME often names
        # that jre folder, whose release file is the JDK's.
        s = Scenario(self)
        jdk8 = s.path("elsewhere", "jdk8")
        library = os.path.join(jdk8, "jre", "lib", "amd64", "server", "libjvm.so")
        os.makedirs(os.path.dirname(library))
        with open(library, "wb") as f:
            f.write(b"not a library\n")
        with open(os.path.join(jdk8, "release"), "w") as f:
            f.write('JAVA_VERSION="1.8.0_392"\n')
        root = s.path("jvm")
        os.makedirs(root)
        for java_home in (jdk8, os.path.join(jdk8, "jre")):
            with self.subTest(java_home=java_home):
                r = self.run_with(s, root, [("Maximum Version", "1.8")], extra_env={"JAVA_HOME": java_home})
                self.assertIn(NOT_LOADABLE % library, r.err, r)

    def test_installed_jdk_hosts_the_application(self):
        s = Scenario(self)
        root = s.path("jvm")
        os.makedirs(root)
        os.symlink(jdk_home(), os.path.join(root, "jdk"))
        r = self.run_with(s, root, [], args=["x"])
        self.assertRan(r)
        self.assertEqual(r.report.args(), ["x"])
        self.assertEqual(os.path.realpath(r.report.get("env:VORN_JVM_HOME")), os.path.realpath(jdk_home()))

    def test_jdk_managers_folders_in_the_home(self):
        # The machine's JDK 17 linked into a JDK manager's folder of the
        # user's home is found when the runtimes under the roots do not fit.
        for folder in (".sdkman/candidates/java/17.0-open", ".jdks/openjdk-17"):
            with self.subTest(folder):
                s = Scenario(self)
                libraries, root = self.installed(s, {"jdk-11": (("11.0.2",), {"jdk": True})})
                link = os.path.join(s.home, *folder.split("/"))
                os.makedirs(os.path.dirname(link))
                os.symlink(jdk_home(), link)
                r = self.run_with(s, root, [("Minimum Version", "17")], args=["x"])
                self.assertRan(r)
                self.assertEqual(os.path.realpath(r.report.get("env:VORN_JVM_HOME")),
                                 os.path.realpath(jdk_home()))

                # With a maximum of 11 the root's runtime is chosen again.
                r = self.run_with(s, root, [("Maximum Version", "11")])
                self.assertIn(NOT_LOADABLE % libraries["jdk-11"], r.err, r)

    def test_early_access_build_in_the_home_is_not_the_default(self):
        # An early-access JDK in ~/.jdks (here the machine's JDK 17 under a
        # folder whose release file says 99-ea) ranks after the release in
        # the root, unless "Preferred versions" names it.
        s = Scenario(self)
        root = s.path("jvm")
        os.makedirs(root)
        os.symlink(jdk_home(), os.path.join(root, "jdk-17"))
        early = os.path.join(s.home, ".jdks", "jdk-99-ea")
        os.makedirs(early)
        for name in os.listdir(jdk_home()):
            if name != "release":
                os.symlink(os.path.join(jdk_home(), name), os.path.join(early, name))
        with open(os.path.join(early, "release"), "w") as f:
            f.write('JAVA_VERSION="99-ea"\n')
        for keys, expected in (([], os.path.join(root, "jdk-17")), ([("Preferred versions", "99")], early)):
            with self.subTest(keys=keys):
                r = self.run_with(s, root, keys)
                self.assertRan(r)
                self.assertTrue(r.report.get("env:VORN_JVM_PATH").startswith(
                    os.path.realpath(expected) + "/"), r)

    def test_pair_product_for_another_machine_type(self):
        s = Scenario(self)
        lay_out_runtime(s.path("rt"), "17", library_bytes=elf_header(183))  # an AArch64 VM
        pair = s.path("pair")
        out = s.path("pair_out")
        with open(pair, "w") as f:
            # The record appears whole: written aside, then renamed.
            f.write('#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done > "%s.part"\nmv "%s.part" "%s"\nexit 42\n'
                    % (out, out, out))
        os.chmod(pair, stat.S_IRWXU)
        # A program of the same name in the current folder (a document's
        # folder) is never the one started: a relative name counts from the
        # executable's folder.
        elsewhere = s.path("documents")
        os.makedirs(elsewhere)
        with open(os.path.join(elsewhere, "pair"), "w") as f:
            f.write("#!/bin/sh\nexit 99\n")
        os.chmod(os.path.join(elsewhere, "pair"), stat.S_IRWXU)
        for name, return_code, expected in (("pair", "Yes", 42), (pair, "Yes", 42), ("pair", "No", 0),
                                            ("missing", "Yes", 255), ("missing", "No", 255)):
            with self.subTest(pair_product=name, pair_return_code=return_code):
                if os.path.exists(out):
                    os.remove(out)
                s.write_ini([
                    ("Java Runtime Environment", [("Main Class", PROBE), ("JRE Path", s.path("rt"))]),
                    ("Application", [("Pair Product", name), ("Pair Return Code", return_code)]),
                ])
                r = s.run(args=["a b", "", "-nosplash"], cwd=elsewhere)
                self.assertEqual(r.returncode, expected, r)
                if name == "missing":
                    # Said, and a failure: not the silent 0 of a start that worked.
                    self.assertIn("Failed to start the pair product: %s (errno = 2).\n" % s.path("missing"), r.err)
                    continue
                self.assertNotIn("Failed", r.err, r)
                if return_code == "Yes":
                    self.assertTrue(os.path.exists(out), "the launcher waited for the companion")
                else:
                    # Not waited for, but started all the same: its record appears.
                    deadline = time.monotonic() + 60
                    while not os.path.exists(out) and time.monotonic() < deadline:
                        time.sleep(0.05)
                with open(out) as f:
                    self.assertEqual(f.read().split("\n")[:-1], ["a b", "", "-nosplash"])

        # A pair product that is a launcher itself runs the application, and
        # neither the application nor what it starts sees the mark of a
        # launch started as a pair product.
        s.copy(s.exe, "pair")
        os.chmod(pair, stat.S_IRWXU)
        with open(s.path("pair.ini"), "w") as f:
            f.write("[Java Runtime Environment]\nMain Class=%s\nJRE Path=%s/\n[Class Path]\nClass Path=%s\n"
                    % (PROBE, jdk_home(), classes_dir()))
        s.write_ini([
            ("Java Runtime Environment", [("Main Class", PROBE), ("JRE Path", s.path("rt"))]),
            ("Application", [("Pair Product", pair), ("Pair Return Code", "Yes")]),
        ])
        r = s.run(args=["via pair"], actions=["env=VORN_STARTED_AS_PAIR"])
        self.assertEqual(r.returncode, 0, r)
        self.assertEqual(r.report.args(), ["via pair"], r)
        self.assertIsNone(r.report.get("env:VORN_STARTED_AS_PAIR"), r)
        self.assertTrue(r.report.has("main-end"), r)

        # The same library of this machine type is loaded here, not handed over.
        with open(s.path("rt", "lib", "server", "libjvm.so"), "wb") as f:
            f.write(elf_header(62))
        r = s.run()
        self.assertIn("Failed to load Java VM library", r.err, r)


if __name__ == "__main__":
    unittest.main()
