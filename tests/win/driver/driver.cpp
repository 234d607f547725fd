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
//
// Output:
//   {"exitCode": N, "timedOut": false,
//    "boxes": [{"caption": "...", "text": "...", "owner": null | "class",
//               "buttons": ["OK"], "process": "main" | "child"}],
//    "dialogs": [{"caption": "...", "class": "#32770", "owner": ...,
//                 "controls": [{"class": "Button", "id": 1, "text": "OK"}],
//                 "pressed": 1}],
//    "windows": [{"caption": "...", "class": "...", "owner": ...}],
//    "screenshots": ["..."], "acp": N}
// "acp" is the ANSI code page of Wine processes started like the program
// (GetACP of the driver itself).
// Every non-ASCII character is written as a \u escape, so the output is ASCII.
#include <windows.h>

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

bool saveScreenshot(const std::wstring& path) {
  int width = GetSystemMetrics(SM_CXSCREEN);
  int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    DWORD stride = ((width * 3 + 3) / 4) * 4;
    DWORD imageSize = stride * height;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + imageSize;
    info.bmiHeader.biSizeImage = imageSize;
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (f) {
      ok = fwrite(&file, sizeof file, 1, f) == 1 &&
           fwrite(&info.bmiHeader, sizeof(BITMAPINFOHEADER), 1, f) == 1 &&
           fwrite(bits, imageSize, 1, f) == 1;
      ok = (fclose(f) == 0) && ok;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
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
};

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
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
    } else if (arg == L"--keep-open") {
      options.keepOpen = true;
    } else if (arg.compare(0, 2, L"--") == 0 || !options.program.empty()) {
      return fail("unexpected argument " + narrow(arg));
    } else {
      options.program = arg;
    }
  }
  if (options.program.empty()) return fail("no program given");
  if (!options.haveCommandLine) options.commandLine = L"\"" + options.program + L"\"";

  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> commandLine(options.commandLine.begin(), options.commandLine.end());
  commandLine.push_back(L'\0');
  if (!CreateProcessW(options.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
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

  std::string boxes, dialogs, windows, screenshots;
  std::set<HWND> handled;          // recorded (and dismissed) boxes and dialogs
  std::map<HWND, DWORD> lastPress; // when each was last pressed, to press again
  std::set<HWND> seenWindows;      // other windows, recorded once
  int shotNumber = 0;
  bool timedOut = false;
  DWORD start = GetTickCount();

  auto append = [](std::string& list, const std::string& item) {
    if (!list.empty()) list += ", ";
    list += item;
  };
  auto screenshot = [&]() {
    if (options.screenshotDir.empty()) return;
    Sleep(200);  // let the window paint
    std::wstring path =
        options.screenshotDir + L"\\shot-" + std::to_wstring(++shotNumber) + L".bmp";
    if (saveScreenshot(path)) append(screenshots, jsonString(path));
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
    for (HWND hwnd : visibleTopLevelWindows(pids)) {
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
                          ", \"owner\": " + ownerJson(hwnd) + ", \"buttons\": [" + buttons +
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

  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job) CloseHandle(job);

  std::printf(
      "{\"exitCode\": %lu, \"timedOut\": %s, \"boxes\": [%s], \"dialogs\": [%s], "
      "\"windows\": [%s], \"screenshots\": [%s], \"acp\": %u}\n",
      static_cast<unsigned long>(exitCode), timedOut ? "true" : "false", boxes.c_str(),
      dialogs.c_str(), windows.c_str(), screenshots.c_str(), GetACP());
  std::fflush(stdout);
  return 0;
}
