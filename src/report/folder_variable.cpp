#include "os/os.h"
#include "report/report.h"

namespace {

// A path that names its folder whatever the current folder is: on Windows a
// drive with its root ("C:\") or a UNC path; "C:jdk" and "\jdk" depend on the
// current folder of a drive and count as relative.
bool independentOfCurrentFolder(const std::wstring& path) {
    if (!os::isAbsolutePath(path)) return false;
#ifdef _WIN32
    if (path[1] == L':') return path.size() >= 3 && (path[2] == L'\\' || path[2] == L'/');
#endif
    return true;
}

}  // namespace

bool folderVariable(const std::wstring& name, std::wstring& value) {
    std::wstring found;
    if (!os::getEnvironment(name, found) || found.empty()) return false;
    if (!independentOfCurrentFolder(found)) {
        VORN_TRACE(L"environment variable " + name + L"=" + found +
                   L": ignored, a relative path would name a folder in the current folder");
        return false;
    }
    value = found;
    return true;
}
