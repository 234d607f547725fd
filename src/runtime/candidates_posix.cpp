// Linux half of the runtime candidates. There is no registry: the installed
// runtimes are the folder named by JAVA_HOME, the runtime of the first
// `java` on PATH (systemDefaultRuntimes), the folders under the
// runtime roots (/usr/lib/jvm, /usr/java, /opt/java; VORN_RUNTIME_ROOTS, a
// colon-separated list, replaces those three) and the folders of the JDK
// managers in the user's home (~/.sdkman/candidates/java, ~/.jdks). Each
// runtime is taken once, by its real path. A folder is a runtime when it holds a VM library and its
// release file names a JAVA_VERSION; it is a JDK when it holds bin/javac;
// its provider is IBM when the release file's IMPLEMENTOR names IBM or
// OpenJ9, otherwise Sun. The five roots are filters over these runtimes.
#include <algorithm>
#include <string>

#include "os/os.h"
#include "report/report.h"
#include "runtime/candidates.h"
#include "runtime/file_headers.h"
#include "runtime/layout.h"
#include "runtime/system_default.h"

namespace {

struct FoundRuntime {
    std::wstring home;
    std::wstring folder;  // as found, before its real path
    std::wstring version;
    RuntimeKind kind;
    RuntimeProvider provider;
};

std::vector<std::wstring> splitRoots(const std::wstring& text) {
    std::vector<std::wstring> roots;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L':', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) roots.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return roots;
}

std::vector<std::wstring> runtimeFolders() {
    std::vector<std::wstring> folders;
    // JAVA_HOME and the java on PATH, which may lie anywhere (~/opt/jdk-21).
    for (const std::wstring& home : systemDefaultRuntimes()) folders.push_back(home);

    std::vector<std::wstring> roots = {L"/usr/lib/jvm", L"/usr/java", L"/opt/java"};
    std::wstring override;
    if (os::getEnvironment(L"VORN_RUNTIME_ROOTS", override)) roots = splitRoots(override);
    std::wstring home;
    if (folderVariable(L"HOME", home)) {
        if (home.back() == L'/') home.pop_back();
        roots.push_back(home + L"/.sdkman/candidates/java");
        roots.push_back(home + L"/.jdks");
    }
    for (const std::wstring& root : roots) {
        std::vector<std::wstring> names = os::findFiles(root + L"/*");
        std::sort(names.begin(), names.end());  // a stable order across file systems
        for (const std::wstring& name : names) {
            if (name.empty() || name == L"." || name == L"..") continue;
            folders.push_back(root + L"/" + name);
        }
    }
    return folders;
}

std::wstring passedOver(const std::wstring& folder, const std::wstring& why) {
    return L"runtime folder " + folder + L": passed over, " + why;
}

std::vector<FoundRuntime> findRuntimes() {
    std::vector<FoundRuntime> runtimes;
    std::vector<std::wstring> seen;
    for (const std::wstring& folder : runtimeFolders()) {
        std::wstring real = os::realPath(folder);
        if (real.empty()) continue;
        FolderRuntime found;
        std::wstring why;
        const bool isRuntime = readFolderRuntime(real, found, why);
        // A jre folder counts as the JDK around it.
        const std::wstring home = isRuntime ? found.home : real.back() == L'/' ? real : real + L'/';
        if (std::find(seen.begin(), seen.end(), home) != seen.end()) {
            VORN_TRACE(passedOver(folder, L"seen before as " + home.substr(0, home.size() - 1)));
            continue;
        }
        seen.push_back(home);
        if (!isRuntime) {
            VORN_TRACE(passedOver(folder, why));
            continue;
        }
        FoundRuntime runtime;
        runtime.home = found.home;
        runtime.folder = folder;
        runtime.version = found.version;
        runtime.kind = found.kind;
        runtime.provider = found.provider;
        runtimes.push_back(runtime);
    }
    return runtimes;
}

}  // namespace

std::vector<InstalledRuntimeList> listRootRuntimes(Machine machine, const std::vector<bool>& searched) {
    std::vector<InstalledRuntimeList> lists(kRuntimeRootCount);
    // One machine type, one set of runtimes: there is no other view. The
    // runtimes on disk are sorted into the older installers' roots only.
    if (machine == Machine::Other) return lists;
    bool any = false;
    for (int root = 0; root < kOlderRootCount && root < int(searched.size()); ++root)
        any = any || searched[root];
    if (!any) return lists;
    for (const FoundRuntime& runtime : findRuntimes()) {
        for (int root = 0; root < kOlderRootCount && root < int(searched.size()); ++root) {
            const RuntimeRoot& filter = kRuntimeRoots[root];
            if (!searched[root] || runtime.provider != filter.provider) continue;
            // The IBM root has no JDK counterpart: it takes IBM JDKs as well.
            if (runtime.kind != filter.kind && filter.provider != RuntimeProvider::Ibm) continue;
            InstalledRuntime installed;
            installed.name = runtime.version;
            installed.home = runtime.home;
            installed.origin = runtime.folder;
            lists[root].push_back(installed);
        }
    }
    return lists;
}
