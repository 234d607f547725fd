#include "os/os.h"
#include "report/report.h"
#include "settings/settings_file.h"

bool settingsPathFor(const std::wstring& path, std::wstring& settingsPath) {
    // The executable's name with ".ini" appended, or its extension replaced
    // by "ini" when the file name has a full stop.
    size_t slash = path.rfind(L'/');
    size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    size_t stop = path.rfind(L'.');
    if (path.size() == nameStart) return false;
    if (stop == std::wstring::npos || stop < nameStart)
        settingsPath = path + L".ini";
    else
        settingsPath = path.substr(0, stop + 1) + L"ini";
    return true;
}

bool findSettingsFile(std::wstring& file) {
    if (os::fileExists(file)) return true;
    size_t slash = file.rfind(L'/');
    if (slash == std::wstring::npos) return false;
    const std::wstring folder = file.substr(0, slash + 1);
    for (const std::wstring& name : os::findFiles(folder + L"*")) {
        if (os::equalsNoCase(name, file.substr(slash + 1))) {
            file = folder + name;
            return true;
        }
    }
    return false;
}

// The per-user configuration folder stands in for the application-data folder.
std::wstring appDataFolder() {
    std::wstring folder;
    if (folderVariable(L"XDG_CONFIG_HOME", folder)) return folder;
    if (folderVariable(L"HOME", folder)) return folder + L"/.config";
    return std::wstring();
}

bool perUserSettingsExists(const std::wstring& path) { return os::fileExists(path); }

// The per-user configuration folder holds the chosen runtime, as on Windows NT.
bool usesPerUserSettings() { return true; }
