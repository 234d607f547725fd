"""Scenario support for the Linux end-to-end tests of the launcher.

A scenario is a temporary folder holding a copy of the built launcher under
an application name, its settings file and whatever files the case needs.
Running it starts the copy with an argument list and an environment of its
own and collects the exit code, both output streams and the report that the
probe application (tests/fixtures/java/vorn/test/Probe.java) wrote.

Environment of the test process (set by tests/jvm/CMakeLists.txt):
  VORN_BIN            the built launcher
  VORN_JAVA_CLASSES   the compiled test applications
  VORN_JAVA_FIXTURES  the folder with probe.jar and extra.jar
  VORN_JDK_HOME       the JDK whose VM the launcher hosts
"""

import os
import shutil
import subprocess
import tempfile
import unittest

APP = "MyApp"
PROBE = "vorn.test.Probe"
# A hang guard only: no scenario is expected to come near it.
HANG_GUARD_SECONDS = 180


def env_path(name, default=None):
    value = os.environ.get(name, default)
    if not value:
        raise unittest.SkipTest(name + " is not set")
    return value


def launcher_binary():
    return env_path("VORN_BIN")


def classes_dir():
    return env_path("VORN_JAVA_CLASSES")


def fixture(name):
    return os.path.join(env_path("VORN_JAVA_FIXTURES"), name)


def jdk_home():
    return os.path.normpath(env_path("VORN_JDK_HOME", "/usr/lib/jvm/java-17-openjdk-amd64"))


def java_binary():
    return os.path.join(jdk_home(), "bin", "java")


def decode_units(text):
    """The report's value form: UTF-16 code units in hex, separated by spaces."""
    if text == "null":
        return None
    if text == "":
        return ""
    data = b"".join(int(u, 16).to_bytes(2, "big") for u in text.split(" "))
    return data.decode("utf-16-be", "surrogatepass")


def units(text):
    """The UTF-16 code units of a text, as the report writes them."""
    data = text.encode("utf-16-be", "surrogatepass")
    return " ".join("%02x%02x" % (data[i], data[i + 1]) for i in range(0, len(data), 2))


def mem_total_kb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1])
    raise RuntimeError("no MemTotal in /proc/meminfo")


class Report:
    """The probe's report: ordered (key, value) pairs."""

    def __init__(self, path):
        self.entries = []
        if os.path.exists(path):
            with open(path, encoding="utf-8") as f:
                for line in f.read().splitlines():
                    key, _, value = line.partition("\t")
                    self.entries.append((key, decode_units(value)))

    def keys(self):
        return [k for k, _ in self.entries]

    def has(self, key):
        return key in self.keys()

    def get(self, key):
        values = [v for k, v in self.entries if k == key]
        if not values:
            raise AssertionError("the report has no %r: %r" % (key, self.entries))
        return values[-1]

    def args(self):
        return [v for k, v in self.entries if k == "arg"]

    def prop(self, name):
        return self.get("prop:" + name)

    def props(self):
        return {k[5:]: v for k, v in self.entries if k.startswith("prop:")}

    def class_path(self):
        """java.class.path as a list. A final separator would show as an empty
        last piece (the VM reads it as the current folder)."""
        return self.prop("java.class.path").split(":")


class Result:
    def __init__(self, returncode, stdout, stderr, report):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr
        self.report = report

    def __repr__(self):
        return "exit code %d\n--- stdout\n%s\n--- stderr\n%s\n--- report\n%r" % (
            self.returncode, self.stdout.decode("utf-8", "replace"),
            self.stderr.decode("utf-8", "replace"), self.report.entries)

    @property
    def err(self):
        return self.stderr.decode("utf-8", "replace")

    @property
    def out(self):
        return self.stdout.decode("utf-8", "replace")


def ini_text(sections):
    """sections: list of (section name, list of (key, value)); UTF-8 text."""
    lines = []
    for name, keys in sections:
        lines.append("[%s]" % name)
        for key, value in keys:
            lines.append("%s=%s" % (key, value))
        lines.append("")
    return "\n".join(lines)


def default_sections(main_class=PROBE, class_path=None, jre=None, vm_parameters=None):
    jre_keys = [("Main Class", main_class), ("JRE Path", (jre or jdk_home()) + "/")]
    if vm_parameters is not None:
        jre_keys.append(("Virtual Machine Parameters", vm_parameters))
    return [
        ("Java Runtime Environment", jre_keys),
        ("Class Path", [("Class Path", classes_dir() if class_path is None else class_path)]),
    ]


class Scenario:
    """A temporary application folder with the launcher copied in as MyApp."""

    def __init__(self, test, app=APP, embedded_jar=None):
        # No full stop anywhere in the path: the settings file name is the
        # executable path with "ini" after its last full stop.
        self.dir = tempfile.mkdtemp(prefix="vorn_jvm_")
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.exe = os.path.join(self.dir, app)
        self.ini = self.exe + ".ini"
        self.report_path = os.path.join(self.dir, "report_txt")
        with open(self.exe, "wb") as out:
            with open(launcher_binary(), "rb") as f:
                shutil.copyfileobj(f, out)
            if embedded_jar:
                with open(embedded_jar, "rb") as f:
                    shutil.copyfileobj(f, out)
        os.chmod(self.exe, 0o755)
        self.home = self.path("home")
        os.makedirs(self.home)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write_ini(self, sections):
        with open(self.ini, "w", encoding="utf-8") as f:
            f.write(ini_text(sections))

    def copy(self, source, *target):
        dest = self.path(*target)
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(source, dest)
        return dest

    def environment(self, actions=None, extra=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("VORN_PROBE", "VORN_REPORT", "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS",
                            "JDK_JAVA_OPTIONS", "CLASSPATH")}
        env.update({
            "VORN_REPORT": self.report_path,
            "HOME": self.home,
            "APPDATA": self.home,
            "XDG_CONFIG_HOME": self.home,
            "LC_ALL": "C.UTF-8",
        })
        if actions:
            env["VORN_PROBE"] = ",".join(actions)
        if extra:
            env.update(extra)
        return env

    def run(self, args=(), actions=None, env=None, cwd=None, wrapper=()):
        """wrapper: a command that runs the launcher (its arguments follow)."""
        if os.path.exists(self.report_path):
            os.remove(self.report_path)
        argv = list(wrapper) + [self.exe] + [a.encode("utf-8", "surrogatepass") if isinstance(a, str) else a
                                             for a in args]
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=self.environment(actions, env),
                              cwd=cwd or self.dir, timeout=HANG_GUARD_SECONDS)
        return Result(proc.returncode, proc.stdout, proc.stderr, Report(self.report_path))


class ScenarioTest(unittest.TestCase):
    maxDiff = None

    def scenario(self, sections=None, **kwargs):
        s = Scenario(self, **kwargs)
        s.write_ini(sections if sections is not None else default_sections())
        return s

    def assertRan(self, result, code=0):
        """The probe's main ran to its end and the process ended with code."""
        self.assertEqual(result.returncode, code, result)
        self.assertTrue(result.report.has("main-end"), result)
