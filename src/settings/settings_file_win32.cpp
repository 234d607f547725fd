#include <windows.h>

#include <vector>

#include "os/os.h"
#include "report/report.h"
#include "settings/settings_file.h"

bool settingsPathFor(const std::wstring& path, std::wstring& settingsPath) {
    // The last full stop of the whole path counts, even in a folder name.
    size_t stop = path.rfind(L'.');
    if (stop == std::wstring::npos) return false;
    settingsPath = path.substr(0, stop + 1) + L"ini";
    return true;
}

std::wstring appDataFolder() {
    std::wstring folder;  // a long value is read whole, not cut
    return folderVariable(L"APPDATA", folder) ? folder : std::wstring();
}

bool findSettingsFile(std::wstring& file) { return os::fileExists(file); }

bool perUserSettingsExists(const std::wstring& path) {
    // The file is read and written through the profile-string functions,
    // which take no path of MAX_PATH characters or more: such a file is not
    // looked for (found through the long-path form, it would read as empty
    // and hide the "JRE Path" of the settings file beside the executable).
    if (path.size() >= MAX_PATH) return false;
    const std::wstring& searched = path;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(searched.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    wchar_t full[4];
    return GetFullPathNameW(searched.c_str(), 4, full, nullptr) != 0;
}

// Windows NT and later keep the chosen runtime per user.
bool usesPerUserSettings() {
    OSVERSIONINFOEXW extended = {};
    extended.dwOSVersionInfoSize = sizeof(extended);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)))
        return extended.dwPlatformId == VER_PLATFORM_WIN32_NT;
    OSVERSIONINFOW basic = {};
    basic.dwOSVersionInfoSize = sizeof(basic);
    if (GetVersionExW(&basic)) return basic.dwPlatformId == VER_PLATFORM_WIN32_NT;
#pragma GCC diagnostic pop
    return false;
}
