#include "report/console.h"

#include <windows.h>

#include <atomic>

#include "report/report.h"

namespace {

std::atomic<bool> gAttached{false};

// A handle the process can write to: a console, a file or a pipe.
bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

bool windowProgram() {
    const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

}  // namespace

void useParentConsole(bool outputFileSet) {
    if (outputFileSet || !windowProgram()) return;
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE before[3];
    bool kept[3];
    for (int i = 0; i < 3; ++i) {
        before[i] = GetStdHandle(kinds[i]);
        kept[i] = usable(before[i]);
    }
    if (kept[1] && kept[2]) {
        VORN_TRACE(L"standard output and error: as handed over");
        return;
    }
    // Denied: attached already (the trace on standard error did it).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED) return;
    // Standard input stays: the console's shell reads it.
    for (int i = 0; i < 3; ++i) {
        if (kept[i] || i == 0) {
            if (GetStdHandle(kinds[i]) != before[i]) SetStdHandle(kinds[i], before[i]);
            continue;
        }
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) return;
        SetStdHandle(kinds[i], console);
    }
    gAttached = true;
    VORN_TRACE(kept[1] || kept[2] ? L"standard output and error: the one not handed over goes to the console "
                                    L"the launcher was started from"
                                  : L"standard output and error: the console the launcher was started from");
}

bool attachedToParentConsole() { return gAttached; }
