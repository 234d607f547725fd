"""The start-up cache ("Startup Cache=yes") with the real runtimes: the first
start records the application's classes into a file per user, the next one
maps them; a file that no longer fits is renewed; a cache folder that cannot
be made leaves a plain start. JDK 17 keeps a dynamic archive, JDK 25 an
ahead-of-time cache (skipped where that runtime is not installed)."""

import glob
import os
import shutil
import subprocess
import unittest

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
        return os.path.join(self.cache_home, "MyApp")

    def files(self, pattern="*"):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.folder(), pattern)))

    def cache_file(self):
        found = [f for f in self.files() if f.endswith(".jsa") or f.endswith(".aot")]
        self.test.assertEqual(len(found), 1, self.files())
        return os.path.join(self.folder(), found[0])

    def run(self, actions=None, code=0):
        if os.path.exists(self.trace_path):
            os.remove(self.trace_path)
        env = {"XDG_CACHE_HOME": self.cache_home, "VORN_TRACE": self.trace_path}
        r = self.s.run(env=env, actions=actions)
        with open(self.trace_path, encoding="utf-8") as f:
            r.trace = f.read()
        if actions is None:
            self.test.assertRan(r)
        else:
            self.test.assertEqual(r.returncode, code, r)
        # What the application sees is what it sees without the key: the
        # probe writes nothing, and neither may the runtime.
        self.test.assertEqual(r.out, "", r)
        self.test.assertEqual(r.err, "", r)
        return r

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
            "truncated": lambda data: data[: len(data) // 3],
            "random bytes": lambda data: os.urandom(len(data)),
            "no stamp (the recording start was killed)": None,
        }
        for name, jre in self.jres():
            for damage, change in damages.items():
                # The launcher's check is the same for every runtime: JDK 25
                # (whose recording costs a second VM) gets one case of it.
                if name != "17" and damage != "truncated":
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

    def test_cache_folder_that_cannot_be_made(self):
        case = CacheCase(self, jdk_home())
        # A file where the cache folder would be: nothing can be made below it.
        with open(case.cache_home, "w") as f:
            f.write("not a folder")
        r = case.run()
        self.assertIn("off (the cache folder cannot be made)", case.cache_lines(r))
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


if __name__ == "__main__":
    unittest.main()
