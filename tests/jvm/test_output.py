""""Output File" and "Error File": time pictures, missing folders, append and
truncate, one file for both streams."""

import datetime
import os
import re
import unittest

from vornjvm import ScenarioTest, default_sections


def read(path):
    with open(path, "rb") as f:
        return f.read()


class OutputTest(ScenarioTest):
    def scenario_with(self, application_keys):
        sections = default_sections()
        sections.append(("Application", application_keys))
        return self.scenario(sections)

    def test_time_pictures_and_missing_folders(self):
        s = self.scenario_with([
            ("Output File", "%PROBE_LOGS%/deep/er/out_%yyyyMMdd_HHmmss_L%.log"),
            # One picture from the first to the last "%": the inner two stay.
            ("Error File", "%PROBE_LOGS%/err_%yyyy%_%HH%.log"),
        ])
        logs = s.path("logs")
        before = datetime.datetime.now().replace(microsecond=0)
        r = s.run(actions=["out=to the output file", "err=to the error file"],
                  env={"PROBE_LOGS": logs})
        after = datetime.datetime.now()
        self.assertRan(r)
        self.assertNotIn("to the output file", r.out)
        self.assertNotIn("to the error file", r.err)

        names = os.listdir(os.path.join(logs, "deep", "er"))
        self.assertEqual(len(names), 1, names)
        m = re.fullmatch(r"out_(\d{8}_\d{6})_(0|[1-9]\d{0,2})\.log", names[0])
        self.assertTrue(m, names)
        stamp = datetime.datetime.strptime(m.group(1), "%Y%m%d_%H%M%S")
        self.assertTrue(before <= stamp <= after, (before, stamp, after))
        self.assertEqual(read(os.path.join(logs, "deep", "er", names[0])), b"to the output file\n")

        err_names = [n for n in os.listdir(logs) if n != "deep"]
        expected = ["err_%04d%%_%%%02d.log" % (t.year, t.hour) for t in (before, after)]
        self.assertEqual(len(err_names), 1, err_names)
        self.assertIn(err_names[0], expected)
        self.assertEqual(read(os.path.join(logs, err_names[0])), b"to the error file\n")

    def test_relative_names_in_the_windows_form(self):
        # "logs\out.txt" from the settings: backslashes are separators, and
        # the missing first folder is made (relative to the current folder).
        s = self.scenario_with([
            ("Output File", "logs\\out.txt"),
            ("Error File", "logs\\deep\\err_%yyyy%.txt"),
        ])
        r = s.run(actions=["out=to the output file", "err=to the error file"])
        self.assertRan(r)
        self.assertEqual(read(s.path("logs", "out.txt")), b"to the output file\n")
        errors = os.listdir(s.path("logs", "deep"))
        self.assertEqual(len(errors), 1, errors)
        self.assertRegex(errors[0], r"^err_\d{4}\.txt$")
        self.assertEqual(read(s.path("logs", "deep", errors[0])), b"to the error file\n")
        self.assertEqual([n for n in os.listdir(s.dir) if "\\" in n], [])

    def test_milliseconds_alone_and_names_beyond_ascii(self):
        s = self.scenario_with([
            ("Output File", "%PROBE_LOGS%/\u00fcn\u00ef\U0001F600/ms_%L%.txt"),
        ])
        logs = s.path("logs")
        r = s.run(actions=["out=ms"], env={"PROBE_LOGS": logs})
        self.assertRan(r)
        folder = os.path.join(logs, "\u00fcn\u00ef\U0001F600")
        names = os.listdir(folder)
        self.assertEqual(len(names), 1, names)
        self.assertRegex(names[0], r"^ms_(0|[1-9]\d{0,2})\.txt$")
        self.assertEqual(read(os.path.join(folder, names[0])), b"ms\n")

    def test_append_and_truncate(self):
        # "Yes" in any letter case appends, like every other switch; anything
        # else empties an existing file.
        for out_append, err_append in [("yes", "Yes"), ("YES", "no"), ("true", None), (None, None)]:
            with self.subTest(output_append=out_append, error_append=err_append):
                keys = [("Output File", "%PROBE_LOGS%/out.txt"), ("Error File", "%PROBE_LOGS%/err.txt")]
                if out_append is not None:
                    keys.append(("Output Append", out_append))
                if err_append is not None:
                    keys.append(("Error Append", err_append))
                s = self.scenario_with(keys)
                os.makedirs(s.path("logs"))
                for name in ("out.txt", "err.txt"):
                    with open(s.path("logs", name), "wb") as f:
                        f.write(b"old line, long enough to outlast the new one\n")
                r = s.run(actions=["out=new out", "err=new err"], env={"PROBE_LOGS": s.path("logs")})
                self.assertRan(r)
                for name, flag, text in (("out.txt", out_append, b"new out\n"),
                                         ("err.txt", err_append, b"new err\n")):
                    old = b"old line, long enough to outlast the new one\n" if (flag or "").lower() == "yes" else b""
                    self.assertEqual(read(s.path("logs", name)), old + text, name)

    def test_both_streams_into_one_file(self):
        # The file is opened once and both streams share its writer: nothing
        # one stream wrote is overwritten by the other, appending or not, and
        # also when the two names differ but lead to the same file.
        for append, error_name, expected in [
            (None, "%PROBE_LOGS%/both.txt", b"1111111111\n22\n"),
            ("yes", "%PROBE_LOGS%/both.txt", b"old\n1111111111\n22\n"),
            (None, "%PROBE_LOGS%/../logs/./both.txt", b"1111111111\n22\n"),
        ]:
            with self.subTest(append=append, error_name=error_name):
                keys = [("Output File", "%PROBE_LOGS%/both.txt"), ("Error File", error_name)]
                if append:
                    keys += [("Output Append", append), ("Error Append", append)]
                s = self.scenario_with(keys)
                os.makedirs(s.path("logs"))
                with open(s.path("logs", "both.txt"), "wb") as f:
                    f.write(b"old\n")
                r = s.run(actions=["out=1111111111", "err=22"], env={"PROBE_LOGS": s.path("logs")})
                self.assertRan(r)
                self.assertEqual(read(s.path("logs", "both.txt")), expected)

    def test_uncaught_exception_goes_to_the_error_file(self):
        s = self.scenario_with([("Error File", "%PROBE_LOGS%/err.txt")])
        r = s.run(actions=["throw"], env={"PROBE_LOGS": s.path("logs")})
        self.assertEqual(r.returncode, 1, r)
        text = read(s.path("logs", "err.txt")).decode("utf-8")
        self.assertIn("java.lang.IllegalStateException: probe failure", text)
        self.assertIn("at vorn.test.Probe.main", text)
        self.assertNotIn("probe failure", r.err)

    def test_unopenable_file_keeps_the_stream(self):
        # The output file cannot be opened (its "folder" is a file): the Java
        # exception is described on the error stream, standard output stays,
        # the error redirection still happens and main runs.
        s = self.scenario_with([
            ("Output File", "%PROBE_LOGS%/blocker/out.txt"),
            ("Error File", "%PROBE_LOGS%/err.txt"),
        ])
        os.makedirs(s.path("logs"))
        with open(s.path("logs", "blocker"), "wb"):
            pass
        r = s.run(actions=["out=still on stdout", "err=in the error file"],
                  env={"PROBE_LOGS": s.path("logs"), "VORN_TRACE": "1"})
        self.assertRan(r)
        self.assertIn("still on stdout", r.out)
        self.assertEqual(read(s.path("logs", "err.txt")), b"in the error file\n")
        self.assertIn("FileNotFoundException", r.err)
        # Said once, where a window program would show it, and traced.
        name = s.path("logs", "blocker", "out.txt")
        self.assertEqual(r.err.count("Failed to open the output file"), 1, r)
        self.assertIn("Failed to open the output file: %s.\nThe application goes on without it.\n" % name, r.err)
        self.assertIn("standard output: %s (could not be opened)" % name, r.err)


if __name__ == "__main__":
    unittest.main()
