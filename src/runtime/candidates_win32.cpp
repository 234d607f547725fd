// Windows half of the runtime candidates: the installed runtimes are the
// subkeys of five registry keys under HKEY_LOCAL_MACHINE, in the registry
// view of the machine type asked for.
#include "os/handles.h"
#include "runtime/candidates.h"

namespace {

// Registry keys of the roots, in the order of kRuntimeRoots.
const wchar_t* const kRootKeys[kRuntimeRootCount] = {
    L"Software\\JavaSoft\\Java Development Kit\\",    L"Software\\JavaSoft\\Java Runtime Environment\\",
    L"Software\\JRockit\\Java Runtime Environment\\", L"Software\\JRockit\\Java Development Kit\\",
    L"Software\\IBM\\Java2 Runtime Environment\\",
};

}  // namespace

InstalledRuntimeList listInstalledRuntimes(int root, Machine machine) {
    InstalledRuntimeList list;
    if (root < 0 || root >= kRuntimeRootCount) return list;
    const std::wstring rootKey = kRootKeys[root];
    const auto view = machine == Machine::Other ? os::RegistryKey::View::Other : os::RegistryKey::View::Own;
    os::RegistryKey key = os::RegistryKey::openMachineKey(rootKey, view);
    for (const std::wstring& name : key.subkeyNames()) {
        os::RegistryKey version = os::RegistryKey::openMachineKey(rootKey + name, view);
        list.push_back({name, version.text(L"JavaHome")});
    }
    return list;
}
