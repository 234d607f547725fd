"""Scenario support for the Windows end-to-end tests of the launcher.

A scenario is a folder under the build tree holding a copy of a built
launcher under an application name (MyApp.exe), its settings file and
whatever files the case needs. Registry keys written for a scenario go into
the Wine prefix and are removed again when the scenario is cleaned up.
Running a scenario starts the test driver (tests/win/driver) under Wine,
which starts the launcher, records and dismisses its message boxes and
dialogs, and reports the exit code; `run` returns that report.

Both launchers run in the one 64-bit prefix, as on 64-bit Windows: vorn64.exe
natively, vorn.exe through Wine's i386 loader under qemu (about a minute per
start, so the 32-bit list of scenarios is short).

Environment of the test process (tests/run.sh and tests/win/CMakeLists.txt):
  VORN_EXE            the launcher under test (vorn64.exe or vorn.exe)
  VORN_DRIVER         the test driver (driver.exe, x64)
  VORN_SCENARIOS      the folder under which scenario folders are made
  VORN_SMOKE_ONLY     "1": run only the tests marked with @smoke
  VORN_TIMEOUT        seconds one launcher start may take (default 60)
  VORN_WINE           the x64 Wine loader (default /usr/lib/wine/wine64)
  WINEPREFIX, DISPLAY the prefix and the virtual display
  VORN_KEEP_SCENARIOS "1": keep scenario folders for a look afterwards
"""

import getpass
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

APP = "MyApp"
# The caption Windows (and Wine) give a message box that has none of its own.
DEFAULT_BOX_CAPTION = "Error"
# The exit code of a failed start (-1) as the process reports it.
EXIT_FAILURE = 0xFFFFFFFF

HKLM = "HKEY_LOCAL_MACHINE"
HKCU = "HKEY_CURRENT_USER"

# What the tests write into a prefix and remove again: keys under Software
# (in both hives and both views; the unit tests' keys are named VornUnit-N)
# and values added to keys of the prefix's own (HKEY_CURRENT_USER). A run
# that is killed leaves them behind; tests/win/sweep.py removes them when the
# next run starts.
TEST_SOFTWARE_KEYS = ("JavaSoft", "JRockit", "IBM", "Eclipse Adoptium", "Microsoft\\JDK", "Semeru",
                      "Azul Systems")
TEST_SOFTWARE_KEY_PREFIX = "VornUnit-"
TEST_USER_VALUES = (("Software\\Microsoft\\Internet Explorer\\Settings", "Anchor Color"),
                    ("Control Panel\\Desktop", "LogPixels"),
                    ("Control Panel\\Desktop\\WindowMetrics", "MessageFont"),
                    ("Control Panel\\Colors", "HotTrackingColor"))


def _env(name, default=None):
    value = os.environ.get(name, default)
    if not value:
        raise RuntimeError(name + " is not set: run the Windows scenarios through tests/run.sh")
    return value


def wine_loader():
    return os.environ.get("VORN_WINE", "/usr/lib/wine/wine64")


def launcher_exe():
    return _env("VORN_EXE")


def launcher_bits():
    """32 or 64: the machine type of the launcher under test."""
    with open(launcher_exe(), "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    machine = int.from_bytes(data[pe + 4:pe + 6], "little")
    return 64 if machine == 0x8664 else 32


def timeout_seconds():
    return float(os.environ.get("VORN_TIMEOUT", "60"))


def wine_path(path):
    """The Wine path of a Linux path: Z: is the Linux root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_prefix():
    return _env("WINEPREFIX")


def smoke(test):
    """Marks a test as one of the few that also run with the 32-bit launcher."""
    test.vorn_smoke = True
    return test


def registry_key_path(root, key, view="default"):
    """The key's path as stored, for `view` "default", "64" or "32".

    The prefix is a 64-bit one: the 32-bit view of HKEY_LOCAL_MACHINE\\Software
    is its Wow6432Node subkey; "default" is the view of the launcher under
    test (the 32-bit one for vorn.exe).
    """
    if view == "default":
        view = "32" if launcher_bits() == 32 else "64"
    if view == "32" and root == HKLM:
        parts = key.split("\\")
        if parts[0].lower() == "software" and (len(parts) < 2 or parts[1].lower() != "wow6432node"):
            key = "\\".join([parts[0], "Wow6432Node"] + parts[1:])
    return root + "\\" + key


class RegBinary(bytes):
    """Bytes stored as a binary value (REG_BINARY)."""


def _reg_value(value):
    if isinstance(value, RegBinary):
        return "hex:" + ",".join("%02x" % b for b in value)
    if isinstance(value, int):
        return "dword:%08x" % (value & 0xFFFFFFFF)
    if isinstance(value, bytes):
        # A string value (REG_SZ) given as its stored bytes.
        return "hex(1):" + ",".join("%02x" % b for b in value)
    text = str(value).replace("\\", "\\\\").replace('"', '\\"')
    return '"' + text + '"'


class Result:
    """The driver's report of one launcher run."""

    def __init__(self, report, raw):
        self.report = report
        self.raw = raw
        self.exit_code = report["exitCode"]
        self.timed_out = report["timedOut"]
        self.boxes = report["boxes"]
        self.dialogs = report["dialogs"]
        self.windows = report["windows"]
        self.screenshots = report.get("screenshots", [])
        self.steps = report.get("steps", [])
        self.acp = report.get("acp")
        # Processes that ran in the launcher's job, the launcher included (-1: unknown).
        self.processes = report.get("processes", -1)
        # The image names of those the driver saw besides the launcher.
        self.children = report.get("children", [])
        self.closed = report.get("closed", [])
        # What the driver's own console showed (None: it made none, --console).
        self.console = report.get("console")
        self.stderr = ""  # the driver's standard error (Wine passes the launcher's through)

    def ansi_codec(self):
        """The Python codec of the ANSI code page the driver reported."""
        return "utf-8" if self.acp == 65001 else "cp%d" % self.acp

    def box_texts(self):
        return [b["text"] for b in self.boxes]

    def __repr__(self):
        return "Result(" + json.dumps(self.report, indent=1, ensure_ascii=False) + ")"


# CreateProcessW errors with which Wine itself refuses a process before any
# of its code runs: the new process ended while Wine set it up (1359,
# ERROR_INTERNAL_ERROR), or its address space could not be reserved (8, 14).
# Under qemu's emulation of 32-bit Wine such a start fails now and then on a
# machine where the same start works the next time.
WINE_REFUSED_STARTS = (1359, 8, 14)


def refused_start(out):
    """The CreateProcessW error of a driver report for a start that Wine
    refused, or None."""
    for code in WINE_REFUSED_STARTS:
        if '"error": "CreateProcessW failed with error %d"' % code in out:
            return code
    return None


class Running:
    """A driver started by Scenario.start. Its output goes to files, not
    pipes: a Wine process that the run starts (the desktop process) inherits
    the driver's handles and may outlive it by minutes, and the test waits for
    the driver process itself.

    A start that Wine refuses before the launcher runs (WINE_REFUSED_STARTS)
    is made once more, and the test's output says so; whatever the launcher
    did is never repeated."""

    def __init__(self, start, limit):
        self._start = start
        self.limit = limit
        self.retried = False
        self.process, self._out_path, self._err_path = start()

    def _read(self, path):
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def finish(self):
        try:
            self.process.wait(timeout=self.limit)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            err = self._read(self._err_path)
            self._read(self._out_path)
            raise AssertionError("the driver did not end within %d s: %s"
                                 % (self.limit, err.decode("utf-8", "replace")[-2000:]))
        out = self._read(self._out_path).decode("ascii", "replace")
        err = self._read(self._err_path)
        refused = refused_start(out)
        if refused is not None and not self.retried:
            print("harness: Wine refused to start the process (CreateProcessW error %d) before the launcher"
                  " ran; starting it once more" % refused, file=sys.stderr, flush=True)
            self.retried = True
            self.process, self._out_path, self._err_path = self._start()
            return self.finish()
        line = next((l for l in out.splitlines() if l.startswith("{")), None)
        if self.process.returncode != 0 or line is None:
            raise AssertionError("driver failed (%d): %s %s" % (
                self.process.returncode, out, err.decode("utf-8", "replace")[-2000:]))
        report = json.loads(line)
        if "error" in report:
            raise AssertionError("driver: " + report["error"])
        result = Result(report, line)
        result.stderr = err.decode("utf-8", "replace")
        return result


def run_wine(args, timeout, cwd=None, env=None):
    """Runs a Wine program to its end with its output in files (see Running);
    returns the CompletedProcess with stdout and stderr as bytes."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   cwd=cwd, env=env)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, process.returncode, out.read(), err.read())


class Scenario:
    """A launcher copy in a folder of its own, with settings and registry keys."""

    def __init__(self, name="scenario", app=APP, exe=None):
        root = os.environ.get("VORN_SCENARIOS") or tempfile.gettempdir()
        os.makedirs(root, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix=name + "-", dir=root)
        self.app = app
        self.exe = os.path.join(self.folder, app + ".exe")
        shutil.copyfile(exe or launcher_exe(), self.exe)
        self._keys = []  # (root, key, view) written into the prefix
        self._drives = []  # drive links made in the prefix
        self._values = []  # (key path, value name) added to keys that existed

    # Files ---------------------------------------------------------------
    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def write_file(self, relative, data, encoding="ascii"):
        """Writes text (in `encoding`) or bytes; returns the Linux path."""
        target = self.path(*relative.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if isinstance(data, str):
            data = data.replace("\n", "\r\n").encode(encoding)
        with open(target, "wb") as f:
            f.write(data)
        return target

    def write_ini(self, text, encoding="ascii"):
        """The settings file beside the executable, with Windows line ends."""
        return self.write_file(self.app + ".ini", text, encoding)

    # Registry ------------------------------------------------------------
    def add_registry(self, key, values, root=HKLM, view="default"):
        """Writes `values` (name -> str, int or the bytes of a string value;
        "" is the default value) under key."""
        path = registry_key_path(root, key, view)
        lines = ["Windows Registry Editor Version 5.00", "", "[" + path + "]"]
        for name, value in values.items():
            label = "@" if name == "" else _reg_value(name)
            lines.append(label + "=" + _reg_value(value))
        self._keys.append(self._first_new_key(path))
        self._regedit("\r\n".join(lines) + "\r\n")

    def _first_new_key(self, path):
        """The outermost key of `path` that does not exist yet: removing it
        removes everything this scenario made and nothing else."""
        parts = path.split("\\")
        # Never root\Software itself nor its Wow6432Node.
        start = 2
        if len(parts) > 2 and parts[2].lower() == "wow6432node":
            start = 3
        for depth in range(start + 1, len(parts) + 1):
            candidate = "\\".join(parts[:depth])
            if any(candidate.lower() == k.lower() for k in self._keys):
                continue
            found = subprocess.run([wine_loader(), "reg", "query", candidate],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   timeout=120)
            if found.returncode != 0:
                return candidate
        return path

    def add_registry_value(self, key, name, value, root=HKCU):
        """Writes one value into a key that may exist already; only the value
        is removed again."""
        path = registry_key_path(root, key)
        self._values.append((path, name))
        self._regedit("\r\n".join(["Windows Registry Editor Version 5.00", "", "[" + path + "]",
                                     _reg_value(name) + "=" + _reg_value(value)]) + "\r\n")

    def remove_registry(self):
        if not self._keys and not self._values:
            return
        lines = ["Windows Registry Editor Version 5.00", ""]
        for path, name in reversed(self._values):
            lines += ["[" + path + "]", _reg_value(name) + "=-", ""]
        lines += ["[-" + path + "]" for path in reversed(self._keys)]
        self._keys = []
        self._values = []
        self._regedit("\r\n".join(lines) + "\r\n")

    def _regedit(self, text):
        fd, reg = tempfile.mkstemp(suffix=".reg", dir=self.folder)
        with os.fdopen(fd, "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))
        subprocess.run([wine_loader(), "regedit", "/S", wine_path(reg)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        os.remove(reg)

    # Running -------------------------------------------------------------
    def command_line(self, args=(), program=None):
        """The command line Windows builds for the executable and `args`."""
        return subprocess.list2cmdline([program or wine_path(self.exe)] + list(args))

    def map_drive(self):
        """Makes the scenario folder the root of a drive of its own in the
        prefix (removed at cleanup); returns the drive, such as "Y:"."""
        devices = os.path.join(wine_prefix(), "dosdevices")
        for letter in "yxwvutsrqponmlkjihgf":
            link = os.path.join(devices, letter + ":")
            if not os.path.lexists(link):
                os.symlink(self.folder, link)
                self._drives.append(link)
                return letter.upper() + ":"
        raise AssertionError("no free drive letter in " + devices)

    def run(self, args=(), command_line=None, cwd=None, env=None, presses=(),
            screenshots=False, timeout=None, program=None, script=None, close=None, driver_args=()):
        """Starts the launcher through the driver and returns its Result.

        command_line: the full command line (the default quotes the
        executable's path and joins `args` by the Windows rules).
        cwd: the folder the launcher starts in, a Linux path or a Windows
        path with a drive letter (the default: the scenario folder).
        env: variables added to the launcher's environment.
        presses: button ids to press in dialogs that are not message boxes.
        program: the Windows path of the program to start (the default: the
        scenario's executable).
        script: the driver's script steps (a list of lines), which drive the
        launcher's dialogs; see tests/win/driver/driver.cpp.
        close: (window class, Linux path or None): the first window of that
        class gets the close command, and the file is made once it was handled.
        driver_args: further options of the driver (--console, --stdout FILE).
        """
        return self.start(args, command_line, cwd, env, presses, screenshots, timeout,
                          program, script, close, driver_args).finish()

    def start(self, args=(), command_line=None, cwd=None, env=None, presses=(),
              screenshots=False, timeout=None, program=None, script=None, close=None, driver_args=()):
        """As run, without waiting: the Running driver's finish() gives the Result."""
        timeout = timeout or timeout_seconds()
        program = program or wine_path(self.exe)
        if cwd and not cwd[1:2] == ":":
            cwd = wine_path(cwd)
        # A file of its own per run: runs of one scenario may overlap.
        fd, cmd_file = tempfile.mkstemp(prefix="driver-cmdline-", suffix=".txt", dir=self.folder)
        with os.fdopen(fd, "wb") as f:
            f.write((command_line if command_line is not None else self.command_line(args, program))
                    .encode("utf-8"))
        driver = [wine_loader(), _env("VORN_DRIVER"),
                  "--cmdline-file", wine_path(cmd_file),
                  "--cwd", cwd or wine_path(self.folder),
                  "--timeout", str(int(timeout * 1000))]
        for press in presses:
            driver += ["--press", str(press)]
        if script is not None:
            script_file = self.path("driver-script.txt")
            with open(script_file, "wb") as f:
                f.write("\n".join(script).encode("utf-8"))
            driver += ["--script", wine_path(script_file)]
        if screenshots:
            driver += ["--screenshot-dir", wine_path(self.folder)]
        if close:
            driver += ["--close-class", close[0]]
            if close[1]:
                driver += ["--after-close", wine_path(close[1])]
        driver += list(driver_args)
        driver.append(program)
        process_env = dict(os.environ)
        process_env.update(env or {})

        def start_driver():
            out_fd, out_path = tempfile.mkstemp(prefix="driver-out-", dir=self.folder)
            err_fd, err_path = tempfile.mkstemp(prefix="driver-err-", dir=self.folder)
            try:
                process = subprocess.Popen(driver, stdin=subprocess.DEVNULL, stdout=out_fd, stderr=err_fd,
                                           env=process_env)
            finally:
                os.close(out_fd)
                os.close(err_fd)
            return process, out_path, err_path

        return Running(start_driver, timeout + 120)

    def cleanup(self):
        self.remove_registry()
        for link in self._drives:
            os.remove(link)
        self._drives = []
        if os.environ.get("VORN_KEEP_SCENARIOS") != "1":
            shutil.rmtree(self.folder, ignore_errors=True)


def prefix_user_folder():
    """The Wine user's profile folder (C:\\users\\<name>) as a Linux path."""
    return os.path.join(wine_prefix(), "drive_c", "users", getpass.getuser())


def screenshot_folder():
    """Where the scenarios keep screenshots for a person to look at: the
    build tree's screenshots/ folder."""
    folder = os.path.join(os.path.dirname(os.path.abspath(_env("VORN_SCENARIOS"))), "screenshots")
    os.makedirs(folder, exist_ok=True)
    return folder


class Bitmap:
    """A 24-bit BMP file as the driver saves the screen."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        offset = struct.unpack_from("<I", data, 10)[0]
        self.width, height = struct.unpack_from("<ii", data, 18)
        self.height = abs(height)
        self._bottom_up = height > 0
        self._stride = (self.width * 3 + 3) // 4 * 4
        self._data = data
        self._offset = offset

    def pixel(self, x, y):
        """(red, green, blue) at screen point x, y."""
        row = self.height - 1 - y if self._bottom_up else y
        i = self._offset + row * self._stride + x * 3
        b, g, r = self._data[i:i + 3]
        return (r, g, b)

    def colours(self, rect):
        """{(r, g, b): count} inside rect (left, top, right, bottom)."""
        counts = {}
        for y in range(max(rect[1], 0), min(rect[3], self.height)):
            for x in range(max(rect[0], 0), min(rect[2], self.width)):
                c = self.pixel(x, y)
                counts[c] = counts.get(c, 0) + 1
        return counts

    def save_png(self, path, rect):
        """Writes the part inside rect as a PNG file."""
        left, top = max(rect[0], 0), max(rect[1], 0)
        right, bottom = min(rect[2], self.width), min(rect[3], self.height)
        raw = b"".join(b"\0" + b"".join(bytes(self.pixel(x, y)) for x in range(left, right))
                       for y in range(top, bottom))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                    chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class ScenarioTestCase(unittest.TestCase):
    """Base of the scenario tests: scenarios made here are cleaned up after
    the test, and under VORN_SMOKE_ONLY=1 only @smoke tests run."""

    def setUp(self):
        if os.environ.get("VORN_SMOKE_ONLY") == "1":
            method = getattr(self, self._testMethodName)
            if not getattr(method, "vorn_smoke", False):
                self.skipTest("not in the 32-bit smoke set")

    def scenario(self, name=None, **kwargs):
        s = Scenario(name or self._testMethodName, **kwargs)
        self.addCleanup(s.cleanup)
        return s

    def assertSingleErrorBox(self, result, text):
        """One ownerless error box with `text`, the default caption and OK."""
        self.assertFalse(result.timed_out, result)
        self.assertEqual(result.box_texts(), [text], result)
        box = result.boxes[0]
        self.assertEqual(box["caption"], DEFAULT_BOX_CAPTION, result)
        self.assertIsNone(box["owner"], result)
        self.assertEqual(box["buttons"], ["OK"], result)
        self.assertEqual(result.dialogs, [], result)
