"""vornbrand's Debian package and .tar.gz of a Linux application folder: the
folder is made by hand (the launcher as VornPkgTest, the demo's Swing
application, a runtime made with jlink from the JDK under test, a desktop
entry and two icons); the package passes lintian, installs into this
machine (and is purged again), its command shows the application's window
on the display, and the archive holds the folder the same way each time.

Needs root (dpkg -i), dpkg-deb, lintian, desktop-file-validate, xdotool and
ImageMagick's import; skipped with a message where one is missing."""

import os
import shutil
import subprocess
import tarfile
import tempfile
import time
import unittest

import vornjvm

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAME = "VornPkgTest"
PACKAGE = "vornpkgtest"
TITLE = "Vorn Demo"
GREETING = "installed"


def png(size, colour):
    """A PNG image of one colour, made by ImageMagick."""
    return subprocess.run(["convert", "-size", "%dx%d" % (size, size), "xc:rgb(%d,%d,%d)" % colour, "png:-"],
                          capture_output=True, check=True, timeout=60).stdout


def vornbrand():
    return os.path.join(os.path.dirname(vornjvm.launcher_binary()), "vornbrand")


def brand(args, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    run = subprocess.run([vornbrand()] + args, capture_output=True, text=True, timeout=300, env=full_env)
    return run.returncode, run.stderr


def installed(package):
    run = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
    return run.returncode == 0 and "installed" in run.stdout and "not-installed" not in run.stdout


def purge():
    if installed(PACKAGE) or os.path.exists("/opt/" + PACKAGE):
        subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True, timeout=300)


class DebianPackage(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        for tool in ("dpkg-deb", "lintian", "desktop-file-validate", "xdotool", "import", "convert"):
            if not shutil.which(tool):
                raise unittest.SkipTest(tool + " is not installed")
        jdk = vornjvm.jdk_home()
        if not os.path.exists(os.path.join(jdk, "bin", "jlink")):
            raise unittest.SkipTest("no jlink in " + jdk)
        cls.work = tempfile.mkdtemp(prefix="installers-deb-")
        cls.folder = os.path.join(cls.work, NAME)
        classes = os.path.join(cls.work, "classes")
        os.makedirs(os.path.join(cls.folder, "lib"))
        subprocess.run([os.path.join(jdk, "bin", "javac"), "-d", classes,
                        os.path.join(ROOT, "demo", "app", "Greeter.java")], check=True, timeout=300)
        subprocess.run([os.path.join(jdk, "bin", "jar"), "cf", os.path.join(cls.folder, "lib", "greeter.jar"),
                        "-C", classes, "."], check=True, timeout=300)
        subprocess.run([os.path.join(jdk, "bin", "jlink"), "--add-modules", "java.desktop", "--strip-debug",
                        "--no-header-files", "--no-man-pages", "--output", os.path.join(cls.folder, "runtime")],
                       check=True, timeout=300)
        shutil.copyfile(vornjvm.launcher_binary(), os.path.join(cls.folder, NAME))
        os.chmod(os.path.join(cls.folder, NAME), 0o755)
        with open(os.path.join(cls.folder, NAME + ".ini"), "w") as f:
            f.write("[Product Information]\nProduct Name=Vorn Package Test\nProduct Code=vpt\n\n"
                    "[Java Runtime Environment]\nMain Class=demo.Greeter\nJRE Path=runtime\\\n"
                    "Virtual Machine Parameters=-Ddemo.greeting=" + GREETING + "\n\n"
                    "[Class Path]\nClass Path=\\lib\\*.jar\n")
        with open(os.path.join(cls.folder, PACKAGE + ".desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Vorn Package Test\nExec=./" + NAME + " %F\n"
                    "Icon=" + PACKAGE + "\nTerminal=false\nCategories=Utility;\n")
        cls.icons = {16: png(16, (255, 0, 0)), 48: png(48, (0, 0, 255))}
        for size, data in cls.icons.items():
            with open(os.path.join(cls.folder, "icon-%d.png" % size), "wb") as f:
                f.write(data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, True)

    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="installers-out-")
        self.addCleanup(shutil.rmtree, self.out, True)

    def build_deb(self, folder=None):
        deb = os.path.join(self.out, PACKAGE + ".deb")
        code, err = brand(["--app-image", folder or self.folder, "--deb", deb, "--version", "2.1.0", "--company",
                           "Vorn Tests", "--maintainer", "Vorn Tests <tests@example.invalid>"])
        self.assertEqual(code, 0, err)
        return deb

    def test_package_passes_lintian_installs_starts_its_window_and_purges(self):
        if os.geteuid() != 0:
            self.skipTest("installing a package needs root")
        deb = self.build_deb()
        lint = subprocess.run(["lintian", "--tag-display-limit", "0", deb], capture_output=True, text=True,
                              timeout=600)
        errors = [l for l in lint.stdout.splitlines() if l.startswith("E:")]
        self.assertEqual(errors, [], lint.stdout + lint.stderr)
        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Version", "Depends"], capture_output=True,
                                text=True, check=True).stdout
        self.assertIn("Package: " + PACKAGE, fields)
        self.assertIn("Version: 2.1.0", fields)
        depends = fields.split("Depends:")[1]
        self.assertNotIn("java", depends, "the runtime is inside")
        for needed in ("libc6", "libx11-6"):  # the launcher's, the toolkit's
            self.assertIn(needed, depends)

        purge()
        self.addCleanup(purge)
        run = subprocess.run(["dpkg", "-i", deb], capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        command = "/usr/bin/" + PACKAGE
        self.assertEqual(os.readlink(command), "/opt/%s/%s" % (PACKAGE, NAME))
        self.assertTrue(os.access(command, os.X_OK))
        desktop = "/usr/share/applications/%s.desktop" % PACKAGE
        check = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
        self.assertEqual((check.returncode, check.stdout), (0, ""), check.stderr)
        with open(desktop) as f:
            lines = f.read().splitlines()
        self.assertIn("Exec=%s %%F" % PACKAGE, lines)
        self.assertIn("Icon=" + PACKAGE, lines)
        for size, data in self.icons.items():
            with open("/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, PACKAGE), "rb") as f:
                self.assertEqual(f.read(), data)

        # The command, from another folder, shows the application's window.
        elsewhere = tempfile.mkdtemp(prefix="installers-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(elsewhere, "cache"))
        process = subprocess.Popen([command, "first"], cwd=elsewhere, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=env)
        try:
            window = None
            deadline = time.monotonic() + 90
            while window is None and time.monotonic() < deadline and process.poll() is None:
                found = subprocess.run(["xdotool", "search", "--name", "^%s$" % TITLE], capture_output=True,
                                       text=True).stdout.split()
                window = found[0] if found else None
                time.sleep(0.2)
            self.assertIsNotNone(window, "no window %r" % TITLE)
            time.sleep(0.5)  # painted
            geometry = dict(l.split("=", 1) for l in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                check=True).stdout.split())
            shot = os.path.join(os.environ.get("VORN_ARTIFACTS", elsewhere), "installers-deb-window.png")
            os.makedirs(os.path.dirname(shot), exist_ok=True)
            subprocess.run(["import", "-window", "root", shot], check=True, timeout=60)
            x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            pixels = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                                     "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
            colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
            self.assertIn(bytes((238, 238, 238)), colours, "the Swing window's background")
            self.assertTrue(any(max(c) < 100 for c in colours), "the greeting's dark letters")
        finally:
            try:
                out, err = process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                out, err = process.communicate()
        self.assertEqual(process.returncode, 0, err)
        self.assertIn("arguments:  [first]", out)
        self.assertIn("runtime:    /opt/%s/runtime" % PACKAGE, out)
        self.assertIn("greeting:   " + GREETING, out)

        run = subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True, text=True, timeout=600)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        for gone in ("/opt/" + PACKAGE, command, desktop, "/usr/share/doc/" + PACKAGE,
                     "/usr/share/icons/hicolor/48x48/apps/%s.png" % PACKAGE):
            self.assertFalse(os.path.lexists(gone), gone)

    def test_folder_without_runtime_depends_on_a_java_runtime(self):
        bare = os.path.join(self.out, "bare", NAME)
        shutil.copytree(self.folder, bare, symlinks=True, ignore=shutil.ignore_patterns("runtime"))
        depends = subprocess.run(["dpkg-deb", "-f", self.build_deb(bare), "Depends"], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn("java-runtime", depends)
        listing = subprocess.run(["dpkg-deb", "-c", os.path.join(self.out, PACKAGE + ".deb")], capture_output=True,
                                 text=True, check=True).stdout
        self.assertIn("./opt/%s/lib/greeter.jar" % PACKAGE, listing)
        self.assertNotIn("/runtime/", listing)

    def test_archive_holds_the_folder_under_its_name_the_same_each_time(self):
        archives = []
        for attempt in range(2):
            out = os.path.join(self.out, "%d.tar.gz" % attempt)
            code, err = brand(["--app-image", self.folder, "--tar", out], env={"SOURCE_DATE_EPOCH": "1700000000"})
            self.assertEqual(code, 0, err)
            with open(out, "rb") as f:
                archives.append(f.read())
        self.assertEqual(archives[0], archives[1], "the same folder gives the same archive")
        with tarfile.open(os.path.join(self.out, "0.tar.gz")) as tar:
            members = {m.name: m for m in tar.getmembers()}
            expected = {NAME}
            for folder, dirs, files in os.walk(self.folder):
                for name in dirs + files:
                    expected.add(os.path.join(NAME, os.path.relpath(os.path.join(folder, name), self.folder)))
            self.assertEqual(set(members), expected)
            launcher = members[NAME + "/" + NAME]
            self.assertEqual((launcher.mode & 0o777, launcher.uid, launcher.gid, launcher.mtime),
                             (0o755, 0, 0, 1700000000))
            self.assertEqual(members[NAME + "/" + NAME + ".ini"].mode & 0o777, 0o644)
            with open(os.path.join(self.folder, "lib", "greeter.jar"), "rb") as f:
                self.assertEqual(tar.extractfile(NAME + "/lib/greeter.jar").read(), f.read())


if __name__ == "__main__":
    unittest.main()
