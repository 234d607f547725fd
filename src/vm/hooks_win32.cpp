#include "vm/hooks.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/os.h"

namespace {

std::atomic<bool> gCreating{false};
SRWLOCK gWordsLock = SRWLOCK_INIT;
std::string gWords;  // what the VM wrote while it was created

using CrtVfprintf = int(__cdecl*)(FILE*, const char*, va_list);
using CrtCommonVfprintf = int(__cdecl*)(unsigned __int64, FILE*, const char*, _locale_t, va_list);

// The text goes on to the stream the VM meant, through the VM's own C
// runtime (the stream is one of its objects): as if there were no hook.
int passOn(FILE* stream, const char* format, va_list args) {
    HMODULE runtime = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(stream), &runtime))
        return 0;
    if (auto print =
            reinterpret_cast<CrtVfprintf>(reinterpret_cast<void (*)()>(GetProcAddress(runtime, "vfprintf"))))
        return print(stream, format, args);
    // The universal C runtime exports only its common form.
    if (auto print = reinterpret_cast<CrtCommonVfprintf>(
            reinterpret_cast<void (*)()>(GetProcAddress(runtime, "__stdio_common_vfprintf"))))
        return print(0, stream, format, nullptr, args);
    return 0;
}

const char* gDropped = nullptr;

jint JNICALL vfprintfHook(FILE* stream, const char* format, va_list args) {
    if (gDropped != nullptr) {
        va_list copy;
        va_copy(copy, args);
        char buffer[2048];
        int n = _vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<size_t>(n) < sizeof(buffer) && std::strstr(buffer, gDropped) != nullptr) return n;
    }
    if (gCreating) {
        va_list copy;
        va_copy(copy, args);
        char buffer[2048];
        // The system C runtime's formatter (a text too long is cut, -1).
        int n = _vsnprintf(buffer, sizeof(buffer), format, copy);
        va_end(copy);
        size_t length = n < 0 ? sizeof(buffer) : std::min<size_t>(static_cast<size_t>(n), sizeof(buffer));
        AcquireSRWLockExclusive(&gWordsLock);
        if (gWords.size() < 16384) gWords.append(buffer, length);
        ReleaseSRWLockExclusive(&gWordsLock);
    }
    return passOn(stream, format, args);
}

std::wstring takeWords() {
    AcquireSRWLockExclusive(&gWordsLock);
    std::string words;
    words.swap(gWords);
    ReleaseSRWLockExclusive(&gWordsLock);
    return os::fromNarrow(words);
}

// The VM calls it before it ends the process by itself. While it starts,
// that is a start that failed: said, and the process ends with -1. Later
// (a crash) the VM goes on with its own end.
void JNICALL abortHook() {
    if (!gCreating.exchange(false)) return;
    vmEndedWhileStarting(takeWords());
    ExitProcess(static_cast<UINT>(-1));
}

}  // namespace

std::vector<JavaVMOption> vmHookOptions() {
    std::vector<JavaVMOption> options(2);
    options[0].optionString = const_cast<char*>("vfprintf");
    options[0].extraInfo = reinterpret_cast<void*>(&vfprintfHook);
    options[1].optionString = const_cast<char*>("abort");
    options[1].extraInfo = reinterpret_cast<void*>(&abortHook);
    return options;
}

void beginVmCreation() {
    takeWords();
    gCreating = true;
}

std::wstring endVmCreation(bool) {
    gCreating = false;
    return takeWords();
}

void dropVmOutputHolding(const char* text) { gDropped = text; }

// The application's end of the process is not watched on Windows: nothing
// there needs its code.
void endVmWatch() {}
