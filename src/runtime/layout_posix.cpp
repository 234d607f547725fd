// Linux layout of a runtime folder.
#include "os/os.h"
#include "runtime/file_headers.h"
#include "runtime/layout.h"

// Client before server, each in the current layout before the Java 8 one.
const VmLibraryLocation kVmLibraryLocations[] = {
    {L"lib/client/libjvm.so", false},
    {L"jre/lib/amd64/client/libjvm.so", false},
    {L"lib/server/libjvm.so", true},
    {L"jre/lib/amd64/server/libjvm.so", true},
};
const size_t kVmLibraryLocationCount = sizeof(kVmLibraryLocations) / sizeof(kVmLibraryLocations[0]);
const wchar_t* const kRuntimeLibrary = L"lib/libjava.so";
// A Linux JDK has no runtime folder of its own: its home is the runtime.
const wchar_t* const kJdkRuntimeFolder = L"";

#if defined(__x86_64__)
const uint16_t kOwnMachine = 62;  // EM_X86_64
#elif defined(__i386__)
const uint16_t kOwnMachine = 3;  // EM_386
#elif defined(__aarch64__)
const uint16_t kOwnMachine = 183;  // EM_AARCH64
#else
#error "unknown machine type"
#endif

std::wstring runtimeHome(const std::wstring& vmLibrary) {
    std::wstring home = os::stripComponents(vmLibrary, 3);
    // The Java 8 layout keeps the VM one level deeper:
    // jre/lib/amd64/server/libjvm.so.
    const std::wstring tail = L"/lib";
    if (home.size() >= tail.size() && home.compare(home.size() - tail.size(), tail.size(), tail) == 0)
        home = os::stripComponents(home, 1);
    return home;
}

std::wstring runtimeBinFolder(const std::wstring& vmLibrary) { return runtimeHome(vmLibrary) + L"/bin"; }

bool readLibraryMachine(const std::string& bytes, uint16_t& machine) {
    return readElfMachine(bytes, machine);
}
