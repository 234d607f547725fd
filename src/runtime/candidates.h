// The runtimes on the machine and the VM library inside each.
#pragma once

#include <string>
#include <vector>

#include "os/handles.h"
#include "runtime/java_version.h"
#include "runtime/policy.h"

// Installed runtimes of this executable's own machine type, or of the
// other one (64-bit runtimes for the x86 build, 32-bit ones for the x64
// build; on Windows the other registry view).
enum class Machine { Own, Other };

// ---- roots of installed runtimes -------------------------------------------
// The roots, in the order the search visits them. First the five of older
// installers: JavaSoft JDK, JavaSoft JRE, JRockit JRE, JRockit JDK, IBM JRE;
// a JDK among them is used through its jre folder. Then those of today's
// installers, JDKs before JREs: HotSpot JDK, OpenJ9 JDK, HotSpot JRE, OpenJ9
// JRE; their home is used directly unless it holds a jre folder with a VM
// library (Java 8). On Windows each root is a list of registry layouts
// (kRegistryLayouts); on Linux the first five are filters over the runtimes
// found on disk and the others are empty.
enum class RuntimeKind { Jdk, Jre };
enum class RuntimeProvider { Sun, JRockit, Ibm };
struct RuntimeRoot {
    RuntimeKind kind;
    RuntimeProvider provider;
    bool jdkThroughJre;  // a JDK's home is always followed by its jre folder
};
constexpr int kRuntimeRootCount = 9;
constexpr int kOlderRootCount = 5;   // the roots of older installers come first
constexpr int kJavaSoftJreRoot = 1;  // FavorServer is looked up as Default here
extern const RuntimeRoot kRuntimeRoots[kRuntimeRootCount];
const wchar_t* kindName(RuntimeKind kind);
const wchar_t* providerName(RuntimeProvider provider);

// One registry layout: the key that holds one subkey per installed version,
// the key below each version subkey that holds the home folder's value, and
// where the version comes from. Keys are relative to the hive's root.
enum class VersionFrom { SubkeyName, ReleaseFile };
struct RegistryLayout {
    int root;              // kRuntimeRoots index
    const wchar_t* key;    // ends in a backslash
    const wchar_t* below;  // empty, or ends in a backslash
    const wchar_t* value;
    VersionFrom version;    // ReleaseFile: JAVA_VERSION, else the subkey name
    bool userHive;          // HKEY_CURRENT_USER is read as well
    bool kindFromCompiler;  // the key names no kind: a home with a compiler is a JDK
};
extern const RegistryLayout kRegistryLayouts[];
extern const size_t kRegistryLayoutCount;

struct JavaRuntimeCandidate {
    JavaVersion version;
    std::wstring home;  // ends in a path separator
    bool hasServerVm = false;
    bool preferred = false;
    bool preRelease = false;  // an early-access build: ranked after the releases
    RuntimeKind kind = RuntimeKind::Jre;
    RuntimeProvider provider = RuntimeProvider::Sun;
    std::wstring origin;  // where it was found: a registry key or a folder
};

// One installed runtime of a root: the version text it is registered under
// (a registry subkey name, or the JAVA_VERSION of its release file) and its
// home folder as stored (empty when missing).
struct InstalledRuntime {
    std::wstring name;
    std::wstring home;
    std::wstring origin;  // where it was found, for the trace
    // Found in a part of the registry that both views share
    // (HKEY_CURRENT_USER): the machine type of its VM library tells which
    // search it belongs to (`machine`).
    bool machineFromLibrary = false;
    Machine machine = Machine::Own;
};
using InstalledRuntimeList = std::vector<InstalledRuntime>;
using CandidateList = std::vector<JavaRuntimeCandidate>;

// ---- operations ----------------------------------------------------------------
// Full path of the VM library under a runtime folder (ending in a path
// separator) for the JVM type; empty when there is none.
std::wstring findVmLibrary(const std::wstring& folder, JvmType type, bool* serverMark = nullptr);
bool hasRuntimeLibrary(const std::wstring& folder);
// The folder of a runtime beside the executable (given by its full path);
// false when there is none.
bool findLocalRuntime(const std::wstring& executable, std::wstring& folder);
// Whether the VM library must be run by the pair product: one is
// configured and the library is of the pair product's machine type
// (isPairMachine).
bool needsPairProduct(const std::wstring& pairProduct, const std::wstring& vmLibrary);
// The machine type of a VM library as this launcher sees it: its own, the
// pair product's, one neither runs, or unknown (a file that cannot be read
// as a library: loading it says what is wrong).
enum class LibraryMachine { Unknown, Own, Pair, Foreign };
LibraryMachine libraryMachine(const std::wstring& vmLibrary);
// The library's machine type for people ("64-bit", "ARM64", ...).
std::wstring machineName(const std::wstring& vmLibrary);
// Whether this launcher can use the VM library: load it itself, or hand it
// to the pair product (one is configured). A library of another machine
// type counts as no runtime at all.
bool runsHere(const std::wstring& pairProduct, const std::wstring& vmLibrary);

// Platform half: the installed runtimes of one machine type, one list per
// root (kRuntimeRoots order), each in the platform's enumeration order; the
// roots not marked in `searched` stay empty and are not looked at.
std::vector<InstalledRuntimeList> listRootRuntimes(Machine machine, const std::vector<bool>& searched);
// The candidates of one root's installed runtimes: range test, home
// folder, VM library lookup and preferred mark for each, with a trace line
// for each.
void collectCandidates(const RuntimePolicy& policy, int root, const InstalledRuntimeList& installed,
                       CandidateList& list);
// Windows: appends the runtimes of one registry layout in one hive, in the
// registry view of the machine type (the user hive is shared by both views:
// its runtimes are sorted by their VM library's machine type). `base` is
// put before the layout's keys (empty: the hive's root).
void listRegistryRuntimes(const RegistryLayout& layout, os::RegistryKey::Hive hive, Machine machine,
                          const std::wstring& base, InstalledRuntimeList& list);
// Windows: appends the runtimes of JAVA_HOME and %USERPROFILE%\.jdks to
// today's roots, for the search of the machine type of their VM library.
void listDiskRuntimes(Machine machine, const std::vector<bool>& searched, std::vector<InstalledRuntimeList>& lists);
// The JAVA_VERSION of a runtime's release file (home ends in a separator).
bool readReleaseVersion(const std::wstring& home, std::wstring& version);
// Whether a runtime home holds the compiler of a JDK.
bool hasCompiler(const std::wstring& home);

// A runtime folder found on disk (JAVA_HOME, a JDK manager's folder): a
// runtime when it holds a VM library (itself or in its jre folder) and its
// release file names a JAVA_VERSION; a JDK when it holds the compiler; IBM
// when the release file's IMPLEMENTOR names IBM or OpenJ9. A Java 8 jre
// folder without a release file of its own stands for the JDK around it.
struct FolderRuntime {
    std::wstring home;  // ends in a path separator
    std::wstring version;
    RuntimeKind kind = RuntimeKind::Jre;
    RuntimeProvider provider = RuntimeProvider::Sun;
};
// False with the reason (for the trace) when the folder is no runtime.
// `folder` ends in a path separator.
bool readFolderRuntime(const std::wstring& folder, FolderRuntime& runtime, std::wstring& why);
