"""Foundation scenarios: the launcher starts, reads its settings file beside
the executable, reports a missing main class in the error box and ends with
the failure exit code."""

import unittest

import harness
from harness import EXIT_FAILURE, ScenarioTestCase, smoke

MAIN_CLASS_MISSING = "Main class was not specified in INI file."


class MissingMainClass(ScenarioTestCase):
    @smoke
    def test_settings_without_main_class_show_one_ownerless_box(self):
        s = self.scenario()
        s.write_ini("[Application]\n"
                    "Class Path=app.jar\n"
                    "\n"
                    "[Java Runtime Environment]\n"
                    "Minimum Version=1.6\n")
        result = s.run(args=["one", "two"])
        self.assertSingleErrorBox(result, MAIN_CLASS_MISSING)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_absent_or_empty_main_class(self):
        # An empty value, a value of blanks only and a key in another section
        # all leave the main class unset.
        cases = {
            "empty value": "[Application]\nMain Class=\n",
            "value of blanks only": "[Application]\nMain Class=   \n",
            "key in another section": "[Display]\nMain Class=com.example.App\n",
        }
        for label, ini in cases.items():
            with self.subTest(label):
                s = self.scenario()
                s.write_ini(ini)
                result = s.run()
                self.assertSingleErrorBox(result, MAIN_CLASS_MISSING)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_a_missing_settings_file_is_named(self):
        # No settings file, or only one of another name: the box names the
        # file that was looked for.
        for other in (None, "Other.ini"):
            with self.subTest(other=other):
                s = self.scenario()
                if other:
                    s.write_file(other, "[Application]\nMain Class=com.example.App\n")
                result = s.run()
                self.assertSingleErrorBox(
                    result, "The settings file %s was not found.\n" % harness.wine_path(s.path(s.app + ".ini")))
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)


class SettingsFileName(ScenarioTestCase):
    def test_settings_file_follows_the_last_full_stop_of_the_path(self):
        # The settings file is the executable's path up to its last full
        # stop, followed by "ini", even when that full stop lies in a folder
        # name; a path without any full stop has no settings file, and the
        # launcher ends without a message.
        s = self.scenario()
        with open(harness.launcher_exe(), "rb") as f:
            image = f.read()
        for relative in ("plain/MyApp", "my.apps/tool"):
            s.write_file(relative, image)
        s.write_file("my.ini", "[Java Runtime Environment]\nMain Class=com.example.App\n"
                               "JRE Path=%s\n" % harness.wine_path(s.path("rt")))
        s.write_file("rt/bin/client/jvm.dll", b"not a library")
        s.write_file("plain/MyApp.ini", "[Application]\n")

        result = s.run(program=harness.wine_path(s.path("plain", "MyApp")))
        self.assertFalse(result.timed_out, result)
        self.assertEqual((result.boxes, result.dialogs), ([], []), result)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)

        result = s.run(program=harness.wine_path(s.path("my.apps", "tool")))
        self.assertEqual(result.box_texts(), ["Failed to load Java VM library: %s (errno = 193).\n"
                                              % harness.wine_path(s.path("rt", "bin", "client", "jvm.dll"))],
                         result)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)


class DriverSelfCheck(unittest.TestCase):
    """The harness's own conversions, which every scenario relies on."""

    def test_wine_paths_and_registry_views(self):
        self.assertEqual(harness.wine_path("/tmp/a b/MyApp.exe"), "Z:\\tmp\\a b\\MyApp.exe")
        self.assertEqual(harness.registry_key_path(harness.HKLM, "Software\\JavaSoft", "32"),
                         "HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\JavaSoft")
        self.assertEqual(harness.registry_key_path(harness.HKLM, "SOFTWARE\\JavaSoft", "64"),
                         "HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft")
        self.assertEqual(harness.registry_key_path(harness.HKCU, "Software\\X", "32"),
                         "HKEY_CURRENT_USER\\Software\\X")


if __name__ == "__main__":
    unittest.main()
