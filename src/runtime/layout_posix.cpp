// Linux layout of a runtime folder.
#include "os/os.h"
#include "runtime/file_headers.h"
#include "runtime/layout.h"
#include "text/strings.h"

// Client before server, each in the current layout before the Java 8 ones
// (a JDK's jre folder, then a JRE of its own).
const VmLibraryLocation kVmLibraryLocations[] = {
    {L"lib/client/libjvm.so", false},
    {L"jre/lib/amd64/client/libjvm.so", false, L"jre"},
    {L"lib/amd64/client/libjvm.so", false},
    {L"lib/server/libjvm.so", true},
    {L"jre/lib/amd64/server/libjvm.so", true, L"jre"},
    {L"lib/amd64/server/libjvm.so", true},
};
const size_t kVmLibraryLocationCount = sizeof(kVmLibraryLocations) / sizeof(kVmLibraryLocations[0]);
const wchar_t* const kRuntimeLibrary = L"lib/libjava.so";
// A Linux JDK has no runtime folder of its own: its home is the runtime.
const wchar_t* const kJdkRuntimeFolder = L"";
const wchar_t* const kCompilerProgram = L"bin/javac";

#if defined(__x86_64__)
const uint16_t kOwnMachine = 62;  // EM_X86_64
#elif defined(__i386__)
const uint16_t kOwnMachine = 3;  // EM_386
#elif defined(__aarch64__)
const uint16_t kOwnMachine = 183;  // EM_AARCH64
#else
#error "unknown machine type"
#endif

bool isPairMachine(uint16_t machine) { return machine != kOwnMachine; }

bool readLibraryMachine(const std::string& bytes, uint16_t& machine) {
    return readElfMachine(bytes, machine);
}

std::wstring libraryMachineName(uint16_t machine) {
    switch (machine) {
        case 3: return L"32-bit x86";
        case 62: return L"x86-64";
        case 183: return L"AArch64";
        default: return L"machine type " + decimalText(machine);
    }
}
