"""The class path option: absolute entries, entries relative to the executable's
folder (written with a leading backslash), wildcards, the embedded jar and the
"+" section."""

import os
import unittest

from vornjvm import ScenarioTest, default_sections, fixture, classes_dir


class ClassPathTest(ScenarioTest):
    def app_with_lib(self, sections, **kwargs):
        s = self.scenario(sections, **kwargs)
        s.copy(fixture("probe.jar"), "lib", "probe.jar")
        s.copy(fixture("extra.jar"), "lib", "extra.jar")
        s.copy(fixture("extra.jar"), "top.jar")
        return s

    def test_entries_in_order(self):
        # Relative entries count from the executable's folder; a relative entry
        # that matches nothing is dropped; an absolute entry stays even when
        # the file is missing, and is taken after environment expansion.
        s = self.app_with_lib(default_sections(class_path=";".join([
            "\\lib\\*.jar",
            "/nonexistent/vorn/missing.jar",
            "\\missing\\none.jar",
            "\\top.jar",
            "%PROBE_CLASSES%",
            "\\lib\\nothing*.jar",
        ])))
        r = s.run(env={"PROBE_CLASSES": classes_dir()})
        self.assertRan(r)
        cp = r.report.class_path()
        # The wildcard's matches come sorted by name.
        self.assertEqual(cp[:2], [s.path("lib", "extra.jar"), s.path("lib", "probe.jar")], r)
        self.assertEqual(cp[2:], ["/nonexistent/vorn/missing.jar", s.path("top.jar"), classes_dir()], r)
        self.assertEqual(r.report.get("extra-class"), "yes")

    def test_wildcard_alone_loads_the_application(self):
        # Nothing but the jars found by the wildcard: the probe itself comes
        # from lib/probe.jar.
        s = self.app_with_lib(default_sections(class_path="\\lib\\*.jar"))
        r = s.run(["x"])
        self.assertRan(r)
        self.assertEqual(r.report.class_path(), [s.path("lib", "extra.jar"), s.path("lib", "probe.jar")])
        self.assertEqual(r.report.args(), ["x"])

    def test_wildcard_matches_come_sorted_by_name(self):
        # Made in another order than the sorted one, in a folder large
        # enough that the file system's own order is not the sorted one:
        # the matches come by the code points of their names (capitals
        # before small letters, digits one by one), whatever the file
        # system lists first.
        names = ["b.jar", "B.jar", "a2.jar", "a10.jar", "Z.jar", "\u00e4.jar", "_x.jar", "0.jar", "a.jar"]
        names = [n.encode().decode("unicode_escape") for n in names]
        names += ["f%03d.jar" % i for i in range(40, 0, -1)]
        s = self.scenario(default_sections(class_path="\\lib\\*.jar;" + classes_dir()))
        for name in names:
            s.copy(fixture("extra.jar"), "lib", name)
        listed = [n for n in os.listdir(s.path("lib")) if n.endswith(".jar")]
        self.assertNotEqual(listed, sorted(listed), "the file system lists these names sorted")
        r = s.run()
        self.assertRan(r)
        expected = sorted(names, key=lambda n: n.encode("utf-8"))
        self.assertEqual(expected[:9], ["0.jar", "B.jar", "Z.jar", "_x.jar", "a.jar", "a10.jar", "a2.jar", "b.jar",
                                        "f001.jar"])
        self.assertEqual(r.report.class_path(), [s.path("lib", n) for n in expected] + [classes_dir()], r)

    def test_absolute_wildcard(self):
        s = self.app_with_lib(default_sections(class_path=os.path.join("%PROBE_LIB%", "p*.jar")))
        r = s.run(env={"PROBE_LIB": s.path("lib")})
        self.assertRan(r)
        self.assertEqual(r.report.class_path(), [s.path("lib", "probe.jar")])
        self.assertEqual(r.report.get("extra-class"), "no")

    def test_relative_entries_without_a_leading_backslash(self):
        s = self.app_with_lib(default_sections(class_path="lib\\probe.jar;top.jar;lib\\nothing*.jar"))
        r = s.run()
        self.assertRan(r)
        self.assertEqual(r.report.class_path(), [s.path("lib", "probe.jar"), s.path("top.jar")], r)
        self.assertEqual(r.report.get("extra-class"), "yes")

    def test_jars_named_with_brackets(self):
        # Only "*" and "?" are wildcards: a "[" in a name is a character.
        s = self.scenario(default_sections(class_path="\\lib\\[app].jar;\\ext\\*.jar;\\ext\\[ab]*"))
        s.copy(fixture("probe.jar"), "lib", "[app].jar")
        s.copy(fixture("extra.jar"), "ext", "[x]-extra.jar")
        s.copy(fixture("extra.jar"), "ext", "a-not-a-class")
        r = s.run()
        self.assertRan(r)
        self.assertEqual(r.report.class_path(), [s.path("lib", "[app].jar"), s.path("ext", "[x]-extra.jar")], r)
        self.assertEqual(r.report.get("extra-class"), "yes")

    def test_the_current_folder_is_not_on_the_class_path(self):
        # Started from another folder (a document's, a download folder), the
        # application does not load a class that lies there.
        s = self.app_with_lib(default_sections(class_path="\\lib\\probe.jar"))
        documents = s.path("documents")
        os.makedirs(os.path.join(documents, "vorn", "test"))
        with open(os.path.join(classes_dir(), "vorn", "test", "Extra.class"), "rb") as src:
            with open(os.path.join(documents, "vorn", "test", "Extra.class"), "wb") as dst:
                dst.write(src.read())
        r = s.run(cwd=documents, actions=["class=vorn.test.Extra"])
        self.assertRan(r)
        self.assertEqual(r.report.prop("java.class.path"), s.path("lib", "probe.jar"), r)
        self.assertEqual(r.report.prop("user.dir"), documents, r)
        self.assertEqual(r.report.get("class:vorn.test.Extra"), "no", r)

    def test_embedded_jar(self):
        # The application's jar is appended to the executable; "Embedded Jar"
        # puts the executable first on the class path, any letter case counts.
        for value, class_path, expect_extra in [
            ("yes", "", []),
            ("YES", "\\lib\\extra.jar", ["lib/extra.jar"]),
        ]:
            with self.subTest(embedded=value, class_path=class_path):
                sections = default_sections(class_path=class_path)
                sections.append(("Application", [("Embedded Jar", value)]))
                s = self.scenario(sections, embedded_jar=fixture("probe.jar"))
                s.copy(fixture("extra.jar"), "lib", "extra.jar")
                r = s.run(["inside"])
                self.assertRan(r)
                self.assertEqual(r.report.class_path(), [s.exe] + [s.path(p) for p in expect_extra])
                self.assertEqual(r.report.args(), ["inside"])

    def test_empty_class_path_is_refused(self):
        for sections_extra in [[], [("Application", [("Embedded Jar", "true")])]]:
            with self.subTest(extra=sections_extra):
                s = self.scenario(default_sections(class_path="") + sections_extra)
                r = s.run()
                self.assertEqual(r.returncode, 255, r)
                self.assertIn("Java Class Path was not specified in INI file.", r.err)
                self.assertFalse(r.report.entries, r)

    def test_class_path_from_the_plus_section(self):
        # Read only when [Class Path] has no value; the value then starts with
        # a space, so it opens with an empty piece here.
        sections = default_sections()
        sections[1] = ("Class Path", [])
        sections.append(("Class Path+", [("Class Path", ";\\lib\\probe.jar")]))
        s = self.app_with_lib(sections)
        r = s.run()
        self.assertRan(r)
        self.assertEqual(r.report.class_path(), [s.path("lib", "probe.jar")])

        # A value in [Class Path] hides the "+" section.
        sections[1] = ("Class Path", [("Class Path", "\\lib\\probe.jar")])
        sections[2] = ("Class Path+", [("Class Path", ";\\lib\\extra.jar")])
        s.write_ini(sections)
        r = s.run()
        self.assertRan(r)
        self.assertEqual(r.report.class_path(), [s.path("lib", "probe.jar")])
        self.assertEqual(r.report.get("extra-class"), "no")


if __name__ == "__main__":
    unittest.main()
