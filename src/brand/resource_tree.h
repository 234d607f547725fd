// The resources of a Windows executable as a flat list (type, name,
// language, data), read from and written to the three-level directory of its
// resource section. Portable: no Windows API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brand/bytes.h"

namespace brand {

// A type or a name: a number, or a text (UTF-16 code units).
struct ResourceKey {
    bool isNumber = true;
    uint16_t number = 0;
    std::u16string text;

    static ResourceKey of(uint16_t n) {
        ResourceKey key;
        key.number = n;
        return key;
    }
    static ResourceKey named(const std::u16string& t) {
        ResourceKey key;
        key.isNumber = false;
        key.text = t;
        return key;
    }
    bool operator==(const ResourceKey& other) const {
        return isNumber == other.isNumber && (isNumber ? number == other.number : text == other.text);
    }
};

struct Resource {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
};

// Resource types of the executable format.
enum : uint16_t {
    kTypeIcon = 3,
    kTypeRawData = 10,
    kTypeIconGroup = 14,
    kTypeVersion = 16,
    kTypeManifest = 24,
};

// Gives the file offset of `size` bytes at a relative virtual address;
// false when they are not all inside one section's data.
struct AddressMap {
    virtual ~AddressMap() = default;
    virtual bool fileOffset(uint32_t rva, uint32_t size, size_t& offset) const = 0;
};

// Reads the directory that starts at file offset `directory` (relative
// virtual address `directoryRva`). False with a reason when it is damaged:
// out of bounds, deeper than three levels, or more entries than fit.
bool readResources(const Bytes& file, size_t directory, size_t directorySize, const AddressMap& map,
                   std::vector<Resource>& resources, std::string& error);

// The bytes of a resource section placed at relative virtual address
// `sectionRva`: directories, data entries, names, then the data. Entries are
// ordered as the loader's binary search expects: names (by their upper-case
// form) before numbers (ascending).
Bytes writeResources(const std::vector<Resource>& resources, uint32_t sectionRva);

}  // namespace brand
