"""Runtime discovery and selection scenarios: which runtime the launcher
chooses from "JRE Path", the folder beside the executable and the registry
keys of installed runtimes, and when it hands over to the pair product.

The launcher shows its choice through its own behaviour: every runtime
folder here holds a jvm.dll that is not a loadable library, so the launcher
reports text 222 with the full path of the VM library it chose; the pair
product (tests/fixtures/pair) records the command line it received; and when
nothing fits, the runtime-not-found message names the requirement.
"""

import os
import re
import shutil
import time
import unittest

import harness
from harness import EXIT_FAILURE, HKCU, ScenarioTestCase, smoke, wine_path
from test_vm import StubLog, stub_library, with_machine

JAVASOFT_JDK = "Software\\JavaSoft\\Java Development Kit"
JAVASOFT_JRE = "Software\\JavaSoft\\Java Runtime Environment"
JROCKIT_JRE = "Software\\JRockit\\Java Runtime Environment"
JROCKIT_JDK = "Software\\JRockit\\Java Development Kit"
IBM_JRE = "Software\\IBM\\Java2 Runtime Environment"

LOAD_FAILED = re.compile(r"Failed to load Java VM library: (.*) \(errno = -?\d+\)\.\n\Z", re.S)
NO_ENTRY_POINT = "Windows exception: cannot find CreateJavaVM JNI (errno = 127).\n"
NOT_FOUND_START = "The Java Runtime Environment (JRE) was not found."
NOT_FOUND = ("The Java Runtime Environment (JRE) was not found. Please  download and install "
             "a JRE (%s) from:")
NOT_FOUND_SERVER = ("The Java Runtime Environment (JRE) was not found. Please  download and "
                    "install a JRE with a server JVM (%s) from:")
DOWNLOAD_ADDRESS = "https://jdk.java.net/"
IDCANCEL = 2


def settings(jre="", application=""):
    """A settings file: the main class, a class path, and the given lines of
    "Java Runtime Environment" and "Application"."""
    return ("[Java Runtime Environment]\n"
            "Main Class=com.example.App\n" + jre +
            "\n[Application]\n" + application +
            "\n[Class Path]\n"
            "Class Path=app.jar\n")


def other_view():
    """The registry view of the other machine type's runtimes."""
    return "32" if harness.launcher_bits() == 64 else "64"


def fixtures_folder(bits):
    stub = os.environ.get("VORN_STUBVM64" if bits == 64 else "VORN_STUBVM32")
    return os.path.dirname(stub.rstrip("/")) if stub else None


def pair_product():
    folder = fixtures_folder(64)
    path = folder and os.path.join(folder, "pair", "pair.exe")
    if not path or not os.path.exists(path):
        raise unittest.SkipTest("the pair product fixture is not built")
    return path


def machine_library(bits):
    """A real library of the given machine type (32: x86, 64: x64)."""
    folder = fixtures_folder(bits)
    path = folder and os.path.join(folder, "machine", "machine.dll")
    if not path or not os.path.exists(path):
        raise unittest.SkipTest("machine.dll of the %d-bit tree is not built" % bits)
    with open(path, "rb") as f:
        return f.read()


class RuntimeTestCase(ScenarioTestCase):

    # Runtime folders ------------------------------------------------------
    def runtime(self, s, name, vms=("client",), jdk=False, library=b"not a library\r\n"):
        """A runtime folder `name` in the scenario with a jvm.dll for each VM
        type; for a JDK the VM libraries lie in its jre\\ folder. Returns the
        folder's Linux path."""
        base = name + "/jre" if jdk else name
        s.write_file(base + "/bin/java.dll", b"class library")
        for vm in vms:
            s.write_file(base + "/bin/" + vm + "/jvm.dll", library)
        return s.path(name)

    def register(self, s, root, version, folder, view="default"):
        s.add_registry(root + "\\" + version, {"JavaHome": wine_path(folder)}, view=view)

    # What the launcher chose ---------------------------------------------
    def chosen(self, result):
        """The VM library path named in the launcher's one load failure box."""
        self.assertFalse(result.timed_out, result)
        self.assertEqual(len(result.boxes), 1, result)
        match = LOAD_FAILED.match(result.boxes[0]["text"])
        self.assertIsNotNone(match, result)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        return match.group(1)

    def assertChose(self, result, s, relative):
        self.assertEqual(self.chosen(result), wine_path(s.path(*relative.split("/"))), result)

    def not_found_message(self, result):
        """The runtime-not-found message, from its dialog or its box. The box
        (shown until the dialog exists) ends with the download address."""
        self.assertFalse(result.timed_out, result)
        boxes = [t for t in result.box_texts() if t.startswith(NOT_FOUND_START)]
        for text in boxes:
            self.assertTrue(text.endswith(" " + DOWNLOAD_ADDRESS), result)
        boxes = [t[:-len(" " + DOWNLOAD_ADDRESS)] for t in boxes]
        controls = [c["text"] for d in result.dialogs for c in d["controls"]]
        found = boxes + [t for t in controls if t.startswith(NOT_FOUND_START)]
        self.assertEqual(len(found), 1, result)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        return found[0]

    def run_with_pair(self, s, args=(), code=0):
        """Runs the launcher with the pair product's record file and exit
        code set; returns the result and the command line the pair product
        received (None when it did not run)."""
        record = s.path("pair-cmdline.txt")
        if os.path.exists(record):
            os.remove(record)
        env = {"VORN_PAIR_OUTPUT": wine_path(record), "VORN_PAIR_EXIT": str(code)}
        result = s.run(args=args, env=env, presses=(IDCANCEL,))
        return result, self.pair_record(record, started=self.pair_may_have_run(result))

    def pair_may_have_run(self, result):
        """False when the driver's list of processes rules the pair product
        out: every process besides the launcher was seen and named, and none
        of them is the pair product (Wine's desktop process may be among
        them)."""
        if result.processes < 0:
            return True
        unseen = result.processes - 1 - len(result.children)
        pair = os.path.basename(pair_product()).lower()
        return unseen > 0 or any(name.lower() in ("", pair) for name in result.children)

    def pair_record(self, record, started):
        # Without "Pair Return Code" the launcher does not wait for the pair
        # product, so its record may come a little later. When the driver saw
        # no process besides the launcher, none can come.
        deadline = time.monotonic() + (harness.timeout_seconds() if started else 0)
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(record):
            return None
        with open(record, encoding="utf-8") as f:
            return f.read()


class DefaultPolicy(RuntimeTestCase):
    @smoke
    def test_newest_wins_and_a_jdk_before_a_jre_of_the_same_version(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.6.0_20", self.runtime(s, "jre16"))
        self.register(s, JAVASOFT_JRE, "1.7.0_01", self.runtime(s, "jre17"))
        self.register(s, JAVASOFT_JDK, "1.7.0_01", self.runtime(s, "jdk17", jdk=True))
        self.register(s, JAVASOFT_JDK, "1.5.0_22", self.runtime(s, "jdk15", jdk=True))
        # Not searched by default.
        self.register(s, JROCKIT_JRE, "1.8.0_01", self.runtime(s, "jrockit18"))
        s.write_ini(settings())
        self.assertChose(s.run(), s, "jdk17/jre/bin/client/jvm.dll")


class SourceAndProvider(RuntimeTestCase):
    def test_rows_change_the_searched_roots_and_the_order(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JDK, "1.6", self.runtime(s, "jdk16", jdk=True))
        self.register(s, JAVASOFT_JRE, "1.7", self.runtime(s, "jre17"))
        self.register(s, JROCKIT_JRE, "1.8", self.runtime(s, "jrockit18"))
        self.register(s, IBM_JRE, "1.5", self.runtime(s, "ibm15"))
        cases = [
            ("", "jre17/bin/client/jvm.dll"),
            ("JVM Source=favor_JDK\n", "jdk16/jre/bin/client/jvm.dll"),
            ("JVM Source=favor_JRE\n", "jre17/bin/client/jvm.dll"),
            ("JVM Source=only_JDK\nVM Provider=any\n", "jdk16/jre/bin/client/jvm.dll"),
            ("VM Provider=jrockit\n", "jrockit18/bin/client/jvm.dll"),
            ("VM Provider=IBM\n", "ibm15/bin/client/jvm.dll"),
            ("VM Provider=favor_ibm\n", "ibm15/bin/client/jvm.dll"),
            ("VM Provider=any\n", "jrockit18/bin/client/jvm.dll"),
            ("JVM Source=only_JRE\nVM Provider=favor_ibm\n", "jrockit18/bin/client/jvm.dll"),
        ]
        for lines, expected in cases:
            with self.subTest(lines.strip() or "defaults"):
                s.write_ini(settings(lines))
                self.assertChose(s.run(), s, expected)

        with self.subTest("a JVM Source outside the table searches no root"):
            s.write_ini(settings("JVM Source=JRE\n"))
            self.assertEqual(self.not_found_message(s.run(presses=(IDCANCEL,))),
                             NOT_FOUND % "latest version")


class JvmType(RuntimeTestCase):
    def test_server_and_favor_server(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.8", self.runtime(s, "jre18", vms=("client",)))
        self.register(s, JAVASOFT_JRE, "1.7", self.runtime(s, "jre17", vms=("client", "server")))
        self.register(s, JAVASOFT_JDK, "1.6", self.runtime(s, "jdk16", vms=("server",), jdk=True))
        cases = [
            ("", "jre18/bin/client/jvm.dll"),
            ("JVM Type=server\n", "jre17/bin/server/jvm.dll"),
            # The JavaSoft JRE carries no server mark under favor_server: the
            # JDK with its server VM comes first.
            ("JVM Type=favor_server\n", "jdk16/jre/bin/server/jvm.dll"),
            # A JavaSoft JRE chosen under favor_server still runs its server VM.
            ("JVM Type=favor_server\nJVM Source=only_JRE\nMaximum Version=1.7\n",
             "jre17/bin/server/jvm.dll"),
            ("JVM Type=client\n", "jre18/bin/client/jvm.dll"),
        ]
        for lines, expected in cases:
            with self.subTest(lines.strip() or "default"):
                s.write_ini(settings(lines))
                self.assertChose(s.run(), s, expected)

        with self.subTest("server without any server VM in range"):
            s.write_ini(settings("JVM Type=server\nMinimum Version=1.8\n"))
            self.assertEqual(self.not_found_message(s.run(presses=(IDCANCEL,))),
                             NOT_FOUND_SERVER % "minimum version 1.8")


class PreferredVersionsAndBounds(RuntimeTestCase):
    def test_preferred_versions_override_the_order(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.6.0_20", self.runtime(s, "jre16"))
        self.register(s, JAVASOFT_JRE, "1.5.0_22", self.runtime(s, "jre15"))
        self.register(s, JAVASOFT_JRE, "1.7", self.runtime(s, "jre17"))
        cases = [
            ("1.5;1.6", "jre15"),
            ("1.6;1.5", "jre16"),
            ("1.4", "jre17"),
            ("1.4;1.6.0_20", "jre16"),
            ("1.4;;1.5", "jre17"),
        ]
        for preferred, expected in cases:
            with self.subTest(preferred):
                s.write_ini(settings("Preferred versions=%s\n" % preferred))
                self.assertChose(s.run(), s, expected + "/bin/client/jvm.dll")

    def test_version_bounds(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.5.0_22", self.runtime(s, "jre15"))
        self.register(s, JAVASOFT_JRE, "1.6", self.runtime(s, "jre16"))
        self.register(s, JAVASOFT_JRE, "1.6.0_20", self.runtime(s, "jre1620"))
        self.register(s, JAVASOFT_JRE, "1.7", self.runtime(s, "jre17"))
        cases = [
            ("Minimum Version=1.6\nMaximum Version=1.6\n", "jre1620"),
            ("Maximum Version=1.6.0_19\n", "jre16"),
            ("Minimum Version=1.5.0_22\nMaximum Version=1.5.0_22\n", "jre15"),
            ("Minimum Version=1.7\nMaximum Version=any\n", "jre17"),
        ]
        for lines, expected in cases:
            with self.subTest(lines.strip()):
                s.write_ini(settings(lines))
                self.assertChose(s.run(), s, expected + "/bin/client/jvm.dll")

        with self.subTest("nothing in range"):
            s.write_ini(settings("Minimum Version=1.8\n"))
            self.assertEqual(self.not_found_message(s.run(presses=(IDCANCEL,))),
                             NOT_FOUND % "minimum version 1.8")

    def test_requirement_phrases_in_the_message(self):
        s = self.scenario()
        cases = [
            ("", NOT_FOUND % "latest version"),
            ("Minimum Version=any\nMaximum Version=any\n", NOT_FOUND % "latest version"),
            ("Maximum Version=1.7\n", NOT_FOUND % "maximum version 1.7"),
            ("Minimum Version=1.6\nMaximum Version=1.6.0_20\n",
             NOT_FOUND % "version between 1.6 and 1.6.0.20"),
            ("Minimum Version=1.6.0_20\nMaximum Version=1.6.0_20\n",
             NOT_FOUND % "version 1.6.0.20 is required"),
            ("Minimum Version=1.6\nMaximum Version=1.6\n", NOT_FOUND % "version between 1.6 and 1.6"),
            ("JVM Type=server\nMinimum Version=1.6\n", NOT_FOUND_SERVER % "minimum version 1.6"),
        ]
        for lines, expected in cases:
            with self.subTest(lines.strip() or "no bounds"):
                s.write_ini(settings(lines))
                self.assertEqual(self.not_found_message(s.run(presses=(IDCANCEL,))), expected)


class RuntimeFolders(RuntimeTestCase):
    def test_jdk_is_used_through_its_jre_folder(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.6", self.runtime(s, "jre16"))
        # A JDK whose VM library lies directly under its home is no candidate.
        self.register(s, JAVASOFT_JDK, "1.8", self.runtime(s, "jdk18"))
        s.write_ini(settings())
        self.assertChose(s.run(), s, "jre16/bin/client/jvm.dll")
        # A JavaHome ending in a backslash gets no second one.
        jdk17 = self.runtime(s, "jdk17", jdk=True)
        s.add_registry(JAVASOFT_JDK + "\\1.7", {"JavaHome": wine_path(jdk17) + "\\"})
        self.assertChose(s.run(), s, "jdk17/jre/bin/client/jvm.dll")

    def test_java_home_of_more_than_64_kib_is_not_read(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.6", self.runtime(s, "jre16"))
        jre18 = (wine_path(self.runtime(s, "jre18")) + "\0").encode("utf-16-le")
        s.write_ini(settings())
        # The stored text ends at its first NUL: read whole, both values name jre18.
        cases = [(jre18 + bytes(64), "jre18"), (jre18 + bytes(64 * 1024), "jre16")]
        for value, expected in cases:
            with self.subTest(size=len(value)):
                s.add_registry(JAVASOFT_JRE + "\\1.8", {"JavaHome": value})
                self.assertChose(s.run(), s, expected + "/bin/client/jvm.dll")

    def test_jre_path(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.6", self.runtime(s, "jre16"))
        self.runtime(s, "mine", vms=("hotspot",))
        s.write_file("empty/bin/java.dll", b"class library")
        cases = [
            # No VM library there: the next sources are tried without a message.
            (wine_path(s.path("empty")), "jre16/bin/client/jvm.dll"),
            # Not expanded: the variable names a runtime folder, which is not used.
            ("%VORN_TEST_JRE%", "jre16/bin/client/jvm.dll"),
            # A configured runtime is used whatever the version bounds say.
            (wine_path(s.path("mine")), "mine/bin/hotspot/jvm.dll"),
            (wine_path(s.path("mine")) + "\\", "mine/bin/hotspot/jvm.dll"),
        ]
        for jre_path, expected in cases:
            with self.subTest(jre_path):
                s.write_ini(settings("Minimum Version=1.6\nMaximum Version=1.6\n"
                                     "JRE Path=%s\n" % jre_path))
                self.assertChose(s.run(env={"VORN_TEST_JRE": wine_path(s.path("mine"))}), s, expected)

    def test_relative_jre_path_counts_from_the_executables_folder(self):
        # Started from another folder (a document's folder, for a file
        # association): a relative "JRE Path" still counts from the
        # executable's folder, written with either separator, with or
        # without a leading one; the same path in the current folder is
        # never tried.
        s = self.scenario()
        s.write_file("docs/rel/bin/hotspot/jvm.dll", b"not a library\r\n")
        s.write_file("rel/bin/hotspot/jvm.dll", b"not a library\r\n")
        s.write_file("rel/sub/bin/hotspot/jvm.dll", b"not a library\r\n")
        drive = s.map_drive()  # the scenario folder as the root of a drive
        in_rel = wine_path(s.path("rel", "bin", "hotspot", "jvm.dll"))
        cases = [
            # (JRE Path, Override WorkingDir, started as, expected library)
            ("rel", "", None, in_rel),
            ("rel\\", "No", None, in_rel),
            ("\\rel\\", "", None, in_rel),
            ("rel/", "", None, in_rel),
            ("/rel/sub", "", None, wine_path(s.path("rel", "sub", "bin", "hotspot", "jvm.dll"))),
            ("rel", "Yes", None, in_rel),
            # An executable in a drive's root.
            ("rel", "", drive + "\\" + s.app + ".exe", drive + "\\rel\\bin\\hotspot\\jvm.dll"),
            ("rel", "Yes", drive + "\\" + s.app + ".exe", drive + "\\rel\\bin\\hotspot\\jvm.dll"),
        ]
        for jre_path, override, program, expected in cases:
            with self.subTest(jre_path=jre_path, override=override, program=program):
                s.write_ini(settings("JRE Path=%s\n" % jre_path, "Override WorkingDir=%s\n" % override))
                self.assertEqual(self.chosen(s.run(cwd=s.path("docs"), program=program)), expected)

    def test_local_runtime_beside_the_executable(self):
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.7", self.runtime(s, "jre17"))
        s.write_ini(settings())
        # A VM library without the class library is no local runtime.
        s.write_file("jre/bin/client/jvm.dll", b"not a library")
        self.assertChose(s.run(), s, "jre17/bin/client/jvm.dll")
        # The runtime\ subfolder of today's packaging tools is one.
        s.write_file("runtime/bin/java.dll", b"class library")
        s.write_file("runtime/bin/server/jvm.dll", b"not a library")
        self.assertChose(s.run(), s, "runtime/bin/server/jvm.dll")
        # The jre\ subfolder with its class library comes before it.
        s.write_file("jre/bin/java.dll", b"class library")
        self.assertChose(s.run(), s, "jre/bin/client/jvm.dll")
        # The executable's own folder comes before its jre\ subfolder.
        s.write_file("bin/java.dll", b"class library")
        s.write_file("bin/server/jvm.dll", b"not a library")
        self.assertChose(s.run(), s, "bin/server/jvm.dll")


class TodaysInstallers(RuntimeTestCase):
    """Keys of today's installers lead the launcher to a runtime that holds
    the stub VM library; the stub's log names the library it was loaded as
    (VORN_JVM_PATH) and shows that main ran."""

    def stub_runtime(self, s, name):
        """A Java 9+ runtime folder (no jre\\) with the stub as its server VM;
        returns the folder's Windows path, ending in a backslash as the
        installers write it, and the library's Windows path."""
        library = s.path(name, "bin", "server", "jvm.dll")
        os.makedirs(os.path.dirname(library))
        with open(stub_library(), "rb") as src, open(library, "wb") as dst:
            dst.write(src.read())
        s.write_file(name + "/bin/java.dll", b"class library")
        return wine_path(s.path(name)) + "\\", wine_path(library)

    def run_stub(self, s, jre="", env=None):
        s.write_ini(settings(jre))
        s.write_file("app.jar", b"")
        log_path = s.path("stub-log.txt")
        if os.path.exists(log_path):
            os.remove(log_path)
        result = s.run(env=dict(env or {}, VORN_STUB_LOG=wine_path(log_path)))
        log = StubLog(log_path)
        self.assertFalse(result.timed_out, result)
        self.assertEqual(result.boxes, [], (result, log))
        self.assertIn("main-end", log.kinds(), log)
        self.assertEqual(result.exit_code, 0, (result, log))
        return log.env("VORN_JVM_PATH")

    def test_each_layout_leads_to_its_runtime(self):
        cases = [
            ("Temurin", "Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", "Path", harness.HKLM),
            ("Oracle 9+", "Software\\JavaSoft\\JDK\\17", "JavaHome", harness.HKLM),
            ("per-user Temurin JRE", "Software\\Eclipse Adoptium\\JRE\\21.0.1.12\\hotspot\\MSI", "Path",
             HKCU),
            ("Microsoft", "Software\\Microsoft\\JDK\\21.0.2.13\\hotspot\\MSI", "Path", harness.HKLM),
        ]
        for label, key, value, root in cases:
            with self.subTest(label):
                s = self.scenario()
                try:
                    home, library = self.stub_runtime(s, "rt")
                    s.add_registry(key, {value: home}, root=root)
                    self.assertEqual(self.run_stub(s), library)
                finally:
                    s.remove_registry()  # the next case's keys alone

    def test_a_stale_key_is_skipped_and_versions_rank_across_layouts(self):
        s = self.scenario()
        # The newest key is left behind by an uninstall: its folder is empty.
        os.makedirs(s.path("jdk-22"))
        s.add_registry("Software\\JavaSoft\\JDK\\22", {"JavaHome": wine_path(s.path("jdk-22"))})
        # An older installer's JRE, a per-user JDK 17 and a machine JDK 21.
        self.register(s, JAVASOFT_JRE, "1.8.0_391", self.runtime(s, "jre8"))
        home17, _ = self.stub_runtime(s, "jdk-17")
        s.add_registry("Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", {"Path": home17}, root=HKCU)
        home21, library21 = self.stub_runtime(s, "jdk-21")
        s.add_registry("Software\\Eclipse Adoptium\\JDK\\21.0.1.12\\hotspot\\MSI", {"Path": home21})
        self.assertEqual(self.run_stub(s), library21)

        # Bounded to 17: the per-user JDK is chosen over the older JRE.
        self.assertEqual(self.run_stub(s, "Maximum Version=17\n"),
                         wine_path(s.path("jdk-17", "bin", "server", "jvm.dll")))


    def test_runtimes_as_machines_have_them(self):
        s = self.scenario()
        # Java 8 from today's installers: the subkey is 8.0.392.8, the bound
        # written 1.8 admits it.
        home8, library8 = self.stub_runtime(s, "jdk8")
        s.add_registry("Software\\Eclipse Adoptium\\JDK\\8.0.392.8\\hotspot\\MSI", {"Path": home8})
        # One JDK 17 under two keys; the less exact one must not pass a
        # bound of 17.0.5.
        home17, _ = self.stub_runtime(s, "jdk-17")
        s.add_registry("Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", {"Path": home17})
        s.add_registry("Software\\JavaSoft\\JDK\\17", {"JavaHome": home17})
        # A newer runtime of a foreign machine type (ARM64).
        home21, library21 = self.stub_runtime(s, "jdk-21-arm64")
        with open(library21_path(s), "rb") as f:
            image = f.read()
        with open(library21_path(s), "wb") as f:
            f.write(with_machine(image, 0xAA64))
        s.add_registry("Software\\Microsoft\\JDK\\21.0.2.13\\hotspot\\MSI", {"Path": home21})
        # (settings, library chosen)
        cases = [
            ("Maximum Version=1.8\n", library8),
            ("Minimum Version=8\nMaximum Version=8\n", library8),
            ("Maximum Version=17.0.5\n", library8),
            ("", wine_path(s.path("jdk-17", "bin", "server", "jvm.dll"))),
        ]
        for jre, library in cases:
            with self.subTest(jre):
                self.assertEqual(self.run_stub(s, jre), library)

    def test_java_home_and_the_jdks_folder_join_the_installed_runtimes(self):
        s = self.scenario()
        home11, library11 = self.stub_runtime(s, "jdk-11")
        s.add_registry("Software\\JavaSoft\\JDK\\11.0.21", {"JavaHome": home11})
        _, library17 = self.stub_runtime(s, "java-home-17")
        s.write_file("java-home-17/release", b'JAVA_VERSION="17.0.9"\n')
        jdks = os.path.join(harness.prefix_user_folder(), ".jdks")
        folder = "vorn-test-" + os.path.basename(s.path())
        target = os.path.join(jdks, folder)
        self.addCleanup(shutil.rmtree, target, True)
        library21 = os.path.join(target, "bin", "server", "jvm.dll")
        os.makedirs(os.path.dirname(library21))
        shutil.copyfile(stub_library(), library21)
        with open(os.path.join(target, "bin", "java.dll"), "wb") as f:
            f.write(b"class library")
        with open(os.path.join(target, "release"), "wb") as f:
            f.write(b'JAVA_VERSION="21.0.1"\n')
        java_home = {"JAVA_HOME": wine_path(s.path("java-home-17"))}
        # The profile folder is named by its drive C: path there.
        in_jdks = "\\.jdks\\%s\\bin\\server\\jvm.dll" % folder
        cases = [
            ("", {}, in_jdks),
            ("Maximum Version=17\n", java_home, library17),
            ("Maximum Version=17\n", {}, library11),
        ]
        for jre, env, library in cases:
            with self.subTest(jre=jre, env=env):
                chosen = self.run_stub(s, jre, env)
                if library == in_jdks:
                    self.assertTrue(chosen.endswith(in_jdks), chosen)
                else:
                    self.assertEqual(chosen, library)


def library21_path(s):
    return s.path("jdk-21-arm64", "bin", "server", "jvm.dll")


class PairProduct(RuntimeTestCase):
    @smoke
    def test_runtime_of_the_other_view_runs_the_pair_product(self):
        pair = pair_product()
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.7", self.runtime(s, "other17"), view=other_view())
        s.write_ini(settings("", "Pair Product=%s\nPair Return Code=Yes\n" % wine_path(pair)))
        args = ["first arg", "-x", 'quote"d']
        result, received = self.run_with_pair(s, args, code=42)
        self.assertEqual(result.boxes + result.dialogs, [], result)
        self.assertEqual(result.exit_code, 42, result)
        self.assertEqual(received, s.command_line(args))

    def test_other_view_only_with_a_pair_product_and_only_when_the_default_view_has_none(self):
        pair = pair_product()
        s = self.scenario()
        self.register(s, JAVASOFT_JRE, "1.8", self.runtime(s, "other18"), view=other_view())

        with self.subTest("without a pair product the other view is not searched"):
            s.write_ini(settings())
            result, received = self.run_with_pair(s)
            self.assertEqual(self.not_found_message(result), NOT_FOUND % "latest version")
            self.assertIsNone(received)

        with self.subTest("without Pair Return Code the exit code is 0"):
            s.write_ini(settings("", "Pair Product=%s\n" % wine_path(pair)))
            result, received = self.run_with_pair(s, ["a"], code=42)
            self.assertEqual(result.boxes + result.dialogs, [], result)
            self.assertEqual(result.exit_code, 0, result)
            self.assertEqual(received, s.command_line(["a"]))

        with self.subTest("the default view comes first"):
            self.register(s, JAVASOFT_JRE, "1.6", self.runtime(s, "own16"))
            s.write_ini(settings("", "Pair Product=%s\nPair Return Code=Yes\n" % wine_path(pair)))
            result, received = self.run_with_pair(s, code=42)
            self.assertChose(result, s, "own16/bin/client/jvm.dll")
            self.assertIsNone(received)

        with self.subTest("a pair product that does not exist"):
            # Said, and a failed start: not the 0 of a start that worked.
            for return_code in ("Yes", "No"):
                s.write_ini(settings("Minimum Version=1.7\n",
                                     "Pair Product=missing.exe\nPair Return Code=%s\n" % return_code))
                result, received = self.run_with_pair(s, code=42)
                self.assertEqual(result.box_texts(),
                                 ["Failed to start the pair product: %s (errno = 2).\n"
                                  % wine_path(s.path("missing.exe"))], result)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)

        with self.subTest("a relative pair product lies beside the executable"):
            # Started from a document's folder that holds a program of the
            # same name: the one beside the executable runs.
            with open(pair, "rb") as f:
                s.write_file("pair.exe", f.read())
                s.write_file("documents/pair.exe", b"not a program")
            s.write_ini(settings("Minimum Version=1.7\n", "Pair Product=pair.exe\nPair Return Code=Yes\n"))
            record = s.path("pair-cmdline.txt")
            if os.path.exists(record):
                os.remove(record)
            result = s.run(args=["a"], cwd=s.path("documents"),
                           env={"VORN_PAIR_OUTPUT": wine_path(record), "VORN_PAIR_EXIT": "42"})
            self.assertEqual(result.boxes + result.dialogs, [], result)
            self.assertEqual(result.exit_code, 42, result)
            self.assertEqual(self.pair_record(record, started=True), s.command_line(["a"]))

    def test_two_launchers_naming_each_other_hand_over_once(self):
        # Both executables are this launcher, each naming the other as its
        # pair product, and "JRE Path" names a library of the pair's machine
        # type. The first hands over; the one it started never hands over
        # again (it loads the library itself and says why it cannot).
        own_bits = harness.launcher_bits()
        other = machine_library(32 if own_bits == 64 else 64)
        s = self.scenario()
        self.runtime(s, "rt", library=other)
        second = s.path("Second.exe")
        with open(harness.launcher_exe(), "rb") as f, open(second, "wb") as out:
            out.write(f.read())
        lines = "JRE Path=%s\n" % wine_path(s.path("rt"))
        s.write_ini(settings(lines, "Pair Product=%s\nPair Return Code=Yes\n" % wine_path(second)))
        s.write_file("Second.ini", settings(lines, "Pair Product=%s\nPair Return Code=Yes\n" % wine_path(s.exe)))
        result = s.run(timeout=30)
        self.assertFalse(result.timed_out, result)
        self.assertEqual(len(result.boxes), 1, result)
        self.assertEqual(result.boxes[0]["process"], "child", result)
        self.assertEqual(LOAD_FAILED.match(result.boxes[0]["text"]).group(1),
                         wine_path(s.path("rt", "bin", "client", "jvm.dll")), result)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_machine_type_of_the_jre_path_library(self):
        pair = pair_product()
        own_bits = harness.launcher_bits()
        own = machine_library(own_bits)
        other = machine_library(32 if own_bits == 64 else 64)
        s = self.scenario()
        with_pair = "Pair Product=%s\nPair Return Code=Yes\n" % wine_path(pair)
        cases = [
            # (name, library, application lines, pair runs, expected box)
            ("other machine type", other, with_pair, True, None),
            # A library this launcher cannot run counts as no runtime: the
            # search goes on and the dialog comes (cancelled here).
            ("other machine type without a pair product", other, "", False, "not found"),
            ("own machine type", own, with_pair, False, NO_ENTRY_POINT),
            # Neither x86 nor x64: the pair product could not run it either.
            ("a foreign machine type (ARM64)", with_machine(own, 0xAA64), with_pair, False, "not found"),
            ("a file cut after its DOS header", other[:0x40], with_pair, False, "load"),
            ("an empty file", b"", with_pair, False, "load"),
        ]
        for name, library, application, runs, box in cases:
            with self.subTest(name):
                folder = "rt-" + name.replace(" ", "-")
                self.runtime(s, folder, library=library)
                s.write_ini(settings("JRE Path=%s\n" % wine_path(s.path(folder)), application))
                result, received = self.run_with_pair(s, ["x"], code=7)
                if runs:
                    self.assertEqual(result.boxes + result.dialogs, [], result)
                    self.assertEqual(result.exit_code, 7, result)
                    self.assertEqual(received, s.command_line(["x"]))
                    continue
                self.assertIsNone(received, result)
                if box == "load":
                    self.assertChose(result, s, folder + "/bin/client/jvm.dll")
                elif box == "not found":
                    self.assertEqual(self.not_found_message(result), NOT_FOUND % "latest version")
                else:
                    self.assertEqual(result.box_texts(), [box], result)

        with self.subTest("no machine-type test for the local runtime"):
            s.write_file("bin/java.dll", b"class library")
            s.write_file("bin/client/jvm.dll", other)
            s.write_ini(settings("", with_pair))
            result, received = self.run_with_pair(s, code=7)
            self.assertChose(result, s, "bin/client/jvm.dll")
            self.assertIsNone(received)


if __name__ == "__main__":
    unittest.main()
