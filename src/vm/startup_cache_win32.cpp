#include "os/os.h"
#include "vm/startup_cache.h"

const wchar_t* const kCacheSubfolder = L"cache";
// The runtime's launcher without a console window.
const wchar_t* const kJavaProgram = L"javaw.exe";

// The local (not roaming) application-data folder: a cache does not travel
// with the user.
std::wstring userCacheFolder() {
    std::wstring folder;
    if (os::getEnvironment(L"LOCALAPPDATA", folder) && !folder.empty()) return folder;
    return std::wstring();
}

namespace {

// One argument as the C runtime's rule reads it back: quoted, with the
// backslashes before a quote (and before the closing one) doubled.
std::wstring quoteArgument(const std::wstring& argument) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

}  // namespace

std::wstring quotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::wstring line = quoteArgument(program);
    for (const std::wstring& argument : arguments) line += L" " + quoteArgument(argument);
    return line;
}
