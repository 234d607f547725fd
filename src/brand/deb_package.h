// A Debian package of a Linux application folder, built with dpkg-deb: the
// folder under /opt/<name>, the command /usr/bin/<name> (a link to the
// launcher), the desktop entry and the icons in the usual places, the
// runtime inside (a dependency on a system Java only when the folder has
// none).
#pragma once

#include <string>

#include "brand/package_source.h"

namespace brand {

struct DebRequest {
    std::wstring maintainer;  // "Name <address>"; empty: the company, with an address of no one
};

// The package's name: the launcher's name in lower case, other characters
// than letters, digits, '+', '-' and '.' as '-'.
std::wstring debianName(const std::wstring& launcherName);

// The control file's text. `libraries`: the packages that the native
// files need, as dpkg-shlibdeps names them; empty: the C library, libgcc and
// the X libraries of a runtime's toolkit.
std::string debianControl(const PackageSource& source, const std::wstring& name, const DebRequest& request,
                          uint64_t installedKiB, const std::string& libraries = std::string());

// The desktop entry of the package: the folder's own with Exec, TryExec and
// Icon naming the installed command and icon, or a new one.
std::string debianDesktopEntry(const std::string& folderEntry, const PackageSource& source,
                               const std::wstring& name, bool hasIcon);

bool buildDeb(const PackageSource& source, const DebRequest& request, const std::wstring& scratch,
              const std::wstring& debPath, std::string& error);

}  // namespace brand
