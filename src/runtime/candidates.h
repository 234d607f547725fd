// The runtimes on the machine and the VM library inside each.
#pragma once

#include <string>
#include <vector>

#include "runtime/java_version.h"
#include "runtime/policy.h"

struct JavaRuntimeCandidate {
    JavaVersion version;
    std::wstring home;  // ends in a path separator
    bool hasServerVm = false;
    bool preferred = false;
};

using CandidateList = std::vector<JavaRuntimeCandidate>;

// Installed runtimes of this executable's own machine type, or of the
// other one (64-bit runtimes for the x86 build, 32-bit ones for the x64
// build; on Windows the other registry view).
enum class Machine { Own, Other };

// Full path of the VM library under a runtime folder (ending in a path
// separator) for the JVM type; empty when there is none.
std::wstring findVmLibrary(const std::wstring& folder, JvmType type, bool* serverMark = nullptr);
bool hasRuntimeLibrary(const std::wstring& folder);
// The folder of a runtime beside the executable (given by its full path);
// false when there is none.
bool findLocalRuntime(const std::wstring& executable, std::wstring& folder);
// Appends the candidates of one installed-runtime root.
void collectInstalledCandidates(const RuntimePolicy& policy, int root, Machine machine, CandidateList& list);
// Whether the VM library must be run by the pair product: one is
// configured and the library is of the pair product's machine type
// (isPairMachine).
bool needsPairProduct(const std::wstring& pairProduct, const std::wstring& vmLibrary);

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

// Platform half: the installed runtimes of one root of one machine type,
// in the platform's enumeration order.
InstalledRuntimeList listInstalledRuntimes(int root, Machine machine);
// Portable half of collectInstalledCandidates: range test, home folder, VM
// library lookup and preferred mark for each listed runtime.
void collectCandidates(const RuntimePolicy& policy, int root, const InstalledRuntimeList& installed,
                       CandidateList& list);
