// Windows half of the owning handles.
#include <windows.h>

#include "os/handles.h"

namespace os {

// ---- Library -----------------------------------------------------------------
Library Library::load(const std::wstring& path) {
    Library library;
    library.handle_ = reinterpret_cast<void*>(LoadLibraryW(path.c_str()));
    return library;
}

Library::~Library() {
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Library::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::wstring libraryErrorText() { return std::wstring(); }

// ---- Process -----------------------------------------------------------------
Process Process::start(const std::wstring& application, const std::wstring& commandLine,
                       const std::vector<std::wstring>&, bool quiet) {
    Process process;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    if (quiet) {
        // No standard handles and no console: what the process writes goes nowhere.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = startup.hStdOutput = startup.hStdError = nullptr;
    }
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                        quiet ? CREATE_NO_WINDOW : 0, nullptr, nullptr, &startup, &info))
        return process;
    CloseHandle(info.hThread);
    process.handle_ = reinterpret_cast<uintptr_t>(info.hProcess);
    return process;
}

Process Process::startSharingStandardHandles(const std::wstring& application, const std::wstring& commandLine,
                                             const std::vector<std::wstring>&, uintptr_t alsoInherited) {
    Process process;
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE handles[3] = {};
    HANDLE inherited[4] = {};
    DWORD count = 0;
    // Inheritable already: it stays so.
    if (alsoInherited != 0) inherited[count++] = reinterpret_cast<HANDLE>(alsoInherited);
    for (int i = 0; i < 3; ++i) {
        handles[i] = GetStdHandle(kinds[i]);
        if (handles[i] == INVALID_HANDLE_VALUE) handles[i] = nullptr;
        // A console handle of an old system is no object to hand over.
        if (handles[i] != nullptr && SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            bool seen = false;
            for (DWORD j = 0; j < count; ++j) seen = seen || inherited[j] == handles[i];
            if (!seen) inherited[count++] = handles[i];
        }
    }
    // Only the standard handles are inherited, not every inheritable one.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<BYTE> attributes(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    const bool listed = count > 0 && size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  count * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles[0];
    startup.StartupInfo.hStdOutput = handles[1];
    startup.StartupInfo.hStdError = handles[2];
    if (listed) startup.lpAttributeList = list;
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const BOOL started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, listed ? TRUE : FALSE,
                                        listed ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                                        &startup.StartupInfo, &info);
    const DWORD error = GetLastError();
    if (listed) DeleteProcThreadAttributeList(list);
    for (DWORD j = alsoInherited != 0 ? 1 : 0; j < count; ++j)
        SetHandleInformation(inherited[j], HANDLE_FLAG_INHERIT, 0);
    SetLastError(error);
    if (!started) return process;
    CloseHandle(info.hThread);
    process.handle_ = reinterpret_cast<uintptr_t>(info.hProcess);
    return process;
}

Process::~Process() {
    if (handle_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool Process::wait(uint32_t& exitCode) {
    if (!handle_) return false;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(h, &code)) return false;
    exitCode = code;
    return true;
}

// ---- Thread ------------------------------------------------------------------
namespace {
struct ThreadStart {
    Thread::Body body;
    void* argument;
};

DWORD WINAPI threadEntry(LPVOID raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    return start.body(start.argument);
}
}  // namespace

Thread Thread::start(Body body, void* argument, uint32_t stackSize) {
    Thread thread;
    auto* start = new ThreadStart{body, argument};
    // The size is the stack's reservation, as "-Xss" means it; only what
    // the thread touches is committed.
    HANDLE h = CreateThread(nullptr, stackSize, threadEntry, start,
                            stackSize != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (h == nullptr) {
        delete start;
        return thread;
    }
    thread.handle_ = reinterpret_cast<uintptr_t>(h);
    thread.started_ = true;
    return thread;
}

uint32_t Thread::join() {
    if (!started_) return 0;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(h, &code);
    release();
    return code;
}

void Thread::release() {
    if (started_) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = 0;
    started_ = false;
}

// ---- RegistryKey -------------------------------------------------------------
namespace {
#if defined(_WIN64)
const REGSAM kOtherView = KEY_WOW64_32KEY;
#else
const REGSAM kOtherView = KEY_WOW64_64KEY;
#endif
}  // namespace

RegistryKey RegistryKey::open(Hive hive, const std::wstring& path, View view) {
    RegistryKey key;
    REGSAM access = KEY_READ | (view == View::Other ? kOtherView : 0);
    HKEY opened = nullptr;
    HKEY root = hive == Hive::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, &opened) == ERROR_SUCCESS) key.key_ = opened;
    return key;
}

RegistryKey::~RegistryKey() {
    if (key_) RegCloseKey(static_cast<HKEY>(key_));
}

std::vector<std::wstring> RegistryKey::subkeyNames() const {
    std::vector<std::wstring> names;
    if (!key_) return names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[260];
        DWORD length = 260;
        if (RegEnumKeyExW(static_cast<HKEY>(key_), index, name, &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

std::wstring RegistryKey::text(const wchar_t* valueName) const {
    // Larger than any folder path: not read, so that the size arithmetic
    // below cannot wrap.
    const DWORD kMaxValueBytes = 64 * 1024;
    if (!key_) return std::wstring();
    HKEY key = static_cast<HKEY>(key_);
    DWORD size = 0;
    if (RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS || size == 0 ||
        size > kMaxValueBytes) {
        return std::wstring();
    }
    std::vector<BYTE> data(size + sizeof(wchar_t), 0);
    DWORD read = size;
    if (RegQueryValueExW(key, valueName, nullptr, nullptr, data.data(), &read) != ERROR_SUCCESS) {
        return std::wstring();
    }
    if (read > size) read = size;
    std::wstring value(reinterpret_cast<const wchar_t*>(data.data()), read / sizeof(wchar_t));
    size_t end = value.find(L'\0');
    if (end != std::wstring::npos) value.resize(end);
    return value;
}

}  // namespace os
