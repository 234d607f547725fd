"""vornbrand --app-image for a Linux target: a console application and a
Swing application made into whole folders with JDK 17 and JDK 25 (the
runtime made by jlink from the modules jdeps finds), started from another
current folder and after a move to a path with a blank and non-ASCII
letters; the desktop entry checked by desktop-file-validate, the icons read
back; a training start whose class cache the first start on the user's side
maps; and the bad inputs that must leave no folder behind.

Environment besides vornjvm's: VORN_BRAND (the Linux vornbrand)."""

import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import screen  # noqa: E402
import vornjvm  # noqa: E402
from test_exception_dialog import Display, press_close_box  # noqa: E402

JDK17 = "/usr/lib/jvm/java-17-openjdk-amd64"
JDK25 = "/usr/lib/jvm/temurin-25-jdk-amd64"
TITLE = "Folder App"
# The Swing window's panel colour.
PANEL = (40, 120, 200)

CONSOLE_SOURCE = r"""
package demo;
public class Console {
    public static void main(String[] args) throws Exception {
        // java.sql: jdeps must find it.
        System.out.println("types=" + java.sql.Types.class.getName());
        System.out.println("home=" + System.getProperty("java.home"));
        System.out.println("greeting=" + System.getProperty("demo.greeting"));
        System.out.println("cwd=" + new java.io.File("").getAbsolutePath());
        for (String a : args) System.out.println("arg=" + a);
    }
}
"""

SWING_SOURCE = r"""
package demo;
import java.awt.*;
import javax.swing.*;
public class Window {
    public static void main(String[] args) throws Exception {
        System.out.println("stamp=" + new java.sql.Timestamp(0).getTime());
        final boolean quit = args.length > 0 && args[0].equals("--exit-when-shown");
        SwingUtilities.invokeLater(() -> {
            JFrame frame = new JFrame("Folder App");
            JPanel panel = new JPanel();
            panel.setBackground(new Color(40, 120, 200));
            panel.setPreferredSize(new Dimension(320, 200));
            frame.setContentPane(panel);
            frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
            frame.pack();
            frame.setLocation(100, 100);
            frame.setVisible(true);
            // After the first paint: what a user sees.
            SwingUtilities.invokeLater(() -> {
                System.out.println("shown");
                System.out.flush();
                if (quit) System.exit(0);
            });
        });
    }
}
"""

# Icon pictures: side -> colour, as 32-bit bitmaps (the 256 one a PNG).
ICON = {16: (255, 0, 0), 32: (0, 160, 0), 48: (0, 0, 255), 256: (255, 200, 0)}


def brand_tool():
    return vornjvm.env_path("VORN_BRAND")


def _png(side, colour):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    row = b"\0" + bytes(colour + (255,)) * side
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * side)) + chunk(b"IEND", b""))


def icon_file():
    entries, data = b"", b""
    offset = 6 + 16 * len(ICON)
    for side, colour in sorted(ICON.items()):
        if side == 256:
            image = _png(side, colour)
        else:
            header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, 32, 0, 0, 0, 0, 0, 0)
            r, g, b = colour
            # The top-left pixel (the last row stored) is clear: alpha 0.
            rows = [bytes((b, g, r, 255)) * side for _ in range(side)]
            rows[-1] = bytes((b, g, r, 0)) + bytes((b, g, r, 255)) * (side - 1)
            image = header + b"".join(rows) + b"\0" * (((side + 31) // 32) * 4 * side)
        entries += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return struct.pack("<HHH", 0, 1, len(ICON)) + entries + data


def read_png(path):
    """(width, height, RGBA rows) of a PNG with 8-bit RGBA pixels."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack_from(">I", data, pos + 8 + length)[0]
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, "bad CRC in " + path
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type = header[:4]
    assert (depth, colour_type) == (8, 6), header
    raw = zlib.decompress(idat)
    stride = width * 4 + 1
    rows = []
    for y in range(height):
        assert raw[y * stride] == 0, "filtered row"
        rows.append(raw[y * stride + 1:(y + 1) * stride])
    return width, height, rows


def run_brand(args, env=None):
    """(exit code, standard output, standard error) of vornbrand."""
    done = subprocess.run([brand_tool()] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=dict(os.environ, **(env or {})), timeout=600)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def jdks():
    found = [(17, JDK17)]
    if os.path.exists(os.path.join(JDK25, "bin", "jlink")):
        found.append((25, JDK25))
    else:
        print("JDK 25 is not installed at %s: its cases are skipped" % JDK25)
    return found


class AppImageTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="app-image-")
        sources = os.path.join(cls.work, "src")
        for name, text in (("Console", CONSOLE_SOURCE), ("Window", SWING_SOURCE)):
            os.makedirs(os.path.join(sources, "demo"), exist_ok=True)
            with open(os.path.join(sources, "demo", name + ".java"), "w") as f:
                f.write(text)
            classes = os.path.join(cls.work, "classes-" + name)
            subprocess.run([JDK17 + "/bin/javac", "--release", "17", "-d", classes,
                            os.path.join(sources, "demo", name + ".java")], check=True, timeout=300)
            manifest = os.path.join(cls.work, name + ".mf")
            with open(manifest, "w") as f:
                f.write("Main-Class: demo.%s\n" % name)
            subprocess.run([JDK17 + "/bin/jar", "cfm", os.path.join(cls.work, name.lower() + ".jar"), manifest,
                            "-C", classes, "."], check=True, timeout=300)
        cls.icon = os.path.join(cls.work, "app.ico")
        with open(cls.icon, "wb") as f:
            f.write(icon_file())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def folder_root(self):
        root = tempfile.mkdtemp(prefix="images-", dir=self.work)
        self.addCleanup(shutil.rmtree, root, True)
        return root

    def build(self, target_folder, jdk, jar, extra=(), env=None):
        code, out, err = run_brand(["--app-image", target_folder, "--target", "linux-x64",
                                    "--launcher", vornjvm.launcher_binary(), "--jdk", jdk,
                                    "--main-jar", os.path.join(self.work, jar)] + list(extra), env=env)
        self.assertEqual((code, err), (0, ""), out)
        return out

    def start(self, program, args=(), cwd=None, env=None):
        done = subprocess.run([program] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=cwd or self.work, env=dict(os.environ, VORN_NO_DESKTOP_DIALOG="1", **(env or {})),
                              timeout=vornjvm.HANG_GUARD_SECONDS)
        return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")

    def moved(self, folder, root):
        """The folder moved below a path with a blank and non-ASCII letters."""
        target = os.path.join(root, "Mein Ordner \u00fc\u00df \u0436", "Programm")
        os.makedirs(os.path.dirname(target))
        os.rename(folder, target)
        return target

    def test_console_application_in_a_folder(self):
        for feature, jdk in jdks():
            with self.subTest(jdk=feature):
                root = self.folder_root()
                folder = os.path.join(root, "Console")
                drop = feature == 25  # the other variant: no bin/java
                out = self.build(folder, jdk, "console.jar",
                                 ["--name", "console", "--vm-parameters", '-Ddemo.greeting="hi there"',
                                  "--setting", "Application:Cmd=--from-settings", "--check-args", "checked"]
                                 + (["--drop-java"] if drop else []))
                self.assertIn("modules (found by jdeps): java.base,java.sql", out)
                self.assertIn("check: console checked ended with 0", out)
                with open(os.path.join(folder, "console.ini")) as f:
                    settings = f.read()
                for line in ("Main Jar=lib\\console.jar", "JRE Path=runtime\\", "Installed Runtimes=no",
                             "Startup Cache=yes",
                             'Virtual Machine Parameters=-Ddemo.greeting="hi there"', "Cmd=--from-settings"):
                    self.assertIn(line + "\n", settings)
                self.assertEqual(os.path.exists(os.path.join(folder, "runtime", "bin", "java")), not drop)
                with open(os.path.join(folder, "runtime", "release")) as f:
                    release = f.read()
                self.assertIn('MODULES="java.base java.logging java.transaction.xa java.xml java.sql"', release)
                # Nothing of the build is left beside the folder.
                self.assertEqual(os.listdir(root), ["Console"])
                other = tempfile.mkdtemp(dir=root)
                for where in ("as built", "moved"):
                    if where == "moved":
                        folder = self.moved(folder, root)
                    code, out, err = self.start(os.path.join(folder, "console"), ["one", "two words"], cwd=other)
                    self.assertEqual((code, err), (0, ""), where)
                    lines = out.splitlines()
                    self.assertEqual([l for l in lines if l.startswith("arg=")],
                                     ["arg=one", "arg=two words", "arg=--from-settings"], where)
                    self.assertIn("home=" + os.path.join(folder, "runtime"), lines, where)
                    self.assertIn("greeting=hi there", lines, where)
                    self.assertIn("cwd=" + other, lines, where)

    def test_the_folder_runs_on_its_own_runtime_only_unless_allowed(self):
        root = self.folder_root()
        for allowed in (False, True):
            with self.subTest(allowed=allowed):
                folder = os.path.join(root, "Allowed" if allowed else "Pinned")
                self.build(folder, JDK17, "console.jar", ["--name", "console"]
                           + (["--allow-installed-runtimes"] if allowed else []))
                with open(os.path.join(folder, "console.ini")) as f:
                    self.assertEqual("Installed Runtimes=no\n" in f.read(), not allowed)
                code, out, err = self.start(os.path.join(folder, "console"))
                self.assertIn("home=" + os.path.join(folder, "runtime"), out.splitlines())
                # The folder's runtime gone: an installed one only when allowed.
                shutil.rmtree(os.path.join(folder, "runtime"))
                code, out, err = self.start(os.path.join(folder, "console"), env={"VORN_TRACE": "1"})
                if allowed:
                    self.assertEqual(code, 0, err)
                    self.assertIn("types=java.sql.Types", out)
                    self.assertNotIn("home=" + os.path.join(folder, "runtime"), out.splitlines())
                else:
                    self.assertEqual(code, 255, err)
                    self.assertIn('installed runtimes: not searched ("Installed Runtimes=no")', err)
                    self.assertIn("https://jdk.java.net/", err)
                    self.assertEqual(out, "")

    def test_swing_application_on_a_display(self):
        display = Display()
        self.addCleanup(display.stop)
        for feature, jdk in jdks():
            with self.subTest(jdk=feature):
                root = self.folder_root()
                folder = os.path.join(root, "Swing")
                out = self.build(folder, jdk, "window.jar",
                                 ["--name", "folderapp", "--icon", self.icon, "--product-name", "Folder App",
                                  "--description", "A window in a folder", "--install-dir", "/opt/Folder App"])
                # The jar needs java.desktop and java.sql.
                self.assertIn("modules (found by jdeps): java.base,java.desktop,java.sql", out)
                self.assertIn("check: the VM library loads", out)
                self.check_desktop(folder)
                other = tempfile.mkdtemp(dir=root)
                for where in ("as built", "moved"):
                    if where == "moved":
                        folder = self.moved(folder, root)
                    self.check_window(display, os.path.join(folder, "folderapp"), other,
                                      "app-image-jdk%d-%s.png" % (feature, where.replace(" ", "-")))

    def check_desktop(self, folder):
        entry = os.path.join(folder, "folderapp.desktop")
        validate = subprocess.run(["desktop-file-validate", entry], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=60)
        self.assertEqual((validate.returncode, validate.stdout.decode()), (0, ""))
        with open(entry, encoding="utf-8") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(fields["Name"], "Folder App")
        self.assertEqual(fields["Comment"], "A window in a folder")
        self.assertEqual(fields["Exec"], '"/opt/Folder App/folderapp"')
        self.assertEqual(fields["Icon"], "/opt/Folder App/icons/hicolor/256x256/apps/folderapp.png")
        pictures = sorted(glob.glob(os.path.join(folder, "icons", "hicolor", "*", "apps", "folderapp.png")))
        self.assertEqual(sorted(os.path.basename(os.path.dirname(os.path.dirname(p))) for p in pictures),
                         sorted("%dx%d" % (s, s) for s in ICON))
        for side, colour in ICON.items():
            width, height, rows = read_png(os.path.join(folder, "icons", "hicolor", "%dx%d" % (side, side), "apps",
                                                        "folderapp.png"))
            self.assertEqual((width, height), (side, side))
            middle = rows[side // 2][side // 2 * 4:side // 2 * 4 + 4]
            self.assertEqual(tuple(middle), colour + (255,), side)
            if side != 256:
                # Rows from the top: the clear pixel of the bitmap's last row.
                self.assertEqual(rows[0][3], 0, side)
                self.assertEqual(rows[side - 1][3], 255, side)

    def check_window(self, display, program, cwd, artifact):
        env = dict(os.environ, DISPLAY=display.name, VORN_NO_DESKTOP_DIALOG="1")
        process = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd, env=env)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        deadline = time.monotonic() + 120
        window = None
        while time.monotonic() < deadline and process.poll() is None:
            found = display.run("xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE, check=False).split()
            if found:
                window = found[0]
                break
            time.sleep(0.3)
        if window is None:
            process.kill()
            out, err = process.communicate()
            self.fail("no window %r from %s: %s" % (TITLE, program, err.decode("utf-8", "replace")))
        x, y, width, height = display.geometry(window)

        def drawn(shot):
            return all(shot.pixel(x + width * i // 4, y + height * j // 4) == PANEL for i in (1, 2, 3)
                       for j in (1, 2, 3))
        shot = screen.wait_for_screen(drawn, timeout=60, display=display.name)
        path = screen.artifact_path(artifact)
        if path:
            shot.save_png(path)
        self.assertTrue(drawn(shot), "the window at %r is not drawn in the panel colour" % ((x, y, width, height),))
        press_close_box(display.name, window)
        out, err = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 0, err.decode("utf-8", "replace"))
        self.assertIn("stamp=0", out.decode())

    def test_training_keeps_a_cache_the_first_start_maps(self):
        for feature, jdk in jdks():
            with self.subTest(jdk=feature):
                root = self.folder_root()
                folder = os.path.join(root, "Trained")
                out = self.build(folder, jdk, "console.jar", ["--name", "trained", "--train", "training run"])
                if feature < 25:
                    self.assertIn("does not survive the move of the folder: not kept", out)
                    self.assertFalse(os.path.exists(os.path.join(folder, "cache")))
                    continue
                self.assertRegex(out, r"training: trained ran for \d+ ms; class cache kept as cache/trained.aot")
                folder = self.moved(folder, root)
                # A user's first start, with a cache folder of its own: the
                # main class comes from the folder's cache.
                user = {"XDG_CACHE_HOME": os.path.join(root, "user-cache"), "VORN_TRACE": "1",
                        "JAVA_TOOL_OPTIONS": "-Xlog:class+load=info"}
                code, out, err = self.start(os.path.join(folder, "trained"), ["first"], env=user)
                self.assertEqual(code, 0, err)
                self.assertIn("startup cache: using the folder's " + os.path.join(folder, "cache", "trained.aot"),
                              err)
                self.assertIn("demo.Console source: shared objects file", out)
                self.assertFalse(os.path.exists(user["XDG_CACHE_HOME"]), "no per-user cache was made")
                # A jar of a new time only: still mapped (what the runtime checks).
                jar = os.path.join(folder, "lib", "console.jar")
                os.utime(jar, (time.time() + 100, time.time() + 100))
                code, out, err = self.start(os.path.join(folder, "trained"), ["again"], env=user)
                self.assertIn("demo.Console source: shared objects file", out)
                # Another jar: the per-user cache takes over, and the start is fine.
                with open(jar, "ab") as f:
                    f.write(b"\0" * 16)
                code, out, err = self.start(os.path.join(folder, "trained"), ["changed"], env=user)
                self.assertIn("arg=changed", out)
                self.assertEqual(code, 0, err)
                self.assertIn("was made for a changed lib/console.jar; the per-user cache instead", err)
                self.assertIn("startup cache: recording " + user["XDG_CACHE_HOME"], err)

    def test_bad_input_leaves_no_folder(self):
        root = self.folder_root()
        target = os.path.join(root, "App")
        empty_runtime = os.path.join(root, "empty-runtime")
        os.mkdir(empty_runtime)
        existing = os.path.join(root, "Existing")
        os.mkdir(existing)
        not_jar = os.path.join(root, "notes.txt")
        with open(not_jar, "w") as f:
            f.write("text")
        console = os.path.join(self.work, "console.jar")
        base = ["--target", "linux-x64", "--launcher", vornjvm.launcher_binary(), "--jdk", JDK17]
        cases = [
            ("no target", ["--app-image", target, "--main-jar", console], 2, "needs --target"),
            ("unknown target", ["--app-image", target, "--target", "macos", "--main-jar", console], 2,
             "--target takes"),
            ("no main", ["--app-image", target] + base, 2, "--main-jar FILE or --main-class NAME"),
            ("folder exists", ["--app-image", existing, "--main-jar", console] + base, 2, "exists"),
            ("missing jar", ["--app-image", target, "--main-jar", os.path.join(root, "none.jar")] + base, 2,
             "cannot read"),
            ("class path no jar", ["--app-image", target, "--main-jar", console, "--class-path", not_jar] + base, 2,
             "takes jar files"),
            ("main class not in the jars", ["--app-image", target, "--main-class", "demo.Missing",
                                            "--class-path", console] + base, 2, "is in none of the jars"),
            ("runtime without VM", ["--app-image", target, "--main-jar", console, "--runtime", empty_runtime]
             + base, 2, "holds no VM library"),
            ("bad setting", ["--app-image", target, "--main-jar", console, "--setting", "no colon"] + base, 2,
             "--setting takes Section:Key=Value"),
            ("seconds without training", ["--app-image", target, "--main-jar", console, "--train-seconds", "5"]
             + base, 2, "--train-seconds goes with --train"),
            ("failing check start", ["--app-image", target, "--main-class", "demo.Console", "--class-path", console,
                                     "--vm-parameters", "-XX:+NoSuchOption", "--check-args", "x"] + base, 1,
             "check failed: App x ended with exit code"),
            ("not a launcher", ["--app-image", target, "--main-jar", console, "--target", "linux-x64",
                                "--launcher", not_jar, "--jdk", JDK17], 2, "is for no program this tool knows"),
        ]
        for label, args, expected, message in cases:
            with self.subTest(label):
                code, out, err = run_brand(args)
                self.assertEqual(code, expected, err)
                self.assertIn(message, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertTrue(err.startswith("vornbrand: "), err)
                self.assertEqual(sorted(os.listdir(root)), ["Existing", "empty-runtime", "notes.txt"])
                self.assertEqual(os.listdir(existing), [])


if __name__ == "__main__":
    unittest.main()
