"""An application installed under a folder whose name the ANSI code page
cannot spell (Cyrillic and CJK letters): the VM reads its options in that
code page, so every path the launcher hands over in narrow text (class path
entries, the native library path, the image for the runtime's splash
library, the folder of an output file) has to arrive as a name that still
leads to the file: its short (8.3) form. Each path the stub VM and the stub
splash library received is mapped back to a Linux path through Wine and
must exist. The start-up trace says which paths went by their short form,
and which had none."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import harness  # noqa: E402
import screen  # noqa: E402
from harness import ScenarioTestCase, wine_path  # noqa: E402
from test_splash import stub_splash  # noqa: E402
from test_vm import MAIN_CLASS, StubLog, stub_library, unescape  # noqa: E402

FOLDER = "\u041f\u0440\u0438\u043b\u043e\u0436\u0435\u043d\u0438\u0435-\u5e94\u7528"  # Приложение-应用
JAR = "\u5e93.jar"  # 库.jar
NATIVE = "\u043d\u0430\u0442\u0438\u0432"  # натив
IMAGE = "\u0437\u0430\u0441\u0442\u0430\u0432\u043a\u0430.bmp"  # заставка.bmp
LOGS = "\u0436\u0443\u0440\u043d\u0430\u043b"  # журнал
MISSING = "\u043d\u0435\u0442.jar"  # нет.jar


def unix_paths(paths):
    """The Linux paths of Windows paths, through Wine's own name lookup
    (which knows the short names it made up)."""
    out = harness.run_wine([harness.wine_loader(), "winepath", "-u"] + list(paths), timeout=120)
    out.check_returncode()
    lines = out.stdout.decode("utf-8").splitlines()
    if len(lines) != len(paths):
        raise AssertionError("winepath gave %r for %r" % (lines, paths))
    return lines


def raw_option_bytes(log_path):
    """The options as the bytes the stub received (its log escapes only
    backslash, tab and line ends)."""
    options = []
    with open(log_path, "rb") as f:
        for line in f.read().split(b"\n"):
            fields = line.split(b"\t")
            if fields[0] == b"option":
                options.append(fields[1])
    return options


class UnicodeFolder(ScenarioTestCase):
    maxDiff = None

    def test_paths_reach_the_vm_by_their_short_form(self):
        s = self.scenario(name=FOLDER)
        self.assertIn(FOLDER, s.folder)
        runtime = s.path("rt")
        os.makedirs(s.path("rt", "bin", "client"))
        os.makedirs(s.path("rt", "lib"))
        with open(stub_library(), "rb") as src, open(s.path("rt", "bin", "client", "jvm.dll"), "wb") as dst:
            dst.write(src.read())
        with open(stub_splash(), "rb") as src, open(s.path("rt", "bin", "splashscreen.dll"), "wb") as dst:
            dst.write(src.read())
        for name in ("lib/" + JAR, "lib/plain.jar", NATIVE + "/keep.txt"):
            s.write_file(name, b"")
        image = screen.write_bmp(s.path(IMAGE), 200, 120, screen.quadrant_colour(200, 120))
        log_path = s.path("stub-log.txt")
        trace = s.path("trace-" + FOLDER + ".log")
        lines = [
            "[Java Runtime Environment]",
            "Main Class=" + MAIN_CLASS,
            "JRE Path=" + wine_path(runtime) + "\\",
            "Library Path=" + wine_path(s.path(NATIVE)),
            "[Class Path]",
            "Class Path=\\lib\\*.jar;%s;%s" % (wine_path(s.path("lib", JAR)), wine_path(s.path(MISSING))),
            "[Application]",
            "Output File=" + wine_path(s.path(LOGS, "out.txt")),
            "[Display]",
            "Splash Screen=" + wine_path(image),
            "Preffer Native Splash Screen=yes",
        ]
        # UTF-16 with a byte-order mark: the profile reader takes any
        # character from it, whatever the ANSI code page.
        with open(s.path(s.app + ".ini"), "wb") as f:
            f.write(("\r\n".join(lines) + "\r\n").encode("utf-16"))

        result = s.run(env={"VORN_STUB_LOG": wine_path(log_path), "VORN_TRACE": wine_path(trace)})
        log = StubLog(log_path)
        self.assertEqual(result.boxes, [], result)
        self.assertEqual(result.exit_code, 0, (result, log))
        self.assertIn("main-end", log.kinds(), log)
        codec = result.ansi_codec()
        self.assertNotEqual(codec, "utf-8", "the ANSI code page spells every name: nothing to test")
        with self.assertRaises(UnicodeEncodeError):
            FOLDER.encode(codec)

        options = raw_option_bytes(log_path)
        library_option, class_path_option = (unescape(o.decode(codec)) for o in options[:2])
        self.assertTrue(library_option.startswith("-Djava.library.path="), options)
        self.assertTrue(class_path_option.startswith("-Djava.class.path="), options)
        library_entries = library_option[len("-Djava.library.path="):].split(";")
        class_entries = class_path_option[len("-Djava.class.path="):].split(";")

        # The class path: the two jars of lib\ (by the wildcard), the one
        # named in full, and the missing one, which has no short form and
        # goes as it is, with its letters lost.
        self.assertEqual(len(class_entries), 4, class_entries)
        missing = wine_path(s.path(MISSING)).encode(codec, "replace").decode(codec)
        self.assertEqual(class_entries[3], missing)
        found = class_entries[:3]
        # The library path: "Library Path", the executable's folder, the
        # process search path, the runtime's lib folder; never the current
        # folder.
        self.assertNotIn(".", library_entries)
        own = [library_entries[0], library_entries[1], library_entries[-1]]
        # The runtime's splash library got the image, the VM the output file.
        splash = [bytes.fromhex(f[0]).decode(codec) for k, f in log.lines if k == "splash-load"]
        self.assertEqual(len(splash), 1, log)
        files = [f for f in log.all("file")]
        self.assertEqual(len(files), 1, log)
        output = bytes.fromhex(files[0][0].replace(" ", "")).decode("utf-16-be")
        self.assertTrue(output.endswith("\\out.txt"), output)
        output_folder = output[:-len("\\out.txt")]

        handed = found + own + splash + [output_folder]
        for path in handed:
            self.assertNotIn("?", path, handed)
            path.encode("ascii")  # short names are plain letters
        expected = [s.path("lib", "plain.jar"), s.path("lib", JAR), s.path("lib", JAR),
                    s.path(NATIVE), s.folder, s.path("rt", "lib"), image, s.path(LOGS)]
        mapped = [os.path.realpath(p) for p in unix_paths(handed)]
        expected = [os.path.realpath(p) for p in expected]
        # The wildcard's two jars come sorted by name: "p" before U+5E93.
        self.assertEqual(mapped[:2], expected[:2], handed)
        self.assertEqual(mapped[2:], expected[2:], handed)
        for path in mapped:
            self.assertTrue(os.path.exists(path), path)

        # The trace, in UTF-8, gives the long and the short form of each path
        # that went by its short form, and names the one that had none.
        with open(trace, "rb") as f:
            text = f.read().decode("utf-8")
        for long_form, short_form in ((wine_path(s.path("lib", JAR)), found[2]),
                                      (wine_path(s.path(NATIVE)), own[0]),
                                      (wine_path(image), splash[0]),
                                      (wine_path(s.path(LOGS)), output_folder)):
            self.assertIn("short path: %s -> %s\r\n" % (long_form, short_form), text)
        self.assertIn("no short path for the missing %s: handed over as it is" % wine_path(s.path(MISSING)), text)


if __name__ == "__main__":
    unittest.main()
