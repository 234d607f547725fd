// Windows: the library path is an option of the VM, with the process search
// path between the launcher's folders. The current folder is not on it: a
// library there would be loaded from wherever the user happened to start.
#include "os/os.h"
#include "vm/narrow_path.h"
#include "vm/native_paths.h"

void startWithLibraryPath(const std::wstring&, const std::wstring&) {}

std::string publishLibraryPath(const std::wstring& libraryList, const std::wstring& executableFolder,
                               const std::wstring& runtimeLibFolder) {
    const std::wstring sep(1, os::kListSeparator);
    std::wstring text = libraryList + executableFolder + sep;
    std::wstring search;
    if (os::getEnvironment(os::kSearchPathVariable, search) && !search.empty()) text += search + sep;
    text += runtimeLibFolder;
    return os::toNarrow(L"-Djava.library.path=" + narrowPathList(text));
}

// The library path is an option of the VM's: no variable to put back.
void restoreUserLibraryPath() {}
