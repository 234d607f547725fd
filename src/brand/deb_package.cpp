/*
 * Builds a Debian package by laying out the installed file tree in a scratch folder and running
 * the system's packaging tools over it. buildDeb copies the application under opt, adds the
 * command link, icons, desktop entry and documents, strips the native files and finally writes the
 * control file and packs the tree. One name, made by debianName, serves as package, command, icon
 * and folder name, so these must stay in step. The control file comes late because it needs the
 * summed size and the library packages found on the way.
 */
#include "brand/deb_package.h"

#include <algorithm>
#include <map>

#include "brand/external_tool.h"
#include "os/os.h"
#include "os/staging.h"

namespace brand {

namespace {

// The tools are named by full path, so the PATH of the build machine does not decide which one
// runs.
const wchar_t kDpkgDeb[] = L"/usr/bin/dpkg-deb";
const wchar_t kGzip[] = L"/usr/bin/gzip";
const wchar_t kStrip[] = L"/usr/bin/strip";
const wchar_t kShlibdeps[] = L"/usr/bin/dpkg-shlibdeps";

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

// One line of a control field: no line breaks.
std::string oneLine(const std::wstring& text) {
    // Working on single bytes is enough, as UTF-8 never uses the values of a line break inside a
    // longer character. A "\r\n" becomes two spaces.
    std::string out;
    for (char c : utf8(text)) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

// Makes the missing levels of relative one by one below root, which must exist already. For
// "usr/share/doc" these are usr, usr/share and usr/share/doc. Levels that exist are passed over,
// so calls with common parents can follow each other in any order.
bool makeFolders(const std::wstring& root, const std::wstring& relative) {
    std::wstring path = root;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find(L'/', start);
        if (end == std::wstring::npos) end = relative.size();
        path += L"/" + relative.substr(start, end - start);
        if (!os::fileFacts(path).exists && !os::makePackageFolder(path)) return false;
        start = end + 1;
    }
    return true;
}

// Accepts "app.png" and "icons/app.png", but neither "lib/app.png" nor "icons/big/app.png":
// pictures deeper in the tree belong to the application's own data.
bool isIconCandidate(const std::wstring& relative) {
    const bool png = relative.size() > 4 && os::equalsNoCase(relative.substr(relative.size() - 4), L".png");
    const size_t slash = relative.find(L'/');
    return png && (slash == std::wstring::npos || (relative.compare(0, slash, L"icons") == 0 &&
                                                   relative.find(L'/', slash + 1) == std::wstring::npos));
}

// The packages the native files need, as dpkg-shlibdeps finds them (the
// folders of the package's own libraries searched first), or empty when it
// cannot tell. It reads debian/control in the current folder: a minimal one
// in the scratch folder, which is current while it runs.
std::string libraryPackages(const std::wstring& scratch, const std::wstring& stage,
                            const std::vector<std::wstring>& stripArguments) {
    if (!os::fileExists(kShlibdeps)) return std::string();
    std::wstring here;
    if (!os::currentFolder(here) || !makeFolders(scratch, L"debian") ||
        !os::writePackageFile(scratch + L"/debian/control",
                          "Source: application\n\nPackage: application\n"
                          "Architecture: any\n",
                          false))
        return std::string();
    const std::wstring substitutions = scratch + L"/substvars";
    std::vector<std::wstring> args = {L"-T" + substitutions, L"--ignore-missing-info"};
    std::vector<std::wstring> folders;
    // The first three arguments are options for strip; the files start at index 3. buildDeb sets
    // up the list this way, and both loops here depend on it.
    for (size_t i = 3; i < stripArguments.size(); ++i) {
        const std::wstring& file = stripArguments[i];
        const std::wstring folder = file.substr(0, file.rfind(L'/'));
        // Only folders inside the stage that hold a shared library are worth a search option, and
        // each is listed once however many libraries it has.
        if (file.find(L".so") != std::wstring::npos && folder.compare(0, stage.size(), stage) == 0) {
            bool known = false;
            for (const std::wstring& f : folders) known = known || f == folder;
            if (!known) folders.push_back(folder);
        }
    }
    for (const std::wstring& f : folders) args.push_back(L"-l" + f);
    for (size_t i = 3; i < stripArguments.size(); ++i) args.push_back(L"-e" + stripArguments[i]);
    std::string error, text;
    const bool ran = os::setCurrentFolder(scratch) && runTool(kShlibdeps, args, error, true);
    // Goes back to the earlier folder whether or not the tool succeeded, since the current folder
    // belongs to the whole process and later relative paths depend on it.
    os::setCurrentFolder(here);
    if (!ran || !os::readFile(substitutions, text)) return std::string();
    const std::string key = "shlibs:Depends=";
    const size_t at = text.find(key);
    if (at == std::string::npos) return std::string();
    // The value runs from behind the "=" to the line's end, or to the end of the text when no line
    // break follows.
    const size_t end = text.find('\n', at);
    return oneLine(
        os::fromUtf8(text.substr(at + key.size(), end == std::string::npos ? end : end - at - key.size())));
}

}  // namespace

// Package names take lower-case ASCII letters, digits, "+", "-" and ".", start with a letter or
// digit and have at least two characters. "My App" becomes "my-app" and "_Tool" becomes "tool".
// "X" becomes "appx", and a name with nothing usable left becomes "app".
std::wstring debianName(const std::wstring& launcherName) {
    std::wstring out;
    for (wchar_t c : launcherName) {
        if (c >= L'A' && c <= L'Z')
            out += static_cast<wchar_t>(c - L'A' + L'a');
        else if ((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.')
            out += c;
        else
            out += L'-';
    }
    while (!out.empty() && !((out[0] >= L'a' && out[0] <= L'z') || (out[0] >= L'0' && out[0] <= L'9')))
        out.erase(0, 1);
    if (out.size() < 2) out = L"app" + out;
    return out;
}

std::string debianControl(const PackageSource& source, const std::wstring& name, const DebRequest& request,
                          uint64_t installedKiB, const std::string& libraries) {
    const PackageDetails& d = source.details;
    std::wstring maintainer = request.maintainer;
    if (maintainer.empty()) {
        maintainer = (d.company.empty() ? d.productName : d.company) + L" <nobody@example.invalid>";
    }
    // The launcher needs the C library and libgcc; a runtime's X11 toolkit
    // needs the X libraries, which a runtime never carries.
    std::string depends = "libc6 (>= 2.17), libgcc-s1";
    // The X11 toolkit library is looked for by the end of the path, slash included, so it is found
    // in whichever folder the runtime keeps it.
    bool toolkit = false;
    for (const os::TreeEntry& e : source.entries) {
        const std::wstring end = L"/libawt_xawt.so";
        if (e.relative.size() > end.size() &&
            e.relative.compare(e.relative.size() - end.size(), end.size(), end) == 0)
            toolkit = true;
    }
    if (toolkit) depends += ", libx11-6, libxext6, libxi6, libxrender1, libxtst6";
    // A list found by dpkg-shlibdeps replaces the fixed one entirely, X libraries included; the
    // fixed one is the fallback for an empty result. The Java dependency is added afterwards so
    // that it survives either way.
    if (!libraries.empty()) depends = libraries;
    if (!source.hasRuntime) depends += ", default-jre | java-runtime";
    // The synopsis: the description, or words that name the product without
    // starting with the package's name.
    std::wstring summary = d.description;
    if (summary.empty() || os::equalsNoCase(summary, name) || os::equalsNoCase(summary, d.productName))
        summary = L"Java desktop application " + d.productName;
    // Free text goes through oneLine because a line break in it would start a new field. The lines
    // after the synopsis begin with a space, which marks them as a continuation of the
    // description.
    std::string control =
        "Package: " + utf8(name) + "\n" + "Version: " + oneLine(d.version) + "\n" + "Architecture: amd64\n" +
        "Maintainer: " + oneLine(maintainer) + "\n" + "Installed-Size: " + std::to_string(installedKiB) +
        "\n" + "Depends: " + depends + "\n" + "Section: misc\n" + "Priority: optional\n" +
        "Description: " + oneLine(summary) + "\n" + " " + oneLine(d.productName) + " " + oneLine(d.version) +
        ", a Java desktop application with its own Java runtime,\n"
        " started by the command " +
        utf8(name) + ".\n";
    return control;
}

std::string debianDesktopEntry(const std::string& folderEntry, const PackageSource& source,
                               const std::wstring& name, bool hasIcon) {
    const std::string command = utf8(name);
    // With no entry from the folder, a minimal one is written; otherwise the folder's entry is
    // kept line by line and only its program and icon are redirected.
    if (folderEntry.empty()) {
        std::string entry = "[Desktop Entry]\nType=Application\nName=" + oneLine(source.details.productName) +
                            "\nExec=" + command + " %F\n";
        if (hasIcon) entry += "Icon=" + command + "\n";
        return entry + "Terminal=false\nCategories=Utility;\n";
    }
    std::string out;
    size_t start = 0;
    while (start < folderEntry.size()) {
        size_t end = folderEntry.find('\n', start);
        if (end == std::string::npos) end = folderEntry.size();
        std::string line = folderEntry.substr(start, end - start);
        start = end + 1;
        // Line ends of either kind; a carriage return is no part of a line.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        if (line.compare(0, 5, "Exec=") == 0) {
            // The program is the first word; its arguments (%F and the like) stay.
            std::string rest = line.substr(5);
            size_t space = std::string::npos;
            // A quoted program may contain spaces, so the search for the arguments starts at the
            // closing quote: "/opt/My App/MyApp" %F keeps " %F". For an unquoted program the first
            // space ends it. The space found stays part of the rest and separates it from the new
            // command.
            if (!rest.empty() && rest[0] == '"') {
                const size_t close = rest.find('"', 1);
                space = close == std::string::npos ? std::string::npos : rest.find(' ', close);
            } else {
                space = rest.find(' ');
            }
            line = "Exec=" + command + (space == std::string::npos ? "" : rest.substr(space));
        } else if (line.compare(0, 8, "TryExec=") == 0) {
            line = "TryExec=" + command;
        } else if (line.compare(0, 5, "Icon=") == 0 && hasIcon) {
            line = "Icon=" + command;
        }
        out += line + "\n";
    }
    return out;
}

bool buildDeb(const PackageSource& source, const DebRequest& request, const std::wstring& scratch,
              const std::wstring& debPath, std::string& error) {
    if (source.windows) {
        error = "--deb takes a Linux application folder (MyApp beside MyApp.ini)";
        return false;
    }
    const std::wstring name = debianName(source.baseName);
    const std::wstring stage = scratch + L"/package";
    const std::wstring opt = L"opt/" + name;
    // Reads the system's last error when called, so it has to follow the failed step directly,
    // before another call can change that value.
    auto fail = [&](const std::wstring& path) {
        error = "cannot write " + utf8(path) + " (error " + std::to_string(os::lastError()) + ")";
        return false;
    };
    if (!os::makePackageFolder(stage) || !makeFolders(stage, opt)) return fail(stage + L"/" + opt);
    uint64_t installed = 0;
    std::map<uint32_t, std::wstring> icons;  // width -> the folder's file
    // No parent folders are made in this loop, so source.entries must name a folder before the
    // things inside it.
    for (const os::TreeEntry& e : source.entries) {
        const std::wstring target = stage + L"/" + opt + L"/" + e.relative;
        bool done = true;
        if (e.kind == os::TreeEntry::Kind::Folder) {
            done = os::makePackageFolder(target);
        } else if (e.kind == os::TreeEntry::Kind::Link) {
            // The link's text is copied as it stands, so a relative link goes on pointing inside
            // the moved folder.
            done = os::makeSymbolicLink(e.linkTarget, target);
        } else {
            done = os::copyToPackageFile(sourcePath(source, e.relative), target, e.executable);
            // Rounds each file up to whole KiB: 1 byte counts as 1 and 1025 bytes count as 2.
            // Folders and links add nothing.
            installed += (e.size + 1023) / 1024;
            if (isIconCandidate(e.relative)) {
                std::string head;
                const uint32_t width =
                    os::readFile(sourcePath(source, e.relative), head, 32) ? pngWidth(head) : 0;
                // The first picture of a width wins, and later ones of the same width are ignored.
                // An unreadable file has width 0 and falls below the lower limit.
                if (width >= 16 && width <= 1024 && !icons.count(width)) icons[width] = e.relative;
            }
        }
        if (!done) return fail(target);
    }

    // The command, the desktop entry and the icons.
    if (!makeFolders(stage, L"usr/bin")) return fail(stage + L"/usr/bin");
    // The target is the path on the installed system, such as /opt/my-app/MyApp, without the stage
    // in front. It need not resolve on the build machine.
    if (!os::makeSymbolicLink(L"/" + opt + L"/" + source.launcherName, stage + L"/usr/bin/" + name))
        return fail(stage + L"/usr/bin/" + name);
    for (const auto& icon : icons) {
        const std::wstring size = std::to_wstring(icon.first);
        const std::wstring folder = L"usr/share/icons/hicolor/" + size + L"x" + size + L"/apps";
        const std::wstring file = stage + L"/" + folder + L"/" + name + L".png";
        if (!makeFolders(stage, folder) || !os::copyToPackageFile(sourcePath(source, icon.second), file, false))
            return fail(file);
        // Icon copies count as a flat 4 KiB each rather than by their real size.
        installed += 4;
    }
    std::string folderEntry;
    // A desktop file that is named but unreadable ends the build, whereas having none is fine and
    // leads to the generated entry.
    if (!source.desktopFile.empty() && !os::readFile(sourcePath(source, source.desktopFile), folderEntry)) {
        error = "cannot read " + utf8(sourcePath(source, source.desktopFile));
        return false;
    }
    const std::wstring desktop = stage + L"/usr/share/applications/" + name + L".desktop";
    if (!makeFolders(stage, L"usr/share/applications") ||
        !os::writePackageFile(desktop, debianDesktopEntry(folderEntry, source, name, !icons.empty()), false))
        return fail(desktop);

    // What every package carries: its copyright notice and changelog, and
    // the note that a self-contained application lives under /opt by design.
    const std::wstring doc = L"usr/share/doc/" + name;
    const PackageDetails& d = source.details;
    const std::string holder = utf8(d.company.empty() ? d.productName : d.company);
    const std::string copyright =
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
        "Upstream-Name: " +
        oneLine(d.productName) +
        "\n\n"
        "Files: *\nCopyright: Copyright (C) " +
        oneLine(d.company.empty() ? d.productName : d.company) +
        "\n"
        "License: custom\n The terms of " +
        holder + " apply to this application.\n";
    // The date is fixed, so the same input gives the same text on any day.
    const std::string changelog =
        utf8(name) + " (" + oneLine(d.version) + ") unstable; urgency=low\n\n  * " + oneLine(d.productName) +
        " " + oneLine(d.version) + ".\n\n -- " +
        oneLine(request.maintainer.empty()
                    ? (d.company.empty() ? d.productName : d.company) + L" <nobody@example.invalid>"
                    : request.maintainer) +
        "  Thu, 01 Jan 1970 00:00:00 +0000\n";
    const std::wstring changelogPath = stage + L"/" + doc + L"/changelog";
    const std::wstring overrides = L"usr/share/lintian/overrides";
    if (!makeFolders(stage, doc) || !os::writePackageFile(stage + L"/" + doc + L"/copyright", copyright, false) ||
        !os::writePackageFile(changelogPath, changelog, false))
        return fail(stage + L"/" + doc);
    // gzip replaces the file with changelog.gz. Its -n option keeps the file name and time out of
    // the header, so the result depends on the content alone.
    if (!runTool(kGzip, {L"-n", L"-9", L"-q", changelogPath}, error)) return false;
    if (!makeFolders(stage, overrides) || !os::writePackageFile(stage + L"/" + overrides + L"/" + name,
                                                            utf8(name) + ": dir-or-file-in-opt *\n", false))
        return fail(stage + L"/" + overrides);
    // A flat allowance in KiB for the small files added around the application.
    installed += 8;

    // Native programs and libraries without their symbol tables, as every
    // package ships them (the runtime's as well: they are only smaller).
    std::vector<std::wstring> programs = {L"--strip-unneeded", L"--remove-section=.comment",
                                          L"--remove-section=.note"};
    // The first four bytes are read from the source, but the path added is that of the staged
    // copy, so strip never touches the user's folder. Links are left out, so a library is not
    // handled again through its other names.
    for (const os::TreeEntry& e : source.entries) {
        std::string head;
        if (e.kind == os::TreeEntry::Kind::File && os::readFile(sourcePath(source, e.relative), head, 4) &&
            head ==
                "\x7f"
                "ELF")
            programs.push_back(stage + L"/" + opt + L"/" + e.relative);
    }
    // More than three entries means at least one file follows the options; with none, neither
    // strip nor the library search runs. Another option added to the list would have to be matched
    // in both tests and in libraryPackages.
    if (programs.size() > 3 && !runTool(kStrip, programs, error)) return false;
    const std::string libraries =
        programs.size() > 3 ? libraryPackages(scratch, stage, programs) : std::string();

    // dpkg-deb takes the package's description from this folder and does not install it with the
    // files.
    if (!makeFolders(stage, L"DEBIAN") ||
        !os::writePackageFile(stage + L"/DEBIAN/control",
                          debianControl(source, name, request, installed, libraries), false))
        return fail(stage + L"/DEBIAN/control");
    // The option --root-owner-group records root as owner of the files, so the build needs no root
    // rights and the building user's id stays out of the package.
    return runTool(kDpkgDeb, {L"--root-owner-group", L"-Zxz", L"--build", stage, debPath}, error);
}

}  // namespace brand
