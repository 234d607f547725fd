// The Windows test driver: starts a program, watches the top-level windows of
// its process (and of the processes it starts), records and dismisses every
// message box and dialog, waits for the program to end and prints one JSON
// object on standard output.
//
//   driver.exe [options] PROGRAM
//     --cmdline TEXT       the full command line handed to CreateProcessW
//                          (default: PROGRAM in quotes)
//     --cmdline-file FILE  the same, read from a UTF-8 file verbatim
//     --cwd FOLDER         the folder the program starts in
//     --timeout MS         kill the program after MS milliseconds (default 120000)
//     --press ID           for the next dialog that is not a message box, press
//                          the button ID instead of its default button (repeatable)
//     --screenshot-dir DIR save the screen as DIR\shot-N.bmp before each
//                          box or dialog is dismissed
//     --keep-open          record boxes and dialogs but dismiss none
//                          (useful with --timeout to look at a window)
//     --close-class CLASS  the first visible window of this class gets the
//                          close command (SC_CLOSE, as from Alt+F4), sent and
//                          handled before the driver goes on; recorded under
//                          "closed" with whether it was the foreground window
//     --after-close FILE   create FILE once that close command was handled
//     --console            the driver makes a console of its own and starts the
//                          program without standard handles, as a console's
//                          shell starts a window program; what the console
//                          shows once the program ended is recorded under
//                          "console" (its lines, blanks at their ends dropped)
//     --stdout FILE        the program's standard output is FILE (made new),
//                          handed over as a caller that redirects it does
//     --script FILE        drive the program's dialogs by the steps in FILE
//                          (UTF-8, one step a line, below); message boxes are
//                          still recorded and dismissed, dialogs are left to
//                          the script until its last step has run
//
// Script steps (each waits, within the timeout, for what it needs):
//     dialog CAPTION       a dialog (not a message box) with this caption
//                          appears; it becomes the current dialog
//     browser              a folder browser (a dialog with a tree view) owned
//                          by the current dialog appears; it becomes current
//     picker               a folder picker that is not the folder browser (no
//                          tree view of its own) owned by the current dialog
//                          appears; it becomes current
//     inspect              describe the current dialog again
//     click ID             press the button ID of the current dialog (it must
//                          be visible and enabled)
//     clickat ID X Y       a left click at X Y (client coordinates) of the
//                          control ID of the current dialog
//     focus ID             the control ID of the current dialog takes the focus
//     key escape|return|space  the key goes to the current dialog's focus window
//     close                the close box (SC_CLOSE) of the current dialog
//     maximize, restore    the same system commands SC_MAXIMIZE, SC_RESTORE
//     resize DX DY         make the current dialog DX by DY pixels larger
//                          (negative: smaller), as a drag of its frame
//     select PATH          in the folder browser's tree, open the drive of PATH
//                          (X:\...) under the computer item, then each folder,
//                          and select the last one
//     waitfile PATH        the file PATH exists (made by the test when it is
//                          done looking at the screen)
//     type ID TEXT         the control ID of the current dialog gets the text TEXT
//     dpichange TO FROM    the current dialog gets WM_DPICHANGED for the scale TO
//                          (dots per inch), suggesting a window rectangle at
//                          the same top left corner whose client area is
//                          scaled by TO / FROM
//     gone                 the current dialog goes away; the one before it
//                          becomes current again
//     settle               the current dialog's thread has handled what was
//                          sent before and has been idle a moment
//     screenshot NAME      save the screen as NAME.bmp in --screenshot-dir
//
// Output:
//   {"exitCode": N, "timedOut": false,
//    "boxes": [{"caption": "...", "text": "...", "owner": null | "class", "window": [l, t, r, b],
//               "buttons": ["OK"], "process": "main" | "child"}],
//    "dialogs": [{"caption": "...", "class": "#32770", "owner": ...,
//                 "controls": [{"class": "Button", "id": 1, "text": "OK"}],
//                 "pressed": 1}],
//    "windows": [{"caption": "...", "class": "...", "owner": ..., "classStyle": n}],
//    "screenshots": ["..."], "acp": N, "processes": N, "children": ["name.exe"],
//    "closed": [{"class": "...", "foreground": true|false, "exists": true|false}],
//    "steps": [{"step": "...", "ok": true, "error": "...", "dialog": DESCRIPTION}]}
// A DESCRIPTION (steps dialog, browser, inspect) holds the dialog's caption,
// class, owner, style, exStyle, window rectangle (screen), client size, the
// work area of its monitor, the base units of a dialog in 8-point
// "MS Shell Dlg" (the pixels of 4 horizontal and 8 vertical dialog units),
// the same in the system's message font ("messageUnits") and that font, the
// screen's dots per inch, the dialog's font (WM_GETFONT: face, height,
// weight, pitch; null when unreadable, as another process's font is under
// Wine), the system's link colour (COLOR_HOTLIGHT),
// the id of the focus control, and its controls: class, id, text, style,
// exStyle, enabled, visible, rect (client coordinates), font, screen
// rectangle, and for an edit control the x of its first 24 characters.
// "acp" is the ANSI code page of Wine processes started like the program
// (GetACP of the driver itself). "processes" counts every process that ran in
// the program's job, the program included (-1: unknown); "children" the image
// file names of those the driver saw besides the program (it looks every
// 50 ms: one that ends sooner may be missing).
// A screenshot is taken once the watched windows have painted and the screen
// holds still.
// Every non-ASCII character is written as a \u escape, so the output is ASCII.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const UINT kReplyTimeoutMs = 30000;  // a process under emulation answers slowly
const DWORD kPollMs = 50;
const DWORD kSettleMs = 10000;  // the most the screen may take to hold still
const int kStillCaptures = 3;   // equal captures in a row: the screen holds still

std::string jsonString(const std::wstring& text) {
  std::string out = "\"";
  for (wchar_t c : text) {
    switch (c) {
      case L'"': out += "\\\""; break;
      case L'\\': out += "\\\\"; break;
      case L'\n': out += "\\n"; break;
      case L'\r': out += "\\r"; break;
      case L'\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c > 0x7e) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::wstring className(HWND hwnd) {
  wchar_t buf[256];
  int n = GetClassNameW(hwnd, buf, 256);
  return std::wstring(buf, n > 0 ? n : 0);
}

// The text of a window of another process, through WM_GETTEXT.
std::wstring windowText(HWND hwnd) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs,
                           &length)) {
    return L"";
  }
  std::vector<wchar_t> buf(length + 2);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                           SMTO_ABORTIFHUNG, kReplyTimeoutMs, &copied)) {
    return L"";
  }
  return std::wstring(buf.data(), copied);
}

std::string ownerJson(HWND hwnd) {
  HWND owner = GetWindow(hwnd, GW_OWNER);
  return owner ? jsonString(className(owner)) : "null";
}

struct Control {
  std::wstring cls;
  int id;
  std::wstring text;
};

std::vector<Control> childControls(HWND dialog) {
  std::vector<Control> controls;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM param) -> BOOL {
        auto* list = reinterpret_cast<std::vector<Control>*>(param);
        list->push_back({className(child), GetDlgCtrlID(child), windowText(child)});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

// A message box is a dialog with the static text control 0xFFFF.
bool isMessageBox(HWND hwnd, const std::wstring& cls) {
  if (cls != L"#32770") return false;
  HWND text = GetDlgItem(hwnd, 0xFFFF);
  return text && _wcsicmp(className(text).c_str(), L"Static") == 0;
}

int defaultButton(HWND dialog) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(dialog, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &result) &&
      HIWORD(result) == DC_HASDEFID) {
    return LOWORD(result);
  }
  return GetDlgItem(dialog, IDOK) ? IDOK : IDCANCEL;
}

void pressButton(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The screen as 24-bit rows, bottom-up as a BMP file stores them.
struct Screen {
  int width = 0;
  int height = 0;
  std::vector<BYTE> bits;
};

bool captureScreen(Screen& shot) {
  shot.width = GetSystemMetrics(SM_CXSCREEN);
  shot.height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = shot.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY) != FALSE;
    GdiFlush();
    size_t stride = ((shot.width * 3 + 3) / 4) * 4;
    const BYTE* first = static_cast<const BYTE*>(bits);
    shot.bits.assign(first, first + stride * shot.height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool saveScreenshot(const Screen& shot, const std::wstring& path) {
  BITMAPFILEHEADER file = {};
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof info;
  info.biWidth = shot.width;
  info.biHeight = shot.height;  // bottom-up
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  info.biSizeImage = static_cast<DWORD>(shot.bits.size());
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + info.biSizeImage;
  FILE* f = _wfopen(path.c_str(), L"wb");
  if (!f) return false;
  bool ok = fwrite(&file, sizeof file, 1, f) == 1 && fwrite(&info, sizeof info, 1, f) == 1 &&
            fwrite(shot.bits.data(), shot.bits.size(), 1, f) == 1;
  return (fclose(f) == 0) && ok;
}

// ---- dialog descriptions -----------------------------------------------------

std::string rectJson(const RECT& r) {
  return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + "]";
}

INT_PTR CALLBACK emptyDialogProcedure(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG;
}

// The base units of a dialog in a font of `points` points (weight 400), as
// the dialog manager computes them: an empty dialog of that font is made
// here and asked with MapDialogRect.
RECT dialogBaseUnits(const std::wstring& face, int points, int charset) {
  std::vector<WORD> t;
  auto dword = [&t](DWORD v) { t.push_back(LOWORD(v)); t.push_back(HIWORD(v)); };
  t.push_back(1);       // dlgVer
  t.push_back(0xFFFF);  // signature
  dword(0);             // helpID
  dword(0);             // exStyle
  dword(WS_POPUP | DS_SETFONT | DS_MODALFRAME | DS_FIXEDSYS | WS_CAPTION);
  t.push_back(0);  // no controls
  for (int i = 0; i < 4; ++i) t.push_back(0);  // x, y, cx, cy
  t.push_back(0);  // no menu
  t.push_back(0);  // default class
  t.push_back(0);  // no title
  t.push_back(static_cast<WORD>(points));
  t.push_back(400);
  t.push_back(static_cast<WORD>(charset << 8));  // not italic
  for (wchar_t c : face) t.push_back(c);
  t.push_back(0);
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                           reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                           emptyDialogProcedure, 0);
  RECT r = {0, 0, 4, 8};
  if (dialog) {
    MapDialogRect(dialog, &r);
    DestroyWindow(dialog);
  }
  return {0, 0, r.right, r.bottom};
}

// The screen's scale in dots per inch (the driver is DPI-aware).
int screenDpi() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// The system's message font as the driver's process reads it (the same
// prefix, so the same settings as the program's).
LOGFONTW systemMessageFont() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return metrics.lfMessageFont;
}

std::string fontJson(const LOGFONTW& font) {
  return "{\"face\": " + jsonString(font.lfFaceName) + ", \"height\": " + std::to_string(font.lfHeight) +
         ", \"weight\": " + std::to_string(font.lfWeight) +
         ", \"pitch\": " + std::to_string(font.lfPitchAndFamily & 3) + "}";
}

// The font a window of another process uses (WM_GETFONT), described; null
// when it has none or its description cannot be read from here.
std::string windowFontJson(HWND window) {
  DWORD_PTR font = 0;
  if (!SendMessageTimeoutW(window, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &font) || !font) {
    return "null";
  }
  LOGFONTW description = {};
  if (!GetObjectW(reinterpret_cast<HFONT>(font), sizeof description, &description)) return "null";
  return fontJson(description);
}

std::string windowRectJson(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return rectJson(r);
}

std::string colourJson(COLORREF c) {
  return "[" + std::to_string(GetRValue(c)) + ", " + std::to_string(GetGValue(c)) + ", " +
         std::to_string(GetBValue(c)) + "]";
}

RECT clientRectOf(HWND child, HWND dialog) {
  RECT r = {};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string describeDialog(HWND dialog) {
  RECT window = {}, client = {};
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor);
  RECT units = dialogBaseUnits(L"MS Shell Dlg", 8, 1);
  const int dpi = screenDpi();
  const LOGFONTW message = systemMessageFont();
  RECT messageUnits = dialogBaseUnits(message.lfFaceName, MulDiv(message.lfHeight < 0 ? -message.lfHeight
                                                                                    : message.lfHeight, 72, dpi),
                                      message.lfCharSet);
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof gui;
  std::string focus = "null";
  if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui) && gui.hwndFocus &&
      GetParent(gui.hwndFocus) == dialog) {
    focus = std::to_string(GetDlgCtrlID(gui.hwndFocus));
  }
  std::vector<HWND> children;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  std::string controls;
  for (HWND child : children) {
    RECT screen = {};
    GetWindowRect(child, &screen);
    if (!controls.empty()) controls += ", ";
    // Where an edit control draws its first characters (EM_POSFROMCHAR):
    // the advances show whether its font is of fixed width.
    std::string charX;
    if (className(child) == L"Edit") {
      for (int i = 0; i < 24; ++i) {
        DWORD_PTR at = 0;
        if (!SendMessageTimeoutW(child, EM_POSFROMCHAR, i, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &at) ||
            at == static_cast<DWORD_PTR>(-1)) {
          break;
        }
        charX += (charX.empty() ? "" : ", ") + std::to_string(static_cast<short>(LOWORD(at)));
      }
    }
    controls += "{\"class\": " + jsonString(className(child)) +
                ", \"id\": " + std::to_string(static_cast<short>(GetDlgCtrlID(child))) +
                ", \"text\": " + jsonString(windowText(child)) +
                ", \"style\": " + std::to_string(static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE))) +
                ", \"exStyle\": " + std::to_string(static_cast<DWORD>(GetWindowLongW(child, GWL_EXSTYLE))) +
                ", \"enabled\": " + (IsWindowEnabled(child) ? "true" : "false") +
                ", \"visible\": " + (IsWindowVisible(child) ? "true" : "false") +
                ", \"rect\": " + rectJson(clientRectOf(child, dialog)) +
                ", \"font\": " + windowFontJson(child) + ", \"charX\": [" + charX + "]" +
                ", \"screen\": " + rectJson(screen) + "}";
  }
  return "{\"caption\": " + jsonString(windowText(dialog)) +
         ", \"class\": " + jsonString(className(dialog)) + ", \"owner\": " + ownerJson(dialog) +
         ", \"style\": " + std::to_string(static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE))) +
         ", \"exStyle\": " + std::to_string(static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE))) +
         ", \"window\": " + rectJson(window) + ", \"client\": [" + std::to_string(client.right) +
         ", " + std::to_string(client.bottom) + "], \"workArea\": " + rectJson(monitor.rcWork) +
         ", \"baseUnits\": [" + std::to_string(units.right) + ", " + std::to_string(units.bottom) +
         "], \"messageUnits\": [" + std::to_string(messageUnits.right) + ", " +
         std::to_string(messageUnits.bottom) + "], \"messageFont\": " + fontJson(message) +
         ", \"dpi\": " + std::to_string(dpi) + ", \"font\": " + windowFontJson(dialog) +
         ", \"hotlight\": " + colourJson(GetSysColor(COLOR_HOTLIGHT)) +
         ", \"focus\": " + focus + ", \"controls\": [" + controls + "]}";
}

// A dialog that is not a message box: left to a running script.
bool isPlainDialog(HWND hwnd) {
  std::wstring cls = className(hwnd);
  return cls == L"#32770" && !isMessageBox(hwnd, cls);
}

bool hasChildOfClass(HWND dialog, const wchar_t* cls) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (_wcsicmp(className(child).c_str(), cls) == 0) return true;
  }
  return false;
}

std::wstring readUtf8File(const std::wstring& path, bool& ok) {
  ok = false;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return L"";
  std::string bytes;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                   nullptr, 0);
  std::wstring text(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
  ok = true;
  return text;
}

struct Options {
  std::wstring program;
  std::wstring commandLine;
  bool haveCommandLine = false;
  std::wstring folder;
  DWORD timeoutMs = 120000;
  std::deque<int> presses;
  std::wstring screenshotDir;
  bool keepOpen = false;
  std::wstring scriptFile;
  std::wstring closeClass;
  std::wstring afterClose;
  bool console = false;
  std::wstring standardOutput;
};

// The text of the driver's console: each line with the blanks at its end
// dropped, the empty lines at the end left out.
std::string consoleText() {
  HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info = {};
  std::wstring text;
  if (screen != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(screen, &info)) {
    std::vector<wchar_t> row(static_cast<size_t>(info.dwSize.X) + 1);
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
      DWORD read = 0;
      COORD at = {0, y};
      if (!ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(info.dwSize.X), at, &read)) break;
      std::wstring line(row.data(), read);
      while (!line.empty() && (line.back() == L' ' || line.back() == L'\0')) line.pop_back();
      text += line + L"\n";
    }
  }
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
  while (text.size() >= 2 && text[text.size() - 1] == L'\n' && text[text.size() - 2] == L'\n') text.pop_back();
  if (text == L"\n") text.clear();
  return jsonString(text);
}

int fail(const std::string& message) {
  std::printf("{\"error\": %s}\n",
              jsonString(std::wstring(message.begin(), message.end())).c_str());
  return 2;
}

std::string narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += (c < 0x80) ? static_cast<char>(c) : '?';
  return out;
}

// The processes whose windows we watch: the program and everything it starts.
std::set<DWORD> watchedProcesses(HANDLE job, DWORD mainPid) {
  std::set<DWORD> pids = {mainPid};
  if (!job) return pids;
  std::vector<char> buf(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) + 256 * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buf.data());
  if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                static_cast<DWORD>(buf.size()), nullptr)) {
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
      pids.insert(static_cast<DWORD>(list->ProcessIdList[i]));
    }
  }
  return pids;
}

// The file name of a process's image ("" when it cannot be read).
std::wstring imageName(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return L"";
  wchar_t path[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  std::wstring name;
  if (QueryFullProcessImageNameW(process, 0, path, &size)) {
    name.assign(path, size);
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
  }
  CloseHandle(process);
  return name;
}

struct Watch {
  std::set<DWORD> pids;
  std::vector<HWND> found;
};

std::vector<HWND> visibleTopLevelWindows(const std::set<DWORD>& pids) {
  Watch watch{pids, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* w = reinterpret_cast<Watch*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (w->pids.count(pid) && IsWindowVisible(hwnd)) w->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&watch));
  return watch.found;
}

// Has `hwnd` or one of its visible children a part still to paint?
bool paintPending(HWND hwnd) {
  if (GetUpdateRect(hwnd, nullptr, FALSE)) return true;
  for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child) && paintPending(child)) return true;
  }
  return false;
}

// Waits (until `deadline`, a tick count) until the windows have nothing left
// to paint and each one's thread has answered a message sent after that.
void waitPainted(const std::vector<HWND>& windows, DWORD deadline) {
  for (HWND hwnd : windows) {
    while (IsWindow(hwnd) && paintPending(hwnd) && static_cast<LONG>(deadline - GetTickCount()) > 0) {
      Sleep(kPollMs);
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored);
  }
}

// The screen once the windows of `pids` have painted and it holds still:
// kStillCaptures captures in a row the same. After kSettleMs the last
// capture is taken as it is.
bool settledScreen(const std::set<DWORD>& pids, Screen& shot) {
  DWORD deadline = GetTickCount() + kSettleMs;
  waitPainted(visibleTopLevelWindows(pids), deadline);
  if (!captureScreen(shot)) return false;
  for (int still = 1; still < kStillCaptures && static_cast<LONG>(deadline - GetTickCount()) > 0;) {
    Sleep(kPollMs);
    Screen next;
    if (!captureScreen(next)) return false;
    still = next.bits == shot.bits ? still + 1 : 1;
    shot = std::move(next);
  }
  return true;
}

// ---- scripts -----------------------------------------------------------------

enum class StepResult { Done, Wait, Fail };

struct Script {
  std::vector<std::wstring> steps;
  size_t next = 0;
  std::vector<HWND> current;  // the dialog the steps act on, and the ones before it
  std::set<HWND> claimed;     // dialogs the script has taken
  std::string report;
  bool failed = false;
  std::wstring screenshotDir;

  bool active() const { return !failed && next < steps.size(); }

  void record(const std::wstring& step, bool ok, const std::string& error,
              const std::string& extra) {
    if (!report.empty()) report += ", ";
    report += "{\"step\": " + jsonString(step) + ", \"ok\": " + (ok ? "true" : "false");
    if (!error.empty()) report += ", \"error\": " + jsonString(std::wstring(error.begin(), error.end()));
    report += extra + "}";
  }
};

bool readScript(const std::wstring& path, Script& script) {
  bool ok = false;
  std::wstring text = readUtf8File(path, ok);
  if (!ok) return false;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) line.pop_back();
    if (!line.empty() && line[0] != L'#') script.steps.push_back(line);
    start = end + 1;
  }
  return true;
}

// The tree view of another process, read through memory lent in that
// process: the item's text is copied there and read back.
class RemoteTree {
public:
  explicit RemoteTree(HWND tree) : tree_(tree) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE |
                               PROCESS_QUERY_INFORMATION, FALSE, pid);
    BOOL wow64 = FALSE;
    if (process_ && IsWow64Process(process_, &wow64)) narrow_ = wow64 != FALSE;
    if (process_) {
      memory_ = static_cast<char*>(VirtualAllocEx(process_, nullptr, kBytes, MEM_COMMIT | MEM_RESERVE,
                                                  PAGE_READWRITE));
    }
  }
  ~RemoteTree() {
    if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  bool usable() const { return memory_ != nullptr; }

  LRESULT send(UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(tree_, message, wParam, lParam, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &result);
    return static_cast<LRESULT>(result);
  }
  LPARAM next(LPARAM item, WPARAM how) { return send(TVM_GETNEXTITEM, how, item); }

  std::wstring text(LPARAM item) {
    char* textAddress = memory_ + kTextOffset;
    bool written;
    if (narrow_) {
      // TVITEMW of a 32-bit process.
      UINT32 fields[10] = {TVIF_TEXT | TVIF_HANDLE, static_cast<UINT32>(item), 0, 0,
                           static_cast<UINT32>(reinterpret_cast<UINT_PTR>(textAddress)),
                           static_cast<UINT32>(kTextChars), 0, 0, 0, 0};
      written = WriteProcessMemory(process_, memory_, fields, sizeof fields, nullptr);
    } else {
      TVITEMW tv = {};
      tv.mask = TVIF_TEXT | TVIF_HANDLE;
      tv.hItem = reinterpret_cast<HTREEITEM>(item);
      tv.pszText = reinterpret_cast<wchar_t*>(textAddress);
      tv.cchTextMax = kTextChars;
      written = WriteProcessMemory(process_, memory_, &tv, sizeof tv, nullptr);
    }
    wchar_t buffer[kTextChars + 1] = {};
    if (!written || !send(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(memory_)) ||
        !ReadProcessMemory(process_, textAddress, buffer, kTextChars * sizeof(wchar_t), nullptr)) {
      return L"";
    }
    return buffer;
  }

  // The child of `item` whose text `matches`; 0 when there is none.
  template <typename Match>
  LPARAM child(LPARAM item, Match matches) {
    send(TVM_EXPAND, TVE_EXPAND, item);
    for (LPARAM c = next(item, TVGN_CHILD); c; c = next(c, TVGN_NEXT)) {
      if (matches(text(c))) return c;
    }
    return 0;
  }

private:
  static const SIZE_T kBytes = 4096;
  static const SIZE_T kTextOffset = 256;
  static const int kTextChars = 1024;
  HWND tree_;
  HANDLE process_ = nullptr;
  char* memory_ = nullptr;
  bool narrow_ = false;
};

// Selects a folder (a path "X:\\a\\b") in a folder browser's tree as a user
// would: the drive under the desktop's computer item, then each folder.
std::string selectInTree(HWND tree, const std::wstring& path) {
  RemoteTree remote(tree);
  if (!remote.usable()) return "cannot lend memory in the browser's process";
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty() || parts[0].size() != 2 || parts[0][1] != L':') return "not a drive path";
  // Drives show as "Label (X:)".
  std::wstring driveMark = L"(" + parts[0] + L")";
  auto isDrive = [&driveMark](const std::wstring& text) {
    return text.size() >= driveMark.size() &&
           _wcsicmp(text.c_str() + text.size() - driveMark.size(), driveMark.c_str()) == 0;
  };
  LPARAM root = remote.next(0, TVGN_ROOT);
  LPARAM item = 0;
  remote.send(TVM_EXPAND, TVE_EXPAND, root);
  for (LPARAM top = remote.next(root, TVGN_CHILD); top && !item; top = remote.next(top, TVGN_NEXT)) {
    item = remote.child(top, isDrive);
  }
  if (!item) return "no drive " + narrow(parts[0]) + " in the tree";
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::wstring& name = parts[i];
    item = remote.child(item, [&name](const std::wstring& text) {
      return _wcsicmp(text.c_str(), name.c_str()) == 0;
    });
    if (!item) return "no folder " + narrow(name) + " in the tree";
  }
  remote.send(TVM_SELECTITEM, TVGN_CARET, item);
  remote.send(TVM_ENSUREVISIBLE, 0, item);
  if (remote.next(0, TVGN_CARET) != item) return "the tree did not select the folder";
  return "";
}

StepResult runStep(Script& script, const std::wstring& step, const std::set<DWORD>& pids,
                   std::string& error, std::string& extra) {
  size_t space = step.find(L' ');
  std::wstring verb = step.substr(0, space);
  std::wstring argument = space == std::wstring::npos ? L"" : step.substr(space + 1);
  HWND current = script.current.empty() ? nullptr : script.current.back();
  bool needsDialog = verb != L"dialog" && verb != L"screenshot" && verb != L"waitfile";
  if (needsDialog && !current) {
    error = "no current dialog";
    return StepResult::Fail;
  }
  if (verb == L"dialog" || verb == L"browser" || verb == L"picker") {
    for (HWND hwnd : visibleTopLevelWindows(pids)) {
      if (script.claimed.count(hwnd) || className(hwnd) != L"#32770" ||
          isMessageBox(hwnd, L"#32770")) {
        continue;
      }
      bool match = verb == L"dialog"
                       ? windowText(hwnd) == argument
                       : GetWindow(hwnd, GW_OWNER) == current &&
                             hasChildOfClass(hwnd, L"SysTreeView32") == (verb == L"browser");
      if (!match) continue;
      waitPainted({hwnd}, GetTickCount() + kSettleMs);
      script.claimed.insert(hwnd);
      script.current.push_back(hwnd);
      extra = ", \"dialog\": " + describeDialog(hwnd);
      return StepResult::Done;
    }
    return StepResult::Wait;
  }
  if (verb == L"inspect") {
    extra = ", \"dialog\": " + describeDialog(current);
    return StepResult::Done;
  }
  if (verb == L"click") {
    HWND control = GetDlgItem(current, static_cast<int>(wcstol(argument.c_str(), nullptr, 0)));
    if (!control) {
      error = "no such control";
      return StepResult::Fail;
    }
    if (!IsWindowVisible(control) || !IsWindowEnabled(control)) {
      error = "the control is hidden or disabled";
      return StepResult::Fail;
    }
    PostMessageW(control, BM_CLICK, 0, 0);
    return StepResult::Done;
  }
  if (verb == L"focus" || verb == L"clickat") {
    int id = 0, x = 0, y = 0;
    int read = swscanf(argument.c_str(), L"%d %d %d", &id, &x, &y);
    HWND control = GetDlgItem(current, id);
    if (!control || (verb == L"clickat" && read != 3)) {
      error = control ? "clickat takes ID X Y" : "no such control";
      return StepResult::Fail;
    }
    if (verb == L"focus") {
      PostMessageW(current, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    } else {
      PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
      PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    return StepResult::Done;
  }
  if (verb == L"key") {
    WPARAM key = argument == L"escape"   ? VK_ESCAPE
                 : argument == L"return" ? VK_RETURN
                 : argument == L"space"  ? VK_SPACE
                                         : 0;
    if (!key) {
      error = "unknown key";
      return StepResult::Fail;
    }
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    HWND target = current;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(current, nullptr), &gui) && gui.hwndFocus &&
        (gui.hwndFocus == current || IsChild(current, gui.hwndFocus))) {
      target = gui.hwndFocus;
    }
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
    return StepResult::Done;
  }
  if (verb == L"close" || verb == L"maximize" || verb == L"restore") {
    WPARAM command = verb == L"close" ? SC_CLOSE : verb == L"maximize" ? SC_MAXIMIZE : SC_RESTORE;
    PostMessageW(current, WM_SYSCOMMAND, command, 0);
    return StepResult::Done;
  }
  if (verb == L"resize") {
    // The window grows (or shrinks) by DX DY pixels, as a drag of its frame would make it.
    int dx = 0, dy = 0;
    if (swscanf(argument.c_str(), L"%d %d", &dx, &dy) != 2) {
      error = "resize takes DX DY";
      return StepResult::Fail;
    }
    RECT r = {};
    GetWindowRect(current, &r);
    SetWindowPos(current, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return StepResult::Done;
  }
  if (verb == L"waitfile") {
    // The test says when to go on by making the file.
    return GetFileAttributesW(argument.c_str()) == INVALID_FILE_ATTRIBUTES ? StepResult::Wait : StepResult::Done;
  }
  if (verb == L"type") {
    // type ID TEXT: the control's text becomes TEXT, as if typed.
    size_t gap = argument.find(L' ');
    HWND control = GetDlgItem(current, static_cast<int>(wcstol(argument.c_str(), nullptr, 0)));
    if (!control || gap == std::wstring::npos) {
      error = control ? "type takes ID TEXT" : "no such control";
      return StepResult::Fail;
    }
    std::wstring text = argument.substr(gap + 1);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                        kReplyTimeoutMs, &ignored);
    return StepResult::Done;
  }
  if (verb == L"dpichange") {
    // dpichange TO FROM: WM_DPICHANGED as the system sends it when the
    // dialog reaches a monitor of scale TO, with the suggested rectangle
    // lent in the program's memory.
    int to = 0, from = 0;
    if (swscanf(argument.c_str(), L"%d %d", &to, &from) != 2 || to <= 0 || from <= 0) {
      error = "dpichange takes TO FROM";
      return StepResult::Fail;
    }
    RECT r = {}, client = {};
    GetWindowRect(current, &r);
    GetClientRect(current, &client);
    // The client area scaled, in the same frame (Wine draws frames alike at any scale).
    RECT suggested = {r.left, r.top, r.right - client.right + MulDiv(client.right, to, from),
                      r.bottom - client.bottom + MulDiv(client.bottom, to, from)};
    DWORD pid = 0;
    GetWindowThreadProcessId(current, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    void* lent = process ? VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE,
                                          PAGE_READWRITE)
                         : nullptr;
    bool sent = lent && WriteProcessMemory(process, lent, &suggested, sizeof suggested, nullptr);
    DWORD_PTR ignored = 0;
    if (sent) {
      sent = SendMessageTimeoutW(current, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(lent),
                                 SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored) != 0;
    }
    if (lent) VirtualFreeEx(process, lent, 0, MEM_RELEASE);
    if (process) CloseHandle(process);
    if (!sent) {
      error = "WM_DPICHANGED could not be sent";
      return StepResult::Fail;
    }
    return StepResult::Done;
  }
  if (verb == L"select") {
    HWND tree = FindWindowExW(current, nullptr, L"SysTreeView32", nullptr);
    if (!tree) {
      error = "the current dialog has no tree view";
      return StepResult::Fail;
    }
    error = selectInTree(tree, argument);
    return error.empty() ? StepResult::Done : StepResult::Fail;
  }
  if (verb == L"gone") {
    if (IsWindow(current) && IsWindowVisible(current)) return StepResult::Wait;
    script.current.pop_back();
    return StepResult::Done;
  }
  if (verb == L"settle") {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(current, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored);
    Screen still;
    settledScreen(pids, still);
    return StepResult::Done;
  }
  if (verb == L"screenshot") {
    if (script.screenshotDir.empty()) {
      error = "no --screenshot-dir";
      return StepResult::Fail;
    }
    std::wstring path = script.screenshotDir + L"\\" + argument + L".bmp";
    Screen shot;
    if (!settledScreen(pids, shot) || !saveScreenshot(shot, path)) {
      error = "the screenshot could not be saved";
      return StepResult::Fail;
    }
    extra = ", \"file\": " + jsonString(path);
    return StepResult::Done;
  }
  error = "unknown step";
  return StepResult::Fail;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Rectangles and screenshots in the pixels of the screen at any scale.
  SetProcessDPIAware();
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == L"--cmdline" && hasValue) {
      options.commandLine = argv[++i];
      options.haveCommandLine = true;
    } else if (arg == L"--cmdline-file" && hasValue) {
      bool ok = false;
      options.commandLine = readUtf8File(argv[++i], ok);
      if (!ok) return fail("cannot read the command-line file " + narrow(argv[i]));
      options.haveCommandLine = true;
    } else if (arg == L"--cwd" && hasValue) {
      options.folder = argv[++i];
    } else if (arg == L"--timeout" && hasValue) {
      options.timeoutMs = static_cast<DWORD>(wcstoul(argv[++i], nullptr, 10));
    } else if (arg == L"--press" && hasValue) {
      options.presses.push_back(static_cast<int>(wcstol(argv[++i], nullptr, 0)));
    } else if (arg == L"--screenshot-dir" && hasValue) {
      options.screenshotDir = argv[++i];
    } else if (arg == L"--script" && hasValue) {
      options.scriptFile = argv[++i];
    } else if (arg == L"--close-class" && hasValue) {
      options.closeClass = argv[++i];
    } else if (arg == L"--after-close" && hasValue) {
      options.afterClose = argv[++i];
    } else if (arg == L"--keep-open") {
      options.keepOpen = true;
    } else if (arg == L"--console") {
      options.console = true;
    } else if (arg == L"--stdout" && hasValue) {
      options.standardOutput = argv[++i];
    } else if (arg.compare(0, 2, L"--") == 0 || !options.program.empty()) {
      return fail("unexpected argument " + narrow(arg));
    } else {
      options.program = arg;
    }
  }
  if (options.program.empty()) return fail("no program given");
  if (!options.haveCommandLine) options.commandLine = L"\"" + options.program + L"\"";
  Script script;
  script.screenshotDir = options.screenshotDir;
  if (!options.scriptFile.empty() && !readScript(options.scriptFile, script)) {
    return fail("cannot read the script " + narrow(options.scriptFile));
  }

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> commandLine(options.commandLine.begin(), options.commandLine.end());
  commandLine.push_back(L'\0');
  BOOL inherit = FALSE;
  HANDLE outputFile = INVALID_HANDLE_VALUE;
  if (options.console) {
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE own[3];
    for (int k = 0; k < 3; ++k) own[k] = GetStdHandle(kinds[k]);
    FreeConsole();
    if (!AllocConsole()) return fail("AllocConsole failed with error " + std::to_string(GetLastError()));
    // The driver's report still goes where it went.
    for (int k = 0; k < 3; ++k) SetStdHandle(kinds[k], own[k]);
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
  }
  if (!options.standardOutput.empty()) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    outputFile = CreateFileW(options.standardOutput.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (outputFile == INVALID_HANDLE_VALUE) return fail("cannot make the --stdout file");
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdOutput = outputFile;
    inherit = TRUE;
  }
  if (!CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, inherit,
                      CREATE_SUSPENDED, nullptr,
                      options.folder.empty() ? nullptr : options.folder.c_str(), &startup,
                      &process)) {
    return fail("CreateProcessW failed with error " + std::to_string(GetLastError()));
  }
  if (job && !AssignProcessToJobObject(job, process.hProcess)) {
    CloseHandle(job);
    job = nullptr;  // only the program's own windows are watched then
  }
  ResumeThread(process.hThread);

  std::string boxes, dialogs, windows, screenshots, closed;
  std::set<HWND> handled;          // recorded (and dismissed) boxes and dialogs
  std::map<HWND, DWORD> lastPress; // when each was last pressed, to press again
  std::set<HWND> seenWindows;      // other windows, recorded once
  std::map<DWORD, std::wstring> childNames;  // processes the program started, as seen
  std::string children;
  int shotNumber = 0;
  bool timedOut = false;
  DWORD start = GetTickCount();

  auto append = [](std::string& list, const std::string& item) {
    if (!list.empty()) list += ", ";
    list += item;
  };
  auto screenshot = [&]() {
    if (options.screenshotDir.empty()) return;
    std::wstring path =
        options.screenshotDir + L"\\shot-" + std::to_wstring(++shotNumber) + L".bmp";
    Screen shot;
    if (settledScreen(watchedProcesses(job, process.dwProcessId), shot) && saveScreenshot(shot, path)) {
      append(screenshots, jsonString(path));
    }
  };

  for (;;) {
    bool ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (ended) break;
    if (GetTickCount() - start > options.timeoutMs) {
      timedOut = true;
      if (job) TerminateJobObject(job, 1);
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, 10000);
      break;
    }
    std::set<DWORD> pids = watchedProcesses(job, process.dwProcessId);
    for (DWORD pid : pids) {
      if (pid == process.dwProcessId || childNames.count(pid)) continue;
      childNames[pid] = imageName(pid);
      append(children, jsonString(childNames[pid]));
    }
    while (script.active()) {
      std::string error, extra;
      const std::wstring& step = script.steps[script.next];
      StepResult result = runStep(script, step, pids, error, extra);
      if (result == StepResult::Wait) break;
      script.record(step, result == StepResult::Done, error, extra);
      if (result == StepResult::Fail) {
        // The rest of the script cannot run: end the program now.
        script.failed = true;
        if (job) TerminateJobObject(job, 1);
        TerminateProcess(process.hProcess, 1);
        break;
      }
      ++script.next;
    }
    for (HWND hwnd : visibleTopLevelWindows(pids)) {
      if (!options.closeClass.empty() && closed.empty() && className(hwnd) == options.closeClass) {
        bool foreground = GetForegroundWindow() == hwnd;
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &ignored);
        append(closed, "{\"class\": " + jsonString(options.closeClass) + ", \"foreground\": " +
                           (foreground ? "true" : "false") + ", \"exists\": " +
                           (IsWindow(hwnd) ? "true" : "false") + "}");
        if (!options.afterClose.empty()) {
          HANDLE marker = CreateFileW(options.afterClose.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
          if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
        }
      }
      if (script.claimed.count(hwnd)) continue;
      if (script.active() && isPlainDialog(hwnd)) continue;
      DWORD pid = 0;
      GetWindowThreadProcessId(hwnd, &pid);
      std::string who = pid == process.dwProcessId ? "\"main\"" : "\"child\"";
      std::wstring cls = className(hwnd);
      if (handled.count(hwnd)) {
        // Still there: the press may have been lost; press again now and then.
        if (!options.keepOpen && GetTickCount() - lastPress[hwnd] > 3000) {
          pressButton(hwnd, defaultButton(hwnd));
          lastPress[hwnd] = GetTickCount();
        }
        continue;
      }
      if (isMessageBox(hwnd, cls)) {
        std::string buttons;
        for (const Control& c : childControls(hwnd)) {
          if (_wcsicmp(c.cls.c_str(), L"Button") == 0) append(buttons, jsonString(c.text));
        }
        append(boxes, "{\"caption\": " + jsonString(windowText(hwnd)) +
                          ", \"text\": " + jsonString(windowText(GetDlgItem(hwnd, 0xFFFF))) +
                          ", \"owner\": " + ownerJson(hwnd) + ", \"window\": " + windowRectJson(hwnd) +
                          ", \"buttons\": [" + buttons +
                          "], \"process\": " + who + "}");
        screenshot();
        handled.insert(hwnd);
        if (!options.keepOpen) pressButton(hwnd, defaultButton(hwnd));
        lastPress[hwnd] = GetTickCount();
      } else if (cls == L"#32770") {
        std::string controls;
        for (const Control& c : childControls(hwnd)) {
          append(controls, "{\"class\": " + jsonString(c.cls) + ", \"id\": " +
                               std::to_string(c.id) + ", \"text\": " + jsonString(c.text) + "}");
        }
        int press = defaultButton(hwnd);
        if (!options.presses.empty()) {
          press = options.presses.front();
          options.presses.pop_front();
        }
        screenshot();
        append(dialogs, "{\"caption\": " + jsonString(windowText(hwnd)) +
                            ", \"class\": " + jsonString(cls) + ", \"owner\": " + ownerJson(hwnd) +
                            ", \"controls\": [" + controls + "], \"pressed\": " +
                            (options.keepOpen ? std::string("null") : std::to_string(press)) +
                            ", \"process\": " + who + "}");
        handled.insert(hwnd);
        if (!options.keepOpen) pressButton(hwnd, press);
        lastPress[hwnd] = GetTickCount();
      } else if (!seenWindows.count(hwnd)) {
        seenWindows.insert(hwnd);
        append(windows, "{\"caption\": " + jsonString(windowText(hwnd)) +
                            ", \"class\": " + jsonString(cls) + ", \"owner\": " + ownerJson(hwnd) +
                            ", \"classStyle\": " + std::to_string(GetClassLongPtrW(hwnd, GCL_STYLE)) +
                            ", \"process\": " + who + "}");
      }
    }
    // Forget windows that are gone, so that a reused handle counts as new.
    for (auto it = handled.begin(); it != handled.end();) {
      if (!IsWindow(*it)) {
        lastPress.erase(*it);
        it = handled.erase(it);
      } else {
        ++it;
      }
    }
    Sleep(kPollMs);
  }

  for (; script.active(); ++script.next) {
    // A dialog goes away with its program; every other step came too late.
    const std::wstring& step = script.steps[script.next];
    bool gone = step == L"gone" && !script.current.empty();
    if (gone) script.current.pop_back();
    script.record(step, gone, gone ? "" : "not run: the program ended first", "");
  }

  // Every process the job ever held, the program's own included: 1 when it
  // started none (-1: unknown).
  long processCount = -1;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  if (job && QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr)) {
    processCount = static_cast<long>(accounting.TotalProcesses);
  }

  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  if (outputFile != INVALID_HANDLE_VALUE) CloseHandle(outputFile);
  const std::string console = options.console ? consoleText() : "null";
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job) CloseHandle(job);

  std::printf(
      "{\"exitCode\": %lu, \"timedOut\": %s, \"boxes\": [%s], \"dialogs\": [%s], "
      "\"windows\": [%s], \"screenshots\": [%s], \"acp\": %u, \"processes\": %ld, "
      "\"children\": [%s], \"steps\": [%s], \"closed\": [%s], \"console\": %s}\n",
      static_cast<unsigned long>(exitCode), timedOut ? "true" : "false", boxes.c_str(),
      dialogs.c_str(), windows.c_str(), screenshots.c_str(), GetACP(), processCount,
      children.c_str(), script.report.c_str(), closed.c_str(), console.c_str());
  std::fflush(stdout);
  return 0;
}
