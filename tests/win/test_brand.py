"""vornbrand: a branded copy of the launcher, read back with the system's
own functions under Wine and with icoutils' wrestool, started with the stub
VM, as a console program, signed with an appended jar; and the bad inputs
that must leave no output behind.

Environment besides the harness's: VORN_BRAND (the Linux vornbrand),
VORN_FILEINFO (tests/win/fileinfo, x64)."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

import harness
from harness import EXIT_FAILURE, ScenarioTestCase, wine_path
from test_dialogs import CAPTION, EXCEPTION_CAPTION, IGNORE, RuntimeDialogTestCase
from test_vm import StubLog, VmScenario, stub_library

# The pictures of the test icon: size -> (colour, stored as PNG).
ICON_IMAGES = {16: ((255, 0, 0), False), 32: ((0, 160, 0), False), 48: ((0, 0, 255), False),
               256: ((255, 200, 0), True)}
RT_ICON, RT_DIALOG, RT_STRING, RT_RCDATA, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 10, 14, 16, 24


def _png(size, colour):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    row = b"\0" + bytes(colour + (255,)) * size
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * size)) + chunk(b"IEND", b""))


def _bitmap(size, colour):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    r, g, b = colour
    pixels = bytes((b, g, r, 255)) * (size * size)
    mask = b"\0" * (((size + 31) // 32) * 4 * size)
    return header + pixels + mask


def icon_file(images=ICON_IMAGES):
    entries, data = b"", b""
    offset = 6 + 16 * len(images)
    for size, (colour, png) in sorted(images.items()):
        image = _png(size, colour) if png else _bitmap(size, colour)
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return struct.pack("<HHH", 0, 1, len(images)) + entries + data


def brand_tool():
    path = os.environ.get("VORN_BRAND")
    if not path or not os.path.exists(path):
        raise unittest.SkipTest("VORN_BRAND names no vornbrand")
    return path


def run_brand(args, env=None, cwd=None):
    """vornbrand's exit code and standard error."""
    process_env = dict(os.environ)
    process_env.update(env or {})
    with tempfile.TemporaryFile() as err:
        code = subprocess.run([brand_tool()] + args, stdout=subprocess.DEVNULL, stderr=err, env=process_env,
                              cwd=cwd, timeout=120).returncode
        err.seek(0)
        return code, err.read().decode("utf-8", "replace")


def wine_output(args, env=None, timeout=120):
    """Runs an x64 program under Wine; (exit code, standard output, standard
    error), through files: a Wine process may hold pipes open long after."""
    process_env = dict(os.environ)
    process_env.update(env or {})
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        code = subprocess.run([harness.wine_loader()] + args, stdout=out, stderr=err, env=process_env,
                              timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        return code, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace")


def file_info(path):
    import json
    tool = os.environ.get("VORN_FILEINFO")
    if not tool:
        raise unittest.SkipTest("VORN_FILEINFO is not set")
    code, out, err = wine_output([tool, wine_path(path)])
    line = next((l for l in out.splitlines() if l.startswith("{")), None)
    if code != 0 or line is None:
        raise AssertionError("fileinfo failed (%d): %s %s" % (code, out, err))
    return json.loads(line)


def wrestool_resources(path):
    """{(type, name)} as icoutils' wrestool lists them."""
    listing = subprocess.run(["wrestool", "-l", path], capture_output=True, text=True, timeout=60, check=True)
    found = set()
    for line in listing.stdout.splitlines():
        m = re.match(r"--type=(\S+) --name=(\S+)", line)
        if m:
            kind, name = (v.strip("'") for v in m.groups())
            found.add((int(kind) if kind.isdigit() else kind, int(name) if name.isdigit() else name))
    return found


def header_fields(path):
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return {"timestamp": struct.unpack_from("<I", data, pe + 8)[0],
            "subsystem": struct.unpack_from("<H", data, pe + 24 + 68)[0]}


class BrandTestCase(ScenarioTestCase):
    def brand(self, folder, output="MyApp.exe", extra=(), env=None):
        icon = os.path.join(folder, "app.ico")
        with open(icon, "wb") as f:
            f.write(icon_file())
        target = os.path.join(folder, output)
        code, err = run_brand(["--launcher", harness.launcher_exe(), "--output", target, "--icon", icon,
                               "--version", "1.2.3.4", "--product-name", "My App", "--company", "Example Ltd",
                               "--copyright", "\u00a9 2026 Example"] + list(extra), env=env)
        self.assertEqual((code, err), (0, ""))
        return target


class ReadBack(BrandTestCase):
    def test_icon_and_version_as_the_system_reads_them(self):
        s = self.scenario()
        branded = self.brand(s.folder)
        info = file_info(branded)
        self.assertEqual((info["fileVersion"], info["productVersion"]), ("1.2.3.4", "1.2.3.4"), info)
        strings = info["strings"]
        self.assertEqual(strings["ProductName"], "My App", info)
        self.assertEqual(strings["CompanyName"], "Example Ltd", info)
        self.assertEqual(strings["LegalCopyright"], "\u00a9 2026 Example", info)
        self.assertEqual(strings["FileDescription"], "My App", info)
        self.assertEqual((strings["OriginalFilename"], strings["InternalName"]), ("MyApp.exe", "MyApp"), info)
        self.assertEqual((strings["FileVersion"], strings["ProductVersion"]), ("1.2.3.4", "1.2.3.4"), info)
        # One icon group; every size the system picks is the image of that
        # size, the 256-pixel one from its PNG.
        self.assertEqual(info["iconCount"], 1, info)
        icons = {i["size"]: i for i in info["icons"]}
        self.assertEqual(sorted(icons), [16, 32, 48, 256], info)
        for size, (colour, _) in ICON_IMAGES.items():
            self.assertEqual((icons[size]["width"], icons[size]["centre"]),
                             (size, "#%02x%02x%02x" % colour), info)
        self.assertEqual(info["checksum"]["status"], 0, info)
        self.assertEqual(info["checksum"]["header"], info["checksum"]["computed"], info)
        self.assertNotEqual(info["checksum"]["header"], 0, info)

    def test_every_resource_the_launcher_needs_is_still_there(self):
        s = self.scenario()
        before = wrestool_resources(harness.launcher_exe())
        after = wrestool_resources(self.brand(s.folder))
        kept = {r for r in before if r[0] not in (RT_ICON,)}
        self.assertEqual(kept - after, set())
        for needed in ((RT_DIALOG, 201), (RT_DIALOG, 231), (RT_MANIFEST, 1), (RT_GROUP_ICON, 128),
                       (RT_VERSION, 1), (RT_RCDATA, "VORN")):
            self.assertIn(needed, after)
        self.assertTrue(any(r[0] == RT_STRING for r in after), after)
        self.assertEqual(sorted(n for t, n in after if t == RT_ICON), [1, 2, 3, 4])

    def test_same_inputs_give_the_same_bytes(self):
        s = self.scenario()
        for folder in ("one", "two"):
            os.makedirs(s.path(folder))
        first = self.brand(s.path("one"), env={"SOURCE_DATE_EPOCH": "1700000000"})
        second = self.brand(s.path("two"), env={"SOURCE_DATE_EPOCH": "1700000000"})
        with open(first, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(header_fields(first)["timestamp"], 1700000000)
        kept = self.brand(s.folder, "Three.exe")
        self.assertEqual(header_fields(kept)["timestamp"], header_fields(harness.launcher_exe())["timestamp"])


class Starting(BrandTestCase, RuntimeDialogTestCase):
    def test_branded_launcher_starts_the_stub_vm(self):
        v = VmScenario(self)
        shutil.copyfile(self.brand(v.s.folder, "branded.exe"), v.s.exe)
        v.s.write_file("lib/a.jar", b"")
        v.write_ini()
        result, log = v.run(args=["one"])
        self.assertEqual((result.boxes, result.dialogs), ([], []), result)
        self.assertEqual(result.exit_code, 0, result)
        self.assertIn("main-end", log.kinds(), log)
        self.assertEqual(log.args(), ["one"], log)

    def test_exception_dialog_shows_the_application_icon(self):
        s = self.scenario()
        shutil.copyfile(self.brand(s.folder, "branded.exe"), s.exe)
        runtime = self.stub_runtime(s, "rt")
        s.write_file("app.jar", b"a class path entry")
        s.write_ini("[Java Runtime Environment]\nMain Class=com.example.App\nJRE Path=" + wine_path(runtime)
                    + "\n\n[Application]\nFailure Check=Yes\n\n[Class Path]\nClass Path=\\app.jar\n")
        log = s.path("stub-log.txt")
        result = s.run(script=["dialog " + EXCEPTION_CAPTION, "screenshot branded", "click %d" % IGNORE, "gone"],
                       env={"VORN_STUB_LOG": wine_path(log), "VORN_STUB_MAIN_THROWS": "1"}, screenshots=True)
        self.assertEqual([st for st in result.steps if not st["ok"]], [], result)
        dialog = next(st["dialog"] for st in result.steps if "dialog" in st)
        shot = harness.Bitmap(s.path("branded.bmp"))
        shot.save_png(os.path.join(harness.screenshot_folder(), "branded-exception.png"), dialog["window"])
        # The caption's small icon: the 16-pixel image, red.
        left, top = dialog["window"][0], dialog["window"][1]
        caption = (left, top, left + 40, top + 30)
        red = sum(n for c, n in shot.colours(caption).items() if c[0] > 200 and c[1] < 60 and c[2] < 60)
        self.assertGreater(red, 100, "no red icon in the caption")
        self.assertEqual(result.exit_code, 0, result)


def desktop_icons(caption):
    """{side: (r, g, b) at its centre} of the icons the desktop shows for the
    window with this caption (_NET_WM_ICON, which Wine makes of the window's
    big and small icon); waits for them within the harness's time."""
    deadline = time.monotonic() + harness.timeout_seconds()
    while time.monotonic() < deadline:
        out = subprocess.run(["xprop", "-notype", "-name", caption, "-f", "_NET_WM_ICON", "32c", " $0+",
                              "_NET_WM_ICON"], capture_output=True, text=True).stdout
        numbers = [int(n) for n in re.findall(r"\d+", out.partition(" ")[2])]
        icons = {}
        while len(numbers) >= 2 and len(numbers) >= 2 + numbers[0] * numbers[1]:
            side, height = numbers[0], numbers[1]
            centre = numbers[2 + (height // 2) * side + side // 2]
            icons[side] = ((centre >> 16) & 255, (centre >> 8) & 255, centre & 255)
            numbers = numbers[2 + side * height:]
        if icons:
            return icons
        time.sleep(0.2)
    raise AssertionError("no icons on the window " + caption)


class DialogIcons(BrandTestCase, RuntimeDialogTestCase):
    def test_both_dialogs_show_the_application_icon_in_caption_and_task_bar(self):
        # The branded icon's pictures differ by size: the caption's small
        # icon is the 16-pixel one, the task bar's big one the 32-pixel one.
        expected = {16: ICON_IMAGES[16][0], 32: ICON_IMAGES[32][0]}
        for caption in (CAPTION, EXCEPTION_CAPTION):
            with self.subTest(caption):
                s = self.scenario()
                shutil.copyfile(self.brand(s.folder, "branded.exe"), s.exe)
                s.write_file("app.jar", b"a class path entry")
                env = {"VORN_STUB_LOG": wine_path(s.path("stub-log.txt"))}
                if caption == CAPTION:
                    s.write_ini("[Java Runtime Environment]\nMain Class=com.example.App\nMinimum Version=99\n"
                                "\n[Class Path]\nClass Path=\\app.jar\n")
                else:
                    runtime = self.stub_runtime(s, "rt")
                    s.write_ini("[Java Runtime Environment]\nMain Class=com.example.App\nJRE Path="
                                + wine_path(runtime) + "\n\n[Application]\nFailure Check=Yes\n"
                                "\n[Class Path]\nClass Path=\\app.jar\n")
                    env["VORN_STUB_MAIN_THROWS"] = "1"
                looked = s.path("looked")
                running = s.start(script=["dialog " + caption, "waitfile " + wine_path(looked), "key escape",
                                          "gone"], env=env)
                try:
                    icons = desktop_icons(caption)
                finally:
                    open(looked, "w").close()
                    result = running.finish()
                self.assertEqual({side: icons.get(side) for side in expected}, expected, icons)
                self.assertEqual([st for st in result.steps if not st["ok"]], [], result)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)


    def test_error_boxes_show_the_application_icon_in_the_caption(self):
        s = self.scenario()
        shutil.copyfile(self.brand(s.folder, "branded.exe"), s.exe)
        s.write_ini("[Application]\nClass Path=app.jar\n")  # no main class
        result = s.run(screenshots=True)
        self.assertEqual(result.box_texts(), ["Main class was not specified in INI file."], result)
        # The driver saved the screen with the box before it pressed OK.
        shot = harness.Bitmap(s.path("shot-1.bmp"))
        shot.save_png(os.path.join(harness.screenshot_folder(), "branded-error-box.png"), result.boxes[0]["window"])
        left, top = result.boxes[0]["window"][:2]
        caption = (left, top, left + 40, top + 30)
        red = sum(n for c, n in shot.colours(caption).items() if c[0] > 200 and c[1] < 60 and c[2] < 60)
        self.assertGreater(red, 100, "no red (16-pixel) icon in the caption")


class ConsoleProgram(BrandTestCase):
    def test_messages_go_to_standard_error_and_no_window_appears(self):
        s = self.scenario()
        console = self.brand(s.folder, "console.exe", extra=["--console"])
        self.assertEqual(header_fields(console)["subsystem"], 3)
        shutil.copyfile(console, s.exe)
        cases = {
            "no main class": ("[Application]\nClass Path=app.jar\n", "Main class was not specified in INI file."),
            "no runtime fits": ("[Java Runtime Environment]\nMain Class=com.example.App\nMinimum Version=99\n",
                                "https://jdk.java.net/"),
        }
        for label, (ini, text) in cases.items():
            with self.subTest(label):
                s.write_ini(ini)
                code, out, err = wine_output([wine_path(s.exe)])
                self.assertIn(text, err)
                self.assertEqual(code, 255, err)
                result = s.run()
                self.assertEqual((result.boxes, result.dialogs, result.windows), ([], [], []), result)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_exception_report_goes_to_standard_error(self):
        v = VmScenario(self)
        shutil.copyfile(self.brand(v.s.folder, "console.exe", extra=["--console"]), v.s.exe)
        v.s.write_file("lib/a.jar", b"")
        v.write_ini(application=[("Failure Check", "Yes")])
        stub = {"VORN_STUB_MAIN_THROWS": "1", "VORN_STUB_LOG": v.win("direct-log.txt")}
        code, out, err = wine_output([wine_path(v.s.exe)], env=stub)
        self.assertIn("Java Exception: The java process has thrown the following uncaught exception:", err)
        self.assertIn("at com.example.App.main(App.java:7)", err)
        self.assertEqual(StubLog(v.path("direct-log.txt")).all("system-exit"), [["-1"]])
        self.assertEqual(code, 255, err)
        # Through the driver: the same stop, and no window at all.
        result, log = v.run(stub={"VORN_STUB_MAIN_THROWS": "1"})
        self.assertEqual((result.boxes, result.dialogs, result.windows), ([], [], []), result)
        self.assertEqual(log.all("system-exit"), [["-1"]], log)


class Signing(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="brand-sign-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, name):
        return os.path.join(self.folder, name)

    def make_certificate(self):
        key, cert, p12, password = (self.path(n) for n in ("key.pem", "cert.pem", "cert.p12", "password.txt"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Vorn Test Signer", "-addext", "extendedKeyUsage=codeSigning"],
                       check=True, capture_output=True, timeout=120)
        with open(password, "w") as f:
            f.write("s3cret")
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                        "-passout", "pass:s3cret"], check=True, capture_output=True, timeout=120)
        return cert, p12, password

    def make_jar(self):
        jdk = "/usr/lib/jvm/java-17-openjdk-amd64/bin/"
        source = self.path("Hello.java")
        with open(source, "w") as f:
            f.write("public class Hello { public static void main(String[] a) {"
                    " System.out.println(\"hello from the jar\"); } }")
        subprocess.run([jdk + "javac", "-d", self.path("classes"), source], check=True, timeout=300)
        subprocess.run([jdk + "jar", "cf", self.path("app.jar"), "-C", self.path("classes"), "."], check=True,
                       timeout=300)
        return self.path("app.jar")

    def test_signed_copy_verifies_and_its_jar_still_opens(self):
        cert, p12, password = self.make_certificate()
        jar = self.make_jar()
        output = self.path("MyApp.exe")
        code, err = run_brand(["--launcher", harness.launcher_exe(), "--output", output, "--jar", jar,
                               "--sign", p12, "--password-file", password, "--product-name", "My App"])
        self.assertEqual((code, err), (0, ""))
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", output], capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn("Signature verification: ok", verify.stdout)
        # The runtime's own zip reader finds the jar before the signature.
        run = subprocess.run(["/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "-cp", output, "Hello"],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual((run.returncode, run.stdout.strip()), (0, "hello from the jar"), run.stderr)
        # A wrong password fails the signing and leaves nothing.
        with open(password, "w") as f:
            f.write("wrong")
        os.remove(output)
        code, err = run_brand(["--launcher", harness.launcher_exe(), "--output", output, "--sign", p12,
                               "--password-file", password])
        self.assertEqual(code, 1, err)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted(["Hello.java", "app.jar", "cert.p12", "cert.pem",
                                                                   "classes", "key.pem", "password.txt"]))


class BadInput(unittest.TestCase):
    def test_each_bad_input_is_one_line_exit_2_and_no_file(self):
        folder = tempfile.mkdtemp(prefix="brand-bad-")
        self.addCleanup(shutil.rmtree, folder, True)

        def put(name, data):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            return os.path.join(folder, name)

        launcher = harness.launcher_exe()
        good_icon = icon_file()
        text = put("notes.txt", b"just some text, not a program\n")
        other = os.environ.get("VORN_FILEINFO") or text  # a program of another product
        damaged = put("damaged.ico", good_icon[:200])
        not_jar = put("not.jar", b"no zip here")
        cert = put("cert.p12", b"x")
        password = put("password.txt", b"x")
        no_tools = os.path.join(folder, "empty-path")
        os.mkdir(no_tools)
        # An icon file whose 65,535 entries all name one 64 KiB picture.
        png = b"\x89PNG\r\n\x1a\n" + b"p" * (65536 - 8)
        entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(png), 6 + 16 * 65535)
        bomb = put("bomb.ico", struct.pack("<HHH", 0, 1, 65535) + entry * 65535 + png)
        # The launcher with its last section's data moved past the end of the file.
        with open(launcher, "rb") as f:
            damaged_launcher = bytearray(f.read())
        pe = struct.unpack_from("<I", damaged_launcher, 0x3C)[0]
        count, optional = struct.unpack_from("<H", damaged_launcher, pe + 6)[0], \
            struct.unpack_from("<H", damaged_launcher, pe + 20)[0]
        struct.pack_into("<II", damaged_launcher, pe + 24 + optional + 40 * (count - 1) + 16, 0, 0xE0000)
        past_end = put("past-end.exe", bytes(damaged_launcher))
        huge_icon = put("huge.ico", b"")
        os.truncate(huge_icon, 65 << 20)  # sparse: no disk space taken
        out = os.path.join(folder, "Out.exe")
        base = ["--launcher", launcher, "--output", out]
        # The launcher under other names: through ".", "..", a link.
        with open(launcher, "rb") as f:
            copy = put("vorn64.exe", f.read())
        os.symlink(copy, os.path.join(folder, "link.exe"))
        dotted = os.path.join(folder, "..", os.path.basename(folder), ".", "vorn64.exe")
        cases = [
            ("not a program", ["--launcher", text, "--output", out], None, "not a Windows executable"),
            ("another product", ["--launcher", other, "--output", out], None, "not a Vorn launcher"),
            ("damaged icon", base + ["--icon", damaged], None, "damaged icon file"),
            ("three-part version", base + ["--version", "1.2.3"], None, "four numbers"),
            ("number too large", base + ["--version", "1.2.3.65536"], None, "four numbers"),
            ("letters", base + ["--version", "a.b.c.d"], None, "four numbers"),
            ("output is the input", ["--launcher", launcher, "--output", launcher], None, "launcher itself"),
            ("output is the input, ./", ["--launcher", "vorn64.exe", "--output", "./vorn64.exe"], None,
             "launcher itself"),
            ("output is the input, .. and .", ["--launcher", copy, "--output", dotted], None, "launcher itself"),
            ("output is a link to the input", ["--launcher", "vorn64.exe", "--output", "link.exe"], None,
             "launcher itself"),
            ("no signing tool", base + ["--sign", cert, "--password-file", password], {"PATH": no_tools},
             "osslsigncode was not found"),
            ("not a jar", base + ["--jar", not_jar], None, "no zip archive"),
            ("missing icon", base + ["--icon", os.path.join(folder, "none.ico")], None, "cannot read"),
            ("unknown option", base + ["--colour", "red"], None, "unknown option"),
            ("no output", ["--launcher", launcher], None, "--output"),
            ("icon of 65,535 images sharing one picture", base + ["--icon", bomb], None, "damaged icon file"),
            ("section past the end", ["--launcher", past_end, "--output", out], None,
             "beyond the end of the file"),
            ("icon larger than 64 MiB", base + ["--icon", huge_icon], None, "larger than 64 MiB"),
        ]
        before = sorted(os.listdir(folder))
        with open(launcher, "rb") as f:
            launcher_bytes = f.read()
        for label, args, env, message in cases:
            with self.subTest(label):
                code, err = run_brand(args, env=env, cwd=folder)
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertTrue(err.startswith("vornbrand: "), err)
                self.assertEqual(sorted(os.listdir(folder)), before)
        for name in (launcher, copy):
            with open(name, "rb") as f:
                self.assertEqual(f.read(), launcher_bytes, "the launcher stays untouched")


class AppFolder(BrandTestCase):
    """vornbrand --app-image for a Windows target: the stub VM as the given
    runtime, the folder started under Wine from another folder."""

    JDK = "/usr/lib/jvm/java-17-openjdk-amd64"

    def app_jar(self, folder):
        import zipfile
        jar = os.path.join(folder, "app.jar")
        with zipfile.ZipFile(jar, "w") as z:
            z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
            z.writestr("com/example/App.class", b"\xca\xfe\xba\xbe")
        return jar

    def build(self, s, runtime, extra=()):
        target = s.path("Apps folder", "MyApp")
        os.makedirs(os.path.dirname(target))
        icon = s.path("app.ico")
        with open(icon, "wb") as f:
            f.write(icon_file())
        code, out = run_brand(["--app-image", target, "--target", "windows-x64" if harness.launcher_bits() == 64
                               else "windows-x86", "--launcher", harness.launcher_exe(), "--jdk", self.JDK,
                               "--main-class", "com.example.App", "--class-path", self.app_jar(s.folder),
                               "--runtime", runtime, "--icon", icon, "--product-name", "My App",
                               "--version", "1.2.3.4"] + list(extra))
        return target, code, out

    def test_folder_with_the_stub_runtime_starts_under_wine(self):
        s = self.scenario()
        runtime = s.path("stub-runtime")
        os.makedirs(os.path.join(runtime, "bin", "server"))
        shutil.copyfile(stub_library(), os.path.join(runtime, "bin", "server", "jvm.dll"))
        folder, code, err = self.build(s, runtime, ["--vm-parameters", "-Dfolder.test=yes",
                                                    "--setting", "Application:Cmd=--from-settings"])
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(sorted(os.listdir(os.path.dirname(folder))), ["MyApp"])
        with open(os.path.join(folder, "MyApp.ini"), "rb") as f:
            settings = f.read().decode("ascii")
        for line in ("Product Name=My App", "Main Class=com.example.App", "JRE Path=runtime\\",
                     "Class Path=lib\\app.jar", "Startup Cache=yes", "Cmd=--from-settings"):
            self.assertIn(line + "\r\n", settings)
        exe = os.path.join(folder, "MyApp.exe")
        info = file_info(exe)
        self.assertEqual((info["fileVersion"], info["strings"]["ProductName"], info["strings"]["OriginalFilename"]),
                         ("1.2.3.4", "My App", "MyApp.exe"), info)
        log_path = s.path("folder-log.txt")
        result = s.run(args=["one"], program=wine_path(exe), cwd=s.folder, env={"VORN_STUB_LOG": wine_path(log_path)})
        log = StubLog(log_path)
        self.assertEqual((result.boxes, result.exit_code), ([], 0), (result, log))
        self.assertIn("main-end", log.kinds(), log)
        self.assertEqual(log.args(), ["one", "--from-settings"], log)
        options = [text for text, _ in log.options()]
        self.assertIn("-Djava.class.path=" + wine_path(os.path.join(folder, "lib", "app.jar")), options)
        self.assertIn("-Dfolder.test=yes", options)
        self.assertEqual(log.env("VORN_JVM_PATH").lower(),
                         wine_path(os.path.join(folder, "runtime", "bin", "server", "jvm.dll")).lower())

    def test_vornbrand_on_windows_builds_the_folder_too(self):
        # The Windows build of the tool, under Wine: its own folder and
        # process functions. No JDK runs there, so the jars' check is left out.
        tool = os.path.join(os.path.dirname(harness.launcher_exe()), "vornbrand.exe")
        if not os.path.exists(tool):
            self.skipTest("no vornbrand.exe beside " + harness.launcher_exe())
        s = self.scenario()
        runtime = s.path("stub-runtime")
        os.makedirs(os.path.join(runtime, "bin", "server"))
        shutil.copyfile(stub_library(), os.path.join(runtime, "bin", "server", "jvm.dll"))
        target = s.path("Apps folder", "MyApp")
        os.makedirs(os.path.dirname(target))
        args = [tool, "--app-image", wine_path(target), "--target", "windows-x64" if harness.launcher_bits() == 64
                else "windows-x86", "--launcher", wine_path(harness.launcher_exe()), "--main-class",
                "com.example.App", "--class-path", wine_path(self.app_jar(s.folder)), "--runtime",
                wine_path(runtime), "--product-name", "My App"]
        code, out, err = wine_output(args)
        self.assertEqual((code, err), (0, ""), out)
        self.assertIn("check: no JDK on this machine", out)
        self.assertEqual(sorted(os.listdir(target)), ["MyApp.exe", "MyApp.ini", "lib", "runtime"])
        log_path = s.path("folder-log.txt")
        result = s.run(args=["two"], program=wine_path(os.path.join(target, "MyApp.exe")), cwd=s.folder,
                       env={"VORN_STUB_LOG": wine_path(log_path)})
        log = StubLog(log_path)
        self.assertEqual((result.boxes, result.exit_code), ([], 0), (result, log))
        self.assertEqual(log.args(), ["two"], log)
        # Once more onto the folder that now exists: refused, nothing changed.
        code, out, err = wine_output(args)
        self.assertEqual(code, 2, err)
        self.assertIn("exists: the application folder is written new", err)
        self.assertEqual(sorted(os.listdir(os.path.dirname(target))), ["MyApp"])

    def test_a_runtime_of_another_platform_is_refused(self):
        s = self.scenario()
        linux = s.path("linux-runtime")
        os.makedirs(os.path.join(linux, "lib", "server"))
        shutil.copyfile(os.path.join(self.JDK, "lib", "server", "libjvm.so"),
                        os.path.join(linux, "lib", "server", "libjvm.so"))
        folder, code, err = self.build(s, linux)
        self.assertEqual(code, 2, err)
        self.assertIn("the runtime " + linux + " is for Linux x86-64", err)
        self.assertIn("for Windows x" + ("64" if harness.launcher_bits() == 64 else "86"), err)
        self.assertEqual(os.listdir(os.path.dirname(folder)), [], "no folder, no half-made one")

    def test_jdeps_finds_the_modules_and_a_runtime_made_from_linux_modules_is_refused(self):
        s = self.scenario()
        source = s.path("src", "com", "example", "App.java")
        os.makedirs(os.path.dirname(source))
        with open(source, "w") as f:
            f.write("package com.example; public class App { public static void main(String[] a) {"
                    " new javax.swing.JFrame(java.sql.Types.class.getName()); } }")
        subprocess.run([self.JDK + "/bin/javac", "-d", s.path("classes"), source], check=True, timeout=300)
        jar = s.path("desktop.jar")
        subprocess.run([self.JDK + "/bin/jar", "cf", jar, "-C", s.path("classes"), "."], check=True, timeout=300)
        target = s.path("out", "MyApp")
        os.makedirs(os.path.dirname(target))
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run([brand_tool(), "--app-image", target, "--target", "windows-x64",
                                   "--launcher", harness.launcher_exe(), "--jdk", self.JDK,
                                   "--jmods", self.JDK + "/jmods", "--main-class", "com.example.App",
                                   "--class-path", jar], stdout=out, stderr=err, timeout=600).returncode
            out.seek(0)
            err.seek(0)
            printed, message = out.read().decode(), err.read().decode()
        self.assertIn("modules (found by jdeps): java.base,java.desktop,java.sql", printed)
        # The jmods were Linux ones: the runtime jlink made cannot serve a
        # Windows launcher.
        self.assertEqual(code, 2, message)
        self.assertIn("the runtime made from " + self.JDK + "/jmods is for Linux x86-64", message)
        self.assertEqual(os.listdir(os.path.dirname(target)), [])



# ---- Signing with a token, a signing command and time stamps, and whole
# application folders ----------------------------------------------------

import stat  # noqa: E402
import zipfile  # noqa: E402

import signing_fixtures as sf  # noqa: E402
from test_vm import stub_library  # noqa: E402

JAR_TIME = (2024, 2, 29, 13, 14, 16)


def make_jar(path, dll_bytes, signed=False):
    """A jar with a deflated Windows library between a stored and a
    deflated entry, all with one old time; optionally signed (META-INF/*.SF)."""
    with zipfile.ZipFile(path, "w") as z:
        entries = [("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\r\n\r\n", zipfile.ZIP_DEFLATED),
                   ("com/example/App.class", b"\xca\xfe\xba\xbe" + b"class bytes " * 40, zipfile.ZIP_STORED),
                   ("native/win-x64/helper.dll", dll_bytes, zipfile.ZIP_DEFLATED),
                   ("native/readme.txt", b"text " * 100, zipfile.ZIP_DEFLATED)]
        if signed:
            entries.insert(1, ("META-INF/RELEASE.SF", b"Signature-Version: 1.0\r\n", zipfile.ZIP_DEFLATED))
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, JAR_TIME)
            info.compress_type = method
            z.writestr(info, data)
    return path


def raw_entries(path):
    """[(name, time, method, the entry's compressed bytes)] in the file's order."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    with zipfile.ZipFile(path) as z:
        for info in sorted(z.infolist(), key=lambda i: i.header_offset):
            name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
            start = info.header_offset + 30 + name_length + extra_length
            out.append((info.filename, info.date_time, info.compress_type, data[start:start + info.compress_size]))
    return out


def jar_entry(path, name):
    with zipfile.ZipFile(path) as z:
        return z.read(name)


def osslsigncode_wrapper(folder):
    """A folder with an `osslsigncode` that logs how it was called (its
    arguments, and the permission bits of the file it reads the PIN from and
    of that file's folder) and then runs the real one."""
    tools = os.path.join(folder, "tools")
    os.makedirs(tools)
    log = os.path.join(folder, "osslsigncode-calls.txt")
    script = os.path.join(tools, "osslsigncode")
    with open(script, "w") as f:
        f.write("#!/usr/bin/python3\nimport os, stat, sys\nargs = sys.argv[1:]\nline = repr(args)\n"
                "if '-readpass' in args:\n"
                "    p = args[args.index('-readpass') + 1]\n"
                "    line += ' pin-file %%o folder %%o' %% (stat.S_IMODE(os.stat(p).st_mode),"
                " stat.S_IMODE(os.stat(os.path.dirname(os.path.abspath(p))).st_mode))\n"
                "open(%r, 'a').write(line + '\\n')\nos.execv(%r, ['osslsigncode'] + args)\n"
                % (log, shutil.which("osslsigncode")))
    os.chmod(script, 0o755)
    return tools, log


class SigningTestCase(BrandTestCase):
    def setUp(self):
        super().setUp()
        sf.need_tools()
        self.work = tempfile.mkdtemp(prefix="brand-signing-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def here(self, *parts):
        return os.path.join(self.work, *parts)

    def token(self):
        token = sf.Token(self.here("token"))
        self.env = dict(token.env)
        return token

    def brand_signed(self, output, signing, env=None, expect=0):
        code, err = run_brand(["--launcher", harness.launcher_exe(), "--output", output, "--product-name", "My App"]
                              + signing, env=env)
        self.assertEqual(code, expect, err)
        return err

    def assertSigned(self, path, trusted, timestamp=False):
        ok, out = sf.verify(path, trusted)
        self.assertTrue(ok, out)
        self.assertIn("Signature verification: ok", out)
        if timestamp:
            self.assertIn("Timestamp Server Signature verification: ok", out)
            self.assertIn("Timestamp time:", out)

    def assertUnsigned(self, path, trusted):
        ok, out = sf.verify(path, trusted)
        self.assertFalse(ok, out)

    def vendor_signed_library(self):
        """The stub VM library signed by a runtime vendor's certificate (a
        .p12 of the test's); (bytes, certificate)."""
        cert, p12, password = sf.pkcs12(self.here(), "vendor")
        signed = self.here("vendor-signed.dll")
        sf.run(["osslsigncode", "sign", "-pkcs12", p12, "-readpass", password, "-h", "sha256", "-in",
                stub_library(), "-out", signed])
        with open(signed, "rb") as f:
            return f.read(), cert

    def application_folder(self, v, jar_signed=False):
        """The stub runtime of the scenario with a vendor-signed library
        beside the VM, the branded launcher, and a jar holding a library."""
        shutil.copyfile(self.brand(self.here(), "branded.exe"), v.s.exe)
        vendor, vendor_cert = self.vendor_signed_library()
        v.s.write_file("rt/bin/vendor.dll", vendor)
        os.makedirs(v.path("lib"))
        with open(stub_library(), "rb") as f:
            make_jar(v.path("lib", "app.jar"), f.read(), jar_signed)
        v.s.write_file("docs/notes.txt", b"not a binary")
        v.write_ini()
        return vendor_cert

    def command_script(self, fail_on=None, sign=True):
        """A script that signs the file it is given in place with a .p12
        through osslsigncode; it counts its calls in a file outside the
        folder and fails on call `fail_on`."""
        cert, p12, password = sf.pkcs12(self.here(), "service")
        folder = self.here("signing service")  # a blank in the path
        os.makedirs(folder, exist_ok=True)
        script = os.path.join(folder, "sign-one.py")
        with open(script, "w") as f:
            f.write("import os, subprocess, sys\n"
                    "count = os.path.join(%r, 'calls')\n"
                    "n = (int(open(count).read()) if os.path.exists(count) else 0) + 1\n"
                    "open(count, 'w').write(str(n))\n"
                    "assert sys.argv[1] == '--file'\n"
                    "path = sys.argv[2]\n"
                    "stamp = ['-ts', sys.argv[4]] if sys.argv[3:4] == ['--ts'] else []\n"
                    "if n == %r:\n    sys.stderr.write('the signing service is unavailable\\n'); sys.exit(3)\n"
                    "if %r:\n"
                    "    subprocess.run(['osslsigncode', 'sign', '-pkcs12', %r, '-readpass', %r, '-h', 'sha256',"
                    " '-in', path, '-out', path + '.new'] + stamp, check=True, capture_output=True)\n"
                    "    os.replace(path + '.new', path)\n"
                    % (folder, fail_on, sign, p12, password))
        return cert, '%s "%s" --file {file}' % (shutil.which("python3").rpartition("/")[2], script), folder


class TokenSigning(SigningTestCase):
    def test_a_key_in_the_token_signs_and_time_stamps_the_branded_launcher(self):
        token = self.token()
        tools, calls = osslsigncode_wrapper(self.work)
        env = dict(token.env, PATH=tools + os.pathsep + os.environ["PATH"], VORN_TEST_PIN=sf.TOKEN_PIN)
        with sf.TimeStampAuthority(self.here()) as tsa:
            out_folder = self.here("out")
            os.makedirs(out_folder)
            by_file = os.path.join(out_folder, "ByFile.exe")
            self.brand_signed(by_file, token.options() + ["--timestamp", tsa.url], env=env)
            # The PIN from an environment variable named on the command line.
            by_variable = os.path.join(out_folder, "ByVariable.exe")
            options = [o for o in token.options() if o not in ("--pin-file", token.pin_file)]
            self.brand_signed(by_variable, options + ["--pin-variable", "VORN_TEST_PIN", "--timestamp", tsa.url],
                              env=env)
            self.assertEqual([code for _, code in tsa.requests], [0, 0], tsa.requests)
            self.assertEqual({kind for kind, _ in tsa.requests}, {"application/timestamp-query"})
        for path in (by_file, by_variable):
            self.assertSigned(path, [token.certificate, tsa.certificate], timestamp=True)
        # The certificate kept in the token as well, named by its URI.
        in_token = os.path.join(out_folder, "CertificateInToken.exe")
        uri = token.store_certificate()
        options = [o if o != token.certificate else uri for o in token.options()]
        self.brand_signed(in_token, options, env=env)
        self.assertSigned(in_token, [token.certificate])
        self.assertEqual(sorted(os.listdir(out_folder)), ["ByFile.exe", "ByVariable.exe", "CertificateInToken.exe"])
        # The PIN never was on a command line: osslsigncode read it from a
        # file only its user can read, in a folder only its user can enter.
        with open(calls) as f:
            lines = [l for l in f.read().splitlines() if "'sign'" in l]
        self.assertEqual(len(lines), 3, lines)
        self.assertIn("'-pkcs11cert', '%s'" % uri, lines[2])
        for line in lines:
            self.assertNotIn(sf.TOKEN_PIN, line.partition(" pin-file ")[0])
            self.assertIn("'-pkcs11module', '%s'" % sf.SOFTHSM_MODULE, line)
            self.assertIn("'-key', '%s'" % token.key, line)
            self.assertIn("'-h', 'sha256'", line)
        self.assertTrue(lines[1].endswith(" pin-file 600 folder 700"), lines[1])
        # The key never was a file: nothing of the test holds a private key.
        self.assertEqual(sf.files_holding(self.here("token"), b"PRIVATE KEY"), [])
        self.assertEqual(sf.files_holding(out_folder, b"PRIVATE KEY"), [])
        # Signed, the launcher still starts the stub VM.
        v = VmScenario(self)
        shutil.copyfile(by_file, v.s.exe)
        v.s.write_file("lib/a.jar", b"")
        v.write_ini()
        result, log = v.run(args=["signed"])
        self.assertEqual((result.boxes, result.dialogs, result.exit_code), ([], [], 0), result)
        self.assertIn("main-end", log.kinds(), log)

    def test_a_whole_folder_is_signed_with_the_token(self):
        token = self.token()
        v = VmScenario(self)
        vendor_cert = self.application_folder(v)
        with open(v.path("rt", "bin", "vendor.dll"), "rb") as f:
            vendor_bytes = f.read()
        jar = v.path("lib", "app.jar")
        before_jar = raw_entries(jar)
        os.chmod(v.s.exe, 0o750)
        os.chmod(jar, 0o640)
        with sf.TimeStampAuthority(self.here()) as tsa:
            trusted = sf.bundle(self.here(), "trusted.pem", [token.certificate, vendor_cert, tsa.certificate])
            args = ["--sign-folder", v.s.folder, "--ca-file", trusted, "--timestamp", tsa.url] + token.options()
            with tempfile.TemporaryFile() as out:
                done = subprocess.run([brand_tool()] + args, stdout=out, stderr=subprocess.PIPE,
                                      env=dict(os.environ, **token.env), timeout=300)
                out.seek(0)
                report = out.read().decode()
            self.assertEqual((done.returncode, done.stderr.decode()), (0, ""), report)
            self.assertEqual(len(tsa.requests), 3, tsa.requests)
        exe = os.path.basename(v.s.exe)
        self.assertEqual(sorted(l for l in report.splitlines() if l.startswith("signed: ")),
                         sorted(["signed: " + exe, "signed: rt/bin/client/jvm.dll",
                                 "signed: lib/app.jar!/native/win-x64/helper.dll"]), report)
        self.assertIn("not signed: rt/bin/vendor.dll: left as it was: it carries a valid signature", report)
        for path in (v.s.exe, v.vm_library):
            self.assertSigned(path, [token.certificate, tsa.certificate], timestamp=True)
        with open(v.path("rt", "bin", "vendor.dll"), "rb") as f:
            self.assertEqual(f.read(), vendor_bytes, "the vendor's own signature stays")
        # The jar: the library inside signed, every other entry as it was.
        after_jar = raw_entries(jar)
        self.assertEqual([e[:3] for e in after_jar], [e[:3] for e in before_jar])
        self.assertEqual([e for e in after_jar if not e[0].endswith(".dll")],
                         [e for e in before_jar if not e[0].endswith(".dll")])
        with zipfile.ZipFile(jar) as z:
            self.assertIsNone(z.testzip())
        inner = self.here("helper.dll")
        with open(inner, "wb") as f:
            f.write(jar_entry(jar, "native/win-x64/helper.dll"))
        self.assertSigned(inner, [token.certificate, tsa.certificate], timestamp=True)
        # The JDK's jar tool reads it entry by entry from the local headers.
        jar_tool = "/usr/lib/jvm/java-17-openjdk-amd64/bin/jar"
        if os.path.exists(jar_tool):
            unpacked = self.here("unpacked")
            os.makedirs(unpacked)
            subprocess.run([jar_tool, "xf", jar], cwd=unpacked, check=True, capture_output=True, timeout=120)
            with open(inner, "rb") as a, open(os.path.join(unpacked, "native", "win-x64", "helper.dll"), "rb") as b:
                self.assertEqual(a.read(), b.read())
        # The files keep their permission bits.
        self.assertEqual((stat.S_IMODE(os.stat(v.s.exe).st_mode), stat.S_IMODE(os.stat(jar).st_mode)),
                         (0o750, 0o640))
        # The whole folder signed, the launcher starts from it.
        result, log = v.run(args=["from", "the signed folder"])
        self.assertEqual((result.boxes, result.dialogs, result.exit_code), ([], [], 0), result)
        self.assertIn("main-end", log.kinds(), log)
        # Signed once, everything is left as it is the second time.
        os.remove(v.log_path)
        state = sf.folder_state(v.s.folder)
        code, err = run_brand(args, env=token.env)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(sf.folder_state(v.s.folder), state)


class SigningCommand(SigningTestCase):
    def test_the_command_signs_each_file_and_the_signature_is_checked(self):
        cert, command, folder = self.command_script()
        output = self.here("MyApp.exe")
        self.brand_signed(output, ["--sign-command", command, "--ca-file", cert])
        self.assertSigned(output, [cert])
        with open(os.path.join(folder, "calls")) as f:
            self.assertEqual(f.read(), "1")
        # With a time stamp: the command gets the server's address where it
        # names {timestamp}; one that leaves the time stamp out is caught.
        with sf.TimeStampAuthority(self.here()) as tsa:
            trusted = sf.bundle(self.here(), "trusted.pem", [cert, tsa.certificate])
            os.remove(output)
            self.brand_signed(output, ["--sign-command", command + " --ts {timestamp}", "--ca-file", trusted,
                                       "--timestamp", tsa.url])
            self.assertSigned(output, [cert, tsa.certificate], timestamp=True)
            os.remove(output)
            err = self.brand_signed(output, ["--sign-command", command, "--ca-file", trusted, "--timestamp", tsa.url],
                                    expect=1)
            self.assertIn("the signing command left a signature without a valid time stamp", err)
            self.assertFalse(os.path.exists(output))
            self.assertEqual(len(tsa.requests), 1, tsa.requests)
        # A command that ends well but signs nothing is caught.
        _, lazy, _ = self.command_script(sign=False)
        err = self.brand_signed(output, ["--sign-command", lazy, "--ca-file", cert], expect=1)
        self.assertIn("the signing command left no valid signature on the file", err)
        self.assertFalse(os.path.exists(output))
        self.assertEqual([n for n in os.listdir(self.work) if "vornbrand" in n], [])


class SignedAppFolder(SigningTestCase):
    """An application folder built with a signing option: every Windows
    binary in it is signed before the folder is put in place, or there is
    no folder."""

    JDK = AppFolder.JDK
    app_jar = AppFolder.app_jar
    build = AppFolder.build

    def runtime(self, s):
        runtime = s.path("stub-runtime")
        os.makedirs(os.path.join(runtime, "bin", "server"))
        shutil.copyfile(stub_library(), os.path.join(runtime, "bin", "server", "jvm.dll"))
        shutil.copyfile(stub_library(), os.path.join(runtime, "bin", "helper.dll"))
        return runtime

    def test_the_folder_is_signed_before_it_is_put_in_place(self):
        s = self.scenario()
        cert, command, calls = self.command_script()
        folder, code, err = self.build(s, self.runtime(s), ["--sign-command", command, "--ca-file", cert])
        self.assertEqual(code, 0, err)
        for binary in ("MyApp.exe", "runtime/bin/server/jvm.dll", "runtime/bin/helper.dll"):
            self.assertSigned(os.path.join(folder, binary), [cert])
        self.assertEqual([n for n in os.listdir(folder) if "vornbrand" in n], [])

    def test_a_signing_failure_leaves_no_folder(self):
        s = self.scenario()
        cert, command, calls = self.command_script(fail_on=2)
        folder, code, err = self.build(s, self.runtime(s), ["--sign-command", command, "--ca-file", cert])
        self.assertEqual(code, 1, err)
        self.assertIn("the signing service is unavailable", err)
        self.assertEqual(os.listdir(os.path.dirname(folder)), [])


class SigningRefusals(SigningTestCase):
    def run_folder(self, folder, args, env=None):
        state = sf.folder_state(folder)
        code, err = run_brand(["--sign-folder", folder] + args, env=env)
        return code, err, state

    def test_each_refusal_names_its_cause_and_leaves_the_folder_as_it_was(self):
        token = self.token()
        v = VmScenario(self)
        vendor_cert = self.application_folder(v)
        trusted = sf.bundle(self.here(), "trusted.pem", [token.certificate, vendor_cert])
        cert, failing, _ = self.command_script(fail_on=2)
        not_pkcs11 = "/usr/lib/x86_64-linux-gnu/libz.so.1"
        if not os.path.exists(not_pkcs11):
            not_pkcs11 = v.path("docs", "notes.txt")
        signed_jar_folder = self.scenario("signed-jar")
        with open(stub_library(), "rb") as f:
            make_jar(signed_jar_folder.write_file("lib/signed.jar", b""), f.read(), signed=True)
        odd_folder = self.scenario("odd-library")
        odd_folder.write_file("rt/bin/odd.dll", b"no program at all")
        shutil.copyfile(v.s.exe, odd_folder.exe)
        link_folder = self.scenario("linked-plugins")
        os.makedirs(self.here("elsewhere"))
        shutil.copyfile(stub_library(), self.here("elsewhere", "plugin.dll"))
        os.symlink(self.here("elsewhere"), link_folder.path("plugins"))
        token_args = ["--ca-file", trusted] + token.options()
        stopped_folder = self.scenario("stopped-run")
        stopped_folder.write_file(".vornbrand-4242/3-signed", b"half made")
        cases = [
            ("the work folder of a stopped run", stopped_folder.folder, token_args, 1,
             ".vornbrand-4242: the work folder of a signing that was stopped: remove it"),
            ("a linked folder", link_folder.folder, token_args, 1,
             "plugins: a link or special file, not followed: sign what it points to"),
            ("service fails on the second file", v.s.folder, ["--sign-command", failing, "--ca-file", cert], 1,
             "the signing command failed with exit code 3: the signing service is unavailable"),
            ("missing PIN file", v.s.folder, token.options(self.here("no-pin.txt")), 2,
             "the PIN file %s cannot be read" % self.here("no-pin.txt")),
            ("module is no PKCS#11 library", v.s.folder,
             ["--pkcs11-module", not_pkcs11, "--key", token.key, "--certificate", token.certificate,
              "--pin-file", token.pin_file], 2, "is no PKCS#11 library"),
            ("wrong PIN", v.s.folder, token.options(self.write("wrong-pin.txt", "0000\n")), 1,
             "the token refused the PIN"),
            ("PIN on the command line", v.s.folder, token.options() + ["--pin", sf.TOKEN_PIN], 2,
             "--pin is not taken"),
            ("signed jar", signed_jar_folder.folder, token_args, 1,
             "lib/signed.jar: a signed jar holding Windows libraries: it is never rewritten"),
            ("a library that cannot be signed", odd_folder.folder, token_args, 1, "rt/bin/odd.dll: osslsigncode failed"),
            ("time-stamp server not answering", v.s.folder, token_args + ["--timestamp", sf.closed_port_url()], 1,
             "gave no time stamp"),
        ]
        for label, folder, args, expected_code, message in cases:
            with self.subTest(label):
                code, err, state = self.run_folder(folder, args, env=token.env)
                self.assertEqual(code, expected_code, err)
                self.assertIn(message, err)
                self.assertNotIn(sf.TOKEN_PIN, err)
                self.assertEqual(sf.folder_state(folder), state, "the folder was changed")
        # Where the user allows it, the signed jar and the odd library stay.
        code, err, state = self.run_folder(signed_jar_folder.folder, token_args + ["--skip-signed-jars"],
                                           env=token.env)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(sf.folder_state(signed_jar_folder.folder)["lib/signed.jar"], state["lib/signed.jar"])
        code, err, _ = self.run_folder(odd_folder.folder, token_args + ["--allow-unsigned", "rt/bin/odd.dll"],
                                       env=token.env)
        self.assertEqual((code, err), (0, ""))
        self.assertSigned(odd_folder.exe, [token.certificate])

    def write(self, name, text):
        with open(self.here(name), "w") as f:
            f.write(text)
        return self.here(name)

    def test_a_time_stamp_server_that_does_not_answer_leaves_no_signed_output(self):
        token = self.token()
        output = self.here("MyApp.exe")
        args = token.options() + ["--timestamp", sf.closed_port_url()]
        err = self.brand_signed(output, args, env=token.env, expect=1)
        self.assertIn("gave no time stamp: nothing written", err)
        self.assertEqual(sorted(os.listdir(self.work)), ["token"])
        # Asked for, the branded file is kept unsigned under a name that says so.
        err = self.brand_signed(output, args + ["--keep-unsigned"], env=token.env, expect=1)
        self.assertIn("kept unsigned as " + self.here("MyApp-unsigned.exe"), err)
        self.assertEqual(sorted(os.listdir(self.work)), ["MyApp-unsigned.exe", "token"])
        self.assertUnsigned(self.here("MyApp-unsigned.exe"), [token.certificate])
        self.assertEqual(header_fields(self.here("MyApp-unsigned.exe"))["subsystem"], 2)
        os.remove(self.here("MyApp-unsigned.exe"))
        # A server that takes the request and never answers: stopped after
        # the time limit, nothing written.
        with sf.SilentServer() as silent:
            started = time.monotonic()
            err = self.brand_signed(output, token.options() + ["--timestamp", silent.url, "--sign-timeout", "3"],
                                    env=token.env, expect=1)
            self.assertLess(time.monotonic() - started, 60)
        self.assertIn("was stopped after 3 seconds (--sign-timeout): the time-stamp server %s or the token did not "
                      "answer: nothing written" % silent.url, err)
        self.assertEqual(sorted(os.listdir(self.work)), ["token"])


class Reproducible(SigningTestCase):
    def test_branding_twice_at_different_times_gives_the_same_bytes(self):
        outputs = []
        for folder in ("one", "two"):
            os.makedirs(self.here(folder))
            outputs.append(self.brand(self.here(folder), env={"SOURCE_DATE_EPOCH": ""}))
            time.sleep(1.5)
        with open(outputs[0], "rb") as a, open(outputs[1], "rb") as b:
            self.assertEqual(a.read(), b.read())
        # No time of a build in the header: neither the branding's nor the
        # launcher's link time.
        stamp = header_fields(outputs[0])["timestamp"]
        self.assertEqual(stamp, header_fields(harness.launcher_exe())["timestamp"])
        self.assertGreater(abs(time.time() - stamp), 30 * 86400, stamp)


if __name__ == "__main__":
    unittest.main()
