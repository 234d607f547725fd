"""Removes from a Wine prefix what a killed test run left behind: the test
keys and values (harness.TEST_*) and drive letters that lead into the
scenario folder. tests/run.sh runs it for each prefix before its Wine server
starts, so the registry files on disk are whole.

    python3 tests/win/sweep.py PREFIX SCENARIOS
"""

import os
import re
import subprocess
import sys
import tempfile

import harness

SECTION = re.compile(r"^\[(.*)\](?: \d+)?$")
VALUE = re.compile(r'^"((?:[^"\\]|\\.)*)"=')


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def read_registry(path):
    """{key (lower case): set of value names (lower case)} of a registry file."""
    keys = {}
    current = None
    if not os.path.exists(path):
        return keys
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            section = SECTION.match(line)
            if section:
                current = keys.setdefault(unescape(section.group(1)).lower(), set())
                continue
            value = VALUE.match(line)
            if value and current is not None:
                current.add(unescape(value.group(1)).lower())
    return keys


def leftovers(keys, root):
    """The .reg lines that remove the test keys and values found in `keys`."""
    lines = []
    found = set()
    for view in ("software\\", "software\\wow6432node\\"):
        for name in harness.TEST_SOFTWARE_KEYS:
            # A key without values that has subkeys has no section of its own.
            key = view + name.lower()
            if any(k == key or k.startswith(key + "\\") for k in keys):
                found.add(key)
        for key in keys:
            if key.startswith(view + harness.TEST_SOFTWARE_KEY_PREFIX.lower()):
                found.add(view + key[len(view):].split("\\")[0])
    for key in sorted(found):
        lines.append("[-%s\\%s]" % (root, key))
    if root == harness.HKCU:
        for key, name in harness.TEST_USER_VALUES:
            if name.lower() in keys.get(key.lower(), ()):
                lines += ["[%s\\%s]" % (root, key), '"%s"=-' % name]
    return lines


def sweep_drives(prefix, scenarios):
    devices = os.path.join(prefix, "dosdevices")
    scenarios = os.path.realpath(scenarios) + os.sep
    removed = []
    if not os.path.isdir(devices):
        return removed
    for name in sorted(os.listdir(devices)):
        link = os.path.join(devices, name)
        if os.path.islink(link) and (os.readlink(link).rstrip(os.sep) + os.sep).startswith(scenarios):
            os.remove(link)
            removed.append(name)
    return removed


def main():
    prefix, scenarios = sys.argv[1], sys.argv[2]
    lines = leftovers(read_registry(os.path.join(prefix, "system.reg")), harness.HKLM)
    lines += leftovers(read_registry(os.path.join(prefix, "user.reg")), harness.HKCU)
    drives = sweep_drives(prefix, scenarios)
    if drives:
        print("tests/win/sweep.py: removed the drives %s left in %s" % (" ".join(drives), prefix))
    if not lines:
        return 0
    print("tests/win/sweep.py: removing what a killed run left in %s:\n  %s" % (prefix, "\n  ".join(lines)))
    text = "\r\n".join(["Windows Registry Editor Version 5.00", ""] + lines) + "\r\n"
    fd, reg = tempfile.mkstemp(suffix=".reg")
    with os.fdopen(fd, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))
    env = dict(os.environ, WINEPREFIX=prefix)
    try:
        subprocess.run([harness.wine_loader(), "regedit", "/S", harness.wine_path(reg)], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        # The next check reads the files: let this prefix's server write them.
        subprocess.run([os.environ.get("WINESERVER", "/usr/lib/wine/wineserver64"), "-w"], env=env,
                       timeout=300)
    finally:
        os.remove(reg)
    left = leftovers(read_registry(os.path.join(prefix, "system.reg")), harness.HKLM)
    left += leftovers(read_registry(os.path.join(prefix, "user.reg")), harness.HKCU)
    if left:
        print("tests/win/sweep.py: still in %s:\n  %s" % (prefix, "\n  ".join(left)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
