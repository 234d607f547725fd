#include "brand/installer_tool.h"

#include <cstdio>

#include "brand/deb_package.h"
#include "brand/tar_archive.h"
#include "os/os.h"
#include "os/staging.h"
#include "os/tree.h"

namespace brand {

namespace {

const int kDone = 0;
const int kFailed = 1;
const int kBadInput = 2;

void say(const std::string& line) {
    std::fputs(("vornbrand: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

std::wstring folderOf(const std::wstring& path) {
    const std::wstring full = os::fullPath(path);
    const size_t slash = full.find_last_of(L"/\\");
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
}

// The one time of the archive's entries: SOURCE_DATE_EPOCH, else the
// epoch's start, so that the same folder always gives the same archive.
int64_t archiveTime() {
    std::wstring epoch;
    int64_t seconds = 0;
    if (os::getEnvironment(L"SOURCE_DATE_EPOCH", epoch)) {
        for (wchar_t c : epoch) {
            if (c < L'0' || c > L'9' || seconds > 1000000000000LL) return 0;
            seconds = seconds * 10 + (c - L'0');
        }
    }
    return seconds;
}

struct Scratch {
    std::wstring path;
    ~Scratch() {
        if (!path.empty()) os::removeTree(path);
    }
};

// Builds one package with `make` into the private folder beside the output,
// signs it when asked, and puts it in the output's place; nothing is left
// at the output when a step fails.
int writePackage(
    const std::wstring& output, const std::wstring& product, const SignFile& sign,
    const std::function<bool(const std::wstring& scratch, const std::wstring& file, std::string&)>& make) {
    Scratch scratch;
    if (!os::makePrivateFolder(os::fullPath(output), scratch.path)) {
        say("cannot make a folder beside " + utf8(output) + " (error " + std::to_string(os::lastError()) +
            ")");
        return kFailed;
    }
    std::string error;
    std::wstring file = scratch.path + os::kPathSeparator + L"package";
    const size_t dot = output.find_last_of(L"./\\");
    if (dot != std::wstring::npos && output[dot] == L'.') file += output.substr(dot);
    if (!make(scratch.path, file, error)) {
        say(error + ": " + utf8(output) + " not written");
        return kFailed;
    }
    if (sign) {
        const std::wstring signedFile = file + L"-signed";
        if (sign(file, signedFile, product) != kDone) return kFailed;
        file = signedFile;
    }
    if (!os::replaceFile(file, output)) {
        say("cannot write " + utf8(output) + " (error " + std::to_string(os::lastError()) + ")");
        return kFailed;
    }
    say("wrote " + utf8(output));
    return kDone;
}

}  // namespace

const char kInstallerUsage[] =
    "Installers of an application folder (MyApp.exe or MyApp beside MyApp.ini):\n"
    "  --app-image DIR           the folder\n"
    "  --msi FILE                a Windows Installer package (wixl), per user\n"
    "    --per-machine           installs for all users instead (administrator rights)\n"
    "    --upgrade-code GUID     ties the versions together (default: made from company and product)\n"
    "    --associate .EXT=TEXT   opens .EXT files with the launcher (TEXT: the file type's name)\n"
    "  --deb FILE                a Debian package (dpkg-deb) under /opt, for a Linux folder\n"
    "    --maintainer \"Name <address>\"\n"
    "  --tar FILE                a .tar.gz of the folder\n"
    "  --product-name, --version, --company, --description override the launcher's details\n"
    "  --sign and --password-file sign the .msi\n";

bool takeInstallerOption(const std::vector<std::wstring>& args, size_t& i, InstallerOptions& options,
                         std::string& error) {
    const std::wstring& a = args[i];
    if (a == L"--per-machine") {
        options.perMachine = true;
        return true;
    }
    std::wstring* target = nullptr;
    std::wstring association;
    if (a == L"--app-image")
        target = &options.appImage;
    else if (a == L"--msi")
        target = &options.msi;
    else if (a == L"--deb")
        target = &options.deb;
    else if (a == L"--tar")
        target = &options.tar;
    else if (a == L"--upgrade-code")
        target = &options.upgradeCode;
    else if (a == L"--maintainer")
        target = &options.maintainer;
    else if (a == L"--associate")
        target = &association;
    if (!target) return false;
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = utf8(a) + " needs a value";
        return true;
    }
    *target = args[++i];
    if (target == &association) options.associations.push_back(association);
    return true;
}

int packageMain(const InstallerOptions& options, const PackageDetails& details, const SignFile& sign) {
    if (options.appImage.empty()) {
        say("--msi, --deb and --tar need --app-image DIR, the application folder");
        return kBadInput;
    }
    MsiRequest msi;
    msi.perMachine = options.perMachine;
    if (!options.upgradeCode.empty()) {
        if (!parseUuid(options.upgradeCode, msi.upgradeCode)) {
            say("--upgrade-code takes a GUID, as in {12345678-9ABC-DEF0-1234-56789ABCDEF0}");
            return kBadInput;
        }
        msi.hasUpgradeCode = true;
    }
    for (const std::wstring& a : options.associations) {
        const size_t equals = a.find(L'=');
        FileAssociation association;
        association.extension = a.substr(0, equals);
        association.description = equals == std::wstring::npos ? std::wstring() : a.substr(equals + 1);
        if (!validExtension(association.extension)) {
            say("--associate takes .EXT=Description, the extension a dot and up to 32 letters or digits: " +
                utf8(a));
            return kBadInput;
        }
        for (const FileAssociation& other : msi.associations) {
            if (os::equalsNoCase(other.extension, association.extension)) {
                say("--associate names " + utf8(association.extension) + " twice");
                return kBadInput;
            }
        }
        msi.associations.push_back(association);
    }
    if (options.msi.empty() && (msi.perMachine || msi.hasUpgradeCode || !msi.associations.empty())) {
        say("--per-machine, --upgrade-code and --associate go with --msi");
        return kBadInput;
    }
    if (!options.maintainer.empty() && options.deb.empty()) {
        say("--maintainer goes with --deb");
        return kBadInput;
    }
    const std::wstring root = os::fullPath(options.appImage);
    for (const std::wstring* out : {&options.msi, &options.deb, &options.tar}) {
        if (out->empty()) continue;
        const std::wstring full = os::fullPath(*out);
        if (full.empty() || folderOf(*out).empty() || !os::fileFacts(folderOf(*out)).folder) {
            say("the folder of " + utf8(*out) + " was not found");
            return kBadInput;
        }
        if (full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
            (full[root.size()] == L'/' || full[root.size()] == L'\\')) {
            say(utf8(*out) + " lies inside the application folder: write it elsewhere");
            return kBadInput;
        }
    }
    PackageSource source;
    std::string error;
    if (!readPackageSource(root.empty() ? options.appImage : root, details, source, error)) {
        say(error);
        return kBadInput;
    }
    if ((!options.msi.empty() || !options.deb.empty()) && source.details.version.empty()) {
        say("the launcher names no version: give --version");
        return kBadInput;
    }
    if (!options.msi.empty()) {
        std::wstring version;
        bool dropped = false;
        if (!source.windows) {
            say("--msi takes a Windows application folder (MyApp.exe beside MyApp.ini)");
            return kBadInput;
        }
        if (!installerVersion(source.details.version, version, dropped, error)) {
            say(error);
            return kBadInput;
        }
        if (dropped) {
            say("the installer compares three numbers of a version: " + utf8(source.details.version) +
                " counts as " + utf8(version));
        }
        const Uuid upgrade = msi.hasUpgradeCode ? msi.upgradeCode : defaultUpgradeCode(source.details);
        say("upgrade code " + utf8(uuidText(upgrade)) +
            (msi.hasUpgradeCode
                 ? ""
                 : " (made from the company and the product name; pin it with --upgrade-code)"));
    }
    if (!options.deb.empty() && source.windows) {
        say("--deb takes a Linux application folder (MyApp beside MyApp.ini)");
        return kBadInput;
    }
    if (!options.msi.empty()) {
        const int result =
            writePackage(options.msi, source.details.productName, sign,
                         [&](const std::wstring& scratch, const std::wstring& file, std::string& e) {
                             return buildMsi(source, msi, scratch, file, e);
                         });
        if (result != kDone) return result;
    }
    if (!options.deb.empty()) {
        DebRequest deb;
        deb.maintainer = options.maintainer;
        const int result =
            writePackage(options.deb, source.details.productName, SignFile(),
                         [&](const std::wstring& scratch, const std::wstring& file, std::string& e) {
                             return buildDeb(source, deb, scratch, file, e);
                         });
        if (result != kDone) return result;
    }
    if (!options.tar.empty()) {
        const int result =
            writePackage(options.tar, source.details.productName, SignFile(),
                         [&](const std::wstring& scratch, const std::wstring& file, std::string& e) {
                             return buildTarGz(source, source.baseName, archiveTime(), scratch, file, e);
                         });
        if (result != kDone) return result;
    }
    return kDone;
}

}  // namespace brand
