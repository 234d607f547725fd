"""The built Windows launcher as a file: machine type, GUI subsystem, only
system DLLs imported, and its resources (message texts, the templates of the
runtime-not-found and "Java Exception" dialogs, manifest, icon, version
information) read straight from the PE image, without Wine."""

import os
import struct
import unittest
import xml.etree.ElementTree as ElementTree

RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24
LANG_EN_US = 0x409

MESSAGE_TEXTS = {
    202: "Windows exception: %s (errno = %d).\n",
    203: "JNI exception: %s\nReason: %s.\n",
    204: "COM error: %s (errno = %d).\n",
    205: "JNI exception: %s.\n",
    206: "The Java Runtime Environment (JRE) was not found. Please  download and install a JRE "
         "with a server JVM (%s) from:",
    207: "The Java Runtime Environment (JRE) was not found. Please  download and install a JRE "
         "(%s) from:",
    208: "failed to get the module path",
    209: "Java Class Path was not specified in INI file.",
    210: "Main class was not specified in INI file.",
    211: "Failed to load Main Class: %s.\n",
    212: "cannot find CreateJavaVM JNI",
    213: "failed to create the Java VM",
    214: "Browse for JRE folder",
    215: "Could not find the main class %s.\n",
    216: "No main method found in specified class.\n",
    217: "latest version",
    218: "maximum version %s",
    219: "minimum version %s",
    220: "version %s is required",
    221: "version between %s and %s",
    222: "Failed to load Java VM library: %s (errno = %d).\n",
    223: "failed to initialize",
    224: "failed to initialize module",
    225: "unknown",
    226: "thread detached from VM",
    227: "JNI version error",
    228: "not enough memory",
    229: "VM already created",
    230: "invalid arguments",
    232: "The settings file %s was not found.\n",
    233: "The argument file %s was not found.\n",
    234: "The main jar %s was not found.\n",
    235: "The running application does not accept further launches.\n",
    250: "Failed to open the output file: %s.\nThe application goes on without it.\n",
    251: "Failed to start the pair product: %s (errno = %d).\n",
    252: "This runtime (%s) cannot run in this program.",
    253: "The path %s cannot be handed to Java: its name has characters that the system's code page "
         "cannot write, and its volume has no short (8.3) names. Install the application under a folder "
         "whose name the code page can write, or turn short names on for that volume.",
    280: "The working folder %s was not found.\n",
    281: "Failed to enter the working folder %s (errno = %d).\n",
    282: "Error: Unmatched quote in environment variable JDK_JAVA_OPTIONS\n",
    283: "Error: Option %s is not allowed in environment variable JDK_JAVA_OPTIONS\n",
    284: "Error: Cannot specify main class in environment variable JDK_JAVA_OPTIONS\n",
    285: "Error: The argument file %s is not read from environment variable JDK_JAVA_OPTIONS: write its "
         "options there or in \"Virtual Machine Parameters\".\n",
    286: "Error: Option %s in environment variable JDK_JAVA_OPTIONS has no value\n",
    287: "The application asked to be started again %s times within a minute: it is not started again.\n",
    288: "Failed to start the application again: %s (errno = %d).\n",
    360: "This application can download the Java runtime it needs (%s) for you, from:\n%s",
    361: "Download and start?",
    362: "Download and start",
    363: "Java runtime download",
    364: "Checking and unpacking the Java runtime...",
    365: "Downloading the Java runtime: %s",
    366: "The Java runtime is not downloaded from %s: only https addresses are fetched (plain http only from this computer itself).\n",
    367: "The Java runtime cannot be downloaded: its Runtime SHA-256 setting must be 64 hexadecimal digits, its Runtime Size setting the size of the archive in bytes.\n",
    368: "The Java runtime cannot be downloaded: the system's libcurl (libcurl.so.4) is not installed.\n",
    369: "The Java runtime cannot be downloaded: the folder %s cannot be made, or is not this user's own.\n",
    370: "The Java runtime could not be downloaded from %s: %s.\n",
    371: "The Java runtime downloaded from %s is not the one this application names: its SHA-256 differs. It was deleted; nothing was unpacked.\n",
    372: "The Java runtime downloaded from %s has %s bytes, not the size this application names. It was deleted; nothing was unpacked.\n",
    373: "The Java runtime downloaded from %s cannot be used: %s. Nothing of it was kept.\n",
    374: "the archive has an entry that would land outside its folder (%s)",
    375: "the archive has a link that leads outside its folder or through another link (%s)",
    376: "the archive has a hard link or a special file (%s)",
    377: "the archive is damaged",
    378: "the archive holds no runtime folder (one folder with bin, lib and release)",
    379: "the runtime has no VM library",
    380: "its VM library is of a machine type this launcher cannot run (%s)",
    381: "its version %s is outside what this application asks for (%s)",
    382: "its release file names no version",
    383: "it could not be put in place in %s",
    384: "the archive has a link, which a runtime archive for this system may not hold (%s)",
    385: "Or download it (%s) from %s",
}

# The DLLs the launcher may import. An import is looked for in the
# application's folder first unless the system knows it (a KnownDLL, always
# loaded from the system folder), so only KnownDLLs are allowed, and
# comctl32.dll, which the manifest binds to the system's side-by-side version
# 6 (test_manifest). A mingw runtime DLL, dbghelp.dll, version.dll or
# uxtheme.dll beside a downloaded executable would be loaded into it.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
               "ole32.dll", "oleaut32.dll", "msvcrt.dll", "comctl32.dll"}

# Size budgets of the shipped (Release, stripped) executables, in bytes.
# vorn64.exe: +24000 for the start-up cache's checks of who owns its files,
# its stamp and the process that assembles the cache; both: +20000 for the
# working folder, the environment section, JDK_JAVA_OPTIONS, restarts, the
# console and the taskbar identity; +1000 for the jar directory check, the
# refused launch's own message and the bounded waits of single instance.
# Both: +44000 for fetching a runtime (the system's HTTP and hashing
# loaded at run time, the zip reader, the progress window).
SIZE_BUDGETS = {"vorn.exe": 322000, "vorn64.exe": 368000}


def build_type(exe_path):
    """CMAKE_BUILD_TYPE of the tree the executable was built in; None when it
    does not lie in a build tree (a release archive, for one)."""
    cache = os.path.join(os.path.dirname(exe_path), "CMakeCache.txt")
    if not os.path.exists(cache):
        return None
    with open(cache, encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.split("=", 1)[1].strip()
    return ""


class PeImage:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        self.pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[self.pe:self.pe + 4] != b"PE\0\0":
            raise ValueError("not a PE image")
        (self.machine, sections, _, self.symbol_table, self.symbol_count, opt_size,
         _) = struct.unpack_from("<HHIIIHH", d, self.pe + 4)
        opt = self.pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        self.subsystem = struct.unpack_from("<H", d, opt + 68)[0]
        dirs = opt + (96 if self.magic == 0x10B else 112)
        self.directories = [struct.unpack_from("<II", d, dirs + 8 * i) for i in range(16)]
        self.sections = []
        table = opt + opt_size
        for i in range(sections):
            name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", d, table + 40 * i)
            self.sections.append((va, max(vsize, rsize), raw))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("RVA %x outside every section" % rva)

    def cstring(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        rva, size = self.directories[1]
        names = []
        at = self.offset(rva)
        while True:
            name_rva = struct.unpack_from("<I", self.data, at + 12)[0]
            if name_rva == 0:
                return names
            names.append(self.cstring(name_rva))
            at += 20

    def resources(self):
        """{(type, id, language): bytes} for every resource with numeric ids."""
        rva, _ = self.directories[2]
        base = self.offset(rva)
        found = {}

        def entries(directory):
            named, ids = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                yield name, target

        for rtype, t in entries(base):
            for rid, r in entries(base + (t & 0x7FFFFFFF)):
                for lang, leaf in entries(base + (r & 0x7FFFFFFF)):
                    data_rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    start = self.offset(data_rva)
                    found[(rtype, rid, lang)] = self.data[start:start + size]
        return found


def string_table(resources):
    """{number: text} of the US English string table."""
    texts = {}
    for (rtype, block, lang), data in resources.items():
        if rtype != RT_STRING or lang != LANG_EN_US:
            continue
        at = 0
        for i in range(16):
            length = struct.unpack_from("<H", data, at)[0]
            at += 2
            if length:
                texts[(block - 1) * 16 + i] = data[at:at + 2 * length].decode("utf-16-le")
            at += 2 * length
    return texts

# Dialog 201, the runtime-not-found dialog: (style, exStyle, x, y, cx, cy,
# caption, (point size, weight, italic, character set, face)) and its
# controls in order: (id, class ordinal, text or icon ordinal, style, x, y, cx, cy).
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
CHILD = 0x40000000 | 0x10000000  # WS_CHILD | WS_VISIBLE
TABSTOP, GROUP, BORDER = 0x00010000, 0x00020000, 0x00800000
RUNTIME_DIALOG = (0x80C800C8, 0, 0, 0, 219, 145, "JRE Not Found", (8, 400, 0, 1, "MS Shell Dlg"))
RUNTIME_DIALOG_CONTROLS = [
    (1, BUTTON, "OK", CHILD | TABSTOP | 0x1, 107, 122, 50, 14),
    (2, BUTTON, "Cancel", CHILD | TABSTOP, 161, 122, 50, 14),
    (201, EDIT, "", CHILD | TABSTOP | BORDER | 0x800 | 0x80, 60, 89, 94, 14),
    (-1, STATIC, "JRE Path:", CHILD | GROUP, 12, 92, 45, 8),
    (202, BUTTON, "Browse...", CHILD | TABSTOP, 157, 89, 50, 14),
    (-1, BUTTON, "Missing JRE", CHILD | 0x7, 8, 11, 203, 103),
    (204, STATIC, 32513, CHILD | 0x3, 16, 24, 20, 20),
    (203, STATIC, "", CHILD | GROUP, 42, 24, 149, 24),
    (205, STATIC, "https://jdk.java.net/", CHILD | GROUP, 44, 55, 75, 8),
    (206, STATIC, "If you have a JRE installed you can browse for it below:", CHILD | GROUP,
     12, 73, 195, 8),
    # Why a picked folder's runtime cannot be used; empty until then.
    (207, STATIC, "", CHILD | GROUP, 12, 104, 195, 8),
    # "Download and start": hidden until the settings name a runtime to fetch.
    (208, BUTTON, "", 0x40000000 | TABSTOP, 8, 122, 95, 14),
]

# Dialog 232, the runtime download's progress: its line, its bar, Cancel.
PROGRESS_DIALOG = (0x80C800C8, 0, 0, 0, 240, 62, "", (8, 400, 0, 1, "MS Shell Dlg"))
PROGRESS_DIALOG_CONTROLS = [
    (101, STATIC, "", CHILD, 8, 8, 224, 16),
    # The resource compiler writes a class name in capitals.
    (102, "MSCTLS_PROGRESS32", "", CHILD | BORDER, 8, 26, 224, 10),
    (2, BUTTON, "Cancel", CHILD | TABSTOP, 182, 42, 50, 14),
]

# Dialog 231, the uncaught-exception dialog, resizable (WS_THICKFRAME).
EXCEPTION_DIALOG = (0x80CC0048, 0, 0, 0, 275, 242, "Java Exception", (8, 400, 0, 1, "MS Shell Dlg"))
EXCEPTION_DIALOG_CONTROLS = [
    (209, BUTTON, "Uncaught Exception", CHILD | 0x7, 8, 11, 259, 221),
    (204, STATIC, 32513, CHILD | 0x3, 16, 26, 20, 20),
    (210, STATIC, "The java process has thrown the following uncaught exception:", CHILD, 42, 28, 217, 16),
    (208, EDIT, "", CHILD | TABSTOP | BORDER | 0x00200000 | 0x4, 16, 54, 243, 102),
    (211, STATIC, "Press Ignore to continue and ignore the exception or press Stop to close the "
                  "application.", CHILD, 16, 164, 243, 18),
    (212, STATIC, "WARNING: If you choose to Stop the application any unsaved data will be lost.", CHILD,
     16, 187, 243, 18),
    (1, BUTTON, "Ignore", CHILD | TABSTOP | 0x1, 153, 210, 50, 14),
    (2, BUTTON, "Stop", CHILD | TABSTOP, 209, 210, 50, 14),
]


def dialog_template(data):
    """An extended dialog template: (header, controls) in the forms above."""
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return values

    def text_or_ordinal():
        nonlocal at
        first = struct.unpack_from("<H", data, at)[0]
        if first == 0xFFFF:
            at += 4
            return struct.unpack_from("<H", data, at - 2)[0]
        end = at
        while struct.unpack_from("<H", data, end)[0] != 0:
            end += 2
        text = data[at:end].decode("utf-16-le")
        at = end + 2
        return text

    version, signature, _, ex_style, style, count, x, y, cx, cy = take("<HHIIIHhhhh")
    assert (version, signature) == (1, 0xFFFF), "not an extended template"
    menu, cls, caption = text_or_ordinal(), text_or_ordinal(), text_or_ordinal()
    assert (menu, cls) == ("", ""), (menu, cls)
    points, weight, italic, charset = take("<HHBB")
    face = text_or_ordinal()
    controls = []
    for _ in range(count):
        at = (at + 3) & ~3
        _, _, c_style, c_x, c_y, c_cx, c_cy, c_id = take("<IIIhhhhi")
        c_class, c_text = text_or_ordinal(), text_or_ordinal()
        extra = take("<H")[0]
        at += extra
        controls.append((c_id, c_class, c_text, c_style, c_x, c_y, c_cx, c_cy))
    header = (style, ex_style, x, y, cx, cy, caption, (points, weight, italic, charset, face))
    return header, controls


class LauncherImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.path = os.environ["VORN_EXE"]
        cls.image = PeImage(cls.path)
        cls.resources = cls.image.resources()

    def test_machine_and_gui_subsystem(self):
        expected = {"vorn64.exe": (0x8664, 0x20B), "vorn.exe": (0x14C, 0x10B)}
        machine, magic = expected[os.path.basename(self.path)]
        self.assertEqual((self.image.machine, self.image.magic), (machine, magic))
        self.assertEqual(self.image.subsystem, 2)  # IMAGE_SUBSYSTEM_WINDOWS_GUI

    def test_imports_only_system_dlls(self):
        dlls = [d.lower() for d in self.image.imported_dlls()]
        self.assertIn("kernel32.dll", dlls)
        self.assertEqual([d for d in dlls if d not in SYSTEM_DLLS], [])

    def test_release_build_is_stripped_and_within_its_size_budget(self):
        kind = build_type(self.path)
        if kind not in (None, "Release"):
            self.skipTest("a %s build; the budget holds for Release" % (kind or "default"))
        self.assertEqual((self.image.symbol_table, self.image.symbol_count), (0, 0), "not stripped")
        size = os.path.getsize(self.path)
        budget = SIZE_BUDGETS[os.path.basename(self.path)]
        print("\n%s: %d bytes (budget %d)" % (os.path.basename(self.path), size, budget))
        self.assertLessEqual(size, budget)

    def test_message_texts(self):
        self.assertEqual(string_table(self.resources), MESSAGE_TEXTS)

    def test_runtime_not_found_dialog_template(self):
        data = self.resources.get((RT_DIALOG, 201, LANG_EN_US))
        self.assertIsNotNone(data, "no dialog 201")
        header, controls = dialog_template(data)
        self.assertEqual(header, RUNTIME_DIALOG)
        self.assertEqual(controls, RUNTIME_DIALOG_CONTROLS)

    def test_runtime_download_progress_template(self):
        data = self.resources.get((RT_DIALOG, 232, LANG_EN_US))
        self.assertIsNotNone(data, "no dialog 232")
        header, controls = dialog_template(data)
        self.assertEqual(header, PROGRESS_DIALOG)
        self.assertEqual(controls, PROGRESS_DIALOG_CONTROLS)

    def test_exception_dialog_template(self):
        data = self.resources.get((RT_DIALOG, 231, LANG_EN_US))
        self.assertIsNotNone(data, "no dialog 231")
        header, controls = dialog_template(data)
        self.assertEqual(header, EXCEPTION_DIALOG)
        self.assertEqual(controls, EXCEPTION_DIALOG_CONTROLS)

    def test_manifest(self):
        manifest = self.resources.get((RT_MANIFEST, 1, LANG_EN_US))
        self.assertIsNotNone(manifest, "no manifest with id 1")
        text = manifest.decode("utf-8")
        for needle in ('name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
                       '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true',
                       'level="asInvoker" uiAccess="false"',
                       "{e2011457-1546-43c5-a5fe-008deee3d3f0}",   # Vista
                       "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   # 7
                       "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   # 8
                       "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"):  # 8.1
            self.assertIn(needle, text)

    def test_manifest_declares_current_windows(self):
        """The embedded manifest parses as XML and declares Windows 10/11,
        long paths and per-monitor (v2) DPI awareness with its fallbacks."""
        manifest = self.resources.get((RT_MANIFEST, 1, LANG_EN_US))
        self.assertIsNotNone(manifest, "no manifest with id 1")
        root = ElementTree.fromstring(manifest)
        self.assertEqual(root.tag, "{urn:schemas-microsoft-com:asm.v1}assembly")
        compatibility = "{urn:schemas-microsoft-com:compatibility.v1}"
        systems = [e.get("Id") for e in root.iter(compatibility + "supportedOS")]
        self.assertEqual(systems, ["{e2011457-1546-43c5-a5fe-008deee3d3f0}",   # Vista
                                   "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",   # 7
                                   "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",   # 8
                                   "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",   # 8.1
                                   "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"])  # 10 and 11
        settings = root.findall("{urn:schemas-microsoft-com:asm.v3}application/"
                                "{urn:schemas-microsoft-com:asm.v3}windowsSettings")
        self.assertEqual(len(settings), 1)
        values = {child.tag: child.text.strip() for child in settings[0]}
        ns2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
        ns2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
        self.assertEqual(values, {ns2005 + "dpiAware": "true/pm",
                                  ns2016 + "dpiAwareness": "PerMonitorV2, PerMonitor",
                                  ns2016 + "longPathAware": "true"})

    def test_icon_group_128(self):
        group = self.resources.get((RT_GROUP_ICON, 128, LANG_EN_US))
        self.assertIsNotNone(group, "no icon group 128")
        count = struct.unpack_from("<H", group, 4)[0]
        sizes = []
        for i in range(count):
            width, _, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            sizes.append((width, bits))
            self.assertEqual(len(self.resources[(RT_ICON, icon_id, LANG_EN_US)]), size)
        self.assertEqual(sorted(sizes), [(16, 32), (32, 32), (48, 32)])

    def test_version_information(self):
        version = self.resources.get((RT_VERSION, 1, LANG_EN_US))
        self.assertIsNotNone(version, "no version information")
        fixed = version.index(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", version, fixed + 8)
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), (0x10000, 0, 0x10000, 0))
        self.assertIn("ProductName\0\0Vorn\0".encode("utf-16-le"), version)


if __name__ == "__main__":
    unittest.main()
