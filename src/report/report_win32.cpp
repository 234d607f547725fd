#include <windows.h>

#include <atomic>
#include <memory>

#include "os/handles.h"
#include "os/os.h"
#include "report/console.h"
#include "report/report.h"

std::wstring loadText(int id) {
    const wchar_t* text = nullptr;
    // With a zero buffer size the platform gives a pointer to the stored
    // text and its full length.
    int length =
        LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return std::wstring();
    return std::wstring(text, static_cast<size_t>(length));
}

namespace {
// Boxes may be shown from any thread; the owner is set from the one that
// owns the window.
std::atomic<HWND> gOwner{nullptr};
}  // namespace

void setErrorBoxOwner(void* window) { gOwner = static_cast<HWND>(window); }

namespace {
std::atomic<bool> gService{false};

// A console program (its own header says so: a copy made with vornbrand's
// --console) writes its messages to standard error and shows no window.
bool consoleProgram() {
    // The headers of the running executable, as the loader mapped them.
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

bool stationVisible() {
    std::wstring forced;
    if (os::getEnvironment(L"VORN_TEST_INVISIBLE_STATION", forced) && forced == L"1") return false;
    USEROBJECTFLAGS flags = {};
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr ||
        !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return true;  // unknown: as before
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// Gives the message box the application's icon as it opens (the hook is
// the calling thread's; the next hook's handle is not needed).
LRESULT CALLBACK boxHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) showApplicationIcon(reinterpret_cast<HWND>(wParam));
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A line on standard error, when the process has one.
void writeStandardError(const std::wstring& text) {
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    std::wstring line = text;
    if (line.empty() || line.back() != L'\n') line += L"\r\n";
    DWORD written = 0, mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        return;
    }
    const std::string bytes = os::toUtf8(line);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
}  // namespace

void setServiceRun() { gService = true; }

bool windowsShown() {
    // Asked once; two threads asking at the same time get the same answer.
    // (No function-local static: its guard would bring the thread library.)
    static std::atomic<int> visible{0};  // 0: not asked yet, 1: yes, 2: no
    if (visible.load() == 0) visible.store(stationVisible() && !consoleProgram() ? 1 : 2);
    return visible.load() == 1 && !gService;
}

void showApplicationIcon(void* window) {
    // The icon group every launcher has; a branded copy has the
    // application's icon in its place. Shared icons are freed by the system.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const struct {
        WPARAM kind;
        int width, height;
    } sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto& size : sizes) {
        HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(128), IMAGE_ICON, GetSystemMetrics(size.width),
                                 GetSystemMetrics(size.height), LR_SHARED);
        if (icon) SendMessageW(static_cast<HWND>(window), WM_SETICON, size.kind, reinterpret_cast<LPARAM>(icon));
    }
}

void showErrorBox(const std::wstring& text) {
    if (!windowsShown()) {
        writeStandardError(text);
        return;
    }
    // Started from a console: the message is also there.
    if (attachedToParentConsole()) writeStandardError(text);
    HWND owner = gOwner;
    // An owner that is gone would take the box with it: none then.
    if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
    HHOOK hook = SetWindowsHookExW(WH_CBT, boxHook, nullptr, GetCurrentThreadId());
    MessageBoxW(owner, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
    if (hook) UnhookWindowsHookEx(hook);
}

// The error box is the desktop's own dialog already.
void showDesktopMessage(const std::wstring&, const std::wstring& text) { showErrorBox(text); }

namespace {
uint32_t showErrorBoxThread(void* raw) {
    std::unique_ptr<std::wstring> text(static_cast<std::wstring*>(raw));
    MessageBoxW(nullptr, text->c_str(), nullptr, MB_OK | MB_ICONERROR);
    return 0;
}
}  // namespace

void showErrorBoxAside(const std::wstring& text) {
    if (attachedToParentConsole()) writeStandardError(text);
    auto* copy = new std::wstring(text);
    os::Thread thread = os::Thread::start(showErrorBoxThread, copy, 0);
    if (!thread) showErrorBoxThread(copy);  // no thread: shown here after all
}

// ---- trace ---------------------------------------------------------------------
namespace {
// Open for the life of the process: a trace may be written until the end.
HANDLE gTraceHandle = INVALID_HANDLE_VALUE;
bool gTraceToConsole = false;

void writeTrace(const std::wstring& line) {
    std::wstring record = traceRecord(line) + L"\r\n";
    DWORD written = 0;
    if (gTraceToConsole) {
        WriteConsoleW(gTraceHandle, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
        return;
    }
    // One write per line: lines of several threads or processes do not mix.
    std::string bytes = os::toUtf8(record);
    WriteFile(gTraceHandle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// The console of the process that started this one. A program of the
// window subsystem has none of its own; attaching to it must not change the
// standard handles the launcher and the VM go on with.
HANDLE parentConsole() {
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE before[3];
    for (int i = 0; i < 3; ++i) before[i] = GetStdHandle(kinds[i]);
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return INVALID_HANDLE_VALUE;
    for (int i = 0; i < 3; ++i) {
        if (GetStdHandle(kinds[i]) != before[i]) SetStdHandle(kinds[i], before[i]);
    }
    return CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}
}  // namespace

void startTrace() {
    std::wstring value;
    if (!os::getEnvironment(L"VORN_TRACE", value) || value.empty()) return;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (value == L"1") {
        // Standard error redirected to a file or a pipe, or a console this
        // process is attached to, is used as it is; otherwise (a window
        // program started from a console window has no usable one) the
        // console of the parent process.
        HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
        DWORD type = usable(standardError) ? GetFileType(standardError) : FILE_TYPE_UNKNOWN;
        DWORD mode = 0;
        if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE ||
            (type == FILE_TYPE_CHAR && GetConsoleMode(standardError, &mode))) {
            handle = standardError;
        } else {
            handle = parentConsole();
            if (!usable(handle)) handle = standardError;
        }
    } else {
        // Not inherited: the handle is the launcher's alone.
        handle = CreateFileW(value.c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (!usable(handle)) return;
    DWORD mode = 0;
    gTraceToConsole = GetConsoleMode(handle, &mode) != 0;
    gTraceHandle = handle;
    setTraceSink(writeTrace);
}
