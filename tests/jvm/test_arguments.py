"""The command-line arguments and the "Cmd" pieces reach the Java main method unchanged."""

import os
import subprocess
import unittest

from vornjvm import HANG_GUARD_SECONDS, Report, ScenarioTest, default_sections, units

# Arguments that a faulty conversion or a re-split would change.
TRICKY_ARGUMENTS = [
    "plain",
    "with space",
    "  leading and trailing  ",
    'say "hi"',
    '"',
    "",
    "back\\slash\\",
    "tab\there",
    "new\nline",
    "%PROBE_NOT_EXPANDED%",
    "caf\u00e9 \u20ac \u00fc\u00df",      # Latin-1 and beyond, inside the BMP
    "\u4e2d\u6587 \u0416",                  # CJK and Cyrillic
    "\U0001F600\U0001D11E",                 # outside the BMP: surrogate pairs
    "-nosplash",
    "/nosplash",
    "-Dnot.a.vm.option=1",
]


class ArgumentTest(ScenarioTest):
    def test_arguments_reach_main_unchanged(self):
        s = self.scenario()
        r = s.run(TRICKY_ARGUMENTS, env={"PROBE_NOT_EXPANDED": "expanded"})
        self.assertRan(r)
        self.assertEqual(r.report.get("argc"), str(len(TRICKY_ARGUMENTS)))
        # Code unit by code unit, so that a lost surrogate or a changed byte shows.
        self.assertEqual([units(a) for a in r.report.args()],
                         [units(a) for a in TRICKY_ARGUMENTS])

    def test_no_arguments_give_an_empty_array(self):
        s = self.scenario()
        r = s.run([])
        self.assertRan(r)
        self.assertEqual(r.report.get("argc"), "0")
        self.assertEqual(r.report.args(), [])

    def test_cmd_pieces_follow_the_arguments(self):
        # "Cmd" is split first, then each piece expanded: a value with blanks
        # (a user name with a space) stays one argument. Only spaces
        # separate, a quote groups only at the start of a piece, empty pieces
        # are dropped.
        sections = default_sections()
        sections.append(("Application", [
            ("Cmd", 'alpha  "b c" %PROBE_CMD% "" d"e "\u00e9\U0001F600" %PROBE_UNSET%'),
        ]))
        s = self.scenario(sections)
        r = s.run(["first arg", ""], env={"PROBE_CMD": "x  y"})
        self.assertRan(r)
        self.assertEqual(r.report.args(), [
            "first arg", "",
            "alpha", "b c", "x  y", 'd"e', "\u00e9\U0001F600", "%PROBE_UNSET%",
        ])

    def test_cmd_from_the_plus_section(self):
        # A value only in [Application+] is read with a leading space, which
        # the splitting drops.
        sections = default_sections()
        sections.append(("Application+", [("Cmd", "plus1 plus2")]))
        s = self.scenario(sections)
        r = s.run(["given"])
        self.assertRan(r)
        self.assertEqual(r.report.args(), ["given", "plus1", "plus2"])

    def test_executable_in_a_folder_whose_name_is_no_utf8(self):
        # The folder's name is bytes that are no UTF-8 (a Latin-1 name, say):
        # the settings file beside the executable and the working folder are
        # still found by those bytes. (The class path lies elsewhere: Java
        # itself decodes its names as UTF-8 here.)
        s = self.scenario()
        folder = os.path.join(os.fsencode(s.dir), b"caf\xe9 \xff")
        os.makedirs(folder)
        exe = os.path.join(folder, b"MyApp")
        os.rename(s.exe, exe)
        os.rename(s.ini, exe + b".ini")
        with open(exe + b".ini", "a") as f:
            f.write("[Application]\nOverride WorkingDir=Yes\n")
        proc = subprocess.run([exe, "x"], stdin=subprocess.DEVNULL, capture_output=True, cwd="/",
                              env=s.environment(), timeout=HANG_GUARD_SECONDS)
        report = Report(s.report_path)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertTrue(report.has("main-end"), proc.stderr)
        self.assertEqual(report.args(), ["x"])


if __name__ == "__main__":
    unittest.main()
