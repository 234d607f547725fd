/*
 * Turns a listed application folder into WiX source text and hands that text to wixl. buildMsi
 * works out how the source files are addressed, has writeMsiSource generate the text, writes it to
 * the scratch folder and runs the tool. Inside, SourceWriter first sorts the flat entry list into
 * a map of folders, then walks that map recursively and collects the component ids that the
 * feature lists at the end. The product, upgrade and component codes are derived from names and
 * not drawn at random, so the same input gives the same codes on each build.
 */
#include "brand/msi_package.h"

#include <map>

#include "brand/external_tool.h"
#include "os/os.h"
#include "os/tree.h"

namespace brand {

namespace {

// The space of this tool's upgrade codes (a fixed random UUID).
const Uuid kUpgradeSpace = {0x5c, 0x0e, 0x6a, 0x1f, 0x8b, 0x42, 0x4d, 0x77,
                            0x9a, 0x13, 0xe2, 0x60, 0x4b, 0xd8, 0x31, 0xa9};
const wchar_t kWixl[] = L"/usr/bin/wixl";

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

// Text for an XML attribute.
std::string xml(const std::wstring& text) {
    std::string out;
    for (char c : utf8(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// Text for a column the installer formats: brackets would name properties.
std::wstring literal(const std::wstring& text) {
    // Each bracket becomes an escape of its own: [x] turns into [\[]x[\]].
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'[')
            out += L"[\\[]";
        else if (c == L']')
            out += L"[\\]]";
        else
            out += c;
    }
    return out;
}

// A name that can be a file or folder name on Windows.
std::wstring folderName(const std::wstring& text) {
    // Control characters and the reserved ones are dropped, not replaced, then dots and spaces at
    // the end go: "A/B: C." gives "AB C". A text with nothing left, such as "...", gives
    // Application, so the result is never empty.
    std::wstring out;
    for (wchar_t c : text) {
        if (c < 32 || std::wstring(L"<>:\"/\\|?*").find(c) != std::wstring::npos) continue;
        out += c;
    }
    while (!out.empty() && (out.back() == L'.' || out.back() == L' ')) out.pop_back();
    return out.empty() ? L"Application" : out;
}

// Changes ASCII letters only, so the result does not depend on the locale of the build machine.
// Component codes are made from it.
std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

// uuidText gives 38 characters with the braces; this keeps the 36 between them.
std::wstring guid36(const Uuid& uuid) {
    const std::wstring text = uuidText(uuid);
    return text.substr(1, 36);
}

// One folder of the application, kept in SourceWriter's map under its relative path. The file
// pointers lead into the source's entry list, which must stay unchanged while the writer is in
// use.
struct Folder {
    std::string id;
    std::wstring name;
    std::vector<std::wstring> folders;  // relative paths of the folders inside
    std::vector<const os::TreeEntry*> files;
};

// Builds the source text for one package. It keeps references to the source and the request, so
// both must outlive it. write() adds to folders_ and components_ without clearing them, so each
// writer is good for one call.
class SourceWriter {
public:
    SourceWriter(const PackageSource& source, const MsiRequest& request, const Uuid& upgrade,
                 const std::wstring& sourceBase)
        : source_(source), request_(request), upgrade_(upgrade), sourceBase_(sourceBase) {}

    bool write(std::string& out, std::string& error);

private:
    // The code hangs on the upgrade code, the scope and the lowercased path, not on the version,
    // so a file that stays in place keeps its component code from one version to the next. The
    // callers' prefixes (folder, file, menu) keep a folder and a file of the same path apart.
    std::string componentGuid(const std::wstring& what) const {
        const std::wstring name = std::wstring(request_.perMachine ? L"machine\n" : L"user\n") + lower(what);
        return utf8(guid36(nameUuid(upgrade_, utf8(name))));
    }
    // The per-user components' key: a value under the product's own key
    // (files in a user's profile cannot be a component's key).
    std::string userKeyPath(const std::string& component) const {
        // The component's id names the value, so all components can share one registry key and
        // still have distinct key paths. productKey_ must be set before this is called.
        return "<RegistryValue Root=\"HKCU\" Key=\"" + xml(literal(productKey_)) + "\" Name=\"" + component +
               "\" Type=\"integer\" Value=\"1\" KeyPath=\"yes\"/>";
    }
    void emitFolder(const std::wstring& relative, int depth);
    // Where wixl finds a file of the folder.
    std::wstring source(const std::wstring& relative) const {
        return sourceBase_.empty() ? sourcePath(source_, relative) : sourceBase_ + L"/" + relative;
    }

    const PackageSource& source_;
    const MsiRequest& request_;
    Uuid upgrade_;
    std::wstring sourceBase_;
    std::wstring productKey_;
    std::map<std::wstring, Folder> folders_;
    std::vector<std::string> components_;
    std::string body_;
    std::string win64_;
};

void SourceWriter::emitFolder(const std::wstring& relative, int depth) {
    // The reference stays valid through the recursion below, as a std::map does not move its
    // elements.
    Folder& folder = folders_[relative];
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    // The root folder writes no Directory element here: write() has already opened INSTALLDIR and
    // closes it afterwards.
    if (!relative.empty()) {
        body_ += indent + "<Directory Id=\"" + folder.id + "\" Name=\"" + xml(folder.name) + "\">\n";
    }
    const std::string inner = indent + "  ";
    // The folders inside first: the files are installed, and removed, in
    // this order, and a folder goes when its last file has gone.
    for (const std::wstring& child : folder.folders) emitFolder(child, depth + 1);
    // The folder's own component: removes it on uninstallation (per user),
    // or keeps an empty folder.
    // (A folder with folders inside is made for them; a CreateFolder entry
    // would make it one that stays on uninstallation.)
    const bool empty = folder.files.empty() && folder.folders.empty();
    // Per machine only an empty folder needs a component of its own; per user each folder gets
    // one.
    if (!request_.perMachine || empty) {
        const std::string id = "c" + folder.id;
        body_ += inner + "<Component Id=\"" + id + "\" Guid=\"" + componentGuid(L"folder\n" + relative) +
                 "\"" + win64_ + ">\n";
        if (empty) body_ += inner + "  <CreateFolder/>\n";
        body_ += inner + "  <RemoveFolder Id=\"r" + folder.id + "\" On=\"uninstall\"/>\n";
        if (!request_.perMachine) body_ += inner + "  " + userKeyPath(id) + "\n";
        body_ += inner + "</Component>\n";
        components_.push_back(id);
    }
    for (const os::TreeEntry* file : folder.files) {
        // The launcher's file id is fixed because the shortcut, the icons and the open commands
        // refer to it as [#launcher].
        const bool launcher = file->relative == source_.launcherName;
        // Each file adds a component below, so the count gives a new number each time. Folder
        // components and the launcher count too, which leaves gaps: in a per-user package of a
        // flat folder whose launcher comes first, the next file is f2.
        const std::string fileId = launcher ? "launcher" : "f" + std::to_string(components_.size());
        const std::string id = "c" + fileId;
        const size_t slash = file->relative.rfind(L'/');
        const std::wstring name =
            slash == std::wstring::npos ? file->relative : file->relative.substr(slash + 1);
        body_ += inner + "<Component Id=\"" + id + "\" Guid=\"" + componentGuid(L"file\n" + file->relative) +
                 "\"" + win64_ + ">\n";
        // A component has one key path: the file itself per machine, the registry value written
        // next per user.
        body_ += inner + "  <File Id=\"" + fileId + "\" Name=\"" + xml(name) + "\" Source=\"" +
                 xml(source(file->relative)) + "\"" + (request_.perMachine ? " KeyPath=\"yes\"" : "") +
                 "/>\n";
        if (!request_.perMachine) body_ += inner + "  " + userKeyPath(id) + "\n";
        body_ += inner + "</Component>\n";
        components_.push_back(id);
    }
    if (!relative.empty()) body_ += indent + "</Directory>\n";
}

bool SourceWriter::write(std::string& out, std::string& error) {
    const PackageDetails& d = source_.details;
    std::wstring version;
    bool dropped = false;
    if (!installerVersion(d.version, version, dropped, error)) return false;
    const std::wstring company = d.company.empty() ? d.productName : d.company;
    // The company falls back to the product name, so neither the key nor the Manufacturer
    // attribute is left without one. This must come before emitFolder, whose per-user key paths
    // use it.
    productKey_ = L"Software\\" + folderName(company) + L"\\" + folderName(d.productName);

    // The empty path stands for the application folder itself, the parent of each entry without a
    // slash.
    folders_[L""].id = "INSTALLDIR";
    folders_[L""].name = folderName(d.productName);
    for (const os::TreeEntry& e : source_.entries) {
        const size_t slash = e.relative.rfind(L'/');
        const std::wstring parent = slash == std::wstring::npos ? L"" : e.relative.substr(0, slash);
        if (e.kind == os::TreeEntry::Kind::Folder) {
            Folder& f = folders_[e.relative];
            // The map already holds the root and this folder, so the first folder gets d2. The ids
            // are distinct as long as a folder is listed before what lies in it: an entry made
            // earlier through folders_[parent] would not raise the count here.
            f.id = "d" + std::to_string(folders_.size());
            f.name = e.relative.substr(slash == std::wstring::npos ? 0 : slash + 1);
            folders_[parent].folders.push_back(e.relative);
        } else if (e.kind == os::TreeEntry::Kind::File) {
            folders_[parent].files.push_back(&e);
        } else {
            error =
                "the application folder holds a link, which an installer cannot carry: " + utf8(e.relative);
            return false;
        }
    }

    // Only 0x14C gives a 32-bit package; other machine values are packaged as x64. buildMsi makes
    // the same test for wixl's architecture, and the two must agree.
    const bool x64 = source_.machine != 0x14C;
    win64_ = x64 ? " Win64=\"yes\"" : "";
    const std::string name = xml(d.productName);
    const std::string maker = xml(company);
    out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<Wix xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n"
        "  <Product Id=\"" +
        utf8(guid36(productCode(upgrade_, version))) + "\" Name=\"" + name +
        "\" Language=\"1033\" Version=\"" + utf8(version) + "\" Manufacturer=\"" + maker +
        "\" UpgradeCode=\"" + utf8(guid36(upgrade_)) +
        "\">\n"
        "    <Package InstallerVersion=\"500\" Compressed=\"yes\" InstallScope=\"" +
        (request_.perMachine ? "perMachine" : "perUser") + "\" Description=\"" +
        xml(d.description.empty() ? d.productName : d.description) + "\" Manufacturer=\"" + maker +
        "\"/>\n"
        "    <MajorUpgrade DowngradeErrorMessage=\"A newer version of " +
        xml(literal(d.productName)) +
        " is already installed.\"/>\n"
        "    <Media Id=\"1\" Cabinet=\"app.cab\" EmbedCab=\"yes\"/>\n"
        "    <Icon Id=\"AppIcon.exe\" SourceFile=\"" +
        xml(source(source_.launcherName)) +
        "\"/>\n"
        "    <Property Id=\"ARPPRODUCTICON\" Value=\"AppIcon.exe\"/>\n"
        "    <Property Id=\"ARPNOMODIFY\" Value=\"1\"/>\n"
        "    <Directory Id=\"TARGETDIR\" Name=\"SourceDir\">\n";
    // The end tags for the directories opened in the branch below; the folder tree goes between
    // the two.
    std::string closing;
    if (request_.perMachine) {
        out += std::string("      <Directory Id=\"") + (x64 ? "ProgramFiles64Folder" : "ProgramFilesFolder") +
               "\">\n"
               "        <Directory Id=\"INSTALLDIR\" Name=\"" +
               xml(folders_[L""].name) + "\">\n";
        closing = "        </Directory>\n      </Directory>\n";
    } else {
        out +=
            "      <Directory Id=\"LocalAppDataFolder\">\n"
            "        <Directory Id=\"UserPrograms\" Name=\"Programs\">\n"
            "          <Directory Id=\"INSTALLDIR\" Name=\"" +
            xml(folders_[L""].name) + "\">\n";
        closing = "          </Directory>\n        </Directory>\n      </Directory>\n";
        // The user's programs folder itself stays: other products live there.
    }
    body_.clear();
    // The depth only sets the indentation: INSTALLDIR stands 8 spaces in per machine and 10 per
    // user, which is depth 4 or 5 at two spaces each.
    emitFolder(L"", request_.perMachine ? 4 : 5);
    out += body_ + closing;

    // The Start-menu shortcut and the file associations.
    const std::string root = request_.perMachine ? "HKLM" : "HKCU";
    // The shortcut and the associations share one component. Its key path is the HKCU value in
    // both scopes, while the associations' own keys follow the scope.
    out +=
        "      <Directory Id=\"ProgramMenuFolder\">\n"
        "        <Component Id=\"cMenu\" Guid=\"" +
        componentGuid(L"menu") + "\"" + win64_ +
        ">\n"
        "          <Shortcut Id=\"menuShortcut\" Name=\"" +
        xml(folderName(d.productName)) +
        "\" Target=\"[#launcher]\" WorkingDirectory=\"INSTALLDIR\" Icon=\"AppIcon.exe\" IconIndex=\"0\""
        " Description=\"" +
        xml(literal(d.description.empty() ? d.productName : d.description)) +
        "\"/>\n"
        "          " +
        userKeyPath("cMenu") + "\n";
    // Two steps lead from a file to the launcher: the extension's key names a program id, and that
    // id's key holds the description, icon and open command. With the base name MyApp, .abc points
    // to MyApp.abc. A value without a Name is the key's default value.
    for (const FileAssociation& a : request_.associations) {
        const std::wstring progId = folderName(source_.baseName) + a.extension;
        const std::string classes = "Software\\Classes\\";
        out +=
            "          <RegistryValue Root=\"" + root + "\" Key=\"" + classes + xml(a.extension) +
            "\" Type=\"string\" Value=\"" + xml(literal(progId)) +
            "\"/>\n"
            "          <RegistryValue Root=\"" +
            root + "\" Key=\"" + classes + xml(literal(progId)) + "\" Type=\"string\" Value=\"" +
            xml(literal(a.description)) +
            "\"/>\n"
            "          <RegistryValue Root=\"" +
            root + "\" Key=\"" + classes + xml(literal(progId)) +
            "\\DefaultIcon\" Type=\"string\" Value=\"[#launcher],0\"/>\n"
            "          <RegistryValue Root=\"" +
            root + "\" Key=\"" + classes + xml(literal(progId)) +
            "\\shell\\open\\command\" Type=\"string\" Value=\"&quot;[#launcher]&quot; &quot;%1&quot;\"/>\n";
    }
    out +=
        "        </Component>\n      </Directory>\n    </Directory>\n"
        "    <Feature Id=\"Application\" Level=\"1\">\n";
    // The menu component was written outside emitFolder, so its id is added by hand. The feature
    // must refer to each component, or it would not be installed.
    components_.push_back("cMenu");
    for (const std::string& c : components_) out += "      <ComponentRef Id=\"" + c + "\"/>\n";
    out += "    </Feature>\n  </Product>\n</Wix>\n";
    return true;
}

}  // namespace

// The line breaks keep the parts apart: company "ab" with product "c" gives another code than "a"
// with "bc". A change to either name gives a new code, and the installer then no longer sees the
// older versions as the same product.
Uuid defaultUpgradeCode(const PackageDetails& details) {
    return nameUuid(kUpgradeSpace, utf8(L"upgrade\n" + details.company + L"\n" + details.productName));
}

Uuid productCode(const Uuid& upgradeCode, const std::wstring& version) {
    return nameUuid(upgradeCode, utf8(L"product\n" + version));
}

bool installerVersion(const std::wstring& version, std::wstring& result, bool& dropped, std::string& error) {
    std::vector<uint32_t> n;
    if (!versionNumbers(version, n)) {
        error = "the version " + utf8(version) + " is not one to four numbers, as in 1.2.3";
        return false;
    }
    while (n.size() < 3) n.push_back(0);
    if (n[0] > 255 || n[1] > 255 || n[2] > 65535) {
        error = "an installer's version is at most 255.255.65535: " + utf8(version) + " does not fit";
        return false;
    }
    dropped = n.size() == 4 && n[3] != 0;
    result = std::to_wstring(n[0]) + L"." + std::to_wstring(n[1]) + L"." + std::to_wstring(n[2]);
    return true;
}

bool validExtension(const std::wstring& extension) {
    // The limits count the dot, so 33 characters are the dot and 32 more. A second dot fails in
    // the loop: .tar.gz is refused.
    if (extension.size() < 2 || extension.size() > 33 || extension[0] != L'.') return false;
    for (size_t i = 1; i < extension.size(); ++i) {
        const wchar_t c = extension[i];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
              c == L'-'))
            return false;
    }
    return true;
}

bool writeMsiSource(const PackageSource& source, const MsiRequest& request, const std::wstring& sourceBase,
                    std::string& wxs, std::string& error) {
    if (!source.windows) {
        error = "--msi takes a Windows application folder (MyApp.exe beside MyApp.ini)";
        return false;
    }
    const Uuid upgrade = request.hasUpgradeCode ? request.upgradeCode : defaultUpgradeCode(source.details);
    SourceWriter writer(source, request, upgrade, sourceBase);
    return writer.write(wxs, error);
}

bool buildMsi(const PackageSource& source, const MsiRequest& request, const std::wstring& scratch,
              const std::wstring& msiPath, std::string& error) {
    // wixl takes a file's path relative to the source file's folder (the
    // scratch folder): as many steps up as that folder is deep, then the
    // application folder's absolute path.
    std::wstring base;
    // For the scratch folder /tmp/x and the application folder /home/u/app, the loop finds one
    // inner slash and adds one step; the line after it adds the last step and the path without its
    // leading slash: ../../home/u/app. A doubled slash counts once. If either path is not
    // absolute, base stays empty and the files go by sourcePath.
    if (os::isAbsolutePath(scratch) && os::isAbsolutePath(source.root) && scratch[0] == L'/') {
        for (size_t i = 1; i < scratch.size(); ++i) {
            if (scratch[i] == L'/' && scratch[i - 1] != L'/') base += L"../";
        }
        base += L"../" + source.root.substr(1);
    }
    std::string wxs;
    if (!writeMsiSource(source, request, base, wxs, error)) return false;
    // The file must lie directly in the scratch folder, since the steps up in base are counted
    // from there.
    const std::wstring wxsPath = scratch + os::kPathSeparator + L"package.wxs";
    if (!os::writeNewFile(wxsPath, wxs, false)) {
        error = "cannot write " + utf8(wxsPath) + " (error " + std::to_string(os::lastError()) + ")";
        return false;
    }
    const bool x64 = source.machine != 0x14C;
    return runTool(kWixl, {L"-a", x64 ? L"x64" : L"x86", L"-o", msiPath, wxsPath}, error);
}

}  // namespace brand
