// vornbrand's installer options: --app-image DIR with --msi FILE, --deb FILE
// or --tar FILE packages an existing application folder (--upgrade-code,
// --per-machine and --associate for the Windows Installer package,
// --maintainer for the Debian one).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "brand/msi_package.h"
#include "brand/package_source.h"

namespace brand {

struct InstallerOptions {
    std::wstring appImage, msi, deb, tar, upgradeCode, maintainer;
    bool perMachine = false;
    std::vector<std::wstring> associations;  // ".ext=Description"
    bool packaging() const { return !msi.empty() || !deb.empty() || !tar.empty(); }
    // Whether any option of the installers is given (--app-image alone names
    // a folder, which is no installer yet).
    bool given() const {
        return packaging() || !upgradeCode.empty() || !maintainer.empty() || perMachine ||
               !associations.empty();
    }
};

// Takes args[i] (and its value) when it is one of the installer options:
// true when taken, with i on its last argument; `error` set for a missing
// value.
bool takeInstallerOption(const std::vector<std::wstring>& args, size_t& i, InstallerOptions& options,
                         std::string& error);

// Signs the file `unsigned_` into the new file `signed_` as the executables
// are signed, the signature describing the product; 0 when done.
using SignFile = std::function<int(const std::wstring& unsigned_, const std::wstring& signed_,
                                   const std::wstring& product)>;

// Writes the packages; `sign` is empty without signing. Exit codes as
// brandMain's.
int packageMain(const InstallerOptions& options, const PackageDetails& details, const SignFile& sign);

extern const char kInstallerUsage[];

}  // namespace brand
