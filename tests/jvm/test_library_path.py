""""Library Path" on Linux: the launcher's folders reach the VM through
LD_LIBRARY_PATH, so java.library.path keeps the system's own library folders
behind them; a JNI library loads from either."""

import os
import shutil
import subprocess
import tempfile
import unittest
import uuid

from vornjvm import ScenarioTest, classes_dir, default_sections, fixture, java_binary, jdk_home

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
        sections = default_sections()
        sections[0][1].append(("Library Path", "native"))
        s = self.scenario(sections)
        for name in ("libvornjni_needs.so", "libvorndep.so"):
            s.copy(fixture(name), "native", name)
        r = s.run(actions=["jni=vornjni_needs"], env={"VORN_TRACE": s.path("trace_txt")})
        self.assertRan(r)
        self.assertEqual(r.report.get("jni:vornjni_needs"), s.path("native", "libvornjni_needs.so"), r)
        with open(s.path("trace_txt"), encoding="utf-8") as f:
            trace = f.read()
        # Once more, and only once.
        self.assertEqual(trace.count("started once more"), 1, trace)
        self.assertEqual(len(set(line.split(" ")[1] for line in trace.splitlines() if line)), 1, trace)

    def test_a_library_in_a_system_folder_still_loads(self):
        system = [f for f in default_library_path() if os.path.isdir(f) and os.access(f, os.W_OK)]
        if not system:
            self.skipTest("no writable folder of the system's library path (needs root)")
        name = "vornjni_sys_" + uuid.uuid4().hex[:8]
        target = os.path.join(system[0], "lib" + name + ".so")
        with open(fixture(JNI_LIBRARY), "rb") as src, open(target, "wb") as dst:
            dst.write(src.read())
        self.addCleanup(os.remove, target)
        # One library per run: a native method binds to the first library
        # that holds it.
        for library_path in (None, "native"):
            with self.subTest(library_path=library_path):
                s, r = self.run_app(library_path, ["jni=" + name])
                self.assertRan(r)
                self.assertEqual(r.report.get("jni:" + name), target, r)

if __name__ == "__main__":
    unittest.main()
