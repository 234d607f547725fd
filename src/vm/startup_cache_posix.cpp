#include "os/os.h"
#include "report/report.h"
#include "vm/startup_cache.h"

const wchar_t* const kCacheSubfolder = L"";
const wchar_t* const kJavaProgram = L"java";

// The user's cache folder of the desktop's base directories.
std::wstring userCacheFolder() {
    std::wstring folder;
    if (folderVariable(L"XDG_CACHE_HOME", folder)) return folder;
    if (folderVariable(L"HOME", folder)) return folder + L"/.cache";
    return std::wstring();
}

std::wstring quotedCommandLine(const std::wstring&, const std::vector<std::wstring>&) {
    return std::wstring();
}
