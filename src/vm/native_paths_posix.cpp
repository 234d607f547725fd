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

// The user's LD_LIBRARY_PATH while the launcher's own value is set for the
// VM to read (publishLibraryPath until restoreUserLibraryPath).
struct UserLibraryPath {
    bool replaced = false;
    bool wasSet = false;
    std::wstring value;
};
UserLibraryPath gUserLibraryPath;

// Whether the list starts with the folders, entry by entry (a folder
// native-old does not begin a list with native).
bool startsWithEntries(const std::wstring& list, const std::wstring& folders) {
    return list == folders || startsWith(list, (folders + os::kListSeparator).c_str());
}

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
    if (hadPrevious && startsWithEntries(previous, folders)) return;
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
    const bool wasSet = os::getEnvironment(L"LD_LIBRARY_PATH", previous);
    if (!previous.empty()) text += sep + previous;
    text += sep + runtimeLibFolder;
    if (!gUserLibraryPath.replaced) gUserLibraryPath = {true, wasSet, previous};
    os::setEnvironment(L"LD_LIBRARY_PATH", text);
    VORN_TRACE(L"LD_LIBRARY_PATH: " + text);
    return std::string();
}

void restoreUserLibraryPath() {
    if (!gUserLibraryPath.replaced) return;
    gUserLibraryPath.replaced = false;
    // The loader read the variable when the process started and the VM has
    // built java.library.path from it: the programs the application starts
    // get the user's own value, not the runtime's lib folder first.
    if (gUserLibraryPath.wasSet)
        os::setEnvironment(L"LD_LIBRARY_PATH", gUserLibraryPath.value);
    else
        os::removeEnvironment(L"LD_LIBRARY_PATH");
    VORN_TRACE(gUserLibraryPath.wasSet ? L"the VM has read LD_LIBRARY_PATH: the user's value again, " +
                                             gUserLibraryPath.value
                                       : std::wstring(L"the VM has read LD_LIBRARY_PATH: unset again, as the user had it"));
}
