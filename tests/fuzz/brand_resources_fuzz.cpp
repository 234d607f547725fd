// vornbrand's readers on any bytes: a resource section, a whole executable,
// an icon file and a version resource. What is read is written again and
// reads back the same; nothing is read from outside the input.
#include <map>
#include <tuple>

#include "brand/icon_file.h"
#include "brand/pe_image.h"
#include "brand/resource_tree.h"
#include "brand/version_resource.h"
#include "fuzz_input.h"

using namespace brand;

namespace {

const uint32_t kRva = 0x5000;

struct SectionMap : AddressMap {
    size_t size;
    explicit SectionMap(size_t s) : size(s) {}
    bool fileOffset(uint32_t rva, uint32_t length, size_t& offset) const override {
        if (rva < kRva || uint64_t{rva - kRva} + length > size) return false;
        offset = rva - kRva;
        return true;
    }
};

using Key = std::tuple<bool, uint16_t, std::u16string, bool, uint16_t, std::u16string, uint16_t>;

Key keyOf(const Resource& r) {
    return Key(r.type.isNumber, r.type.number, r.type.text, r.name.isNumber, r.name.number, r.name.text,
               r.language);
}

// One entry per (type, name, language): the last one read, as the writer keeps it.
std::map<Key, const Resource*> byKey(const std::vector<Resource>& resources) {
    std::map<Key, const Resource*> out;
    for (const Resource& r : resources) out[keyOf(r)] = &r;
    return out;
}

void sameResources(const std::vector<Resource>& expected, const std::vector<Resource>& read) {
    const auto a = byKey(expected), b = byKey(read);
    FUZZ_CHECK(a.size() == b.size() && b.size() == read.size());
    for (const auto& item : a) {
        const auto found = b.find(item.first);
        FUZZ_CHECK(found != b.end());
        FUZZ_CHECK(found->second->data == item.second->data);
        FUZZ_CHECK(found->second->codePage == item.second->codePage);
    }
}

void resourceSection(const Bytes& input) {
    std::vector<Resource> resources;
    std::string error;
    SectionMap map(input.size());
    if (!readResources(input, 0, input.size(), map, resources, error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    for (const Resource& r : resources) FUZZ_CHECK(r.data.size() <= input.size());
    const Bytes written = writeResources(resources, kRva);
    std::vector<Resource> again;
    SectionMap writtenMap(written.size());
    FUZZ_CHECK(readResources(written, 0, written.size(), writtenMap, again, error));
    sameResources(resources, again);
}

void executable(const Bytes& input) {
    PeImage image;
    std::string error;
    std::vector<Resource> resources;
    if (!image.parse(input, error) || !image.readResources(resources, error)) return;
    Bytes rebuilt;
    if (!image.rebuild(resources, image.appendedData(), rebuilt, error)) return;
    PeImage after;
    FUZZ_CHECK(after.parse(rebuilt, error));
    std::vector<Resource> again;
    FUZZ_CHECK(after.readResources(again, error));
    sameResources(resources, again);
    FUZZ_CHECK(after.appendedData() == image.appendedData());
}

void iconFile(const Bytes& input) {
    std::vector<IconImage> images;
    std::string error;
    if (!readIconFile(input, images, error)) return;
    FUZZ_CHECK(!images.empty());
    FUZZ_CHECK(iconGroup(images, 1).size() == 6 + 14 * images.size());
}

void versionResource(const Bytes& input) {
    VersionBlock root;
    std::string error;
    if (!readVersionResource(input, root, error)) return;
    const Bytes once = writeVersionResource(root);
    VersionBlock again;
    FUZZ_CHECK(readVersionResource(once, again, error) || once.size() > 0xFFFF);
    if (once.size() <= 0xFFFF) FUZZ_CHECK(writeVersionResource(again) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(reinterpret_cast<const char*>(data), size);
    resourceSection(input);
    executable(input);
    iconFile(input);
    versionResource(input);
    return 0;
}
