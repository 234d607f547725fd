"""The start-up cache ("Startup Cache=yes") with the real runtimes: the first
start records the application's classes into a file per user, the next one
maps them; a file that no longer fits is renewed; a cache folder that cannot
be made leaves a plain start. JDK 17 keeps a dynamic archive, JDK 25 an
ahead-of-time cache (skipped where that runtime is not installed)."""

import glob
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import zipfile

from vornjvm import HANG_GUARD_SECONDS, PROBE, ScenarioTest, fixture, jdk_home

JDK25 = os.environ.get("VORN_JDK25_HOME", "/usr/lib/jvm/temurin-25-jdk-amd64")


class CacheCase:
    """One scenario with the key on: the probe in a jar, the cache below the
    scenario's own XDG_CACHE_HOME, the trace in a file."""

    def __init__(self, test, jre, vm_parameters="", key="yes"):
        self.test = test
        self.jre = jre
        self.s = test.scenario(self.sections(vm_parameters, key))
        self.jar = self.s.copy(fixture("probe.jar"), "lib", "probe.jar")
        self.cache_home = self.s.path("cache")
        self.trace_path = self.s.path("trace_txt")
        self.classes_log = self.s.path("classes_log")

    def sections(self, vm_parameters, key):
        jre_keys = [("Main Class", PROBE), ("JRE Path", self.jre + "/"), ("Startup Cache", key)]
        if vm_parameters:
            jre_keys.append(("Virtual Machine Parameters", vm_parameters))
        return [("Java Runtime Environment", jre_keys), ("Class Path", [("Class Path", "\\lib\\*.jar")])]

    def folder(self):
        return os.path.join(self.cache_home, "vorn", "MyApp")

    def files(self, pattern="*"):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.folder(), pattern)))

    def cache_file(self):
        found = [f for f in self.files() if (f.endswith(".jsa") or f.endswith(".aot")) and ".base." not in f]
        self.test.assertEqual(len(found), 1, self.files())
        return os.path.join(self.folder(), found[0])

    def env(self):
        return {"XDG_CACHE_HOME": self.cache_home, "VORN_TRACE": self.trace_path}

    def assembling(self):
        """The markers of processes that assemble a cache after its recording
        start has ended."""
        found = []
        for marker in glob.glob(os.path.join(self.folder(), "*.run")):
            try:
                with open(marker) as f:
                    if f.read() == "assemble":
                        found.append(marker)
            except FileNotFoundError:
                pass
        return found

    def wait_assembled(self):
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while self.assembling():
            self.test.assertLess(time.monotonic(), deadline, "the assembly does not end")
            time.sleep(0.05)

    def run(self, actions=None, code=0, quiet=True, wait=True):
        if os.path.exists(self.trace_path):
            os.remove(self.trace_path)
        r = self.s.run(env=self.env(), actions=actions)
        # The assembly of the ahead-of-time cache goes on after the
        # recording start's process; its lines join the trace.
        if wait:
            self.wait_assembled()
        with open(self.trace_path, encoding="utf-8") as f:
            r.trace = f.read()
        if actions is None:
            self.test.assertRan(r)
        else:
            self.test.assertEqual(r.returncode, code, r)
        # What the application sees is what it sees without the key: the
        # probe writes nothing, and neither may the runtime.
        if quiet:
            self.test.assertEqual(r.out, "", r)
            self.test.assertEqual(r.err, "", r)
        return r

    def start_held(self):
        """A start whose application runs until released (or killed), once
        its main method has ended."""
        for old in (self.trace_path, self.s.report_path):
            if os.path.exists(old):
                os.remove(old)
        release = self.s.path("release-%d" % time.monotonic_ns())
        env = self.s.environment(["thread-until=" + release], self.env())
        proc = subprocess.Popen([self.s.exe], env=env, cwd=self.s.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # A test that fails while the application is held leaves no process.
        self.test.addCleanup(lambda: (proc.kill(), proc.communicate()))
        deadline = time.monotonic() + HANG_GUARD_SECONDS
        while not self.main_ended():
            self.test.assertIsNone(proc.poll(), "the application ended before it was held")
            self.test.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        return proc, release

    def main_ended(self):
        if not os.path.exists(self.s.report_path):
            return False
        with open(self.s.report_path, encoding="utf-8") as f:
            return "main-end" in f.read()

    def trace_lines(self):
        with open(self.trace_path, encoding="utf-8") as f:
            return [l.split("startup cache: ", 1)[1] for l in f.read().splitlines() if "startup cache: " in l]

    def cache_lines(self, r):
        return [l.split("startup cache: ", 1)[1] for l in r.trace.splitlines() if "startup cache: " in l]


class StartupCacheTest(ScenarioTest):

    def jres(self):
        found = [("17", jdk_home())]
        if os.path.exists(os.path.join(JDK25, "release")):
            found.append(("25", JDK25))
        else:
            print("JDK 25 not installed at %s: its cases are skipped" % JDK25)
        return found

    def proven_use(self, case):
        """The probe's own class came from the cache file, as the runtime's
        class loading log says."""
        with open(case.classes_log, encoding="utf-8", errors="replace") as f:
            lines = [l for l in f if " vorn.test.Probe " in l]
        self.assertTrue(lines, "the probe class was not loaded")
        return "shared objects file" in lines[0]

    def test_records_then_uses(self):
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                log = "-Xlog:class+load=info:file=" + case.classes_log
                case.s.write_ini(case.sections(log, "yes"))
                first = case.run()
                lines = case.cache_lines(first)
                self.assertTrue(any(l.startswith("recording ") for l in lines), lines)
                self.assertTrue(any(l.startswith("recorded ") for l in lines), lines)
                self.assertFalse(self.proven_use(case))
                cache = case.cache_file()
                # The file and its stamp, and nothing left over of the recording.
                self.assertEqual(case.files(), sorted([os.path.basename(cache), os.path.basename(cache) + ".stamp"]))
                self.assertTrue(cache.endswith(".aot" if name == "25" else ".jsa"))
                self.assertGreater(os.path.getsize(cache), 0)

                second = case.run()
                self.assertIn("using " + cache, case.cache_lines(second))
                option = ("-XX:AOTCache=" if name == "25" else "-XX:SharedArchiveFile=") + cache
                self.assertIn("VM option: " + option, second.trace)
                self.assertTrue(self.proven_use(case), "the probe class was not taken from the cache")

    def test_application_that_ends_the_process(self):
        # System.exit: the runtime has written its recording by the time the
        # launcher learns that the process ends, which puts the file in place.
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                r = case.run(actions=["exit=7"], code=7)
                self.assertIn("recorded " + case.cache_file(), case.cache_lines(r))
                r = case.run(actions=["exit=7"], code=7)
                self.assertIn("using " + case.cache_file(), case.cache_lines(r))

    def test_two_recording_starts_at_once(self):
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                env = case.s.environment(extra={"XDG_CACHE_HOME": case.cache_home})
                starts = [subprocess.Popen([case.s.exe], env=env, cwd=case.s.dir, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE) for _ in range(2)]
                for start in starts:
                    out, err = start.communicate(timeout=HANG_GUARD_SECONDS)
                    self.assertEqual((start.returncode, out, err), (0, b"", b""))
                case.wait_assembled()
                # One file (and its stamp), nothing half-written beside it,
                # and the next start maps it.
                cache = case.cache_file()
                self.assertEqual(case.files(), sorted([os.path.basename(cache), os.path.basename(cache) + ".stamp"]))
                case.s.write_ini(case.sections("-Xlog:class+load=info:file=" + case.classes_log, "yes"))
                self.assertIn("using " + cache, case.cache_lines(case.run()))
                self.assertTrue(self.proven_use(case))

    def test_changed_class_path_renews_or_records_anew(self):
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                case.run()
                first = case.cache_file()
                # The same jar path, another jar: the file is renewed.
                os.remove(case.jar)
                shutil.copyfile(fixture("probe.jar"), case.jar)
                os.utime(case.jar, (1, 1))
                r = case.run()
                self.assertTrue(any(l.startswith("renewing " + first) for l in case.cache_lines(r)),
                                case.cache_lines(r))
                self.assertIn("using " + first, case.cache_lines(case.run()))
                # A new jar on the class path: a class path of its own, a file of its own.
                case.s.copy(fixture("extra.jar"), "lib", "extra.jar")
                r = case.run()
                self.assertTrue(any(l.startswith("recording ") and first not in l for l in case.cache_lines(r)),
                                case.cache_lines(r))
                self.assertEqual(len([f for f in case.files() if f.endswith(".stamp")]), 2, case.files())

    def test_damaged_file_is_renewed(self):
        damages = {
            "same size and time, bytes changed in the middle":
                lambda data: data[: len(data) // 2] + bytes(4096) + data[len(data) // 2 + 4096:],
            "truncated": lambda data: data[: len(data) // 3],
            "random bytes": lambda data: os.urandom(len(data)),
            "no stamp (the recording start was killed)": None,
        }
        for name, jre in self.jres():
            for damage, change in damages.items():
                # The launcher's check is the same for every runtime: JDK 25
                # (whose recording costs a second VM) gets one case of it.
                if name != "17" and not damage.startswith("same size"):
                    continue
                with self.subTest(runtime=name, damage=damage):
                    case = CacheCase(self, jre)
                    case.run()
                    cache = case.cache_file()
                    if change is None:
                        os.remove(cache + ".stamp")
                    else:
                        with open(cache, "rb") as f:
                            data = f.read()
                        os.chmod(cache, 0o644)
                        with open(cache, "wb") as f:
                            f.write(change(data))
                    r = case.run()
                    lines = case.cache_lines(r)
                    self.assertTrue(any(l.startswith("renewing " + cache) for l in lines), lines)
                    self.assertIn("recorded " + cache, lines)
                    self.assertIn("using " + cache, case.cache_lines(case.run()))

    def agent_jar(self, case):
        """A Java agent that does nothing, made with the runtime's tools."""
        source = case.s.path("agent", "Agent.java")
        os.makedirs(os.path.dirname(source))
        with open(source, "w") as f:
            f.write("public class Agent { public static void premain(String a) {} }\n")
        subprocess.run([os.path.join(jdk_home(), "bin", "javac"), "-d", os.path.dirname(source), source], check=True)
        jar = case.s.path("agent.jar")
        with zipfile.ZipFile(jar, "w") as z:
            z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nPremain-Class: Agent\n")
            z.write(os.path.join(os.path.dirname(source), "Agent.class"), "Agent.class")
        return jar

    def test_options_that_do_not_go_with_the_cache(self):
        # The runtime would refuse to start with them and the cache: this
        # start goes without it, with the application's own result.
        cases = [("17", "-javaagent:{agent}", "the runtime records no archive with the agent -javaagent:"),
                 ("17", "-Xshare:auto", "-Xshare:auto chooses the class sharing itself"),
                 ("17", "-XX:-UseCompressedClassPointers", "the runtime has no base archive for"),
                 ("25", "-Xshare:auto", "-Xshare:auto chooses the class sharing itself"),
                 ("25", "-Xshare:on", "-Xshare:on chooses the class sharing itself")]
        jres = dict(self.jres())
        for name, parameters, why in cases:
            if name not in jres:
                continue
            with self.subTest(runtime=name, parameters=parameters):
                case = CacheCase(self, jres[name])
                if "{agent}" in parameters:
                    parameters = parameters.format(agent=self.agent_jar(case))
                case.s.write_ini(case.sections(parameters, "yes"))
                for _ in range(2):
                    r = case.run(actions=["exit=3"], code=3)
                    lines = case.cache_lines(r)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("no cache for this start (" + why), lines)
                    self.assertNotIn("-XX:AOT", r.trace)
                    self.assertNotIn("-XX:ArchiveClassesAtExit", r.trace)

    def test_crash_with_the_cache_renews_it(self):
        # A start with the cache that the VM does not survive (a fault, a
        # signal): its report is not left in the current folder, and the
        # next start records the cache anew.
        for name, jre in self.jres():
            for sig in (signal.SIGSEGV, signal.SIGKILL):
                if name != "17" and sig == signal.SIGKILL:
                    continue
                with self.subTest(runtime=name, signal=sig.name):
                    case = CacheCase(self, jre)
                    case.run()
                    cache = case.cache_file()
                    proc, _ = case.start_held()
                    self.assertIn("using " + cache, case.trace_lines())
                    proc.send_signal(sig)
                    proc.communicate(timeout=HANG_GUARD_SECONDS)
                    self.assertNotEqual(proc.returncode, 0)
                    self.assertEqual(glob.glob(case.s.path("hs_err*")), [])
                    if sig == signal.SIGSEGV:
                        self.assertTrue(glob.glob(os.path.join(case.folder(), "*.crash.%d.log" % proc.pid)),
                                        case.files())
                    r = case.run()
                    lines = case.cache_lines(r)
                    self.assertIn("a start with %s failed (it ended abnormally): the next start records it anew"
                                  % cache, lines)
                    self.assertIn("recorded " + cache, lines)
                    self.assertIn("using " + cache, case.cache_lines(case.run()))
                    self.assertEqual([f for f in case.files() if f.endswith(".run")], [])

    def test_application_failing_with_the_cache_turns_it_off(self):
        # The application fails whenever the VM maps the cache (as one whose
        # modules disagree with the archived classes): the first failure
        # renews the cache, the second turns it off until the class path
        # changes; the starts in between and after are the plain ones.
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                use = "AOTCache=" if name == "25" else "SharedArchiveFile="
                fails = ["exit-if-arg=%s:2" % use]
                case.run(actions=fails, code=0)
                cache = case.cache_file()
                r = case.run(actions=fails, code=2)
                self.assertIn("using " + cache, case.cache_lines(r))
                self.assertTrue(any(l.startswith("a start with %s failed (exit code 2, the recording start's 0)"
                                                 % cache) for l in case.cache_lines(r)), case.cache_lines(r))
                r = case.run(actions=fails, code=0)
                self.assertIn("recorded " + cache, case.cache_lines(r))
                r = case.run(actions=fails, code=2, quiet=False)
                self.assertTrue(any(l.startswith("off for this application and runtime from now on")
                                    for l in case.cache_lines(r)), case.cache_lines(r))
                self.assertIn("The start-up cache is off for this application and runtime", r.err)
                self.assertEqual(r.out, "")
                for _ in range(2):
                    # Said once: later starts are plain and quiet.
                    r = case.run(actions=fails, code=0)
                    lines = case.cache_lines(r)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith("off (starts with the cache failed"), lines)
                    self.assertNotIn("-XX:AOT", r.trace)
                    self.assertNotIn("-XX:SharedArchiveFile", r.trace)
                # A changed jar is another application: recorded again.
                os.utime(case.jar)
                self.assertIn("recorded " + cache, case.cache_lines(case.run()))

    def test_recording_that_never_finishes_stops_recording(self):
        # A recording start killed before it wrote the cache leaves nothing
        # of it behind; later starts record no more until a jar changes.
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                proc, _ = case.start_held()
                self.assertTrue(any(l.startswith("recording ") for l in case.trace_lines()))
                self.assertTrue(case.files("*.%d.*" % proc.pid), case.files())
                proc.kill()
                proc.communicate(timeout=HANG_GUARD_SECONDS)
                for _ in range(2):
                    r = case.run()
                    lines = case.cache_lines(r)
                    self.assertEqual(lines, ["off (the recording start ended before the cache was written; until "
                                             "the runtime, the class path or the settings change)"])
                    # Nothing the killed start made is left.
                    self.assertEqual([f for f in case.files() if not f.endswith(".stamp")], [])
                os.utime(case.jar)
                r = case.run()
                self.assertTrue(any(l.startswith("recorded ") for l in case.cache_lines(r)), case.cache_lines(r))

    def test_leftovers_of_processes_that_are_gone(self):
        case = CacheCase(self, jdk_home())
        case.run()
        stem = os.path.basename(case.cache_file()).split(".")[0]
        dead = subprocess.Popen(["true"])
        dead.wait()
        planted = {
            "%s.jsa.%d.tmp" % (stem, dead.pid): False,
            "%s.aot.%d.config" % (stem, dead.pid): False,
            "%s.%d.run" % ("0123456789abcdef", dead.pid): False,
            # A process that runs (this test's own): its file stays.
            "%s.jsa.%d.tmp" % (stem, os.getpid()): True,
            # Not a name the cache gives.

            "notes.%d.txt" % dead.pid: True,
        }
        for name in planted:
            with open(os.path.join(case.folder(), name), "w") as f:
                f.write("x" * 1000)
        self.assertIn("using " + case.cache_file(), case.cache_lines(case.run()))
        for name, stays in planted.items():
            self.assertEqual(os.path.exists(os.path.join(case.folder(), name)), stays, name)

    def test_vm_output_stays(self):
        # A recording start of the ahead-of-time cache: the VM's reason for a
        # failed start and its thread dump reach the user; only its line
        # about the recording does not.
        jres = dict(self.jres())
        if "25" not in jres:
            self.skipTest("JDK 25 not installed")
        case = CacheCase(self, jres["25"])
        case.s.write_ini(case.sections("-Xms2g -Xmx1g", "yes"))
        r = case.s.run(env=case.env())
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("Initial heap size set to a larger value than the maximum heap size", r.out + r.err)
        case.s.write_ini(case.sections("", "yes"))
        proc, release = case.start_held()
        self.assertTrue(any(l.startswith("recording ") for l in case.trace_lines()))
        proc.send_signal(signal.SIGQUIT)
        time.sleep(1)
        open(release, "w").close()
        out, err = proc.communicate(timeout=HANG_GUARD_SECONDS)
        self.assertEqual(proc.returncode, 0, err)
        self.assertIn(b"Full thread dump", out + err)
        self.assertNotIn(b"AOTConfiguration recorded", out + err)
        case.wait_assembled()
        self.assertTrue(any(l.startswith("recorded ") for l in case.trace_lines()), case.trace_lines())

    def test_assembly_follows_in_a_process_of_its_own(self):
        # The recording start of the ahead-of-time cache ends with the
        # application; the cache is assembled by a process at a lower
        # priority, which a start meanwhile leaves alone.
        jres = dict(self.jres())
        if "25" not in jres:
            self.skipTest("JDK 25 not installed")
        case = CacheCase(self, jres["25"])
        r = case.run(wait=False)
        self.assertNotIn("recorded", r.trace)
        markers = case.assembling()
        self.assertEqual(len(markers), 1, case.files())
        pid = int(os.path.basename(markers[0]).split(".")[1])
        with open("/proc/%d/stat" % pid) as f:
            nice = int(f.read().rsplit(")", 1)[1].split()[16])
        self.assertEqual(nice, 10)
        meanwhile = case.cache_lines(case.run(wait=False))
        self.assertEqual(meanwhile, ["no cache for this start (another process assembles %s.aot)"
                                     % markers[0].rsplit(".", 2)[0]], meanwhile)
        case.wait_assembled()
        self.assertEqual([f for f in case.files() if ".tmp" in f or ".config" in f], [])
        self.assertIn("using " + case.cache_file(), case.cache_lines(case.run()))

    def test_too_little_room_to_record(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small volume")
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                os.makedirs(case.cache_home, mode=0o700)
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", case.cache_home],
                               check=True)
                self.addCleanup(subprocess.run, ["umount", "-l", case.cache_home])
                r = case.run(actions=["exit=3"], code=3)
                lines = case.cache_lines(r)
                self.assertTrue(lines and lines[-1].startswith("no cache for this start (the cache folder's "
                                                               "volume has "), lines)
                self.assertEqual(case.files(), [])

    def test_jar_replaced_with_the_same_size_and_time(self):
        # What a copy that keeps times gives (cp -p, rsync -t, unpacked
        # archives): another file of the same size and time. The jar a
        # manifest's Class-Path names counts as one of the class path's.
        for name, jre in self.jres():
            with self.subTest(runtime=name):
                case = CacheCase(self, jre)
                dep = case.s.copy(fixture("extra.jar"), "lib", "dep", "extra 1.jar")
                with zipfile.ZipFile(case.s.path("lib", "boot.jar"), "w") as z:
                    z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nClass-Path: dep/extra%201.jar\n")
                case.run(actions=["class=vorn.test.Extra"], code=0)
                cache = case.cache_file()
                for jar in (case.jar, dep):
                    self.assertIn("using " + cache, case.cache_lines(case.run()))
                    copy = jar + ".new"
                    shutil.copy2(jar, copy)
                    os.replace(copy, jar)
                    r = case.run()
                    self.assertTrue(any(l.startswith("renewing " + cache) for l in case.cache_lines(r)),
                                    (jar, case.cache_lines(r)))

    def test_cache_folder_that_cannot_be_made(self):
        case = CacheCase(self, jdk_home())
        # A file where the cache folder would be: nothing can be made below it.
        with open(case.cache_home, "w") as f:
            f.write("not a folder")
        r = case.run()
        self.assertIn("off (the user's cache folder %s is not a folder)" % case.cache_home, case.cache_lines(r))
        self.assertNotIn("-XX:", r.trace)
        if os.geteuid() != 0:
            # Without root, a folder without write permission does the same.
            os.remove(case.cache_home)
            os.makedirs(case.folder())
            os.chmod(case.folder(), 0o555)
            self.addCleanup(os.chmod, case.folder(), 0o755)
            r = case.run()
            self.assertTrue(any("takes no file" in l for l in case.cache_lines(r)), r.trace)

    def test_no_option_added_without_the_key_or_when_the_user_chose(self):
        cases = [
            ("key off", "", "no"),
            ("user turns sharing off", "-Xshare:off", "yes"),
            ("user names an archive", "-XX:SharedArchiveFile=/nonexistent/x.jsa", "yes"),
        ]
        for label, parameters, key in cases:
            with self.subTest(label):
                case = CacheCase(self, jdk_home(), parameters, key)
                r = case.run()
                options = [l.split("VM option: ", 1)[1] for l in r.trace.splitlines() if "VM option: " in l]
                expected = ["-Djava.class.path=" + case.jar] + ([parameters] if parameters else [])
                # After them only the process's name for tools; no hook reaches the VM.
                self.assertEqual(options[:len(expected)], expected)
                self.assertEqual([o.split("=", 1)[0] for o in options[len(expected):]],
                                 ["-Dsun.java.command", "-Dsun.java.launcher"])
                self.assertFalse(os.path.exists(case.folder()), label)
                if key == "yes":
                    self.assertIn("off (the VM parameters choose the class sharing)", case.cache_lines(r))


class ImageTest(ScenarioTest):
    """Runtimes as applications ship them: images made with jlink, without
    the java program or without a base class-data archive, and a runtime
    whose VM library is rebuilt in place."""

    @classmethod
    def setUpClass(cls):
        cls.images = tempfile.mkdtemp(prefix="vorn_images_")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.images, ignore_errors=True)

    def image(self, jdk, name, *options):
        if not os.path.exists(os.path.join(jdk, "release")):
            self.skipTest("%s not installed" % jdk)
        out = os.path.join(self.images, name)
        if not os.path.exists(out):
            subprocess.run([os.path.join(jdk, "bin", "jlink"), "--add-modules",
                            "java.base,java.desktop,java.management", "--output", out] + list(options),
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out

    def test_image_without_the_java_program(self):
        image = self.image(JDK25, "25-no-commands", "--strip-native-commands")
        self.assertFalse(os.path.exists(os.path.join(image, "bin", "java")))
        case = CacheCase(self, image)
        log = "-Xlog:class+load=info:file=" + case.classes_log
        case.s.write_ini(case.sections(log, "yes"))
        self.assertTrue(any(l.startswith("recorded ") for l in case.cache_lines(case.run())))
        self.assertIn("using " + case.cache_file(), case.cache_lines(case.run()))
        self.assertTrue(StartupCacheTest.proven_use(self, case), "the probe class was not taken from the cache")

    def test_image_without_a_base_archive(self):
        # The first start goes as without the cache while a base archive for
        # the runtime is made in the cache folder, by a process of its own;
        # then the cache is recorded on it and used. No warning of the VM
        # at any start (run checks that standard output and error stay empty).
        image = self.image(jdk_home(), "17-no-cds")
        self.assertFalse(glob.glob(os.path.join(image, "lib", "server", "*.jsa")))
        case = CacheCase(self, image)
        log = "-Xlog:class+load=info:file=" + case.classes_log
        case.s.write_ini(case.sections(log, "yes"))
        r = case.run(actions=["exit=3"], code=3)
        lines = case.cache_lines(r)
        base = [f for f in case.files() if f.endswith(".base.jsa")]
        self.assertEqual(len(base), 1, case.files())
        base = os.path.join(case.folder(), base[0])
        self.assertIn("off (the runtime has no base class-data archive in %s; one is being made in %s)"
                      % (os.path.join(image, "lib", "server"), base), lines)
        # The assembling process's line joins the trace.
        self.assertIn("recorded " + base, lines)
        self.assertNotIn("-XX:ArchiveClassesAtExit", r.trace)
        r = case.run(actions=["exit=3"], code=3)
        self.assertIn("recording %s on the base archive %s" % (case.cache_file(), base), case.cache_lines(r))
        self.assertIn("recorded " + case.cache_file(), case.cache_lines(r))
        r = case.run(actions=["exit=3"], code=3)
        self.assertIn("VM option: -XX:SharedArchiveFile=%s:%s" % (base, case.cache_file()), r.trace)
        self.assertTrue(StartupCacheTest.proven_use(self, case), "the probe class was not taken from the cache")
        # The image's VM library rebuilt: the base archive is made anew.
        library = os.path.join(image, "lib", "server", "libjvm.so")
        shutil.copy2(library, library + ".new")
        os.replace(library + ".new", library)
        r = case.run(actions=["exit=3"], code=3)
        self.assertIn("off (the runtime has no base class-data archive in %s; one is being made in %s)"
                      % (os.path.join(image, "lib", "server"), base), case.cache_lines(r))

    def test_vm_library_rebuilt_in_place(self):
        # A security update of the same version at the same path: the cache
        # is renewed, not handed to a VM that would refuse it.
        for name, jdk, options in (("17", jdk_home(), ["--generate-cds-archive"]), ("25", JDK25, [])):
            with self.subTest(runtime=name):
                image = self.image(jdk, name + "-rebuilt-" + self.id(), *options)
                case = CacheCase(self, image)
                case.run()
                cache = case.cache_file()
                self.assertIn("using " + cache, case.cache_lines(case.run()))
                library = os.path.join(image, "lib", "server", "libjvm.so")
                shutil.copy2(library, library + ".new")
                os.replace(library + ".new", library)
                r = case.run()
                self.assertTrue(any(l.startswith("renewing %s (" % cache) for l in case.cache_lines(r)),
                                case.cache_lines(r))
                self.assertIn("using " + cache, case.cache_lines(case.run()))


def file_facts(path):
    """What the stamp notes of a file: volume, file number, size and times."""
    st = os.lstat(path)
    return "%d\t%d\t%d\t%d\t%d" % (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)


def restamp_archive(cache):
    """Makes the stamp name the cache file as it is now: what a forger who
    can read the file's facts writes."""
    with open(cache + ".stamp", encoding="utf-8") as f:
        lines = f.read().split("\n")
    lines = ["archive " + file_facts(cache) if l.startswith("archive ") else l for l in lines]
    with open(cache + ".stamp", "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


class OtherUserTest(ScenarioTest):
    """Nothing in the cache folders that another local user made or can
    write is taken: the start goes on without the cache (or records anew in
    a folder of the user's own) and the trace says why. Run as root, with a
    second user made for the test."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("the two-user cases need root (to make a second user)")
        cls.user = "vorncache%d" % os.getpid()
        subprocess.run(["useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", cls.user], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.other = pwd.getpwnam(cls.user).pw_uid

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["userdel", cls.user], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def give(self, path):
        os.lchown(path, self.other, self.other)

    def recorded_case(self):
        case = CacheCase(self, jdk_home())
        case.run()
        return case, case.cache_file()

    def test_folders_that_are_not_the_users_own(self):
        def other_level(case, cache):
            os.chmod(case.folder(), 0o777)
            self.give(case.folder())
            return "the cache folder %s belongs to another user" % case.folder()

        def launcher_folder_link(case, cache):
            elsewhere = case.s.path("elsewhere")
            shutil.move(os.path.dirname(case.folder()), elsewhere)
            self.give(elsewhere)
            os.symlink(elsewhere, os.path.dirname(case.folder()))
            return "the cache folder %s is a link" % os.path.dirname(case.folder())

        def root_open_to_all(case, cache):
            os.chmod(case.cache_home, 0o777)
            return "the user's cache folder %s may be written by other users" % case.cache_home

        def root_of_another(case, cache):
            self.give(case.cache_home)
            return "the user's cache folder %s belongs to another user" % case.cache_home

        cases = [("a product level another user made, open to all", other_level),
                 ("the launcher's level a link to another user's folder", launcher_folder_link),
                 ("the cache root writable by others", root_open_to_all),
                 ("the cache root another user's", root_of_another)]
        for label, plant in cases:
            with self.subTest(label):
                case, cache = self.recorded_case()
                # What she left there fits in every other way.
                why = plant(case, cache)
                with open(cache, "rb") as f:
                    planted = f.read()
                r = case.run()
                self.assertEqual(case.cache_lines(r), ["off (%s)" % why])
                self.assertNotIn("-XX:", r.trace)
                with open(cache, "rb") as f:
                    self.assertEqual(f.read(), planted, "the other user's file was changed")

    def test_files_that_are_not_the_users_own(self):
        def archive_of_another(case, cache):
            self.give(cache)
            restamp_archive(cache)
            return "it belongs to another user"

        def archive_link(case, cache):
            theirs = case.s.path("theirs.jsa")
            shutil.move(cache, theirs)
            self.give(theirs)
            os.symlink(theirs, cache)
            restamp_archive(cache)
            return "it is not a regular file"

        def stamp_of_another(case, cache):
            self.give(cache + ".stamp")
            return "it or what it was made from changed since it was written"

        for label, plant, in [("archive", archive_of_another), ("archive link", archive_link),
                              ("stamp", stamp_of_another)]:
            with self.subTest(label):
                case, cache = self.recorded_case()
                why = plant(case, cache)
                r = case.run()
                lines = case.cache_lines(r)
                self.assertIn("renewing %s (%s)" % (cache, why), lines)
                self.assertIn("recorded " + cache, lines)
                # What is there now is the user's own, and is used.
                for name in (cache, cache + ".stamp"):
                    st = os.lstat(name)
                    self.assertTrue(os.path.isfile(name) and not os.path.islink(name), name)
                    self.assertEqual((st.st_uid, st.st_mode & 0o022), (os.geteuid(), 0), name)
                self.assertIn("using " + cache, case.cache_lines(case.run()))

    def test_levels_made_private(self):
        case = CacheCase(self, jdk_home())
        # The user's own levels, open to all (made with umask 0): set to
        # 0700, then used. The user's cache root itself is only checked.
        os.makedirs(case.folder())
        for level in (os.path.dirname(case.folder()), case.folder()):
            os.chmod(level, 0o777)
        case.run()
        for level in (os.path.dirname(case.folder()), case.folder()):
            self.assertEqual(os.stat(level).st_mode & 0o7777, 0o700, level)
        self.assertEqual(os.stat(case.cache_file() + ".stamp").st_mode & 0o777, 0o600)
        self.assertIn("using " + case.cache_file(), case.cache_lines(case.run()))

    def test_planted_links_for_coming_processes(self):
        # Links of every name a start of the next process ids would make,
        # pointing at a file of the user's: none is written through.
        case, cache = self.recorded_case()
        stem = os.path.basename(cache).split(".")[0]
        os.remove(cache)
        os.remove(cache + ".stamp")
        victim = case.s.path("thesis.txt")
        with open(victim, "w") as f:
            f.write("three years of work")
        with open("/proc/sys/kernel/ns_last_pid") as f:
            last = int(f.read())
        for pid in range(last + 1, last + 3000):
            for name in ("%s.jsa.%d.tmp", "%s.%d.run", "%s.jsa.stamp.%d.tmp"):
                os.symlink(victim, os.path.join(case.folder(), name % (stem, pid)))
        r = case.run()
        self.assertIn("recorded " + cache, case.cache_lines(r))
        with open(victim) as f:
            self.assertEqual(f.read(), "three years of work")
        self.assertTrue(os.path.isfile(cache) and not os.path.islink(cache))


if __name__ == "__main__":
    unittest.main()
