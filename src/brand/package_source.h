// The application folder an installer is made of, as read from disk: its
// launcher (MyApp.exe or MyApp, with MyApp.ini beside it), every file and
// folder below it, and the product details from the launcher's version
// resource (Windows) or from the options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "os/staging.h"

namespace brand {

struct PackageDetails {
    std::wstring productName, version, company, description;
};

struct PackageSource {
    std::wstring root;          // the folder, no final separator
    std::wstring launcherName;  // MyApp.exe or MyApp
    std::wstring baseName;      // MyApp
    bool windows = false;       // a Windows launcher
    uint16_t machine = 0;       // its machine type (Windows)
    bool hasRuntime = false;    // runtime/ is there
    std::wstring desktopFile;   // the .desktop file at the top, or empty
    std::vector<os::TreeEntry> entries;
    PackageDetails details;  // the options' values first, then the launcher's
};

// Reads the folder; false with a one-line reason (no launcher, two
// launchers, an unreadable folder, a version that is no version).
bool readPackageSource(const std::wstring& folder, const PackageDetails& given, PackageSource& source,
                       std::string& error);

// The width of a PNG image (its header), 0 for anything else.
uint32_t pngWidth(const std::string& bytes);

// Path of an entry below the source's root with the platform's separators.
std::wstring sourcePath(const PackageSource& source, const std::wstring& relative);

// The product's version, split: up to four numbers; false for other text.
bool versionNumbers(const std::wstring& text, std::vector<uint32_t>& numbers);

}  // namespace brand
