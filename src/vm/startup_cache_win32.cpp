#include <windows.h>

#include "os/os.h"
#include "report/report.h"
#include "text/command_line.h"
#include "vm/startup_cache.h"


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

// A window program has standard error only when it was given one.
void tellUser(const std::wstring& line) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    const std::string text = os::toUtf8(line) + "\r\n";
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void lowerPriority() { SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS); }

void pauseMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }
