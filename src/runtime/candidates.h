// The runtimes on the machine and the VM library inside each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "runtime/java_version.h"

struct JavaRuntimeCandidate {
    JavaVersion version;
    std::wstring home;  // ends in a path separator
    bool hasServerVm = false;
    bool preferred = false;
};

using CandidateList = std::vector<JavaRuntimeCandidate>;

// Default view of installed runtimes, or the other machine type's view
// (the 64-bit registry view in vorn.exe, the 32-bit view in vorn64.exe).
enum class RegistryView { Default, Other };

// Full path of the VM library under a runtime folder (ending in a path
// separator) for the JVM type; empty when there is none.
std::wstring findVmLibrary(const std::wstring& folder, JvmType type, bool* serverMark = nullptr);
bool hasRuntimeLibrary(const std::wstring& folder);
// The folder of a runtime beside the executable; false when there is none.
bool findLocalRuntime(std::wstring& folder);
// Appends the candidates of one installed-runtime root.
void collectRegistryCandidates(const Launcher& launcher, int root, RegistryView view,
                               CandidateList& list);
// Clears runPairProduct, then sets it when a pair product is configured and
// the VM library is of another machine type than this executable.
void needsPairProduct(Launcher& launcher, const std::wstring& vmLibrary);

// ---- roots of installed runtimes -------------------------------------------
// The five roots, in the order the search visits them: JavaSoft JDK,
// JavaSoft JRE, JRockit JRE, JRockit JDK, IBM JRE. On Windows each is a
// registry key under HKEY_LOCAL_MACHINE; on Linux a filter over the
// runtimes found on disk.
enum class RuntimeKind { Jdk, Jre };
enum class RuntimeProvider { Sun, JRockit, Ibm };
struct RuntimeRoot {
    RuntimeKind kind;
    RuntimeProvider provider;
};
constexpr int kRuntimeRootCount = 5;
constexpr int kJavaSoftJreRoot = 1;  // FavorServer is looked up as Default here
extern const RuntimeRoot kRuntimeRoots[kRuntimeRootCount];

// One installed runtime of a root: the version text it is registered under
// (a registry subkey name, or the JAVA_VERSION of its release file) and its
// home folder as stored (empty when missing).
struct InstalledRuntime {
    std::wstring name;
    std::wstring home;
};
using InstalledRuntimeList = std::vector<InstalledRuntime>;

// Platform half: the installed runtimes of one root in one view, in the
// platform's enumeration order.
InstalledRuntimeList listInstalledRuntimes(int root, RegistryView view);
// Portable half of collectRegistryCandidates: range test, home folder, VM
// library lookup and preferred mark for each listed runtime.
void collectCandidates(const Launcher& launcher, int root, const InstalledRuntimeList& installed,
                       CandidateList& list);

// ---- platform data -----------------------------------------------------------
// VM library paths relative to a runtime folder, in the default lookup
// order; `server` marks a server VM.
struct VmLibraryLocation {
    const wchar_t* path;
    bool server;
};
extern const VmLibraryLocation kVmLibraryLocations[];
extern const size_t kVmLibraryLocationCount;
// The runtime's own class library, relative to its folder.
extern const wchar_t* const kRuntimeLibrary;
// The folder under a JDK's home that is its runtime ("jre\" on Windows;
// empty on Linux, where the JDK folder is its own runtime).
extern const wchar_t* const kJdkRuntimeFolder;

// ---- machine type of a library ---------------------------------------------
// Machine field of a PE image ("MZ", e_lfanew, "PE\0\0", machine); false for
// a truncated or malformed image.
bool readImageMachine(const std::string& bytes, uint16_t& machine);
// e_machine of an ELF file; false for a truncated or malformed file.
bool readElfMachine(const std::string& bytes, uint16_t& machine);
// Platform half: the machine field of a VM library file's contents (PE on
// Windows, ELF on Linux), and this executable's own machine type.
bool readLibraryMachine(const std::string& bytes, uint16_t& machine);
extern const uint16_t kOwnMachine;

// Value of KEY="value" (quotes optional) in the text of a runtime's
// release file; false when the key is missing.
bool readReleaseValue(const std::string& text, const std::string& key, std::string& value);
