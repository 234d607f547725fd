""""Library Path" on Linux: the launcher's folders reach the VM through
LD_LIBRARY_PATH, so java.library.path keeps the system's own library folders
behind them; a JNI library loads from either."""

import os
import shutil
import subprocess
import tempfile
import unittest
import uuid

from vornjvm import Report, ScenarioTest, classes_dir, default_sections, fixture, java_binary, jdk_home

JNI_LIBRARY = "libvornjni.so"


def default_library_path():
    """java.library.path of the java command without LD_LIBRARY_PATH."""
    env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    proc = subprocess.run([java_binary(), "-XshowSettings:properties", "-version"], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    lines = proc.stderr.decode().splitlines()
    for i, line in enumerate(lines):
        if line.strip().startswith("java.library.path ="):
            folders = [line.split("=", 1)[1].strip()]
            # Further folders follow on lines of their own, indented.
            for more in lines[i + 1:]:
                if "=" in more or not more.startswith(" " * 8):
                    break
                folders.append(more.strip())
            return folders
    raise AssertionError("no java.library.path in:\n" + "\n".join(lines))


class LibraryPathTest(ScenarioTest):
    def run_app(self, library_path, actions, env=None):
        sections = default_sections()
        if library_path is not None:
            sections[0][1].append(("Library Path", library_path))
        s = self.scenario(sections)
        s.copy(fixture(JNI_LIBRARY), "native", "libvornjni_app.so")
        return s, s.run(actions=actions, env=env)

    def test_library_path_keeps_the_system_folders(self):
        system = default_library_path()
        s, r = self.run_app("native;%PROBE_MORE%", ["jni=vornjni_app"],
                            env={"PROBE_MORE": "/opt/vorn-more", "LD_LIBRARY_PATH": "/opt/vorn-old"})
        self.assertRan(r)
        folders = r.report.prop("java.library.path").split(":")
        # The settings' folders (a relative one from the executable's
        # folder), the executable's folder, the old LD_LIBRARY_PATH, the
        # runtime's lib folder; then the VM's own. The start once more for
        # the loader leaves the old value as it was: nothing twice.
        self.assertEqual(folders[:5], [s.path("native"), "/opt/vorn-more", s.dir + "/", "/opt/vorn-old",
                                       jdk_home() + "/lib"], r)
        self.assertEqual(folders[5:], system, r)
        self.assertNotIn(".", folders, r)
        for entry in os.environ.get("PATH", "").split(":"):
            if entry and entry not in system:
                self.assertNotIn(entry, folders, r)
        # The probe runs in the application's folder: "native" is found there.
        self.assertEqual(r.report.get("jni:vornjni_app"), s.path("native", "libvornjni_app.so"), r)

    def test_system_path_and_override_working_dir(self):
        # "System Path" goes in front of PATH (";" read as ":"), the runtime's
        # bin folder after it; "Override WorkingDir" (Yes in any letter case)
        # makes the executable's folder the current folder.
        for override, moved in ((None, False), ("No", False), ("Yes", True), ("yes", True)):
            with self.subTest(override=override):
                sections = default_sections()
                sections[0][1].append(("System Path", "tools;%PROBE_MORE%"))
                if override is not None:
                    sections.append(("Application", [("Override WorkingDir", override)]))
                s = self.scenario(sections)
                elsewhere = s.path("elsewhere")
                os.makedirs(elsewhere)
                r = s.run(cwd=elsewhere, env={"PROBE_MORE": "/opt/vorn-more", "PATH": "/usr/bin:/bin"})
                self.assertRan(r)
                home = r.report.get("env:VORN_JVM_HOME")
                self.assertEqual(r.report.get("env:PATH").split(":"),
                                 [s.path("tools"), "/opt/vorn-more", "/usr/bin", "/bin", home + "/bin"], r)
                self.assertEqual(os.path.realpath(r.report.prop("user.dir")),
                                 os.path.realpath(s.dir if moved else elsewhere), r)

    def test_relative_folders_count_from_the_executables_folder(self):
        # Started from another folder that has a "native" folder of its own:
        # the application's copy loads, whichever way the folder is written.
        elsewhere = tempfile.mkdtemp(prefix="vorn_cwd_")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        os.makedirs(os.path.join(elsewhere, "native"))
        shutil.copyfile(fixture(JNI_LIBRARY), os.path.join(elsewhere, "native", "libvornjni_app.so"))
        for written in ("native", "\\native\\", "native/"):
            with self.subTest(library_path=written):
                sections = default_sections()
                sections[0][1].append(("Library Path", written))
                s = self.scenario(sections)
                s.copy(fixture(JNI_LIBRARY), "native", "libvornjni_app.so")
                r = s.run(actions=["jni=vornjni_app"], cwd=elsewhere)
                self.assertRan(r)
                self.assertEqual(r.report.get("jni:vornjni_app"), s.path("native", "libvornjni_app.so"), r)
                self.assertEqual(r.report.prop("java.library.path").split(":")[0].rstrip("/"), s.path("native"), r)

    def test_a_library_finds_the_library_it_needs_in_its_folder(self):
        # libvornjni_needs.so is linked against libvorndep.so and has no
        # search path of its own: the loader finds the second one only when
        # LD_LIBRARY_PATH held the folder when the process started.
        # (LD_LIBRARY_PATH the user had, <app> for the application's folder;
        # None: unset. How often the launcher starts once more.)
        cases = [(None, 1), ("<app>/native-old", 1), ("<app>/native-old:/opt/vorn-old", 1),
                 ("<app>/nat", 1), ("<app>/native:/opt/vorn-old", 0), ("<app>/native", 0)]
        for before, restarts in cases:
            with self.subTest(ld_library_path=before):
                sections = default_sections()
                sections[0][1].append(("Library Path", "native"))
                s = self.scenario(sections)
                for name in ("libvornjni_needs.so", "libvorndep.so"):
                    s.copy(fixture(name), "native", name)
                env = {"VORN_TRACE": s.path("trace_txt")}
                if before is not None:
                    env["LD_LIBRARY_PATH"] = before.replace("<app>", s.dir)
                r = s.run(actions=["jni=vornjni_needs"], env=env)
                self.assertRan(r)
                self.assertEqual(r.report.get("jni:vornjni_needs"), s.path("native", "libvornjni_needs.so"), r)
                with open(s.path("trace_txt"), encoding="utf-8") as f:
                    trace = f.read()
                # Once more, and only once.
                self.assertEqual(trace.count("started once more"), restarts, trace)
                self.assertEqual(len(set(line.split(" ")[1] for line in trace.splitlines() if line)), 1, trace)

    def test_programs_the_application_starts_get_the_users_library_path(self):
        # The launcher's LD_LIBRARY_PATH (the runtime's lib folder among
        # its folders) is for the loader and the VM only: a child process
        # of the application sees the user's own value, or none.
        for before in (None, "/opt/vorn-old", ""):
            with self.subTest(ld_library_path=before):
                sections = default_sections()
                sections[0][1].append(("Library Path", "native"))
                s = self.scenario(sections)
                s.copy(fixture(JNI_LIBRARY), "native", "libvornjni_app.so")
                env = {"LD_LIBRARY_PATH": before} if before is not None else {}
                environment = s.environment(["jni=vornjni_app", "child-env=LD_LIBRARY_PATH",
                                             "env=LD_LIBRARY_PATH"], env)
                if before is None:
                    environment.pop("LD_LIBRARY_PATH", None)
                done = subprocess.run([s.exe], env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=180)
                report = Report(s.report_path)
                self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
                # The VM still read the launcher's folders.
                self.assertEqual(report.get("jni:vornjni_app"), s.path("native", "libvornjni_app.so"))
                self.assertEqual(report.prop("java.library.path").split(":")[0], s.path("native"))
                self.assertEqual(report.get("child-env:LD_LIBRARY_PATH"), "<unset>" if before is None else before)
                self.assertEqual(report.get("env:LD_LIBRARY_PATH"), before)

    def test_a_library_in_a_system_folder_still_loads(self):
        # The library is put into the system folder only for the launcher's
        # run: in a mount namespace of its own, an overlay on the folder
        # holds it, and it is gone with the process (nothing is left behind
        # when the test is killed).
        system = [f for f in default_library_path() if os.path.isdir(f)]
        if not system:
            self.skipTest("no folder of the system's library path exists")
        folder = system[0]
        name = "vornjni_sys_" + uuid.uuid4().hex[:8]
        layer = tempfile.mkdtemp(prefix="vorn_overlay_")
        self.addCleanup(shutil.rmtree, layer, True)
        upper, work = os.path.join(layer, "upper"), os.path.join(layer, "work")
        os.makedirs(upper)
        os.makedirs(work)
        shutil.copyfile(fixture(JNI_LIBRARY), os.path.join(upper, "lib" + name + ".so"))
        wrapper = overlay_wrapper(folder, upper, work)
        if wrapper is None:
            self.skipTest("no mount namespace with an overlay here (needs root or user namespaces)")
        target = os.path.join(folder, "lib" + name + ".so")
        self.assertFalse(os.path.exists(target))
        # One library per run: a native method binds to the first library
        # that holds it.
        for library_path in (None, "native"):
            with self.subTest(library_path=library_path):
                sections = default_sections()
                if library_path is not None:
                    sections[0][1].append(("Library Path", library_path))
                s = self.scenario(sections)
                s.copy(fixture(JNI_LIBRARY), "native", "libvornjni_app.so")
                r = s.run(actions=["jni=" + name], wrapper=wrapper)
                self.assertRan(r)
                self.assertEqual(r.report.get("jni:" + name), target, r)
        self.assertFalse(os.path.exists(target))


# Runs "$@" with an overlay of upper on folder, in a mount namespace of its own.
OVERLAY_SCRIPT = ('mount -t overlay vorn-test -o "lowerdir=$1,upperdir=$2,workdir=$3" "$1" || exit 97\n'
                  'shift 3\n'
                  'exec "$@"\n')


def overlay_wrapper(folder, upper, work):
    """The command that runs a program with `upper` laid over `folder`, or None
    when this machine allows no such mount (it is tried once)."""
    for unshare in (["unshare", "--mount", "--propagation", "private"],
                    ["unshare", "--mount", "--propagation", "private", "--map-root-user"]):
        wrapper = unshare + ["sh", "-c", OVERLAY_SCRIPT, "overlay", folder, upper, work]
        try:
            tried = subprocess.run(wrapper + ["true"], stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        except OSError:
            return None
        if tried.returncode == 0:
            return wrapper
    return None


if __name__ == "__main__":
    unittest.main()
