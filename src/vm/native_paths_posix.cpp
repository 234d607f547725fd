// Linux: the VM builds java.library.path from LD_LIBRARY_PATH and adds the
// system's own library folders behind it (/usr/lib/jni, ...); an option
// would replace those. Neither PATH nor the current folder belongs here.
#include "os/os.h"
#include "report/report.h"
#include "text/strings.h"
#include "vm/native_paths.h"

namespace {

// Set for the second start only: "+" and the LD_LIBRARY_PATH the first
// start had, or "-" when it had none.
const wchar_t* const kStartedAgainVariable = L"VORN_LIBRARY_PATH_BEFORE";

}  // namespace

void startWithLibraryPath(const std::wstring& libraryPath, const std::wstring& executable) {
    std::wstring before;
    if (os::getEnvironment(kStartedAgainVariable, before)) {
        // The second start: the loader has read the folders; the VM and the
        // application see the variable as the user set it.
        os::removeEnvironment(kStartedAgainVariable);
        if (startsWith(before, L"+"))
            os::setEnvironment(L"LD_LIBRARY_PATH", before.substr(1));
        else
            os::removeEnvironment(L"LD_LIBRARY_PATH");
        return;
    }
    if (libraryPath.empty()) return;
    std::wstring folders = resolveFolderList(libraryPath, os::stripComponents(executable, 1));
    // No separator at the end: the loader would read the empty entry after
    // it as the current folder.
    if (!folders.empty()) folders.pop_back();
    if (folders.empty()) return;
    std::wstring previous;
    const bool hadPrevious = os::getEnvironment(L"LD_LIBRARY_PATH", previous);
    if (hadPrevious && startsWith(previous, folders.c_str())) return;
    os::setEnvironment(kStartedAgainVariable, hadPrevious ? L"+" + previous : L"-");
    os::setEnvironment(L"LD_LIBRARY_PATH",
                       previous.empty() ? folders : folders + os::kListSeparator + previous);
    VORN_TRACE(L"started once more for the loader to read LD_LIBRARY_PATH " + folders);
    os::executeSelfAgain();
    VORN_TRACE(L"could not start once more: libraries of \"Library Path\" may not find each other (error " +
               decimalText(os::lastError()) + L")");
    os::removeEnvironment(kStartedAgainVariable);
    if (hadPrevious)
        os::setEnvironment(L"LD_LIBRARY_PATH", previous);
    else
        os::removeEnvironment(L"LD_LIBRARY_PATH");
}

std::string publishLibraryPath(const std::wstring& libraryList, const std::wstring& executableFolder,
                               const std::wstring& runtimeLibFolder) {
    const std::wstring sep(1, os::kListSeparator);
    std::wstring text = libraryList + executableFolder;
    std::wstring previous;
    if (os::getEnvironment(L"LD_LIBRARY_PATH", previous) && !previous.empty()) text += sep + previous;
    text += sep + runtimeLibFolder;
    os::setEnvironment(L"LD_LIBRARY_PATH", text);
    VORN_TRACE(L"LD_LIBRARY_PATH: " + text);
    return std::string();
}
