// Where the settings files are.
#pragma once

#include <string>

// The executable's full path; reports text 202/208 and fails when the
// platform cannot give it.
bool getModulePath(std::wstring& path);
// The path up to and including its last full stop, followed by "ini".
bool settingsPathFor(const std::wstring& path, std::wstring& settingsPath);
std::wstring appDataFolder();
// Whether the settings file exists; on Linux a file whose name differs only
// in letter case (App.INI) stands in for a missing one, and file becomes its
// path.
bool findSettingsFile(std::wstring& file);
// The per-user settings file of an executable path; an empty executable
// path gives the empty result. The folder is named by the product name and
// code.
std::wstring perUserSettingsPath(const std::wstring& executablePath, bool createFolders,
                                 const std::wstring& productName, const std::wstring& productCode);
bool perUserSettingsExists(const std::wstring& path);
// Whether a runtime the user chose is kept in the per-user settings file
// (rather than in the settings file beside the executable), and "JRE Path"
// read from there.
bool usesPerUserSettings();
// Product folder: the product name without \ ? " | > < : / *.
std::wstring productFolderName(const std::wstring& productName);
// Part of a path after its last separator, cut before its last full stop.
std::wstring baseName(const std::wstring& path);
