// Runtime folders, the VM library inside each, and the candidates of the
// installed runtimes. The platform halves (candidates_win32.cpp,
// candidates_posix.cpp) list the installed runtimes; runtime/layout.h gives
// the paths inside a runtime.
#include "runtime/candidates.h"

#include "os/os.h"
#include "runtime/layout.h"

const RuntimeRoot kRuntimeRoots[kRuntimeRootCount] = {
    {RuntimeKind::Jdk, RuntimeProvider::Sun},      // JavaSoft JDK
    {RuntimeKind::Jre, RuntimeProvider::Sun},      // JavaSoft JRE
    {RuntimeKind::Jre, RuntimeProvider::JRockit},  // JRockit JRE
    {RuntimeKind::Jdk, RuntimeProvider::JRockit},  // JRockit JDK
    {RuntimeKind::Jre, RuntimeProvider::Ibm},      // IBM JRE
};

namespace {

std::wstring withSeparator(const std::wstring& folder) {
    if (!folder.empty() && folder.back() == os::kPathSeparator) return folder;
    return folder + os::kPathSeparator;
}

// The first location of the list (server ones only, when asked) that exists.
bool tryLocations(const std::wstring& folder, bool serverOnly, std::wstring& path, bool& server) {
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

}  // namespace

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

bool findLocalRuntime(const std::wstring& executable, std::wstring& folder) {
    size_t last = executable.rfind(os::kPathSeparator);
    if (last == std::wstring::npos) return false;
    std::wstring executableFolder = executable.substr(0, last + 1);
    if (hasRuntimeLibrary(executableFolder)) {
        folder = executableFolder;
        return true;
    }
    std::wstring jreFolder = executableFolder + L"jre" + os::kPathSeparator;
    if (hasRuntimeLibrary(jreFolder)) {
        folder = jreFolder;
        return true;
    }
    return false;
}

void collectCandidates(const RuntimePolicy& policy, int root, const InstalledRuntimeList& installed,
                       CandidateList& list) {
    if (root < 0 || root >= kRuntimeRootCount) return;
    const RuntimeRoot& rootInfo = kRuntimeRoots[root];
    const JavaVersion noBound;  // a maximum of all parts 0 places no upper bound
    JvmType lookupType = policy.jvmType;
    if (root == kJavaSoftJreRoot && lookupType == JvmType::FavorServer) {
        lookupType = JvmType::Default;
    }
    for (const InstalledRuntime& runtime : installed) {
        JavaRuntimeCandidate candidate;
        candidate.version.parse(runtime.name, 0);
        if (JavaVersion::compare(candidate.version, policy.minVersion) < 0) continue;
        if (!JavaVersion::equals(policy.maxVersion, noBound) &&
            JavaVersion::compare(candidate.version, policy.maxVersion) > 0) {
            continue;
        }
        if (runtime.home.empty()) continue;
        candidate.home = withSeparator(runtime.home);
        if (rootInfo.kind == RuntimeKind::Jdk) candidate.home += kJdkRuntimeFolder;
        if (findVmLibrary(candidate.home, lookupType, &candidate.hasServerVm).empty()) continue;
        candidate.preferred =
            kindWanted(policy, rootInfo.kind) && providerPreferred(policy, rootInfo.provider);
        list.push_back(candidate);
    }
}

void collectInstalledCandidates(const RuntimePolicy& policy, int root, Machine machine, CandidateList& list) {
    if (root < 0 || root >= kRuntimeRootCount) return;
    collectCandidates(policy, root, listInstalledRuntimes(root, machine), list);
}

bool needsPairProduct(const std::wstring& pairProduct, const std::wstring& vmLibrary) {
    if (pairProduct.empty()) return false;
    std::string bytes;
    // The headers lie near the start of the file; the rest is not read.
    if (!os::readFile(vmLibrary, bytes, 64 * 1024)) return false;
    uint16_t machine = 0;
    if (!readLibraryMachine(bytes, machine)) return false;
    return isPairMachine(machine);
}
