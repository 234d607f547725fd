// The layout of a runtime folder on this platform: where its VM library
// and class library are, where its home and its programs are, and the
// machine type of a VM library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// VM library paths relative to a runtime folder, in the default lookup
// order; `server` marks a server VM; `home` is the runtime's home below the
// folder (the Java 8 layout of a Linux JDK keeps it in "jre").
struct VmLibraryLocation {
    const wchar_t* path;
    bool server;
    const wchar_t* home = L"";
};
extern const VmLibraryLocation kVmLibraryLocations[];
extern const size_t kVmLibraryLocationCount;
// The runtime's own class library, relative to its folder.
extern const wchar_t* const kRuntimeLibrary;
// The folder under a JDK's home that is its runtime ("jre\\" on Windows;
// empty on Linux, where the JDK folder is its own runtime).
extern const wchar_t* const kJdkRuntimeFolder;
// The compiler that only a JDK holds, relative to its home.
extern const wchar_t* const kCompilerProgram;

// The runtime's home folder and its folder of programs, from the path of
// its VM library: taken from the layout that the path matches, never guessed
// from folder names (a runtime folder may itself be called "lib"). A path of
// no layout has its home three levels up.
std::wstring runtimeHome(const std::wstring& vmLibrary);
std::wstring runtimeBinFolder(const std::wstring& vmLibrary);

// The machine field of a VM library file's contents (PE on Windows, ELF on
// Linux), and this executable's own machine type.
bool readLibraryMachine(const std::string& bytes, uint16_t& machine);
extern const uint16_t kOwnMachine;
// Whether a VM library of this machine type is run by the pair product.
// The x86 launcher hands over only an x64 library, the x64 launcher only an
// x86 one (an ARM64 or other foreign library is loaded here and fails
// plainly); Linux hands over any machine type but its own.
bool isPairMachine(uint16_t machine);
// A machine type as people know it: "32-bit", "64-bit", "ARM64", ...
std::wstring libraryMachineName(uint16_t machine);
