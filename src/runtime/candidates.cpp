// Runtime folders, the VM library inside each, and the candidates of the
// installed runtimes. The platform halves (candidates_win32.cpp,
// candidates_posix.cpp) list the installed runtimes; runtime/layout.h gives
// the paths inside a runtime.
#include "runtime/candidates.h"

#include "os/os.h"
#include "report/report.h"
#include "runtime/file_headers.h"
#include "runtime/layout.h"

// Turns lists of installed Java runtimes into candidates that can be started, and answers
// questions about single runtime folders. A row's position in this table is its root number:
// kRegistryLayouts refers to it, and collectCandidates takes it to learn the kind, the provider
// and the folder layout of the runtimes it is given. Each runtime then passes version bounds, a
// search for its VM library and a check of the machine type in that library's header before it is
// appended to the caller's list. Paths are built by plain appending, so the folders handed between
// the functions end in a separator.
const RuntimeRoot kRuntimeRoots[kRuntimeRootCount] = {
    {RuntimeKind::Jdk, RuntimeProvider::Sun, true},      // JavaSoft JDK
    {RuntimeKind::Jre, RuntimeProvider::Sun, true},      // JavaSoft JRE
    {RuntimeKind::Jre, RuntimeProvider::JRockit, true},  // JRockit JRE
    {RuntimeKind::Jdk, RuntimeProvider::JRockit, true},  // JRockit JDK
    {RuntimeKind::Jre, RuntimeProvider::Ibm, true},      // IBM JRE
    {RuntimeKind::Jdk, RuntimeProvider::Sun, false},     // today's HotSpot JDKs
    {RuntimeKind::Jdk, RuntimeProvider::Ibm, false},     // today's OpenJ9 JDKs
    {RuntimeKind::Jre, RuntimeProvider::Sun, false},     // today's HotSpot JREs
    {RuntimeKind::Jre, RuntimeProvider::Ibm, false},     // today's OpenJ9 JREs
};

namespace {
constexpr VersionFrom kSubkey = VersionFrom::SubkeyName;
// Used by the two Zulu rows, which stand under a JDK root and a JRE root with the same key.
constexpr VersionFrom kRelease = VersionFrom::ReleaseFile;
// Positions in kRuntimeRoots, counted from 0: row 5 is the Sun JDK without the old jre layout, row
// 8 the IBM JRE. A row inserted or moved there must be followed here and in the literal 0 to 4 of
// the layouts, or runtimes get the wrong kind and provider.
constexpr int kHotSpotJdk = 5, kOpenJ9Jdk = 6, kHotSpotJre = 7, kOpenJ9Jre = 8;
}  // namespace

// Each root's layouts in the order they are read. The Temurin installers
// have written their keys under three vendor names over the years.
const RegistryLayout kRegistryLayouts[] = {
    {0, L"Software\\JavaSoft\\Java Development Kit\\", L"", L"JavaHome", kSubkey, false, false},
    {1, L"Software\\JavaSoft\\Java Runtime Environment\\", L"", L"JavaHome", kSubkey, false, false},
    {2, L"Software\\JRockit\\Java Runtime Environment\\", L"", L"JavaHome", kSubkey, false, false},
    {3, L"Software\\JRockit\\Java Development Kit\\", L"", L"JavaHome", kSubkey, false, false},
    {4, L"Software\\IBM\\Java2 Runtime Environment\\", L"", L"JavaHome", kSubkey, false, false},

    {kHotSpotJdk, L"Software\\JavaSoft\\JDK\\", L"", L"JavaHome", kSubkey, true, false},
    {kHotSpotJdk, L"Software\\Eclipse Adoptium\\JDK\\", L"hotspot\\MSI\\", L"Path", kSubkey, true, false},
    {kHotSpotJdk, L"Software\\AdoptOpenJDK\\JDK\\", L"hotspot\\MSI\\", L"Path", kSubkey, true, false},
    {kHotSpotJdk, L"Software\\Eclipse Foundation\\JDK\\", L"hotspot\\MSI\\", L"Path", kSubkey, true, false},
    {kHotSpotJdk, L"Software\\Microsoft\\JDK\\", L"hotspot\\MSI\\", L"Path", kSubkey, true, false},
    {kHotSpotJdk, L"Software\\Azul Systems\\Zulu\\", L"", L"InstallationPath", kRelease, true, true},

    {kOpenJ9Jdk, L"Software\\Eclipse Adoptium\\JDK\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},
    {kOpenJ9Jdk, L"Software\\AdoptOpenJDK\\JDK\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},
    {kOpenJ9Jdk, L"Software\\Eclipse Foundation\\JDK\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},
    {kOpenJ9Jdk, L"Software\\Semeru\\JDK\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},

    {kHotSpotJre, L"Software\\JavaSoft\\JRE\\", L"", L"JavaHome", kSubkey, true, false},
    {kHotSpotJre, L"Software\\Eclipse Adoptium\\JRE\\", L"hotspot\\MSI\\", L"Path", kSubkey, true, false},
    {kHotSpotJre, L"Software\\AdoptOpenJDK\\JRE\\", L"hotspot\\MSI\\", L"Path", kSubkey, true, false},
    {kHotSpotJre, L"Software\\Eclipse Foundation\\JRE\\", L"hotspot\\MSI\\", L"Path", kSubkey, true, false},
    {kHotSpotJre, L"Software\\Azul Systems\\Zulu\\", L"", L"InstallationPath", kRelease, true, true},

    {kOpenJ9Jre, L"Software\\Eclipse Adoptium\\JRE\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},
    {kOpenJ9Jre, L"Software\\AdoptOpenJDK\\JRE\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},
    {kOpenJ9Jre, L"Software\\Eclipse Foundation\\JRE\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},
    {kOpenJ9Jre, L"Software\\Semeru\\JRE\\", L"openj9\\MSI\\", L"Path", kSubkey, true, false},
};
// Taken from the array itself, so a layout added above is counted without a change here.
const size_t kRegistryLayoutCount = sizeof(kRegistryLayouts) / sizeof(kRegistryLayouts[0]);

const wchar_t* kindName(RuntimeKind kind) { return kind == RuntimeKind::Jdk ? L"JDK" : L"JRE"; }

const wchar_t* providerName(RuntimeProvider provider) {
    switch (provider) {
        case RuntimeProvider::Sun: return L"Sun";
        case RuntimeProvider::JRockit: return L"JRockit";
        case RuntimeProvider::Ibm: return L"IBM";
    }
    // Reached only by a value outside the three cases; a trace line then has an empty provider
    // name.
    return L"";
}

namespace {

std::wstring withSeparator(const std::wstring& folder) {
    // An empty folder comes back as a lone separator, which would name the root of a drive or file
    // system; collectCandidates drops an empty home before it calls this.
    if (!folder.empty() && folder.back() == os::kPathSeparator) return folder;
    return folder + os::kPathSeparator;
}

// The first location of the list (server ones only, when asked) that exists.
bool tryLocations(const std::wstring& folder, bool serverOnly, std::wstring& path, bool& server) {
    // The order of kVmLibraryLocations decides which library wins when a folder has several. On
    // failure neither path nor server is touched.
    for (size_t i = 0; i < kVmLibraryLocationCount; ++i) {
        const VmLibraryLocation& location = kVmLibraryLocations[i];
        if (serverOnly && !location.server) continue;
        std::wstring candidate = folder + location.path;
        if (os::fileExists(candidate)) {
            path = candidate;
            server = location.server;
            return true;
        }
    }
    return false;
}

bool kindWanted(const RuntimePolicy& policy, RuntimeKind kind) {
    // Together with providerPreferred this only sets the preferred mark of a candidate; an
    // unwanted kind is still listed.
    return kind == RuntimeKind::Jdk ? policy.wantJdk : policy.wantJre;
}

bool providerPreferred(const RuntimePolicy& policy, RuntimeProvider provider) {
    switch (provider) {
        case RuntimeProvider::Sun: return policy.preferSun;
        case RuntimeProvider::JRockit: return policy.preferJRockit;
        case RuntimeProvider::Ibm: return policy.preferIbm;
    }
    return false;
}

// The start of a trace line about one installed runtime.
std::wstring describe(const std::wstring& version, const RuntimeRoot& root, const std::wstring& origin) {
    return L"runtime " + version + L" " + kindName(root.kind) + L" " + providerName(root.provider) +
           L" from " + origin;
}

std::wstring passedOver(const JavaVersion& version, const InstalledRuntime& runtime, const RuntimeRoot& root,
                        const std::wstring& why) {
    return describe(version.toText(), root, runtime.origin) + L": passed over, " + why;
}

// The folder a runtime of today's installers is used through: the Java 8
// layout keeps its VM library in a jre folder, a Java 9+ home has none.
std::wstring todaysRuntimeFolder(const std::wstring& home, JvmType type) {
    const std::wstring jre = home + kJdkRuntimeFolder;
    // The first test covers a platform where kJdkRuntimeFolder adds nothing: both paths are then
    // the same and a second search is pointless. The lookup uses the caller's VM type, so with
    // JvmType::Server a jre folder that has only a client VM does not count and the home is
    // returned.
    if (jre != home && !findVmLibrary(jre, type).empty()) return jre;
    return home;
}

// Whether the VM library belongs to the search of that machine type: a
// library of the pair's machine type to the other one, any other (also one
// that cannot be read) to this one.
bool libraryOfMachine(LibraryMachine type, Machine machine) {
    // Pair with Machine::Other gives true == true, so it belongs; Pair with Machine::Own gives
    // true == false, so it does not. Unknown with Machine::Own gives false == false and is kept.
    return (type == LibraryMachine::Pair) == (machine == Machine::Other);
}

std::wstring yesNo(bool value) { return value ? L"yes" : L"no"; }

}  // namespace

// Searches in up to two passes. Server makes only the server pass and gives an empty path when
// that finds nothing; FavorServer falls back to a second pass over all locations; any other type
// makes just that second pass, where table order decides. The mark tells whether the library found
// is a server one, not whether the folder has a server VM somewhere; it is set to false when
// nothing is found.
std::wstring findVmLibrary(const std::wstring& folder, JvmType type, bool* serverMark) {
    std::wstring path;
    bool server = false;
    bool found = false;
    if (type == JvmType::Server || type == JvmType::FavorServer) {
        found = tryLocations(folder, true, path, server);
    }
    if (!found && type != JvmType::Server) found = tryLocations(folder, false, path, server);
    if (!found) {
        path.clear();
        server = false;
    }
    if (serverMark) *serverMark = server;
    return path;
}

bool hasRuntimeLibrary(const std::wstring& folder) { return os::fileExists(folder + kRuntimeLibrary); }

// Looks beside the executable first, then in its "jre" and "runtime" subfolders, and stops at the
// first that holds the runtime library. A path without a separator gives no folder to search. The
// result ends in a separator, and folder is left as it was when the answer is false.
bool findLocalRuntime(const std::wstring& executable, std::wstring& folder) {
    size_t last = executable.rfind(os::kPathSeparator);
    if (last == std::wstring::npos) return false;
    // The separator is kept: for C:\App\app.exe the last one is at 6, so 7 characters remain,
    // C:\App\.
    std::wstring executableFolder = executable.substr(0, last + 1);
    if (hasRuntimeLibrary(executableFolder)) {
        folder = executableFolder;
        return true;
    }
    // Then "jre", and "runtime" as today's packaging tools name it.
    for (const wchar_t* name : {L"jre", L"runtime"}) {
        std::wstring runtimeFolder = executableFolder + name + os::kPathSeparator;
        if (hasRuntimeLibrary(runtimeFolder)) {
            folder = runtimeFolder;
            return true;
        }
    }
    return false;
}

void collectCandidates(const RuntimePolicy& policy, int root, const InstalledRuntimeList& installed,
                       CandidateList& list) {
    // A root number outside the table adds nothing, and the check must come before the table is
    // indexed.
    if (root < 0 || root >= kRuntimeRootCount) return;
    const RuntimeRoot& rootInfo = kRuntimeRoots[root];
    const JavaVersion noBound;  // a maximum of all parts 0 places no upper bound
    JvmType lookupType = policy.jvmType;
    // For this one root a mere preference for the server VM is ignored and the first library in
    // table order is taken. A strict JvmType::Server still applies.
    if (root == kJavaSoftJreRoot && lookupType == JvmType::FavorServer) {
        lookupType = JvmType::Default;
    }
    for (const InstalledRuntime& runtime : installed) {
        JavaRuntimeCandidate candidate;
        // The version comes from the listed name, not from the folder. Both bounds are inclusive:
        // a version that compares as 0 with the minimum or the maximum stays.
        candidate.version.parse(runtime.name, 0);
        candidate.preRelease = JavaVersion::isPreRelease(runtime.name);
        if (JavaVersion::compare(candidate.version, policy.minVersion) < 0) {
            VORN_TRACE(passedOver(candidate.version, runtime, rootInfo,
                                  L"below the minimum version " + policy.minVersion.toText()));
            continue;
        }
        if (!JavaVersion::equals(policy.maxVersion, noBound) &&
            JavaVersion::compare(candidate.version, policy.maxVersion) > 0) {
            VORN_TRACE(passedOver(candidate.version, runtime, rootInfo,
                                  L"above the maximum version " + policy.maxVersion.toText()));
            continue;
        }
        if (runtime.home.empty()) {
            VORN_TRACE(passedOver(candidate.version, runtime, rootInfo, L"no home folder"));
            continue;
        }
        candidate.home = withSeparator(runtime.home);
        // For the roots marked this way a JDK is used only through its jre folder, with no
        // fallback to the home, while a JRE home is used as it is. The other roots look at what is
        // on disk.
        if (rootInfo.jdkThroughJre) {
            if (rootInfo.kind == RuntimeKind::Jdk) candidate.home += kJdkRuntimeFolder;
        } else {
            candidate.home = todaysRuntimeFolder(candidate.home, lookupType);
        }
        // Must follow the choice of folder above, and uses lookupType rather than the policy's
        // type so that both steps search alike.
        const std::wstring vmLibrary = findVmLibrary(candidate.home, lookupType, &candidate.hasServerVm);
        if (vmLibrary.empty()) {
            VORN_TRACE(
                passedOver(candidate.version, runtime, rootInfo, L"no VM library under " + candidate.home));
            continue;
        }
        const LibraryMachine type = libraryMachine(vmLibrary);
        // Only a library positively read as foreign is dropped here. One whose header cannot be
        // read is Unknown and goes on, in line with runsHere.
        if (type == LibraryMachine::Foreign) {
            VORN_TRACE(passedOver(candidate.version, runtime, rootInfo,
                                  L"VM library of a machine type that neither this launcher nor its pair "
                                  L"product runs (" +
                                      machineName(vmLibrary) + L")"));
            continue;
        }
        // Applies only to entries whose machine type has to be learned from the library. Without
        // it, a runtime listed in the searches of both machine types would be accepted by both.
        if (runtime.machineFromLibrary && !libraryOfMachine(type, runtime.machine)) {
            VORN_TRACE(passedOver(candidate.version, runtime, rootInfo,
                                  runtime.machine == Machine::Own ? L"VM library of the other machine type"
                                                                  : L"VM library of this machine type"));
            continue;
        }
        // Both the kind and the provider must match the policy. A candidate that fails this is
        // still listed, only without the mark.
        candidate.preferred =
            kindWanted(policy, rootInfo.kind) && providerPreferred(policy, rootInfo.provider);
        candidate.kind = rootInfo.kind;
        candidate.provider = rootInfo.provider;
        candidate.origin = runtime.origin;
        VORN_TRACE(describe(candidate.version.toText(), rootInfo, runtime.origin) + L": listed, VM library " +
                   vmLibrary + L", server VM " + yesNo(candidate.hasServerVm) + L", preferred " +
                   yesNo(candidate.preferred));
        // Appended in the order of the installed list, so calls for several roots with one list
        // keep the order of the calls.
        list.push_back(candidate);
    }
}

bool readReleaseVersion(const std::wstring& home, std::wstring& version) {
    std::string release, value;
    if (!os::readFile(home + L"release", release, 64 * 1024)) return false;
    // An empty JAVA_VERSION counts as missing, and version is then left unchanged.
    if (!readReleaseValue(release, "JAVA_VERSION", value) || value.empty()) return false;
    version = os::fromUtf8(value);
    return true;
}

bool hasCompiler(const std::wstring& home) { return os::fileExists(home + kCompilerProgram); }

// Describes a runtime from its folder alone, without an installer's entry. The checks run from the
// VM library to the version, and the first that fails gives the reason in why. The fields of
// runtime are written only after all checks have passed, so a failure leaves it as it was.
bool readFolderRuntime(const std::wstring& folder, FolderRuntime& runtime, std::wstring& why) {
    std::wstring home = withSeparator(folder);
    std::string release;
    if (!os::readFile(home + L"release", release, 64 * 1024)) {
        // JAVA_HOME=...\jdk1.8.0_392\jre: the release file is the JDK's.
        const std::wstring parent = os::stripComponents(home.substr(0, home.size() - 1), 1);
        const std::wstring name = home.substr(parent.size() + 1, home.size() - parent.size() - 2);
        if (!parent.empty() && os::equalsNoCase(name, L"jre") &&
            os::readFile(parent + os::kPathSeparator + L"release", release, 64 * 1024))
            home = parent + os::kPathSeparator;
    }
    // Only asks whether a VM library exists in either place. A JDK with its library in the jre
    // folder passes, and its home remains the JDK folder.
    if (findVmLibrary(home, JvmType::Default).empty() &&
        findVmLibrary(home + kJdkRuntimeFolder, JvmType::Default).empty()) {
        why = L"no VM library";
        return false;
    }
    std::string version, implementor;
    if (!readReleaseValue(release, "JAVA_VERSION", version)) {
        why = L"no JAVA_VERSION in its release file";
        return false;
    }
    JavaVersion parsed;
    if (!parsed.parse(os::fromUtf8(version), 0)) {
        why = L"JAVA_VERSION without a number";
        return false;
    }
    // The result is not checked because the implementor is optional: without one the provider
    // becomes Sun.
    readReleaseValue(release, "IMPLEMENTOR", implementor);
    runtime.home = home;
    runtime.version = os::fromUtf8(version);
    // Judged by the final home, so a jre folder that was replaced by its parent above is reported
    // as a JDK when that parent has the compiler.
    runtime.kind = hasCompiler(home) ? RuntimeKind::Jdk : RuntimeKind::Jre;
    // The search respects case and matches anywhere in the value: "IBM Corporation" gives Ibm,
    // "Eclipse Adoptium" gives Sun.
    const bool ibm = implementor.find("IBM") != std::string::npos || implementor.find("OpenJ9") != std::string::npos;
    runtime.provider = ibm ? RuntimeProvider::Ibm : RuntimeProvider::Sun;
    return true;
}

namespace {

bool readMachine(const std::wstring& vmLibrary, uint16_t& type) {
    // The headers lie near the start of the file; the rest is not read.
    std::string bytes;
    return os::readFile(vmLibrary, bytes, 64 * 1024) && readLibraryMachine(bytes, type);
}

}  // namespace

// Compares the machine type in the file's header with this launcher's own first, then with its
// pair's. A file that cannot be read or has no recognised header is Unknown, which callers treat
// differently from Foreign.
LibraryMachine libraryMachine(const std::wstring& vmLibrary) {
    uint16_t type = 0;
    if (!readMachine(vmLibrary, type)) return LibraryMachine::Unknown;
    if (type == kOwnMachine) return LibraryMachine::Own;
    return isPairMachine(type) ? LibraryMachine::Pair : LibraryMachine::Foreign;
}

std::wstring machineName(const std::wstring& vmLibrary) {
    uint16_t type = 0;
    if (!readMachine(vmLibrary, type)) return L"unknown";
    return libraryMachineName(type);
}

bool needsPairProduct(const std::wstring& pairProduct, const std::wstring& vmLibrary) {
    // With no pair product the library file is not opened at all. An Unknown library gives false,
    // so it is left to this launcher.
    return !pairProduct.empty() && libraryMachine(vmLibrary) == LibraryMachine::Pair;
}

// True for a pair library too when a pair product is named, so it does not mean that this process
// can load the library itself; needsPairProduct tells the two cases apart.
bool runsHere(const std::wstring& pairProduct, const std::wstring& vmLibrary) {
    switch (libraryMachine(vmLibrary)) {
        case LibraryMachine::Pair: return !pairProduct.empty();
        case LibraryMachine::Foreign: return false;
        default: return true;  // this machine type, or a file whose loading will say what is wrong
    }
}
