// Linux: the VM builds java.library.path from LD_LIBRARY_PATH and adds the
// system's own library folders behind it (/usr/lib/jni, ...); an option
// would replace those. Neither PATH nor the current folder belongs here.
#include "os/os.h"
#include "report/report.h"
#include "vm/native_paths.h"

std::string publishLibraryPath(const std::wstring& libraryList, const std::wstring& executableFolder,
                               const std::wstring& runtimeLibFolder) {
    const std::wstring sep(1, os::kListSeparator);
    std::wstring text = libraryList + executableFolder;
    std::wstring previous;
    if (os::getEnvironment(L"LD_LIBRARY_PATH", previous) && !previous.empty())
        text += sep + L"%LD_LIBRARY_PATH%";
    text += sep + runtimeLibFolder;
    os::setEnvironment(L"LD_LIBRARY_PATH", os::expandEnvironment(text));
    VORN_TRACE(L"LD_LIBRARY_PATH: " + os::expandEnvironment(text));
    return std::string();
}
