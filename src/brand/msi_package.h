// A Windows Installer package of an application folder, made on the build
// machine with msitools' wixl from a generated WiX source: per-user by
// default (the user's local programs folder, no administrator rights),
// per-machine on request; a Start-menu shortcut with the launcher's icon,
// the installed-programs entry, optional file associations that open the
// file through the launcher, and upgrades: a higher version replaces the
// installed one, the same version is the same product.
#pragma once

#include <string>
#include <vector>

#include "brand/name_uuid.h"
#include "brand/package_source.h"

namespace brand {

struct FileAssociation {
    std::wstring extension;  // ".ext"
    std::wstring description;
};

struct MsiRequest {
    bool hasUpgradeCode = false;
    Uuid upgradeCode{};
    bool perMachine = false;
    std::vector<FileAssociation> associations;
};

// The code that ties every version of a product together, made from the
// company and the product name when the user gives none.
Uuid defaultUpgradeCode(const PackageDetails& details);
// Each version's own product code, made from the upgrade code and the
// version that the installer compares.
Uuid productCode(const Uuid& upgradeCode, const std::wstring& installerVersion);

// The installer's version (three numbers: major and minor up to 255, build
// up to 65535) of the product's version; `dropped` tells that a fourth
// number other than 0 was left out (the installer does not compare it).
bool installerVersion(const std::wstring& version, std::wstring& result, bool& dropped, std::string& error);

// Whether the text is an extension the associations take: a dot, then 1 to
// 32 letters, digits, '_' or '-'.
bool validExtension(const std::wstring& extension);

// The WiX source of the package, in UTF-8. The files are named under
// `sourceBase` ('/' between the names), or by their paths when it is empty.
bool writeMsiSource(const PackageSource& source, const MsiRequest& request, const std::wstring& sourceBase,
                    std::string& wxs, std::string& error);

// Writes the source into the private scratch folder and has wixl make the
// package at msiPath.
bool buildMsi(const PackageSource& source, const MsiRequest& request, const std::wstring& scratch,
              const std::wstring& msiPath, std::string& error);

}  // namespace brand
