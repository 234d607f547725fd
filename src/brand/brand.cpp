#include "brand/brand.h"

#include <vector>

#include "brand/icon_file.h"
#include "brand/manifest.h"
#include "brand/pe_image.h"
#include "brand/resource_tree.h"
#include "brand/version_resource.h"

namespace brand {

const char16_t kLauncherMark[] = u"VORN";

namespace {

// The launcher's icon group.
const uint16_t kIconGroupId = 128;
const uint16_t kEnglishUs = 0x409;
const size_t kZipEndSize = 22;

std::u16string utf16(const std::wstring& text) {
    std::u16string out;
    for (wchar_t c : text) {
        const uint32_t code = static_cast<uint32_t>(c);
        if (code > 0xFFFF) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

bool isLauncher(const std::vector<Resource>& resources) {
    for (const Resource& r : resources) {
        if (r.type == ResourceKey::of(kTypeRawData) && r.name == ResourceKey::named(kLauncherMark)) return true;
    }
    return false;
}

bool replaceIcon(std::vector<Resource>& resources, const Bytes& iconFile, std::string& error) {
    std::vector<IconImage> images;
    if (!readIconFile(iconFile, images, error)) return false;
    uint16_t language = kEnglishUs;
    std::vector<Resource> kept;
    for (Resource& r : resources) {
        const bool icon = r.type == ResourceKey::of(kTypeIcon) || r.type == ResourceKey::of(kTypeIconGroup);
        if (r.type == ResourceKey::of(kTypeIconGroup)) language = r.language;
        if (!icon) kept.push_back(std::move(r));
    }
    resources = std::move(kept);
    const uint16_t firstId = 1;
    for (size_t i = 0; i < images.size(); ++i) {
        Resource r;
        r.type = ResourceKey::of(kTypeIcon);
        r.name = ResourceKey::of(static_cast<uint16_t>(firstId + i));
        r.language = language;
        r.data = images[i].data;
        resources.push_back(std::move(r));
    }
    Resource group;
    group.type = ResourceKey::of(kTypeIconGroup);
    group.name = ResourceKey::of(kIconGroupId);
    group.language = language;
    group.data = iconGroup(images, firstId);
    resources.push_back(std::move(group));
    return true;
}

std::u16string withoutExtension(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool rewriteOneVersion(Resource* version, const BrandRequest& request, std::string& error) {
    VersionBlock root;
    if (!readVersionResource(version->data, root, error)) return false;
    if (!request.version.empty()) {
        uint16_t parts[4] = {};
        if (!parseFourPartVersion(request.version, parts)) {
            error = "--version takes four numbers from 0 to 65535, as in 1.2.3.4";
            return false;
        }
        if (!setFixedVersion(root, parts)) {
            error = "damaged version resource: no fixed part";
            return false;
        }
        setVersionString(root, u"FileVersion", utf16(request.version));
        setVersionString(root, u"ProductVersion", utf16(request.version));
    }
    if (!request.productName.empty()) setVersionString(root, u"ProductName", utf16(request.productName));
    if (!request.company.empty()) setVersionString(root, u"CompanyName", utf16(request.company));
    if (!request.copyright.empty()) setVersionString(root, u"LegalCopyright", utf16(request.copyright));
    // Task lists show the description as the program's name: a product name
    // stands in for it.
    const std::wstring& description = request.description.empty() ? request.productName : request.description;
    if (!description.empty()) setVersionString(root, u"FileDescription", utf16(description));
    const std::u16string output = utf16(request.outputName);
    setVersionString(root, u"OriginalFilename", output);
    setVersionString(root, u"InternalName", withoutExtension(output));
    Bytes written = writeVersionResource(root);
    // Its length is a 16-bit field.
    if (written.size() > 0xFFFF) {
        error = "the version details would make the version resource longer than 65535 bytes";
        return false;
    }
    version->data = std::move(written);
    return true;
}

// Every version resource (one per language, and any copy) says the same
// afterwards: one left as it was could not be branded again.
bool rewriteVersion(std::vector<Resource>& resources, const BrandRequest& request, std::string& error) {
    bool found = false;
    for (Resource& r : resources) {
        if (!(r.type == ResourceKey::of(kTypeVersion))) continue;
        found = true;
        if (!rewriteOneVersion(&r, request, error)) return false;
    }
    if (!found) error = "the launcher has no version resource";
    return found;
}

}  // namespace

bool looksLikeJar(const Bytes& data) {
    if (data.size() < kZipEndSize) return false;
    // The end record lies in the last 64 KiB and 22 bytes (its comment is at
    // most 65535 bytes long).
    const size_t lowest = data.size() > kZipEndSize + 0xFFFF ? data.size() - kZipEndSize - 0xFFFF : 0;
    for (size_t at = data.size() - kZipEndSize + 1; at-- > lowest;) {
        if (data.compare(at, 4, "PK\x05\x06", 4) != 0) continue;
        uint16_t comment = 0;
        read16(data, at + 20, comment);
        if (at + kZipEndSize + comment == data.size()) return true;
    }
    return false;
}

bool brandLauncher(const Bytes& launcher, const BrandRequest& request, Bytes& output, std::string& error) {
    PeImage image;
    if (!image.parse(launcher, error)) return false;
    std::vector<Resource> resources;
    if (!image.readResources(resources, error)) {
        error = "not a Vorn launcher: " + error;
        return false;
    }
    if (!isLauncher(resources)) {
        error = "not a Vorn launcher (a program of another product, or a launcher too old to brand)";
        return false;
    }
    if (request.hasIcon && !replaceIcon(resources, request.icon, error)) return false;
    if (!rewriteVersion(resources, request, error)) return false;
    if (!request.executionLevel.empty() && !setExecutionLevel(resources, request.executionLevel, error)) return false;
    if (request.hasJar && !looksLikeJar(request.jar)) {
        error = "the jar is no zip archive";
        return false;
    }
    if (!image.rebuild(resources, request.hasJar ? request.jar : image.appendedData(), output, error)) return false;
    image.setSubsystem(output, request.console ? kSubsystemConsole : kSubsystemWindows);
    if (request.hasTimeStamp) image.setTimeStamp(output, request.timeStamp);
    updateChecksum(output);
    return true;
}

}  // namespace brand
