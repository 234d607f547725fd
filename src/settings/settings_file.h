// Where the settings files are.
#pragma once

#include <string>

struct Launcher;

// The executable's full path; reports text 202/208 and fails when the
// platform cannot give it.
bool getModulePath(std::wstring& path);
// The path up to and including its last full stop, followed by "ini".
bool settingsPathFor(const std::wstring& path, std::wstring& settingsPath);
bool locateSettingsFile(std::wstring& settingsPath);
std::wstring appDataFolder();
// The per-user settings file of an executable path; an empty executable
// path gives the empty result.
std::wstring perUserSettingsPath(const std::wstring& executablePath, bool createFolders,
                                 const Launcher& launcher);
bool perUserSettingsExists(const std::wstring& path);
bool isWindowsNt();
// Product folder: the product name without \ ? " | > < : / *.
std::wstring productFolderName(const std::wstring& productName);
// Part of a path after its last separator, cut before its last full stop.
std::wstring baseName(const std::wstring& path);
