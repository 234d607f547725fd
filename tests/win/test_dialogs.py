"""The launcher's dialogs as a user meets them. The runtime-not-found dialog: the launcher finds no
runtime and shows the dialog; the test driver reads its controls against the
template in the units of the system's message font (also at 144 dpi), presses
its buttons and keys, and picks folders in Wine's folder picker by typing a
name, or in the older folder browser by opening its tree view where the
picker is missing. A folder holding the stub VM
library enables OK; OK loads that library and remembers the folder as
"JRE Path" in the per-user settings file, so that the next start needs no
dialog. Screenshots show the link colours and are kept in the build tree.
The "Java Exception" dialog: the stub's main throws, its printStackTrace
writes a known trace; Ignore lets the run and the application's other thread
go on (the stub's worker ends after the dialog), Stop, Escape and the close
box end it through System.exit(-1); the layout follows the dialog's size and
a change of the display's scale (WM_DPICHANGED), the trace is in a
fixed-width font. The display's scale, message font and link colour are set
per case in the prefix's registry and removed again.
"""

import hashlib
import io
import os
import re
import shutil
import struct
import sys
import time
import uuid
import zipfile

import harness
from harness import EXIT_FAILURE, Bitmap, ScenarioTestCase, smoke, wine_path
from test_runtime import with_machine
from test_vm import StubLog, stub_library

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from fetchserver import FetchServer  # noqa: E402

CAPTION = "JRE Not Found"
NOT_FOUND = ("The Java Runtime Environment (JRE) was not found. Please  download and install "
             "a JRE (%s) from:")
NOT_FOUND_SERVER = ("The Java Runtime Environment (JRE) was not found. Please  download and "
                    "install a JRE with a server JVM (%s) from:")
DOWNLOAD_ADDRESS = "https://jdk.java.net/"
PRODUCT_NAME = "Vorn Dialog Test"
LINK_BLUE = (0, 0, 255)

# Window and control styles.
WS_CHILD, WS_VISIBLE, WS_DISABLED, WS_BORDER = 0x40000000, 0x10000000, 0x08000000, 0x00800000
WS_GROUP, WS_TABSTOP, WS_POPUP, WS_CAPTION = 0x00020000, 0x00010000, 0x80000000, 0x00C00000
WS_SYSMENU, WS_THICKFRAME, DS_MODALFRAME = 0x00080000, 0x00040000, 0x80
WS_EX_CLIENTEDGE = 0x200
BS_TYPEMASK, BS_PUSHBUTTON, BS_DEFPUSHBUTTON, BS_GROUPBOX = 0xF, 0x0, 0x1, 0x7
SS_TYPEMASK, SS_LEFT, SS_ICON, SS_NOTIFY = 0x1F, 0x0, 0x3, 0x100
ES_AUTOHSCROLL, ES_READONLY = 0x80, 0x800
IDOK, IDCANCEL, BROWSE, PATH_EDIT, MESSAGE, LINK, REFUSAL = 1, 2, 202, 201, 203, 205, 207
# "Download and start", shown when the settings name a runtime to fetch.
DOWNLOAD = 208
# The name box of the system's folder picker (Wine's item dialog).
PICKER_NAME = 1152
BROWSE_TITLE = "Browse for JRE folder"

# What the system's display settings are made of (under HKEY_CURRENT_USER).
LOG_PIXELS = ("Control Panel\\Desktop", "LogPixels")
MESSAGE_FONT = ("Control Panel\\Desktop\\WindowMetrics", "MessageFont")
LINK_COLOUR = ("Control Panel\\Colors", "HotTrackingColor")
# A message font of today's size in a face this machine has, and today's
# link colour.
MODERN_FONT = (9, "DejaVu Sans")
TODAYS_LINK = (0, 102, 204)

# An icon control's text is the icon's resource number: 0xFFFF, then the number.
ICON_32513 = "\uffff" + chr(32513)

# Template 201 in dialog units: (id, class, text, (x, y, cx, cy), style bits
# the live control must carry). The message text is filled in per case.
TEMPLATE_SIZE = (219, 145)
TEMPLATE = [
    (IDOK, "Button", "OK", (107, 122, 50, 14), WS_TABSTOP),
    (IDCANCEL, "Button", "Cancel", (161, 122, 50, 14), WS_TABSTOP),
    (PATH_EDIT, "Edit", "", (60, 89, 94, 14), WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL),
    (-1, "Static", "JRE Path:", (12, 92, 45, 8), WS_GROUP | SS_LEFT),
    (BROWSE, "Button", "Browse...", (157, 89, 50, 14), WS_TABSTOP),
    (-1, "Button", "Missing JRE", (8, 11, 203, 103), BS_GROUPBOX),
    (204, "Static", ICON_32513, (16, 24, 20, 20), SS_ICON),
    (MESSAGE, "Static", None, (42, 24, 149, 24), WS_GROUP | SS_LEFT),
    (LINK, "Static", DOWNLOAD_ADDRESS, (44, 55, 75, 8), WS_GROUP | SS_LEFT | SS_NOTIFY),
    (206, "Static", "If you have a JRE installed you can browse for it below:", (12, 73, 195, 8),
     WS_GROUP | SS_LEFT),
    (REFUSAL, "Static", "", (12, 104, 195, 8), WS_GROUP | SS_LEFT),
    (DOWNLOAD, "Button", "", (8, 122, 95, 14), WS_TABSTOP),
]


def mul_div(a, b, c):
    """MulDiv of the platform for non-negative numbers: rounded to nearest."""
    return (a * b + c // 2) // c


def settings(jre_lines=""):
    return ("[Product Information]\n"
            "Product Name=" + PRODUCT_NAME + "\n"
            "Product Code={" + str(uuid.uuid4()) + "}\n"
            "\n[Java Runtime Environment]\n"
            "Main Class=com.example.App\n"
            "Minimum Version=1.6\n" + jre_lines +
            "\n[Class Path]\n"
            "Class Path=\\app.jar\n")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def other_machine_stub(own_bits):
    """The stub VM library with the other machine type in its header: the
    machine field is all the launcher reads of it."""
    return with_machine(read_bytes(stub_library()), 0x014C if own_bits == 64 else 0x8664)


def browse(folder, cancel=False):
    """Script steps: Browse..., type `folder` (a Wine path) into the folder
    picker's name box and press its Select (OK), or press its Cancel; then
    look at the dialog."""
    steps = ["click %d" % BROWSE, "picker"]
    steps += ["click 2"] if cancel else ["type %d %s" % (PICKER_NAME, folder), "click 1"]
    return steps + ["gone", "settle", "inspect"]


def browse_old_style(folder):
    """The same in the older folder browser: the folder is opened in its tree."""
    return ["click %d" % BROWSE, "browser", "select " + folder, "click 1", "gone", "settle", "inspect"]


def message_font(points, face):
    """The registry value of a message font (a LOGFONTW) of `points` points."""
    height = -((points * 96 + 36) // 72)  # stored for 96 dots per inch
    return harness.RegBinary(struct.pack("<5i8B", height, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0) +
                             face.encode("utf-16-le").ljust(64, b"\0"))


def display_settings(s, dpi=None, font=None, link=None):
    """The display's scale (Wine's LogPixels), the system's message font
    (points, face) and link colour (r, g, b) for the scenario's runs; each
    is removed again with the scenario."""
    if dpi:
        s.add_registry_value(LOG_PIXELS[0], LOG_PIXELS[1], dpi)
    if font:
        s.add_registry_value(MESSAGE_FONT[0], MESSAGE_FONT[1], message_font(*font))
    if link:
        s.add_registry_value(LINK_COLOUR[0], LINK_COLOUR[1], "%d %d %d" % link)


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def inside(rect, client):
    return rect[0] >= 0 and rect[1] >= 0 and rect[2] <= client[0] and rect[3] <= client[1]


def settings_text(path):
    """A settings file as text: UTF-16 after its byte-order mark, else bytes."""
    data = read_bytes(path)
    return data[2:].decode("utf-16-le") if data.startswith(b"\xff\xfe") else data.decode("latin-1")


class RuntimeDialogTestCase(ScenarioTestCase):

    def dialog_scenario(self, jre_lines="", application=None):
        """application(s): the lines of an [Application] section."""
        s = self.scenario()
        text = settings(jre_lines)
        if application:
            text += "\n[Application]\n" + application(s)
        s.write_ini(text)
        s.write_file("app.jar", b"a class path entry")
        code = re.search(r"Product Code=(\{.*\})", text).group(1)
        product = os.path.join(harness.prefix_user_folder(), "AppData", "Roaming", PRODUCT_NAME)
        self.addCleanup(shutil.rmtree, product, True)
        s.per_user_file = os.path.join(product, code, s.app + ".ini")
        s.log = s.path("stub-log.txt")
        return s

    def stub_runtime(self, s, name, vm="client"):
        """A runtime folder holding the stub VM library as bin\\<vm>\\jvm.dll."""
        target = s.path(name, "bin", vm, "jvm.dll")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(stub_library(), target)
        return s.path(name)

    def run_script(self, s, steps, env=None, **kwargs):
        env = dict(env or {}, VORN_STUB_LOG=wine_path(s.log))
        result = s.run(script=["dialog " + CAPTION] + steps, env=env, **kwargs)
        self.assertFalse(result.timed_out, result)
        failed = [st for st in result.steps if not st["ok"]]
        self.assertEqual(failed, [], result)
        return result

    def snapshots(self, result):
        return [st["dialog"] for st in result.steps if "dialog" in st and
                st["dialog"]["caption"] == CAPTION]

    def control(self, dialog, control_id):
        found = [c for c in dialog["controls"] if c["id"] == control_id]
        self.assertEqual(len(found), 1, dialog)
        return found[0]

    def assertPick(self, dialog, shown, ok_enabled, focus=None):
        self.assertEqual(self.control(dialog, PATH_EDIT)["text"], shown, dialog)
        self.assertEqual(self.control(dialog, IDOK)["enabled"], ok_enabled, dialog)
        if focus is not None:
            self.assertEqual(dialog["focus"], focus, dialog)

    def per_user_jre_path(self, s):
        if not os.path.exists(s.per_user_file):
            return None
        data = read_bytes(s.per_user_file)
        # The launcher makes the file as UTF-16 with its byte-order mark.
        self.assertTrue(data.startswith(b"\xff\xfe"), data[:16])
        text = data[2:].decode("utf-16-le")
        self.assertIn("[Java Runtime Environment]", text)
        match = re.search(r"^JRE Path=(.*?)\r?$", text, re.M)
        return match and match.group(1)


class OpeningAndCancelling(RuntimeDialogTestCase):
    @smoke
    def test_escape_ends_the_start_and_writes_nothing(self):
        s = self.dialog_scenario()
        before = read_bytes(s.path(s.app + ".ini"))
        result = self.run_script(s, ["key escape", "gone"])
        dialog = self.snapshots(result)[0]
        self.assertEqual(self.control(dialog, MESSAGE)["text"], NOT_FOUND % "minimum version 1.6")
        self.assertFalse(self.control(dialog, IDOK)["enabled"], dialog)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertEqual(result.boxes + result.dialogs, [], result)
        self.assertFalse(os.path.exists(os.path.dirname(s.per_user_file)))
        self.assertEqual(read_bytes(s.path(s.app + ".ini")), before)
        self.assertFalse(os.path.exists(s.log), "no VM library was loaded")

    def test_cancel_and_the_close_box_end_the_start(self):
        s = self.dialog_scenario()
        for steps in (["click %d" % IDCANCEL, "gone"], ["close", "gone"]):
            with self.subTest(steps[0]):
                result = self.run_script(s, steps)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                self.assertFalse(os.path.exists(os.path.dirname(s.per_user_file)))

    def test_the_link_opens_from_a_click_enter_and_space_and_only_from_the_link(self):
        # A logging browser for Wine's web address handler (winebrowser runs
        # the programs its "Browsers" value lists): each open adds a line.
        s = self.dialog_scenario()
        opened = s.path("opened.txt")
        browser = s.path("browser.sh")
        with open(browser, "w") as f:
            f.write('#!/bin/sh\necho "$1" >> "%s"\n' % opened)
        os.chmod(browser, 0o755)
        s.add_registry_value("Software\\Wine\\WineBrowser", "Browsers", browser)
        rows = [
            # The default button (OK, disabled until a runtime is picked).
            ("Enter in the path field", ["focus %d" % PATH_EDIT, "settle", "key return", "settle"], 0),
            ("Enter on the focused link", ["focus %d" % LINK, "settle", "key return", "settle"], 1),
            ("Space on the focused link", ["focus %d" % LINK, "settle", "key space", "settle"], 1),
            ("a click on the link", ["clickat %d 3 3" % LINK, "settle"], 1),
        ]
        steps = [step for _, row, _ in rows for step in row]
        # run_script fails on a step that could not run: the dialog stays
        # through every key until Escape.
        result = self.run_script(s, steps + ["key escape", "gone"])
        expected = sum(count for _, _, count in rows)
        deadline = time.monotonic() + harness.timeout_seconds()
        lines = []
        while time.monotonic() < deadline:
            lines = read_bytes(opened).decode("ascii", "replace").split() if os.path.exists(opened) else []
            if len(lines) >= expected:
                break
            time.sleep(0.1)
        self.assertEqual(lines, [DOWNLOAD_ADDRESS] * expected, result)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_dialog_matches_its_template_in_the_message_font_and_sits_in_the_middle_of_the_work_area(self):
        # The template's dialog units follow the system's message font, at
        # any scale; the link is drawn in the system's link colour, or in the
        # classic blue where that would not read.
        # (name, dots per inch, message font, link colour set, link drawn,
        # screenshot kept as)
        rows = [
            ("Wine's own font, a link colour that would not read on the face", None, None, (235, 235, 235),
             LINK_BLUE, "runtime-not-found.png"),
            ("a message font of today", None, MODERN_FONT, TODAYS_LINK, TODAYS_LINK, "dialog-not-found-96.png"),
            ("the same at 144 dpi", 144, MODERN_FONT, TODAYS_LINK, TODAYS_LINK, "dialog-not-found-144.png"),
        ]
        for name, dpi, font, link, drawn, picture in rows:
            with self.subTest(name):
                s = self.dialog_scenario()
                display_settings(s, dpi, font, link)
                result = self.run_script(s, ["screenshot dialog", "key escape", "gone"], screenshots=True)
                dialog = self.snapshots(result)[0]
                self.assertEqual(dialog["dpi"], dpi or 96)
                if font:
                    self.assertEqual(dialog["messageFont"]["face"], font[1])
                    # Not the template's own font: the two give other units.
                    self.assertNotEqual(dialog["messageUnits"], dialog["baseUnits"])
                self.assertTemplate(dialog)
                # No owner: the middle of the work area, truncating halves.
                left, top, right, bottom = dialog["window"]
                area = dialog["workArea"]
                self.assertEqual(left, (area[0] + area[2]) // 2 - (right - left) // 2, dialog)
                self.assertEqual(top, (area[1] + area[3]) // 2 - (bottom - top) // 2, dialog)

                shot = Bitmap(s.path("dialog.bmp"))
                shot.save_png(os.path.join(harness.screenshot_folder(), picture), dialog["window"])
                colours = shot.colours(self.control(dialog, LINK)["screen"])
                self.assertGreater(colours.get(drawn, 0), 20, colours)
                self.assertNotIn(drawn, shot.colours(self.control(dialog, MESSAGE)["screen"]))
                s.remove_registry()  # the next row's settings alone

    def assertTemplate(self, dialog, offered=False):
        """The live dialog is template 201 in the units of the message font:
        every control in its place, inside the client area, and none over
        another (but the group box around them). `offered`: the settings
        name a runtime to fetch (the download button shows, the line below
        the browse row names the offer)."""
        self.assertEqual(dialog["class"], "#32770")
        self.assertIsNone(dialog["owner"])
        for bit in (WS_POPUP, WS_CAPTION, WS_SYSMENU, DS_MODALFRAME):
            self.assertTrue(dialog["style"] & bit, hex(bit))
        self.assertFalse(dialog["style"] & WS_THICKFRAME, "no sizing border")
        bx, by = dialog["messageUnits"]
        self.assertEqual(dialog["client"], [mul_div(TEMPLATE_SIZE[0], bx, 4),
                                            mul_div(TEMPLATE_SIZE[1], by, 8)], dialog)
        self.assertEqual([(c["id"], c["class"]) for c in dialog["controls"]],
                         [(t[0], t[1]) for t in TEMPLATE])
        for (cid, cls, text, (x, y, cx, cy), style), live in zip(TEMPLATE, dialog["controls"]):
            with self.subTest(id=cid, text=text):
                if text is None:
                    text = NOT_FOUND % "minimum version 1.6"
                if offered and cid == DOWNLOAD:
                    text = "Download and start"
                if not (offered and cid == REFUSAL):
                    self.assertEqual(live["text"], text)
                left, top = mul_div(x, bx, 4), mul_div(y, by, 8)
                if cid == 204:
                    # An icon control takes the size of its icon.
                    self.assertEqual(live["rect"][:2], [left, top])
                else:
                    self.assertEqual(live["rect"], [left, top, left + mul_div(cx, bx, 4),
                                                    top + mul_div(cy, by, 8)])
                self.assertTrue(inside(live["rect"], dialog["client"]), live)
                # Without a runtime to fetch the download button stays hidden.
                shown = WS_VISIBLE if cid != DOWNLOAD or offered else 0
                self.assertEqual(live["style"] & (WS_CHILD | WS_VISIBLE), WS_CHILD | shown)
                self.assertEqual(live["style"] & style, style, hex(live["style"]))
                if cls == "Static":
                    self.assertEqual(live["style"] & SS_TYPEMASK, style & SS_TYPEMASK)
                self.assertEqual(live["enabled"], cid != IDOK)
        placed = [c for c in dialog["controls"] if c["text"] != "Missing JRE"]
        for i, a in enumerate(placed):
            for b in placed[i + 1:]:
                self.assertFalse(overlaps(a["rect"], b["rect"]), (a, b))
        self.assertFalse(self.control(dialog, LINK)["style"] & WS_TABSTOP, "the link has no tab stop")
        # The dialog manager draws an edit control's border as a client edge.
        edit = self.control(dialog, PATH_EDIT)
        self.assertTrue(edit["style"] & WS_BORDER or edit["exStyle"] & WS_EX_CLIENTEDGE, edit)

    def test_link_colour_from_the_anchor_color_value(self):
        s = self.dialog_scenario()
        s.add_registry_value("Software\\Microsoft\\Internet Explorer\\Settings", "Anchor Color",
                             "0,128,255")
        # The colour of the user's settings wins over the system's.
        display_settings(s, link=(200, 0, 100))
        result = self.run_script(s, ["screenshot link", "key escape", "gone"], screenshots=True)
        dialog = self.snapshots(result)[0]
        shot = Bitmap(s.path("link.bmp"))
        shot.save_png(os.path.join(harness.screenshot_folder(), "runtime-not-found-anchor-color.png"),
                      dialog["window"])
        colours = shot.colours(self.control(dialog, LINK)["screen"])
        self.assertGreater(colours.get((0, 128, 255), 0), 20, colours)
        self.assertNotIn(LINK_BLUE, colours)
        self.assertNotIn((200, 0, 100), colours)


class PickingARuntime(RuntimeDialogTestCase):
    def test_browse_opens_the_folder_picker_in_the_programs_folder(self):
        # The folder picker of today, with the dialog's title; it opens in
        # the programs folder, so a name typed there is a folder of it.
        s = self.dialog_scenario()
        programs = os.path.join(harness.wine_prefix(), "drive_c", "Program Files")
        name = "VornTest-" + uuid.uuid4().hex[:8]
        library = os.path.join(programs, name, "bin", "client", "jvm.dll")
        os.makedirs(os.path.dirname(library))
        self.addCleanup(shutil.rmtree, os.path.join(programs, name), True)
        shutil.copyfile(stub_library(), library)
        result = self.run_script(s, ["click %d" % BROWSE, "picker", "type %d %s" % (PICKER_NAME, name), "click 1",
                                     "gone", "settle", "inspect", "key escape", "gone"])
        picker = next(st["dialog"] for st in result.steps if st["step"] == "picker")
        self.assertEqual(picker["caption"], BROWSE_TITLE)
        self.assertIn("ExplorerBrowserControl", [c["class"] for c in picker["controls"]], picker)
        self.assertPick(self.snapshots(result)[1], "C:\\Program Files\\" + name, True, focus=IDOK)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_without_the_picker_the_older_folder_browser_opens(self):
        # A system without the picker (its library left out here): the
        # folder browser, and its pick is checked the same way.
        s = self.dialog_scenario()
        runtime = self.stub_runtime(s, "rt")
        overrides = os.environ.get("WINEDLLOVERRIDES", "")
        result = self.run_script(s, browse_old_style(wine_path(runtime)) + ["click %d" % IDOK, "gone"],
                                 env={"WINEDLLOVERRIDES": overrides + (";" if overrides else "") + "comdlg32="})
        self.assertPick(self.snapshots(result)[1], wine_path(runtime), True, focus=IDOK)
        self.assertEqual(result.exit_code, 0, result)
        self.assertEqual(self.per_user_jre_path(s), wine_path(runtime) + "\\")

    def test_picked_runtime_is_loaded_and_remembered(self):
        s = self.dialog_scenario()
        runtime = self.stub_runtime(s, "rt")
        s.write_file("empty/bin/java.dll", b"class library")
        result = self.run_script(
            s,
            browse(wine_path(runtime)) +            # a runtime: OK enabled
            browse(wine_path(s.path("empty"))) +    # no VM library: OK disabled again
            browse(wine_path(runtime)) +
            browse("", cancel=True) +               # cancelled: the earlier pick stays
            ["click %d" % IDOK, "gone"])
        picks = self.snapshots(result)[1:]
        self.assertEqual(len(picks), 4, result)
        # A usable pick moves the focus to OK (Enter then means OK); after
        # any other the focus stays on Browse.
        self.assertPick(picks[0], wine_path(runtime), True, focus=IDOK)
        self.assertPick(picks[1], wine_path(s.path("empty")), False, focus=BROWSE)
        self.assertPick(picks[2], wine_path(runtime), True, focus=IDOK)
        self.assertPick(picks[3], wine_path(runtime), True, focus=BROWSE)
        self.assertEqual(result.exit_code, 0, result)
        log = StubLog(s.log)
        self.assertEqual(len(log.all("attach")), 1, log)
        self.assertEqual(log.all("main")[0][1], "0", log)
        # Remembered with its trailing backslash in the per-user file only.
        self.assertEqual(self.per_user_jre_path(s), wine_path(runtime) + "\\")
        self.assertNotIn(b"JRE Path", read_bytes(s.path(s.app + ".ini")))

        # The next start finds the runtime without asking.
        os.remove(s.log)
        again = s.run(env={"VORN_STUB_LOG": wine_path(s.log)})
        self.assertEqual(again.boxes + again.dialogs, [], again)
        self.assertEqual(again.exit_code, 0, again)
        self.assertEqual(len(StubLog(s.log).all("main")), 1)

    def test_where_the_choice_is_stored_for_a_pair_product_and_none_for_a_service(self):
        # Per-user files for the executable and its pair product. A service
        # has no desktop: no chooser is shown (it would wait for ever), the
        # message goes to standard error, the start ends with -1 and nothing
        # is stored.
        for service, pair in ((False, True), (True, False), (True, True)):
            with self.subTest(service=service, pair=pair):
                # The pair product needs to exist only as a name.
                s = self.dialog_scenario(application=lambda s: (
                    ("Application Type=service\n" if service else "") +
                    ("Pair Product=%s\n" % wine_path(s.path("Other.exe")) if pair else "")))
                runtime = self.stub_runtime(s, "rt")
                before = read_bytes(s.path(s.app + ".ini"))
                if service:
                    result = s.run(env={"VORN_STUB_LOG": wine_path(s.log)})
                    self.assertEqual((result.boxes, result.dialogs), ([], []), result)
                    self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                    self.assertIn("https://jdk.java.net/", result.stderr)
                    self.assertEqual(read_bytes(s.path(s.app + ".ini")), before)
                    self.assertFalse(os.path.exists(os.path.dirname(s.per_user_file)))
                    self.assertFalse(os.path.exists(s.path("Other.ini")))
                    continue
                result = self.run_script(s, browse(wine_path(runtime)) + ["click %d" % IDOK, "gone"])
                self.assertEqual(result.exit_code, 0, result)
                stored = wine_path(runtime) + "\\"
                self.assertNotIn("JRE Path", settings_text(s.path(s.app + ".ini")))
                self.assertEqual(self.per_user_jre_path(s), stored)
                s.per_user_file, own = os.path.join(os.path.dirname(s.per_user_file), "Other.ini"), s.per_user_file
                self.assertEqual(self.per_user_jre_path(s), stored)
                s.per_user_file = own
                self.assertFalse(os.path.exists(s.path("Other.ini")))

    def test_runtime_under_a_folder_outside_the_code_page_is_remembered(self):
        s = self.dialog_scenario()
        runtime = self.stub_runtime(s, os.path.join("\u041f\u0440\u043e\u0433\u0440\u0430\u043c\u043c\u044b", "rt"))
        result = self.run_script(s, browse(wine_path(runtime)) + ["click %d" % IDOK, "gone"])
        self.assertPick(self.snapshots(result)[1], wine_path(runtime), True)
        self.assertEqual(result.exit_code, 0, result)
        self.assertEqual(self.per_user_jre_path(s), wine_path(runtime) + "\\")
        os.remove(s.log)
        again = s.run(env={"VORN_STUB_LOG": wine_path(s.log)})
        self.assertEqual(again.boxes + again.dialogs, [], again)
        self.assertEqual(again.exit_code, 0, again)

    def test_a_runtime_this_launcher_cannot_run_is_refused_with_a_reason(self):
        own_bits = harness.launcher_bits()
        other = other_machine_stub(own_bits)
        s = self.dialog_scenario()
        # (folder, library, OK enabled, refusal)
        cases = [
            ("other", other, False, "This runtime (%d-bit) cannot run in this program." % (96 - own_bits)),
            ("arm64", with_machine(other, 0xAA64), False, "This runtime (ARM64) cannot run in this program."),
            ("own", None, True, ""),
        ]
        steps = []
        for folder, library, _, _ in cases:
            path = self.stub_runtime(s, folder)
            if library is not None:
                with open(os.path.join(path, "bin", "client", "jvm.dll"), "wb") as f:
                    f.write(library)
            steps += browse(wine_path(path))
        result = self.run_script(s, steps + ["click %d" % IDCANCEL, "gone"])
        picks = self.snapshots(result)[1:]
        self.assertEqual(len(picks), len(cases), result)
        for (folder, _, enabled, refusal), dialog in zip(cases, picks):
            with self.subTest(folder):
                self.assertPick(dialog, wine_path(s.path(folder)), enabled)
                self.assertEqual(self.control(dialog, REFUSAL)["text"], refusal)
        self.assertIsNone(self.per_user_jre_path(s))

    def test_refusal_line_is_seen(self):
        own_bits = harness.launcher_bits()
        s = self.dialog_scenario()
        path = self.stub_runtime(s, "other")
        with open(os.path.join(path, "bin", "client", "jvm.dll"), "wb") as f:
            f.write(other_machine_stub(own_bits))
        result = self.run_script(s, browse(wine_path(path)) + ["screenshot refusal", "click %d" % IDCANCEL,
                                                                "gone"], screenshots=True)
        dialog = self.snapshots(result)[1]
        shot = Bitmap(s.path("refusal.bmp"))
        shot.save_png(os.path.join(harness.screenshot_folder(), "runtime-not-found-refused.png"),
                      dialog["window"])
        # The line is drawn: dark text pixels in its rectangle.
        colours = shot.colours(self.control(dialog, REFUSAL)["screen"])
        self.assertGreater(sum(n for c, n in colours.items() if max(c) < 96), 30, colours)

    def test_server_type_accepts_only_a_server_vm(self):
        s = self.dialog_scenario("JVM Type=server\n")
        client = self.stub_runtime(s, "client-only")
        server = self.stub_runtime(s, "with-server", vm="server")
        result = self.run_script(
            s, browse(wine_path(client)) + browse(wine_path(server)) + ["key escape", "gone"])
        opened, client_pick, server_pick = self.snapshots(result)
        self.assertEqual(self.control(opened, MESSAGE)["text"], NOT_FOUND_SERVER % "minimum version 1.6")
        self.assertPick(client_pick, wine_path(client), False)
        self.assertPick(server_pick, wine_path(server), True)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertIsNone(self.per_user_jre_path(s))

    def test_drive_root_keeps_one_backslash(self):
        s = self.dialog_scenario()
        # C:\ of the prefix holds the runtime for this case.
        root = os.path.join(harness.wine_prefix(), "drive_c")
        library = os.path.join(root, "bin", "client", "jvm.dll")
        os.makedirs(os.path.dirname(library), exist_ok=True)
        self.addCleanup(shutil.rmtree, os.path.join(root, "bin"), True)
        shutil.copyfile(stub_library(), library)
        result = self.run_script(s, browse("C:\\") + ["click %d" % IDOK, "gone"])
        self.assertPick(self.snapshots(result)[1], "C:\\", True)
        self.assertEqual(result.exit_code, 0, result)
        self.assertEqual(self.per_user_jre_path(s), "C:\\")


# ---- the uncaught-exception report ------------------------------------------------

EXCEPTION_CAPTION = "Java Exception"
# What the stub's printStackTrace writes (tests/fixtures/stubvm): characters
# outside the ANSI code page, Windows line ends.
TRACE_FIRST = "java.lang.IllegalStateException: \u03a9\u03bb \u0416 \u4e2d\u6587\r\n"
TRACE = TRACE_FIRST + "\tat com.example.App.main(App.java:7)\r\n"
IGNORE, STOP, TRACE_EDIT, GRIP = 1, 2, 208, 0xE801
# Template 231 in dialog units: the client size, then (id, (x, y, cx, cy)).
EXCEPTION_SIZE = (275, 242)
EXCEPTION_TEMPLATE = [(209, (8, 11, 259, 221)), (204, (16, 26, 20, 20)), (210, (42, 28, 217, 16)),
                      (TRACE_EDIT, (16, 54, 243, 102)), (211, (16, 164, 243, 18)), (212, (16, 187, 243, 18)),
                      (IGNORE, (153, 210, 50, 14)), (STOP, (209, 210, 50, 14))]


class ExceptionReport(RuntimeDialogTestCase):

    def exception_scenario(self, failure_check="Yes"):
        s = self.scenario()
        runtime = self.stub_runtime(s, "rt")
        s.write_file("app.jar", b"a class path entry")
        s.write_ini("[Java Runtime Environment]\nMain Class=com.example.App\n"
                    "JRE Path=" + wine_path(runtime) + "\n"
                    "\n[Application]\nFailure Check=" + failure_check + "\n"
                    "\n[Class Path]\nClass Path=\\app.jar\n")
        s.log = s.path("stub-log.txt")
        return s

    def run_report(self, s, steps, stub=None, **kwargs):
        env = {"VORN_STUB_LOG": wine_path(s.log), "VORN_STUB_MAIN_THROWS": "1"}
        env.update(stub or {})
        if os.path.exists(s.log):
            os.remove(s.log)
        result = s.run(script=steps, env=env, **kwargs)
        self.assertFalse(result.timed_out, result)
        self.assertEqual([st for st in result.steps if not st["ok"]], [], result)
        return result, StubLog(s.log)

    def report_dialogs(self, result):
        return [st["dialog"] for st in result.steps if "dialog" in st]

    def assertLaidOut(self, dialog, units=None):
        """Every control inside the client area and none over another (but
        the group box around them); with units (the pixels of 4 by 8 dialog
        units), each where the template puts it."""
        rects = {c["id"] & 0xFFFF: c["rect"] for c in dialog["controls"]}
        for cid, rect in rects.items():
            self.assertTrue(inside(rect, dialog["client"]), (cid, rect, dialog["client"]))
        placed = [(cid, r) for cid, r in rects.items() if cid != 209]
        for i, (a, ra) in enumerate(placed):
            for b, rb in placed[i + 1:]:
                self.assertFalse(overlaps(ra, rb), (a, ra, b, rb))
        if units:
            bx, by = units
            self.assertEqual(dialog["client"], [mul_div(EXCEPTION_SIZE[0], bx, 4),
                                                mul_div(EXCEPTION_SIZE[1], by, 8)], dialog)
            for cid, (x, y, cx, cy) in EXCEPTION_TEMPLATE:
                left, top = mul_div(x, bx, 4), mul_div(y, by, 8)
                expected = [left, top, left + mul_div(cx, bx, 4), top + mul_div(cy, by, 8)]
                # An icon control takes the size of its icon.
                self.assertEqual(rects[cid][:2] if cid == 204 else rects[cid],
                                 expected[:2] if cid == 204 else expected, cid)

    def test_message_font_a_fixed_width_trace_and_a_change_of_scale(self):
        # Opened at 96 dpi in the message font; then the system says the
        # dialog is on a monitor of 144 dpi; then it is made as small as it
        # can be there.
        s = self.exception_scenario()
        display_settings(s, font=MODERN_FONT)
        result, _ = self.run_report(s, [
            "dialog " + EXCEPTION_CAPTION, "screenshot opened", "dpichange 144 96", "settle", "inspect",
            "screenshot moved", "resize -800 -800", "settle", "inspect", "click %d" % IGNORE, "gone"],
            screenshots=True)
        opened, moved, smallest = self.report_dialogs(result)
        self.assertNotEqual(opened["messageUnits"], opened["baseUnits"])
        self.assertLaidOut(opened, opened["messageUnits"])
        Bitmap(s.path("opened.bmp")).save_png(os.path.join(harness.screenshot_folder(), "dialog-exception-96.png"),
                                              opened["window"])
        Bitmap(s.path("moved.bmp")).save_png(
            os.path.join(harness.screenshot_folder(), "dialog-exception-rescaled.png"), moved["window"])
        # The trace in a fixed-width font: its characters advance evenly
        # (java.lang.IllegalStateEx...).
        x = self.control(opened, TRACE_EDIT)["charX"]
        self.assertEqual(len(x), 24, x)
        self.assertEqual(len({b - a for a, b in zip(x, x[1:])}), 1, x)

        # At the new scale every control is where it would have opened
        # there, the trace's font is made for it, and the icon is of its size.
        before = {c["id"] & 0xFFFF: c["rect"] for c in opened["controls"]}
        after = {c["id"] & 0xFFFF: c["rect"] for c in moved["controls"]}
        for cid, rect in before.items():
            scaled = [(3 * v + 1) // 2 for v in rect]
            if cid == 204:
                self.assertEqual(after[cid], scaled[:2] + [scaled[0] + 48, scaled[1] + 48])
            else:
                self.assertLessEqual(max(abs(a - b) for a, b in zip(after[cid], scaled)), 1, (cid, rect, after[cid]))
        self.assertEqual(moved["client"], [(3 * v + 1) // 2 for v in opened["client"]], moved)
        self.assertLaidOut(moved)
        moved_x = self.control(moved, TRACE_EDIT)["charX"]
        self.assertLessEqual(abs((moved_x[-1] - moved_x[0]) - 1.5 * (x[-1] - x[0])), 23, (x, moved_x))
        self.assertEqual(len({b - a for a, b in zip(moved_x, moved_x[1:])}), 1, moved_x)
        # Its smallest size is the opening one of the new scale.
        self.assertEqual(smallest["client"], [(3 * v + 1) // 2 for v in opened["client"]], smallest)
        self.assertLaidOut(smallest)

    def test_opened_at_144_dpi(self):
        s = self.exception_scenario()
        display_settings(s, dpi=144, font=MODERN_FONT)
        result, _ = self.run_report(s, ["dialog " + EXCEPTION_CAPTION, "screenshot opened",
                                        "click %d" % IGNORE, "gone"], screenshots=True)
        dialog = self.report_dialogs(result)[0]
        self.assertEqual(dialog["dpi"], 144)
        self.assertLaidOut(dialog, dialog["messageUnits"])
        Bitmap(s.path("opened.bmp")).save_png(os.path.join(harness.screenshot_folder(), "dialog-exception-144.png"),
                                              dialog["window"])
        self.assertEqual(result.exit_code, 0, result)

    @smoke
    def test_stop_ends_the_application_with_system_exit(self):
        s = self.exception_scenario()
        result, log = self.run_report(s, ["dialog " + EXCEPTION_CAPTION, "click %d" % STOP, "gone"])
        dialog = self.report_dialogs(result)[0]
        self.assertEqual(self.control(dialog, TRACE_EDIT)["text"], TRACE)
        self.assertEqual(log.all("system-exit"), [["-1"]], log)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_dialog_shows_the_trace_read_only_and_ignore_goes_on(self):
        s = self.exception_scenario()
        result, log = self.run_report(
            s, ["dialog " + EXCEPTION_CAPTION, "screenshot exception", "click %d" % IGNORE, "gone"],
            stub={"VORN_STUB_WORKER": "1"}, screenshots=True)
        dialog = self.report_dialogs(result)[0]
        self.assertIsNone(dialog["owner"])
        self.assertTrue(dialog["style"] & WS_THICKFRAME, "a sizing border")
        texts = {c["id"]: c["text"] for c in dialog["controls"]}
        self.assertEqual(texts[TRACE_EDIT], TRACE)
        self.assertEqual(texts[209], "Uncaught Exception")
        self.assertEqual(texts[210], "The java process has thrown the following uncaught exception:")
        self.assertEqual(texts[211], "Press Ignore to continue and ignore the exception or press Stop "
                                     "to close the application.")
        self.assertEqual(texts[212], "WARNING: If you choose to Stop the application any unsaved data "
                                     "will be lost.")
        self.assertEqual((texts[IGNORE], texts[STOP]), ("Ignore", "Stop"))
        self.assertTrue(self.control(dialog, TRACE_EDIT)["style"] & ES_READONLY)
        self.assertEqual(log.all("system-exit"), [], log)
        self.assertEqual(result.exit_code, 0, result)
        # The application's other thread saw the dialog come and go and ended
        # after it; the launcher's end waited for it (in DestroyJavaVM).
        self.assertEqual(log.all("worker-end"), [["1"]], log)
        self.assertLess(log.kinds().index("worker-end"), log.kinds().index("destroy"), log)
        shot = Bitmap(s.path("exception.bmp"))
        shot.save_png(os.path.join(harness.screenshot_folder(), "java-exception.png"), dialog["window"])
        # Inside the group box, between the trace and the text below it, the
        # dialog's background shows (not left unpainted).
        group, edit, press = (self.control(dialog, i)["screen"] for i in (209, TRACE_EDIT, 211))
        strip = (group[0] + 4, edit[3] + 1, group[2] - 4, press[1] - 1)
        colours = shot.colours(strip)
        self.assertGreater(sum(colours.values()), 0)
        background = max(colours, key=colours.get)
        self.assertEqual(colours[background], sum(colours.values()), colours)
        self.assertNotEqual(background, (0, 0, 0))

    def test_escape_and_the_close_box_stop(self):
        s = self.exception_scenario()
        for step in ("key escape", "close"):
            with self.subTest(step):
                result, log = self.run_report(s, ["dialog " + EXCEPTION_CAPTION, step, "gone"])
                self.assertEqual(log.all("system-exit"), [["-1"]], log)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)

    def test_without_failure_check_no_dialog(self):
        s = self.exception_scenario(failure_check="No")
        result, log = self.run_report(s, [])
        self.assertEqual(result.boxes + result.dialogs, [], result)
        self.assertEqual(result.exit_code, 1, result)  # as with java
        self.assertEqual(log.all("print-stack-trace"), [], log)

    def test_a_trace_that_throws_shows_what_was_written(self):
        s = self.exception_scenario()
        result, log = self.run_report(s, ["dialog " + EXCEPTION_CAPTION, "click %d" % IGNORE, "gone"],
                                      stub={"VORN_STUB_TRACE_THROWS": "1"})
        self.assertEqual(self.control(self.report_dialogs(result)[0], TRACE_EDIT)["text"], TRACE_FIRST)
        self.assertIn(["java.lang.RuntimeException: printing failed"], log.all("describe"), log)
        self.assertEqual(result.exit_code, 0, result)

    def test_layout_follows_the_size(self):
        s = self.exception_scenario()
        result, _ = self.run_report(s, [
            "dialog " + EXCEPTION_CAPTION, "resize 100 100", "settle", "inspect",
            "resize -150 -150", "settle", "inspect", "maximize", "settle", "inspect",
            "restore", "settle", "inspect", "click %d" % IGNORE, "gone"])
        opened, grown, shrunk, maximized, restored = self.report_dialogs(result)

        def rects(dialog):
            return {c["id"] & 0xFFFF: c["rect"] for c in dialog["controls"]}

        def shifted(r, left=0, top=0, right=0, bottom=0):
            return [r[0] + left, r[1] + top, r[2] + right, r[3] + bottom]

        before, after = rects(opened), rects(grown)
        expected = {
            209: shifted(before[209], right=100, bottom=100),
            TRACE_EDIT: shifted(before[TRACE_EDIT], right=100, bottom=100),
            210: shifted(before[210], right=100),
            211: shifted(before[211], top=100, right=100, bottom=100),
            212: shifted(before[212], top=100, right=100, bottom=100),
            IGNORE: shifted(before[IGNORE], 100, 100, 100, 100),
            STOP: shifted(before[STOP], 100, 100, 100, 100),
            GRIP: shifted(before[GRIP], 100, 100, 100, 100),
            204: before[204],
        }
        for cid, rect in expected.items():
            self.assertEqual(after[cid], rect, "control %d" % cid)
        self.assertEqual([opened["client"][0] + 100, opened["client"][1] + 100], grown["client"])
        # Not smaller than it opened.
        o, w = opened["window"], shrunk["window"]
        self.assertEqual((w[2] - w[0], w[3] - w[1]), (o[2] - o[0], o[3] - o[1]))
        grip = lambda d: self.control(d, GRIP - 0x10000)
        self.assertTrue(grip(opened)["visible"])
        self.assertFalse(grip(maximized)["visible"])
        self.assertTrue(grip(restored)["visible"])


class NoVisibleDesktop(RuntimeDialogTestCase):
    """A service, or a window station nobody sees (forced here through
    VORN_TEST_INVISIBLE_STATION): no window at all, the message on standard
    error, and the start ends at once instead of waiting for a click."""

    def test_no_window_and_the_message_on_standard_error(self):
        invisible = {"VORN_TEST_INVISIBLE_STATION": "1"}
        service = "\n[Application]\nApplication Type=service\n"
        rows = [
            ("runtime not found, invisible station", lambda: self.dialog_scenario(), invisible,
             NOT_FOUND % "minimum version 1.6" + " " + DOWNLOAD_ADDRESS),
            ("runtime not found, service", lambda: self.dialog_scenario(service), {},
             NOT_FOUND % "minimum version 1.6" + " " + DOWNLOAD_ADDRESS),
            ("exception with Failure Check, invisible station",
             lambda: ExceptionReport.exception_scenario(self), dict(invisible, VORN_STUB_MAIN_THROWS="1"),
             EXCEPTION_CAPTION + ": The java process has thrown the following uncaught exception:\r\n" + TRACE),
        ]
        for name, make, env, text in rows:
            with self.subTest(name):
                s = make()
                env = dict(env, VORN_STUB_LOG=wine_path(s.log))
                result = s.run(env=env)
                self.assertFalse(result.timed_out, result)
                self.assertEqual(result.boxes + result.dialogs + result.windows, [], result)
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                self.assertIn(text.replace("\r\n", "\n"), result.stderr.replace("\r\n", "\n"), result)


# ---- a runtime the settings name for download ------------------------------------

DOWNLOAD_CAPTION = "Java runtime download"


def runtime_zip(entries=None, top="jdk-17", pad=0, library=None, version="17.0.1"):
    """A runtime archive for Windows: the stub VM as bin\\server\\jvm.dll,
    lib and a release file under one top folder; `entries` (name, bytes, Unix
    mode or None) are added; `pad` bytes of stored filler make it slow to fetch."""
    raw = io.BytesIO()
    with zipfile.ZipFile(raw, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(top + "/", b"")
        z.writestr(top + "/bin/server/jvm.dll", library or read_bytes(stub_library()))
        z.writestr(top + "/lib/", b"")
        # A digest of its own for every archive made.
        z.writestr(top + "/lib/archive-id", uuid.uuid4().bytes)
        z.writestr(top + "/release", ('IMPLEMENTOR="Example"\nJAVA_VERSION="%s"\n' % version).encode())
        if pad:
            z.writestr(zipfile.ZipInfo(top + "/lib/filler"), os.urandom(pad), zipfile.ZIP_STORED)
        for name, data, mode in entries or ():
            info = zipfile.ZipInfo(name)
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            z.writestr(info, data)
    return raw.getvalue()


class RuntimeDownload(RuntimeDialogTestCase):
    """The settings name a runtime archive: the dialog offers "Download and
    start"; the archive comes from a server of the test's own on 127.0.0.1,
    is checked and unpacked into the user's folder of runtimes
    (LOCALAPPDATA\\vorn\\runtimes), and the stub VM in it is started."""

    def download_scenario(self, server, data, digest=None, path="/rt.zip"):
        s = self.dialog_scenario("Runtime Download=%s\nRuntime SHA-256=%s\nRuntime Size=%d\n" % (
            server.url(path), digest or hashlib.sha256(data).hexdigest(), len(data)))
        # Wine gives every process the profile's LOCALAPPDATA: the prefix's
        # folder of fetched runtimes, emptied before and after the case.
        s.local = os.path.join(harness.prefix_user_folder(), "AppData", "Local")
        shutil.rmtree(os.path.join(s.local, "vorn", "runtimes"), True)
        self.addCleanup(shutil.rmtree, os.path.join(s.local, "vorn", "runtimes"), True)
        s.runtimes = os.path.join(s.local, "vorn", "runtimes")
        s.installed = os.path.join(s.runtimes, "sha256-" + (digest or hashlib.sha256(data).hexdigest()))
        return s

    def env(self, s):
        return {"VORN_DOWNLOAD_TIMEOUT": "3"}

    def left_over(self, s):
        if not os.path.isdir(s.runtimes):
            return []
        return sorted(n for n in os.listdir(s.runtimes) if not n.endswith(".lock"))

    def test_download_and_start_then_the_next_start_offline(self):
        data = runtime_zip()
        with FetchServer({"/rt.zip": data}) as server:
            s = self.download_scenario(server, data)
            result = self.run_script(s, ["screenshot download-offered", "click %d" % DOWNLOAD, "gone"],
                                     env=self.env(s), screenshots=True)
            requests = list(server.requests)
        dialog = self.snapshots(result)[0]
        OpeningAndCancelling.assertTemplate(self, dialog, offered=True)
        self.assertEqual(self.control(dialog, REFUSAL)["text"],
                         "Or download it (%s) from %s" % ("%.1f kB" % (len(data) / 1000.0), server.url("/rt.zip")))
        shot = Bitmap(s.path("download-offered.bmp"))
        shot.save_png(os.path.join(harness.screenshot_folder(), "runtime-not-found-download.png"), dialog["window"])
        # The button is drawn: its face holds the text's dark pixels.
        colours = shot.colours(self.control(dialog, DOWNLOAD)["screen"])
        self.assertGreater(sum(n for c, n in colours.items() if sum(c) < 200), 20, colours)
        self.assertEqual(requests, [("/rt.zip", None)])
        self.assertEqual(result.boxes, [], result)
        self.assertEqual(result.exit_code, 0, result)
        log = StubLog(s.log)
        self.assertEqual(len(log.all("main")), 1, log)
        self.assertEqual(self.left_over(s), [os.path.basename(s.installed)])
        self.assertTrue(os.path.exists(os.path.join(s.installed, "bin", "server", "jvm.dll")))
        # The server is gone: found in the user's folder without a dialog.
        os.remove(s.log)
        again = s.run(env=dict(self.env(s), VORN_STUB_LOG=wine_path(s.log)))
        self.assertEqual(again.boxes + again.dialogs, [], again)
        self.assertEqual(again.exit_code, 0, again)
        self.assertEqual(len(StubLog(s.log).all("main")), 1)

    def test_the_progress_window_and_its_cancel(self):
        data = runtime_zip(pad=3000000)
        with FetchServer({"/rt.zip": data}, delay=0.05, chunk=1 << 14) as server:
            s = self.download_scenario(server, data)
            result = self.run_script(s, ["click %d" % DOWNLOAD, "gone", "dialog " + DOWNLOAD_CAPTION, "settle",
                                         "screenshot progress", "inspect", "click 2", "gone"],
                                     env=self.env(s), screenshots=True)
        progress = [st["dialog"] for st in result.steps if "dialog" in st and
                    st["dialog"]["caption"] == DOWNLOAD_CAPTION]
        self.assertTrue(progress, result)
        shown = progress[-1]
        self.assertRegex(self.control(shown, 101)["text"], r"^Downloading the Java runtime: [0-9.]+ (kB|MB) of 3.\d MB")
        self.assertTrue(self.control(shown, IDCANCEL)["enabled"])
        shot = Bitmap(s.path("progress.bmp"))
        shot.save_png(os.path.join(harness.screenshot_folder(), "runtime-download-progress.png"), shown["window"])
        bar = shot.colours(self.control(shown, 102)["screen"])
        self.assertGreater(len(bar), 1, bar)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertEqual(result.boxes, [], result)
        self.assertFalse(os.path.exists(s.log), "no VM library was loaded")
        self.assertEqual(self.left_over(s), [])

    def test_refused_downloads_and_archives_leave_nothing(self):
        good = runtime_zip()
        rows = [
            ("a digest that differs", good, hashlib.sha256(b"other").hexdigest(), "its SHA-256 differs"),
            ("an entry outside its folder", runtime_zip([("../evil.txt", b"x", None)]), None,
             "an entry that would land outside its folder (../evil.txt)"),
            ("a drive in a name", runtime_zip([("jdk-17/C:evil", b"x", None)]), None,
             "outside its folder (jdk-17/C:evil)"),
            ("a link", runtime_zip([("jdk-17/lib/link", b"../bin", 0o120777)]), None,
             "the archive has a link, which a runtime archive for this system may not hold (jdk-17/lib/link)"),
            ("another machine type", runtime_zip(library=other_machine_stub(harness.launcher_bits())), None,
             "its VM library is of a machine type this launcher cannot run (%s)" % (
                 "32-bit" if harness.launcher_bits() == 64 else "64-bit")),
            ("a version below the minimum", runtime_zip(version="1.5.0_22"), None,
             "its version 1.5.0_22 is outside what this application asks for (minimum version 1.6)"),
        ]
        for name, data, digest, expected in rows:
            with self.subTest(name):
                with FetchServer({"/rt.zip": data}) as server:
                    s = self.download_scenario(server, data, digest)
                    result = self.run_script(s, ["click %d" % DOWNLOAD, "gone"], env=self.env(s))
                self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                self.assertEqual(len(result.boxes), 1, result)
                self.assertIn(expected, result.boxes[0]["text"])
                self.assertFalse(os.path.exists(s.log), "no VM library was loaded")
                self.assertEqual(self.left_over(s), [])
                self.assertFalse(os.path.exists(os.path.join(s.local, "Vorn", "evil.txt")))

    def test_a_cut_short_download_is_resumed_and_two_launches_fetch_once(self):
        data = runtime_zip(pad=400000)
        with FetchServer({"/rt.zip": data}, cut_once=True) as server:
            s = self.download_scenario(server, data)
            result = self.run_script(s, ["click %d" % DOWNLOAD, "gone"], env=self.env(s))
            requests = list(server.requests)
        self.assertEqual(result.exit_code, 0, result)
        self.assertEqual(requests, [("/rt.zip", None), ("/rt.zip", "bytes=%d-" % (len(data) // 2))])
        self.assertEqual(self.left_over(s), [os.path.basename(s.installed)])
        # Two launches at once: one fetches, the other waits on the lock and
        # finds the runtime in place.
        with FetchServer({"/rt.zip": data}, delay=0.01, chunk=1 << 14) as server:
            s = self.download_scenario(server, data)
            env = dict(self.env(s), VORN_STUB_LOG=wine_path(s.log))
            script = ["dialog " + CAPTION, "click %d" % DOWNLOAD, "gone"]
            runs = [s.start(script=script, env=env), s.start(script=script, env=env)]
            results = [run.finish() for run in runs]
            requests = list(server.requests)
        for r in results:
            self.assertFalse(r.timed_out, r)
            self.assertEqual(r.exit_code, 0, r)
        self.assertEqual(requests, [("/rt.zip", None)])
        self.assertEqual(len(StubLog(s.log).all("main")), 2)
        self.assertEqual(self.left_over(s), [os.path.basename(s.installed)])

    def test_a_service_or_an_unseen_desktop_fetches_nothing(self):
        data = runtime_zip()
        with FetchServer({"/rt.zip": data}) as server:
            for name, application, env in (("invisible station", None, {"VORN_TEST_INVISIBLE_STATION": "1"}),
                                           ("service", "Application Type=service", {})):
                with self.subTest(name):
                    s = self.download_scenario(server, data)
                    if application:
                        with open(s.path(s.app + ".ini"), "a") as f:
                            f.write("\n[Application]\n" + application + "\n")
                    result = s.run(env=dict(self.env(s), VORN_STUB_LOG=wine_path(s.log), **env))
                    self.assertFalse(result.timed_out, result)
                    self.assertEqual(result.boxes + result.dialogs + result.windows, [], result)
                    self.assertEqual(result.exit_code, EXIT_FAILURE, result)
                    self.assertIn(NOT_FOUND % "minimum version 1.6", result.stderr)
            self.assertEqual(server.requests, [])
        self.assertFalse(os.path.exists(s.runtimes))

    def test_a_server_that_does_not_answer(self):
        data = runtime_zip()
        with FetchServer({"/rt.zip": data}, silent=True) as server:
            s = self.download_scenario(server, data)
            started = time.monotonic()
            trace = s.path("trace.txt")
            result = s.run(script=["dialog " + CAPTION, "click %d" % DOWNLOAD, "gone"],
                           env=dict(self.env(s), VORN_TRACE=wine_path(trace)))
            with open(trace, encoding="utf-8", errors="replace") as f:
                self.assertFalse(result.timed_out, f.read())
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(result.exit_code, EXIT_FAILURE, result)
        self.assertEqual(len(result.boxes), 1, result)
        self.assertIn("could not be downloaded from " + server.url("/rt.zip"), result.boxes[0]["text"])
        self.assertEqual(self.left_over(s), [])
