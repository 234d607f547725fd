// Windows: the library path is an option of the VM, with the current folder
// and the process search path between the launcher's folders.
#include "os/os.h"
#include "vm/narrow_path.h"
#include "vm/native_paths.h"

std::string publishLibraryPath(const std::wstring& libraryList, const std::wstring& executableFolder,
                               const std::wstring& runtimeLibFolder) {
    const std::wstring sep(1, os::kListSeparator);
    const std::wstring text = libraryList + executableFolder + sep + L"." + sep + L"%" +
                              os::kSearchPathVariable + L"%" + sep + runtimeLibFolder;
    return os::toNarrow(L"-Djava.library.path=" + narrowPathList(os::expandEnvironment(text)));
}
