#include "brand/package_source.h"

#include "brand/pe_image.h"
#include "brand/resource_tree.h"
#include "brand/version_resource.h"
#include "os/os.h"

namespace brand {

namespace {

std::wstring fromUtf16(const std::u16string& text) {
    std::vector<uint16_t> units(text.begin(), text.end());
    std::wstring out;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

bool endsWithNoCase(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && os::equalsNoCase(text.substr(text.size() - end.size()), end);
}

// The launcher's version strings, where it has them.
void readLauncherDetails(const std::wstring& path, PackageSource& source, std::string& error) {
    Bytes file;
    PeImage image;
    std::vector<Resource> resources;
    if (!os::readFile(path, file) || !image.parse(file, error) || !image.readResources(resources, error))
        return;
    source.machine = image.machine();
    for (const Resource& r : resources) {
        if (!(r.type == ResourceKey::of(kTypeVersion))) continue;
        VersionBlock root;
        if (!readVersionResource(r.data, root, error)) return;
        struct Field {
            const char16_t* key;
            std::wstring* target;
        } fields[] = {{u"ProductName", &source.details.productName},
                      {u"ProductVersion", &source.details.version},
                      {u"CompanyName", &source.details.company},
                      {u"FileDescription", &source.details.description}};
        for (const Field& f : fields) {
            std::u16string value;
            if (f.target->empty() && versionString(root, f.key, value)) {
                while (!value.empty() && value.back() == u'\0') value.pop_back();
                *f.target = fromUtf16(value);
            }
        }
        return;
    }
}

}  // namespace

std::wstring sourcePath(const PackageSource& source, const std::wstring& relative) {
    std::wstring path = source.root + os::kPathSeparator + relative;
    for (wchar_t& c : path) {
        if (c == L'/' || c == L'\\') c = os::kPathSeparator;
    }
    return path;
}

uint32_t pngWidth(const std::string& bytes) {
    static const char kSignature[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 24 || bytes.compare(0, 8, kSignature, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return 0;
    uint32_t width = 0;
    for (int i = 16; i < 20; ++i) width = width << 8 | static_cast<uint8_t>(bytes[i]);
    return width;
}

bool versionNumbers(const std::wstring& text, std::vector<uint32_t>& numbers) {
    numbers.clear();
    uint64_t value = 0;
    bool digits = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == L'.') {
            if (!digits || numbers.size() == 4) return false;
            numbers.push_back(static_cast<uint32_t>(value));
            value = 0;
            digits = false;
        } else if (text[i] >= L'0' && text[i] <= L'9' && value <= 0xFFFFFFFFull / 10) {
            value = value * 10 + static_cast<uint64_t>(text[i] - L'0');
            if (value > 0xFFFFFFFFull) return false;
            digits = true;
        } else {
            return false;
        }
    }
    return !numbers.empty();
}

bool readPackageSource(const std::wstring& folder, const PackageDetails& given, PackageSource& source,
                       std::string& error) {
    source = PackageSource();
    source.root = folder;
    while (source.root.size() > 1 && (source.root.back() == L'/' || source.root.back() == L'\\'))
        source.root.pop_back();
    source.details = given;
    const os::FileFacts facts = os::fileFacts(source.root);
    if (!facts.exists || !facts.folder) {
        error = "the application folder " + os::toUtf8(folder) + " was not found";
        return false;
    }
    if (!os::listTree(source.root, source.entries)) {
        error = "cannot read the application folder " + os::toUtf8(folder);
        return false;
    }
    std::vector<std::wstring> launchers;
    for (const os::TreeEntry& e : source.entries) {
        if (e.relative.find(L'/') != std::wstring::npos) {
            if (e.relative.compare(0, 8, L"runtime/") == 0) source.hasRuntime = true;
            continue;
        }
        if (e.kind == os::TreeEntry::Kind::Folder && e.relative == L"runtime") source.hasRuntime = true;
        if (e.kind != os::TreeEntry::Kind::File) continue;
        if (endsWithNoCase(e.relative, L".desktop")) source.desktopFile = e.relative;
        if (!endsWithNoCase(e.relative, L".ini")) continue;
        const std::wstring base = e.relative.substr(0, e.relative.size() - 4);
        for (const os::TreeEntry& other : source.entries) {
            if (other.kind != os::TreeEntry::Kind::File) continue;
            const bool windows = os::equalsNoCase(other.relative, base + L".exe");
            if (windows || (other.relative == base && other.executable)) {
                launchers.push_back(other.relative);
                source.baseName = base;
                source.windows = windows;
            }
        }
    }
    if (launchers.empty()) {
        error = "the application folder " + os::toUtf8(folder) +
                " holds no launcher with its settings file beside it (MyApp.exe or MyApp, and MyApp.ini)";
        return false;
    }
    if (launchers.size() > 1) {
        error = "the application folder " + os::toUtf8(folder) +
                " holds more than one launcher: " + os::toUtf8(launchers[0]) + " and " +
                os::toUtf8(launchers[1]);
        return false;
    }
    source.launcherName = launchers[0];
    if (source.windows) {
        std::string ignored;
        readLauncherDetails(sourcePath(source, source.launcherName), source, ignored);
        if (source.machine == 0) {
            error = os::toUtf8(source.launcherName) + " is no Windows executable this tool can read";
            return false;
        }
    }
    if (source.details.productName.empty()) source.details.productName = source.baseName;
    std::vector<uint32_t> numbers;
    if (!source.details.version.empty() && !versionNumbers(source.details.version, numbers)) {
        error =
            "the version " + os::toUtf8(source.details.version) + " is not one to four numbers, as in 1.2.3";
        return false;
    }
    return true;
}

}  // namespace brand
