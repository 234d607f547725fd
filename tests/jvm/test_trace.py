"""The start-up trace (VORN_TRACE): one line per decision of a start, on
standard error for "1" and appended to the named file for any other value,
and nothing at all without the variable."""

import os
import re
import unittest
from unittest import mock

from vornjvm import ScenarioTest, classes_dir, default_sections, jdk_home

# "[vorn <process id> <milliseconds since the trace started> ms] <text>"
RECORD = re.compile(r"^\[vorn (\d+) (\d+\.\d{3}) ms\] (.*)$")


def trace_lines(text):
    """(process id, milliseconds, text) of each trace record in text; other
    lines (the VM's own output) are left out."""
    records = []
    for line in text.splitlines():
        m = RECORD.match(line)
        if m:
            records.append((int(m.group(1)), float(m.group(2)), m.group(3)))
    return records


class TraceTest(ScenarioTest):
    @staticmethod
    def umask():
        mask = os.umask(0)
        os.umask(mask)
        return mask

    def assertInOrder(self, texts, expected, context):
        """Each expected text is found, in this order, at the start of a line."""
        at = 0
        for wanted in expected:
            found = next((i for i in range(at, len(texts)) if texts[i].startswith(wanted)), None)
            self.assertIsNotNone(found, "%r not found after line %d in\n%s\n%r" % (
                wanted, at, "\n".join(texts), context))
            at = found + 1

    def test_standard_error_trace_of_a_start(self):
        sections = default_sections(vm_parameters='-Dtrace.token=s3cr3t "-Dtrace.words=a b"')
        s = self.scenario(sections)
        r = s.run(args=["first", "zweite Ä"], env={"VORN_TRACE": "1"})
        self.assertRan(r)
        records = trace_lines(r.err)
        self.assertTrue(records, r)
        self.assertEqual({pid for pid, _, _ in records}, {records[0][0]}, r)
        times = [ms for _, ms, _ in records]
        self.assertEqual(times, sorted(times), r)
        texts = [t for _, _, t in records]
        library = os.path.join(jdk_home(), "lib", "server", "libjvm.so")
        self.assertInOrder(texts, [
            "executable: " + s.exe,
            "argument: first",
            "argument: zweite Ä",
            "settings file: " + s.ini,
            # No product name or code: no empty folder levels.
            "per-user settings file: " + os.path.join(s.home, "MyApp.ini") + " (none)",
            "single instance: off",
            "VM library: " + library + ' ("JRE Path")',
            "splash: none (no \"Splash Screen\" image)",
            "main class: vorn.test.Probe",
            "VM thread stack size: ",
            "VM option: -Djava.class.path=" + classes_dir(),
            # VM options are written as they are, secrets and all.
            "VM option: -Dtrace.token=s3cr3t",
            "VM option: -Dtrace.words=a b",
            "JNI_CreateJavaVM: 0",
            "exit code: 0",
        ], r)
        self.assertEqual(texts[-1], "exit code: 0", r)
        # The VM is handed no hook on Linux.
        self.assertEqual([t for t in texts if t.endswith("(hook)")], [], r)

    def test_decisions(self):
        # (extra settings, arguments, probe actions, the line expected)
        cases = [
            ([("Application", [("Single Instance", "yes")])], [], [],
             "single instance: the first instance; later launches hand their arguments to it"),
            ([("Display", [("Splash Screen", "splash.png")])], ["-nosplash"], [],
             "splash: none (-nosplash or /nosplash given)"),
            ([("Application", [("Output File", "logs/out.txt")])], [], ["out=hello"],
             "standard output: logs/out.txt"),
            ([], [], ["exit=7"], "exit code: 7 (the application ends the process)"),
        ]
        for extra, args, actions, expected in cases:
            with self.subTest(expected=expected):
                s = self.scenario(default_sections() + extra)
                r = s.run(args=args, actions=actions, env={"VORN_TRACE": "1"})
                texts = [t for _, _, t in trace_lines(r.err)]
                self.assertIn(expected, texts, r)

    def test_file_trace_is_appended_in_utf8(self):
        s = self.scenario(default_sections(class_path=classes_dir() + ";lib/Ünïcødé/*.jar"))
        os.makedirs(s.path("lib", "Ünïcødé"))
        with open(s.path("lib", "Ünïcødé", "x.jar"), "wb") as f:
            f.write(b"")
        trace = s.path("träce folder", "trace.log")
        os.makedirs(os.path.dirname(trace))
        with open(trace, "wb") as f:
            f.write(b"kept line\n")
        first = s.run(env={"VORN_TRACE": trace})
        second = s.run(actions=["exit=3"], env={"VORN_TRACE": trace})
        self.assertRan(first)
        self.assertEqual(second.returncode, 3, second)
        for r in (first, second):
            self.assertEqual(trace_lines(r.err), [], r)
        with open(trace, "rb") as f:
            text = f.read().decode("utf-8")  # fails on anything but UTF-8
        self.assertTrue(text.startswith("kept line\n"), text)
        records = trace_lines(text)
        pids = []
        for pid, _, _ in records:
            if pid not in pids:
                pids.append(pid)
        self.assertEqual(len(pids), 2, text)
        runs = [[t for p, _, t in records if p == pid] for pid in pids]
        jar = os.path.join(s.dir, "lib", "Ünïcødé", "x.jar")
        for texts in runs:
            self.assertInOrder(texts, ["executable: " + s.exe,
                                       "VM option: -Djava.class.path=" + classes_dir() + ":" + jar], text)
        self.assertEqual(runs[0][-1], "exit code: 0", text)
        # A file the trace makes is readable by its owner alone (the VM
        # options in it may carry secrets); an existing one keeps its mode.
        fresh = s.path("fresh.log")
        self.assertRan(s.run(env={"VORN_TRACE": fresh}))
        self.assertEqual(os.stat(fresh).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(trace).st_mode & 0o777, 0o666 & ~self.umask())
        self.assertEqual(runs[1][-1], "exit code: 3 (the application ends the process)", text)

    def test_no_trace(self):
        # Without the variable, with it empty, or naming a file that cannot
        # be made: no trace anywhere, and the start goes on as ever.
        for value in (None, "", "/nonexistent-folder/trace.log"):
            with self.subTest(value=value), mock.patch.dict(os.environ):
                os.environ.pop("VORN_TRACE", None)
                s = self.scenario()
                r = s.run(env={} if value is None else {"VORN_TRACE": value})
                self.assertRan(r)
                self.assertEqual(trace_lines(r.err), [], r)


if __name__ == "__main__":
    unittest.main()
