// Windows layout of a runtime folder.
#include "os/os.h"
#include "runtime/file_headers.h"
#include "runtime/layout.h"
#include "text/strings.h"

// No row names a home, so runtimeHome returns whatever precedes the matched path:
// C:\jdk\jre\bin\server\jvm.dll gives C:\jdk\jre.
const VmLibraryLocation kVmLibraryLocations[] = {
    {L"bin\\client\\jvm.dll", false}, {L"bin\\classic\\jvm.dll", false}, {L"bin\\hotspot\\jvm.dll", false},
    {L"bin\\server\\jvm.dll", true},  {L"bin\\jrockit\\jvm.dll", false},
};
const size_t kVmLibraryLocationCount = sizeof(kVmLibraryLocations) / sizeof(kVmLibraryLocations[0]);
const wchar_t* const kRuntimeLibrary = L"bin\\java.dll";
// Carries its own trailing backslash, so it can be put straight between a home ending in a
// separator and a relative path.
const wchar_t* const kJdkRuntimeFolder = L"jre\\";
const wchar_t* const kCompilerProgram = L"bin\\javac.exe";

#if defined(_WIN64)
const uint16_t kOwnMachine = 0x8664;  // x64
// The two values swap places between the builds: the pair of each is the own machine of the other.
const uint16_t kPairMachine = 0x014C;
#else
const uint16_t kOwnMachine = 0x014C;  // x86
const uint16_t kPairMachine = 0x8664;
#endif

bool isPairMachine(uint16_t machine) { return machine == kPairMachine; }

bool readLibraryMachine(const std::string& bytes, uint16_t& machine) {
    return readImageMachine(bytes, machine);
}

std::wstring libraryMachineName(uint16_t machine) {
    switch (machine) {
        case 0x014C: return L"32-bit";
        case 0x8664: return L"64-bit";
        case 0xAA64: return L"ARM64";
        case 0x01C4: return L"ARM";
        // The number is shown in decimal, so 0x0200 reads as machine type 512.
        default: return L"machine type " + decimalText(machine);
    }
}
