#include "vm/native_paths.h"

#include "os/os.h"
#include "runtime/layout.h"
#include "text/strings.h"

std::wstring resolveFolderList(const std::wstring& value, const std::wstring& executableFolder) {
    std::wstring list;
    for (const std::wstring& piece : splitText(value, L";")) {
        std::wstring entry = os::expandEnvironment(trimSpace(piece));
        if (entry.empty()) continue;
        // A reference that stands for a whole list (%Path%) is taken as it
        // is; every other entry is one folder, and a relative one counts from
        // the executable's folder, never from the current folder.
        if (entry.find(os::kListSeparator) == std::wstring::npos)
            entry = os::fromFolder(executableFolder, entry);
        list += entry;
        list += os::kListSeparator;
    }
    return list;
}

std::string prepareNativePaths(const std::wstring& vmLibrary, const std::wstring& executable,
                               const std::wstring& libraryPath, const std::wstring& systemPath) {
    std::wstring home = runtimeHome(vmLibrary);
    os::setEnvironment(L"VORN_JVM_PATH", vmLibrary);
    os::setEnvironment(L"VORN_JVM_HOME", home);
    const std::wstring executableFolder = os::stripComponents(executable, 1);

    std::string option;
    if (!libraryPath.empty()) {
        option =
            publishLibraryPath(resolveFolderList(libraryPath, executableFolder),
                               executableFolder + os::kPathSeparator, home + os::kPathSeparator + L"lib");
    }

    std::wstring search = resolveFolderList(systemPath, executableFolder);
    std::wstring previous;
    if (os::getEnvironment(os::kSearchPathVariable, previous) && !previous.empty())
        search += previous + os::kListSeparator;
    search += runtimeBinFolder(vmLibrary);
    os::setEnvironment(os::kSearchPathVariable, search);
    // The VM library and the splash library find their own dependencies in
    // the runtime's bin folder before the system's, and never in the current
    // folder.
    os::setLibrarySearchFolder(runtimeBinFolder(vmLibrary));
    return option;
}
