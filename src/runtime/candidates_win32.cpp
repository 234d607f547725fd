// Windows half of the runtime candidates: the installed runtimes of a root
// are the version subkeys of its registry layouts (kRegistryLayouts), under
// HKEY_LOCAL_MACHINE in the registry view of the machine type asked for and,
// for today's layouts, under HKEY_CURRENT_USER, where per-user installs
// write. Both views share HKEY_CURRENT_USER\Software: a runtime found there
// belongs to the search of its VM library's machine type. After the
// registry come the runtimes on disk that no installer registered: the
// folder named by JAVA_HOME and those under %USERPROFILE%\.jdks (where IDEs
// download JDKs), sorted into today's roots by kind and provider and into
// the two searches by their VM library's machine type.
#include <algorithm>

#include "os/handles.h"
#include "os/os.h"
#include "report/report.h"
#include "runtime/candidates.h"

namespace {

const wchar_t* hiveName(os::RegistryKey::Hive hive) {
    return hive == os::RegistryKey::Hive::User ? L"HKEY_CURRENT_USER\\" : L"HKEY_LOCAL_MACHINE\\";
}

}  // namespace

void listRegistryRuntimes(const RegistryLayout& layout, os::RegistryKey::Hive hive, Machine machine,
                          const std::wstring& base, InstalledRuntimeList& list) {
    const bool userHive = hive == os::RegistryKey::Hive::User;
    // The shared user hive is read in the own view only; the VM library's
    // machine type sorts its runtimes into the two searches.
    const auto view =
        machine == Machine::Other && !userHive ? os::RegistryKey::View::Other : os::RegistryKey::View::Own;
    const std::wstring rootKey = base + layout.key;
    os::RegistryKey key = os::RegistryKey::open(hive, rootKey, view);
    if (!key) return;
    for (const std::wstring& name : key.subkeyNames()) {
        const std::wstring valueKey = rootKey + name + L"\\" + layout.below;
        os::RegistryKey version = os::RegistryKey::open(hive, valueKey, view);
        if (!version) continue;  // a vendor key of the other VM (hotspot / openj9)
        InstalledRuntime runtime;
        runtime.name = name;
        runtime.home = version.text(layout.value);
        runtime.origin = hiveName(hive) + valueKey + layout.value;
        runtime.machineFromLibrary = userHive;
        runtime.machine = machine;
        if (!runtime.home.empty()) {
            std::wstring home = runtime.home;
            if (home.back() != L'\\') home += L'\\';
            std::wstring released;
            if (layout.version == VersionFrom::ReleaseFile && readReleaseVersion(home, released)) {
                runtime.name = released;
            }
            if (layout.kindFromCompiler &&
                hasCompiler(home) != (kRuntimeRoots[layout.root].kind == RuntimeKind::Jdk)) {
                continue;  // listed under the root of the other kind
            }
        }
        list.push_back(runtime);
    }
}

namespace {

// Today's root of a runtime found on disk: HotSpot or OpenJ9, JDK or JRE.
int todaysRoot(const FolderRuntime& runtime) {
    const bool ibm = runtime.provider == RuntimeProvider::Ibm;
    if (runtime.kind == RuntimeKind::Jdk) return ibm ? 6 : 5;
    return ibm ? 8 : 7;
}

std::vector<std::wstring> diskRuntimeFolders() {
    std::vector<std::wstring> folders;
    std::wstring value;
    if (folderVariable(L"JAVA_HOME", value)) folders.push_back(value);
    if (folderVariable(L"USERPROFILE", value)) {
        if (value.back() == L'\\') value.pop_back();
        const std::wstring root = value + L"\\.jdks";
        std::vector<std::wstring> names = os::findFiles(root + L"\\*");
        std::sort(names.begin(), names.end());
        for (const std::wstring& name : names) {
            if (name != L"." && name != L"..") folders.push_back(root + L"\\" + name);
        }
    }
    return folders;
}

}  // namespace

void listDiskRuntimes(Machine machine, const std::vector<bool>& searched, std::vector<InstalledRuntimeList>& lists) {
    for (const std::wstring& folder : diskRuntimeFolders()) {
        FolderRuntime found;
        std::wstring why;
        if (!readFolderRuntime(folder, found, why)) {
            VORN_TRACE(L"runtime folder " + folder + L": passed over, " + why);
            continue;
        }
        const int root = todaysRoot(found);
        if (size_t(root) >= searched.size() || !searched[root]) continue;
        InstalledRuntime runtime;
        runtime.name = found.version;
        runtime.home = found.home;
        runtime.origin = folder;
        runtime.machineFromLibrary = true;
        runtime.machine = machine;
        lists[root].push_back(runtime);
    }
}

std::vector<InstalledRuntimeList> listRootRuntimes(Machine machine, const std::vector<bool>& searched) {
    std::vector<InstalledRuntimeList> lists(kRuntimeRootCount);
    for (size_t i = 0; i < kRegistryLayoutCount; ++i) {
        const RegistryLayout& layout = kRegistryLayouts[i];
        if (size_t(layout.root) >= searched.size() || !searched[layout.root]) continue;
        InstalledRuntimeList& list = lists[layout.root];
        listRegistryRuntimes(layout, os::RegistryKey::Hive::Machine, machine, L"", list);
        if (layout.userHive) listRegistryRuntimes(layout, os::RegistryKey::Hive::User, machine, L"", list);
    }
    listDiskRuntimes(machine, searched, lists);
    return lists;
}
