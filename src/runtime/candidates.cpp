// Runtime folders, the VM library inside each, candidates of the installed
// runtimes and the machine type of a VM library. The platform halves
// (candidates_win32.cpp, candidates_posix.cpp) give the relative paths, the
// listing of installed runtimes and the executable's own machine type.
#include "runtime/candidates.h"

#include "os/os.h"
#include "settings/settings_file.h"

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

bool kindWanted(const Launcher& launcher, RuntimeKind kind) {
    return kind == RuntimeKind::Jdk ? launcher.wantJdk : launcher.wantJre;
}

bool providerPreferred(const Launcher& launcher, RuntimeProvider provider) {
    switch (provider) {
        case RuntimeProvider::Sun: return launcher.preferSun;
        case RuntimeProvider::JRockit: return launcher.preferJRockit;
        case RuntimeProvider::Ibm: return launcher.preferIbm;
    }
    return false;
}

uint32_t readLittle32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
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

bool hasRuntimeLibrary(const std::wstring& folder) {
    return os::fileExists(folder + kRuntimeLibrary);
}

bool findLocalRuntime(std::wstring& folder) {
    std::wstring executable;
    if (!getModulePath(executable)) return false;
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

void collectCandidates(const Launcher& launcher, int root, const InstalledRuntimeList& installed,
                       CandidateList& list) {
    if (root < 0 || root >= kRuntimeRootCount) return;
    const RuntimeRoot& rootInfo = kRuntimeRoots[root];
    const JavaVersion noBound;  // a maximum of all parts 0 places no upper bound
    JvmType lookupType = launcher.jvmType;
    if (root == kJavaSoftJreRoot && lookupType == JvmType::FavorServer) {
        lookupType = JvmType::Default;
    }
    for (const InstalledRuntime& runtime : installed) {
        JavaRuntimeCandidate candidate;
        candidate.version.parse(runtime.name, 0);
        if (JavaVersion::compare(candidate.version, launcher.minVersion) < 0) continue;
        if (!JavaVersion::equals(launcher.maxVersion, noBound) &&
            JavaVersion::compare(candidate.version, launcher.maxVersion) > 0) {
            continue;
        }
        if (runtime.home.empty()) continue;
        candidate.home = withSeparator(runtime.home);
        if (rootInfo.kind == RuntimeKind::Jdk) candidate.home += kJdkRuntimeFolder;
        if (findVmLibrary(candidate.home, lookupType, &candidate.hasServerVm).empty()) continue;
        candidate.preferred =
            kindWanted(launcher, rootInfo.kind) && providerPreferred(launcher, rootInfo.provider);
        list.push_back(candidate);
    }
}

void collectRegistryCandidates(const Launcher& launcher, int root, RegistryView view,
                               CandidateList& list) {
    if (root < 0 || root >= kRuntimeRootCount) return;
    collectCandidates(launcher, root, listInstalledRuntimes(root, view), list);
}

void needsPairProduct(Launcher& launcher, const std::wstring& vmLibrary) {
    launcher.runPairProduct = false;
    if (launcher.pairProduct.empty()) return;
    std::string bytes;
    // The headers lie near the start of the file; the rest is not read.
    if (!os::readFile(vmLibrary, bytes, 64 * 1024)) return;
    uint16_t machine = 0;
    if (!readLibraryMachine(bytes, machine)) return;
    if (machine != kOwnMachine) launcher.runPairProduct = true;
}

bool readImageMachine(const std::string& bytes, uint16_t& machine) {
    const size_t size = bytes.size();
    if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    const uint64_t headers = readLittle32(bytes, 0x3C);
    // Signature (4 bytes) and the machine field (2 bytes) must lie in the file.
    if (headers + 6 > size) return false;
    const size_t at = size_t(headers);
    if (bytes.compare(at, 4, std::string("PE\0\0", 4)) != 0) return false;
    machine = uint16_t(uint8_t(bytes[at + 4]) | uint8_t(bytes[at + 5]) << 8);
    return true;
}

bool readElfMachine(const std::string& bytes, uint16_t& machine) {
    // e_ident (16 bytes), e_type (2), e_machine (2).
    if (bytes.size() < 20 || bytes.compare(0, 4, "\x7f" "ELF") != 0) return false;
    const uint8_t elfClass = uint8_t(bytes[4]);
    const uint8_t encoding = uint8_t(bytes[5]);
    if (elfClass != 1 && elfClass != 2) return false;
    const uint8_t low = uint8_t(bytes[18]);
    const uint8_t high = uint8_t(bytes[19]);
    if (encoding == 1) {
        machine = uint16_t(low | high << 8);
    } else if (encoding == 2) {
        machine = uint16_t(low << 8 | high);
    } else {
        return false;
    }
    return true;
}

bool readReleaseValue(const std::string& text, const std::string& key, std::string& value) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (line.compare(first, key.size(), key) != 0) continue;
        size_t equals = line.find_first_not_of(" \t", first + key.size());
        if (equals == std::string::npos || line[equals] != '=') continue;
        std::string rest = line.substr(equals + 1);
        size_t b = rest.find_first_not_of(" \t");
        size_t e = rest.find_last_not_of(" \t");
        rest = b == std::string::npos ? std::string() : rest.substr(b, e - b + 1);
        if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
            rest = rest.substr(1, rest.size() - 2);
        }
        value = rest;
        return true;
    }
    return false;
}
