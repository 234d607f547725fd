#include "vm/native_paths.h"

#include "os/os.h"
#include "runtime/layout.h"

namespace {

// Lists in the settings keep ";" between entries; the platform's own
// separator is used where they reach the VM or the environment.
std::wstring nativeList(std::wstring list) {
    if (os::kListSeparator != L';') {
        for (wchar_t& c : list) {
            if (c == L';') c = os::kListSeparator;
        }
    }
    return list;
}

}  // namespace

std::string prepareNativePaths(const std::wstring& vmLibrary, const std::wstring& executable,
                               const std::wstring& libraryPath, const std::wstring& systemPath) {
    std::wstring home = runtimeHome(vmLibrary);
    os::setEnvironment(L"VORN_JVM_PATH", vmLibrary);
    os::setEnvironment(L"VORN_JVM_HOME", home);
    const std::wstring sep(1, os::kListSeparator);
    const std::wstring pathReference = L"%" + std::wstring(os::kSearchPathVariable) + L"%";

    std::string option;
    if (!libraryPath.empty()) {
        std::wstring list = nativeList(libraryPath);
        if (list.back() != os::kListSeparator) list += sep;
        option = publishLibraryPath(list, os::stripComponents(executable, 1) + os::kPathSeparator,
                                    home + os::kPathSeparator + L"lib");
    }

    std::wstring search;
    if (!systemPath.empty()) {
        search = nativeList(systemPath);
        if (search.back() != os::kListSeparator) search += sep;
    }
    search += pathReference + sep + runtimeBinFolder(vmLibrary);
    os::setEnvironment(os::kSearchPathVariable, os::expandEnvironment(search));
    return option;
}
