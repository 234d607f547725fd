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
from test_vm import StubLog, VmScenario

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
        cases = [
            ("not a program", ["--launcher", text, "--output", out], None, "not a Windows executable"),
            ("another product", ["--launcher", other, "--output", out], None, "not a Vorn launcher"),
            ("damaged icon", base + ["--icon", damaged], None, "damaged icon file"),
            ("three-part version", base + ["--version", "1.2.3"], None, "four numbers"),
            ("number too large", base + ["--version", "1.2.3.65536"], None, "four numbers"),
            ("letters", base + ["--version", "a.b.c.d"], None, "four numbers"),
            ("output is the input", ["--launcher", launcher, "--output", launcher], None, "launcher itself"),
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
                code, err = run_brand(args, env=env)
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertTrue(err.startswith("vornbrand: "), err)
                self.assertEqual(sorted(os.listdir(folder)), before)
        with open(launcher, "rb") as f:
            self.assertEqual(f.read(), launcher_bytes, "the launcher stays untouched")


if __name__ == "__main__":
    unittest.main()
