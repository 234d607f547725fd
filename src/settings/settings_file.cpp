#include "settings/settings_file.h"

#include <string_view>

#include "os/os.h"
#include "report/report.h"

bool getModulePath(std::wstring& path) {
    if (os::modulePath(path)) return true;
    reportWindowsError(kTextModulePath, os::lastError());
    return false;
}

std::wstring productFolderName(const std::wstring& productName) {
    constexpr std::wstring_view kRemoved = L"\\?\"|><:/*";
    std::wstring folder;
    for (wchar_t c : productName) {
        if (kRemoved.find(c) == std::wstring_view::npos) folder += c;
    }
    return folder;
}

std::wstring baseName(const std::wstring& path) {
    size_t slash = path.rfind(os::kPathSeparator);
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    size_t stop = name.rfind(L'.');
    if (stop != std::wstring::npos) name.resize(stop);
    return name;
}

std::wstring perUserSettingsPath(const std::wstring& executablePath, bool createFolders,
                                 const std::wstring& productName, const std::wstring& productCode) {
    if (executablePath.empty()) return std::wstring();
    std::wstring fileName = baseName(executablePath) + L".ini";
    std::wstring path = appDataFolder();
    if (path.empty()) return std::wstring();  // no folder of the user's: not the file system's root
    // A product without a name or code has no folder level of its own.
    for (const std::wstring& level : {productFolderName(productName), productCode}) {
        if (level.empty()) continue;
        path += os::kPathSeparator + level;
        if (createFolders) os::createFolder(path);
    }
    return path + os::kPathSeparator + fileName;
}
