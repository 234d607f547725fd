#include "os/os.h"
#include "report/report.h"
#include "text/command_line.h"
#include "vm/startup_cache.h"

const wchar_t* const kCacheSubfolder = L"cache";
// The runtime's launcher without a console window.
const wchar_t* const kJavaProgram = L"javaw.exe";

// The local (not roaming) application-data folder: a cache does not travel
// with the user.
std::wstring userCacheFolder() {
    std::wstring folder;
    if (folderVariable(L"LOCALAPPDATA", folder)) return folder;
    return std::wstring();
}

std::wstring quotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = quoteArgument(program);
    for (const std::wstring& argument : arguments) line += L" " + quoteArgument(argument);
    return line;
}
