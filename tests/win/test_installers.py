"""vornbrand's Windows Installer packages of an application folder, installed
with msiexec under Wine: the files, the Start-menu shortcut (its target and
icon read back from the .lnk file), the installed-programs entry, the
installed launcher started with the stub VM, a file association, an upgrade
to a higher version, a repair, and an uninstallation that removes what the
package installed and leaves the user's own files alone. The upgrade code,
signing and bad inputs need no installation.

The folder is made by hand here: a branded copy of the launcher under test,
its settings, a jar and the stub VM under runtime\\.

Environment besides the harness's: VORN_BRAND (the Linux vornbrand)."""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import harness
from harness import wine_path
import test_brand
from test_brand import icon_file, run_brand, wine_output
from test_vm import StubLog, stub_library

PRODUCT = "Vorn Installer Test"
COMPANY = "Vorn Tests"
PRODUCT_CODE_KEY = "vit"  # the settings' "Product Code": names the per-user folders
UPGRADE = "{6F1D3C0A-2B7E-4C55-9A61-3E0F5D2C8B14}"
EXTENSION = ".vornt"
UNINSTALL = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
# Versions this module installs: a killed run may have left one behind.
VERSIONS = ("1.2.0.0", "1.3.0.0")


def wine_env():
    # No desktop menu entries of the host made for the shortcuts.
    overrides = os.environ.get("WINEDLLOVERRIDES", "")
    return {"WINEDLLOVERRIDES": overrides + (";" if overrides else "") + "winemenubuilder.exe=d"}


def msiexec(*args):
    code, out, err = wine_output(["msiexec"] + list(args), env=wine_env(), timeout=300)
    return code, out + err


def reg_tree(key):
    """{key path: {value name: data}} of the key and every key below it;
    empty when it is missing."""
    code, out, _ = wine_output(["reg", "query", key, "/s"])
    tree = {}
    current = None
    if code != 0:
        return tree
    for line in out.splitlines():
        if line.startswith("HKEY_"):
            current = tree.setdefault(line.strip(), {})
            continue
        m = re.match(r"^    (.*?)    (REG_[A-Z_]+)    ?(.*)$", line)
        if m and current is not None:
            current[m.group(1)] = m.group(3)
    return tree


def reg_values(key):
    """The values of one key, or None when it is missing."""
    tree = reg_tree(key)
    for path, values in tree.items():
        if path.lower() == key.lower().replace("hklm\\", "hkey_local_machine\\").replace(
                "hkcu\\", "hkey_current_user\\"):
            return values
    return None


def uninstall_entries():
    """{product code: values} of the installed-programs entries of the test
    product, in both hives (Wine keeps a per-user product's entry under
    HKEY_LOCAL_MACHINE, Windows under HKEY_CURRENT_USER)."""
    found = {}
    for hive in ("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"):
        for path, values in reg_tree(hive + "\\" + UNINSTALL).items():
            if values.get("DisplayName") == PRODUCT:
                found[path.rsplit("\\", 1)[1]] = values
    return found


def read_shortcut(path):
    """Target, working folder, icon location and index of a .lnk file."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise AssertionError("no shortcut file: " + path)
    flags = struct.unpack_from("<I", data, 0x14)[0]
    found = {"icon_index": struct.unpack_from("<i", data, 0x38)[0], "target": None}
    pos = 0x4C
    if flags & 0x1:  # an item list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x2:  # the link's place: its local path, in Unicode when the header has it
        size, header = struct.unpack_from("<II", data, pos)
        if header >= 0x24:
            start = pos + struct.unpack_from("<I", data, pos + 28)[0]
            end = start
            while data[end:end + 2] != b"\0\0":
                end += 2
            found["target"] = data[start:end].decode("utf-16-le")
        else:
            start = pos + struct.unpack_from("<I", data, pos + 16)[0]
            found["target"] = data[start:data.index(b"\0", start)].decode("latin-1")
        pos += size
    width = 2 if flags & 0x80 else 1
    for bit, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            raw = data[pos + 2:pos + 2 + count * width]
            found[name] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
            pos += 2 + count * width
    return found


def linux_path(windows_path):
    """The Linux path of a C: path of the prefix."""
    if not windows_path.lower().startswith("c:\\"):
        raise AssertionError("not a path on C: " + windows_path)
    return os.path.join(harness.wine_prefix(), "drive_c", *windows_path[3:].split("\\"))


def msi_property(msi, name):
    out = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True, text=True, timeout=60,
                         check=True).stdout
    for line in out.splitlines():
        key, _, value = line.partition("\t")
        if key == name:
            return value
    return None


class Folder:
    """An application folder made by hand: MyApp.exe (the launcher under
    test, branded), MyApp.ini, lib\\<jar>, runtime\\bin\\server\\jvm.dll (the
    stub VM)."""

    def __init__(self, parent, version, jar="app.jar", name="MyApp"):
        self.root = os.path.join(parent, "app-" + version)
        os.makedirs(os.path.join(self.root, "lib"))
        os.makedirs(os.path.join(self.root, "runtime", "bin", "server"))
        icon = os.path.join(parent, "app.ico")
        if not os.path.exists(icon):
            with open(icon, "wb") as f:
                f.write(icon_file())
        code, err = run_brand(["--launcher", harness.launcher_exe(), "--output",
                               os.path.join(self.root, name + ".exe"), "--icon", icon, "--version", version,
                               "--product-name", PRODUCT, "--company", COMPANY, "--description", "Test viewer"])
        if code != 0:
            raise AssertionError("branding failed: " + err)
        shutil.copyfile(stub_library(), os.path.join(self.root, "runtime", "bin", "server", "jvm.dll"))
        with open(os.path.join(self.root, name + ".ini"), "wb") as f:
            f.write(("[Product Information]\r\nProduct Name=%s\r\nProduct Code=%s\r\n\r\n"
                     "[Java Runtime Environment]\r\nMain Class=com.example.App\r\nJRE Path=runtime\\\r\n\r\n"
                     "[Class Path]\r\nClass Path=\\lib\\*.jar\r\n" % (PRODUCT, PRODUCT_CODE_KEY)).encode("ascii"))
        with open(os.path.join(self.root, "lib", jar), "wb") as f:
            f.write(b"jar " + version.encode("ascii"))

    def msi(self, output, *options):
        code, err = run_brand(["--app-image", self.root, "--msi", output, "--upgrade-code", UPGRADE,
                               "--associate", EXTENSION + "=Vorn test document"] + list(options))
        if code != 0:
            raise AssertionError("vornbrand --msi failed: " + err)
        return output


class InstallTestCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not shutil.which("msiinfo") or not os.path.exists("/usr/bin/wixl"):
            raise unittest.SkipTest("msitools (wixl, msiinfo) is not installed")
        harness.launcher_exe()
        if harness.launcher_bits() != 64:
            raise unittest.SkipTest("the installers are tested with the x64 launcher")
        remove_leftovers()

    def setUp(self):
        scenarios = os.environ.get("VORN_SCENARIOS") or tempfile.gettempdir()
        os.makedirs(scenarios, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix="installers-", dir=scenarios)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.addCleanup(remove_leftovers)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def install(self, msi, *args):
        code, out = msiexec("/i", wine_path(msi), "/qn", *args)
        self.assertEqual(code, 0, out)

    def start_installed(self, exe, args):
        """The installed launcher with the stub VM: the stub's log."""
        log = self.path("stub-log.txt")
        if os.path.exists(log):
            os.remove(log)
        code, out, err = wine_output([exe] + list(args), env={"VORN_STUB_LOG": wine_path(log)})
        self.assertEqual(code, 0, out + err)
        return StubLog(log)


def remove_leftovers():
    """Uninstalls the test product where a run left it installed."""
    for code in uninstall_entries():
        msiexec("/x", code, "/qn")
    for hive in ("HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"):
        wine_output(["reg", "delete", hive + "\\Software\\Classes\\" + EXTENSION, "/f"])


class PerUser(InstallTestCase):
    def test_installs_upgrades_repairs_and_uninstalls_without_touching_user_files(self):
        old = Folder(self.folder, VERSIONS[0]).msi(self.path("old.msi"))
        self.assertEqual(subprocess.run(["msiinfo", "suminfo", old], capture_output=True, text=True,
                                        timeout=60).stdout.count("Source: 10"), 1,
                         "a per-user package asks for no administrator rights (word count 10)")
        self.assertIsNone(msi_property(old, "ALLUSERS"))
        self.install(old)

        user = harness.prefix_user_folder()
        home = os.path.join(user, "AppData", "Local", "Programs", PRODUCT)
        installed = sorted(os.path.relpath(os.path.join(d, f), home) for d, _, files in os.walk(home) for f in files)
        self.assertEqual(installed, ["MyApp.exe", "MyApp.ini", os.path.join("lib", "app.jar"),
                                     os.path.join("runtime", "bin", "server", "jvm.dll")])
        with open(os.path.join(home, "lib", "app.jar"), "rb") as f:
            self.assertEqual(f.read(), b"jar 1.2.0.0")

        # The shortcut leads to the installed launcher and shows its icon.
        menu = os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs")
        shortcut = read_shortcut(os.path.join(menu, PRODUCT + ".lnk"))
        exe_windows = "C:\\users\\%s\\AppData\\Local\\Programs\\%s\\MyApp.exe" % (os.path.basename(user), PRODUCT)
        self.assertEqual(shortcut["target"].lower(), exe_windows.lower(), shortcut)
        self.assertEqual(shortcut["icon_index"], 0)
        with open(linux_path(shortcut["icon"]), "rb") as f, open(os.path.join(home, "MyApp.exe"), "rb") as g:
            self.assertEqual(f.read(), g.read(), "the shortcut's icon is the branded launcher's")

        # One installed-programs entry with the version and publisher; the
        # product's icon is the launcher's.
        entries = uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        (old_code, entry), = entries.items()
        self.assertEqual((entry["DisplayVersion"], entry["Publisher"]), ("1.2.0", COMPANY))
        packed = reg_tree("HKEY_CURRENT_USER\\Software\\Microsoft\\Installer\\Products")
        icons = [v["ProductIcon"] for v in packed.values() if v.get("ProductName") == PRODUCT]
        self.assertEqual(len(icons), 1, packed)
        self.assertTrue(os.path.exists(linux_path(icons[0])), icons)

        # The association names the installed launcher with the file as its argument.
        classes = "HKEY_CURRENT_USER\\Software\\Classes\\"
        self.assertEqual(reg_values(classes + EXTENSION), {"(Default)": "MyApp" + EXTENSION})
        prog_id = "MyApp" + EXTENSION
        command = reg_values(classes + prog_id + "\\shell\\open\\command")["(Default)"]
        self.assertEqual(command.lower(), ('"%s" "%%1"' % exe_windows).lower())
        self.assertEqual(reg_values(classes + prog_id)["(Default)"], "Vorn test document")

        # The installed launcher starts with the stub VM (Wine's shell does
        # not read per-user file types, so the command is run as written:
        # the per-machine test opens a file through the shell).
        document = self.path("letter" + EXTENSION)
        with open(document, "w") as f:
            f.write("a document")
        log = self.start_installed(os.path.join(home, "MyApp.exe"), [wine_path(document)])
        self.assertIn("main", log.kinds(), log)
        self.assertEqual(log.args(), [wine_path(document)])

        # A higher version replaces the old one: one entry, the new files,
        # the old jar gone.
        new_folder = Folder(self.folder, VERSIONS[1], jar="app2.jar")
        new = new_folder.msi(self.path("new.msi"))
        self.assertEqual(msi_property(new, "UpgradeCode"), msi_property(old, "UpgradeCode"))
        self.assertNotEqual(msi_property(new, "ProductCode"), msi_property(old, "ProductCode"))
        self.install(new)
        entries = uninstall_entries()
        self.assertEqual(len(entries), 1, entries)
        (new_code, entry), = entries.items()
        self.assertNotEqual(new_code, old_code)
        self.assertEqual(entry["DisplayVersion"], "1.3.0")
        self.assertFalse(os.path.exists(os.path.join(home, "lib", "app.jar")))
        with open(os.path.join(home, "lib", "app2.jar"), "rb") as f:
            self.assertEqual(f.read(), b"jar 1.3.0.0")
        self.assertEqual([n for n in os.listdir(menu) if n.startswith(PRODUCT)], [PRODUCT + ".lnk"])

        # The older version is refused now.
        code, out = msiexec("/i", wine_path(old), "/qn")
        self.assertNotEqual(code, 0, out)
        self.assertEqual([e["DisplayVersion"] for e in uninstall_entries().values()], ["1.3.0"])
        self.assertTrue(os.path.exists(os.path.join(home, "lib", "app2.jar")))

        # The same version again is the same product: still one entry; a
        # repair puts back a file the user lost.
        self.install(new)
        self.assertEqual(list(uninstall_entries()), [new_code])
        os.remove(os.path.join(home, "lib", "app2.jar"))
        # (Wine's msiexec refuses /fa; this is the same repair spelt out.)
        code, out = msiexec("/i", wine_path(new), "/qn", "REINSTALL=ALL", "REINSTALLMODE=amus")
        self.assertEqual(code, 0, out)
        self.assertTrue(os.path.exists(os.path.join(home, "lib", "app2.jar")))

        # What the application wrote for the user: its per-user settings and
        # start-up cache, which the package never installed.
        settings = os.path.join(user, "AppData", "Roaming", PRODUCT, PRODUCT_CODE_KEY, "MyApp.ini")
        cache = os.path.join(user, "AppData", "Local", PRODUCT, PRODUCT_CODE_KEY, "cache", "app.jsa")
        for made in (settings, cache):
            os.makedirs(os.path.dirname(made), exist_ok=True)
            with open(made, "w") as f:
                f.write("the user's")
        self.addCleanup(shutil.rmtree, os.path.join(user, "AppData", "Roaming", PRODUCT), True)
        self.addCleanup(shutil.rmtree, os.path.join(user, "AppData", "Local", PRODUCT), True)

        code, out = msiexec("/x", wine_path(new), "/qn")
        self.assertEqual(code, 0, out)
        self.assertFalse(os.path.exists(home), "the installed folder is gone")
        self.assertFalse(os.path.exists(os.path.join(menu, PRODUCT + ".lnk")))
        self.assertEqual(uninstall_entries(), {})
        self.assertIsNone(reg_values(classes + EXTENSION))
        self.assertIsNone(reg_values(classes + prog_id))
        self.assertIsNone(reg_values("HKEY_CURRENT_USER\\Software\\%s\\%s" % (COMPANY, PRODUCT)))
        self.assertFalse(os.path.exists(linux_path(icons[0])))
        for made in (settings, cache):
            with open(made) as f:
                self.assertEqual(f.read(), "the user's")


class PerMachine(InstallTestCase):
    def test_installs_for_all_users_and_opens_a_file_through_the_launcher(self):
        msi = Folder(self.folder, VERSIONS[0]).msi(self.path("machine.msi"), "--per-machine")
        self.assertEqual(msi_property(msi, "ALLUSERS"), "1")
        self.install(msi)
        home = os.path.join(harness.wine_prefix(), "drive_c", "Program Files", PRODUCT)
        self.assertTrue(os.path.exists(os.path.join(home, "runtime", "bin", "server", "jvm.dll")))
        self.assertEqual(len(uninstall_entries()), 1)
        classes = "HKEY_LOCAL_MACHINE\\Software\\Classes\\"
        self.assertEqual(reg_values(classes + EXTENSION), {"(Default)": "MyApp" + EXTENSION})

        # The shell opens the file with the installed launcher.
        document = self.path("opened" + EXTENSION)
        with open(document, "w") as f:
            f.write("a document")
        log_path = self.path("stub-log.txt")
        env = wine_env()
        env["VORN_STUB_LOG"] = wine_path(log_path)
        code, out, err = wine_output(["start", "/wait", wine_path(document)], env=env)
        self.assertEqual(code, 0, out + err)
        log = StubLog(log_path)
        self.assertIn("main", log.kinds(), log)
        self.assertEqual(log.args(), [wine_path(document)])

        code, out = msiexec("/x", wine_path(msi), "/qn")
        self.assertEqual(code, 0, out)
        self.assertFalse(os.path.exists(home))
        self.assertEqual(uninstall_entries(), {})
        self.assertIsNone(reg_values(classes + EXTENSION))


class Packaging(unittest.TestCase):
    """What vornbrand writes, without installing it."""

    def setUp(self):
        if not shutil.which("msiinfo") or not os.path.exists("/usr/bin/wixl"):
            raise unittest.SkipTest("msitools (wixl, msiinfo) is not installed")
        self.folder = tempfile.mkdtemp(prefix="installers-pack-")
        self.addCleanup(shutil.rmtree, self.folder, True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def test_upgrade_code_comes_from_company_and_product_is_printed_and_can_be_pinned(self):
        codes = {}
        apps = {}
        for version in VERSIONS:
            app = apps[version] = Folder(self.folder, version)
            out = self.path(version + ".msi")
            code, err = run_brand(["--app-image", app.root, "--msi", out])
            self.assertEqual(code, 0, err)
            printed = re.search(r"upgrade code (\{[0-9A-F-]{36}\})", err)
            self.assertIsNotNone(printed, err)
            self.assertEqual(msi_property(out, "UpgradeCode"), printed.group(1))
            codes[version] = (printed.group(1), msi_property(out, "ProductCode"), msi_property(out, "ProductVersion"))
        (old_upgrade, old_product, old_version), (new_upgrade, new_product, new_version) = codes.values()
        self.assertEqual(old_upgrade, new_upgrade)
        self.assertNotEqual(old_product, new_product)
        self.assertEqual((old_version, new_version), ("1.2.0", "1.3.0"))
        # Another company is another product.
        app = apps[VERSIONS[0]]
        out = self.path("other.msi")
        code, err = run_brand(["--app-image", app.root, "--msi", out,
                               "--company", "Someone Else"])
        self.assertEqual(code, 0, err)
        self.assertNotEqual(msi_property(out, "UpgradeCode"), old_upgrade)
        self.assertEqual(msi_property(out, "Manufacturer"), "Someone Else")
        # A pinned code is used as given (in either case, with or without braces).
        out = self.path("pinned.msi")
        code, err = run_brand(["--app-image", app.root, "--msi", out, "--upgrade-code", UPGRADE.strip("{}").lower()])
        self.assertEqual(code, 0, err)
        self.assertEqual(msi_property(out, "UpgradeCode"), UPGRADE)
        self.assertEqual(msi_property(out, "ProductName"), PRODUCT)

    def test_signed_package_verifies_and_one_that_cannot_be_signed_is_not_written(self):
        # A test certificate and its password file, made as the branding tests make them.
        cert, p12, password = test_brand.Signing.make_certificate(self)
        app = Folder(self.folder, VERSIONS[0])
        out = self.path("out", "signed.msi")
        os.makedirs(os.path.dirname(out))
        code, err = run_brand(["--app-image", app.root, "--msi", out, "--sign", p12, "--password-file", password])
        self.assertEqual(code, 0, err)
        verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", out], capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(verify.returncode, 0, verify.stdout + verify.stderr)
        self.assertIn("Signature verification: ok", verify.stdout)
        self.assertEqual(msi_property(out, "ProductName"), PRODUCT, "the signed file is still the package")
        os.remove(out)
        with open(password, "w") as f:
            f.write("wrong")
        code, err = run_brand(["--app-image", app.root, "--msi", out, "--sign", p12, "--password-file", password])
        self.assertEqual(code, 1, err)
        self.assertEqual(os.listdir(os.path.dirname(out)), [], "no package and no scratch folder")

    def test_each_bad_input_is_one_line_exit_2_and_no_file(self):
        app = Folder(self.folder, VERSIONS[0])
        empty = self.path("empty")
        os.mkdir(empty)
        linux = self.path("linux")
        os.mkdir(linux)
        shutil.copyfile("/bin/true", os.path.join(linux, "MyApp"))
        os.chmod(os.path.join(linux, "MyApp"), 0o755)
        with open(os.path.join(linux, "MyApp.ini"), "w") as f:
            f.write("[Java Runtime Environment]\nMain Class=a.B\n")
        two = self.path("two")
        shutil.copytree(app.root, two)
        shutil.copyfile(os.path.join(two, "MyApp.exe"), os.path.join(two, "Other.exe"))
        shutil.copyfile(os.path.join(two, "MyApp.ini"), os.path.join(two, "Other.ini"))
        out = self.path("out.msi")
        cases = [
            (["--app-image", empty, "--msi", out], "holds no launcher"),
            (["--app-image", two, "--msi", out], "more than one launcher"),
            (["--app-image", linux, "--msi", out, "--version", "1.0"], "Windows application folder"),
            (["--app-image", app.root, "--msi", out, "--upgrade-code", "{not-a-guid}"], "--upgrade-code"),
            (["--app-image", app.root, "--msi", out, "--associate", "vornt=No dot"], "--associate"),
            (["--app-image", app.root, "--msi", out, "--associate", ".a b=Blank"], "--associate"),
            (["--app-image", app.root, "--msi", out, "--version", "256.0.0"], "at most 255.255.65535"),
            (["--app-image", app.root, "--msi", os.path.join(app.root, "in.msi")], "inside the application folder"),
            (["--app-image", app.root, "--msi", self.path("nowhere", "x.msi")], "was not found"),
            (["--msi", out], "need --app-image"),
            (["--app-image", app.root, "--tar", self.path("x.tar.gz"), "--per-machine"], "go with --msi"),
            (["--app-image", app.root, "--msi", out, "--icon", self.path("app.ico")], "existing folder"),
            (["--app-image", app.root, "--deb", self.path("x.deb")], "Linux application folder"),
        ]
        for args, message in cases:
            with self.subTest(args=args[2:]):
                code, err = run_brand(args)
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertFalse(os.path.exists(out))
                self.assertFalse(os.path.exists(os.path.join(app.root, "in.msi")))
        self.assertEqual(sorted(os.listdir(self.folder)), ["app-1.2.0.0", "app.ico", "empty", "linux", "two"])


if __name__ == "__main__":
    unittest.main()
