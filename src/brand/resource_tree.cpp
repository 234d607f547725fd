#include "brand/resource_tree.h"

#include <algorithm>
#include <map>

namespace brand {

namespace {

const size_t kDirectoryHeader = 16;
const size_t kEntrySize = 8;
const size_t kDataEntrySize = 16;
const uint32_t kHighBit = 0x80000000u;
// More resources than any launcher holds; a damaged count stops here.
const size_t kMostResources = 65536;

struct Reader {
    const Bytes& file;
    size_t base;
    size_t size;
    const AddressMap& map;
    std::vector<Resource>& out;
    std::string& error;
    size_t steps = 0;
    size_t total = 0;  // bytes of data read so far

    bool fail(const std::string& why) {
        error = "damaged resource directory: " + why;
        return false;
    }

    bool key(uint32_t raw, ResourceKey& result) {
        if ((raw & kHighBit) == 0) {
            if (raw > 0xFFFF) return fail("resource number out of range");
            result = ResourceKey::of(static_cast<uint16_t>(raw));
            return true;
        }
        const size_t at = raw & ~kHighBit;
        uint16_t length = 0;
        if (at > size || !read16(file, base + at, length) || !inside(file, base + at + 2, length * 2u) ||
            at + 2 + length * 2u > size)
            return fail("resource name out of bounds");
        std::u16string text;
        for (uint16_t i = 0; i < length; ++i) {
            uint16_t unit = 0;
            read16(file, base + at + 2 + i * 2u, unit);
            text.push_back(static_cast<char16_t>(unit));
        }
        result = ResourceKey::named(text);
        return true;
    }

    // level 0: types, 1: names, 2: languages (their entries point at data).
    bool directory(size_t at, int level, Resource& current) {
        uint16_t named = 0, numbered = 0;
        if (at + kDirectoryHeader > size || !read16(file, base + at + 12, named) ||
            !read16(file, base + at + 14, numbered))
            return fail("directory out of bounds");
        const size_t count = static_cast<size_t>(named) + numbered;
        // Entries may point at one directory many times over: the walk is
        // bounded as the list is.
        steps += count + 1;
        if (steps > kMostResources) return fail("too many entries");
        if (count * kEntrySize > size - at - kDirectoryHeader) return fail("more entries than fit");
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = at + kDirectoryHeader + i * kEntrySize;
            uint32_t name = 0, target = 0;
            read32(file, base + entry, name);
            read32(file, base + entry + 4, target);
            ResourceKey k;
            if (!key(name, k)) return false;
            if (level == 0) current.type = k;
            if (level == 1) current.name = k;
            const bool isDirectory = (target & kHighBit) != 0;
            if (level < 2) {
                if (!isDirectory) return fail("data where a directory belongs");
                if (!directory(target & ~kHighBit, level + 1, current)) return false;
                continue;
            }
            if (isDirectory) return fail("a directory deeper than three levels");
            if (!k.isNumber) return fail("a language given as a name");
            current.language = k.number;
            if (!data(target, current)) return false;
        }
        return true;
    }

    bool data(size_t at, Resource& current) {
        uint32_t rva = 0, length = 0, codePage = 0;
        if (at + kDataEntrySize > size || !read32(file, base + at, rva) || !read32(file, base + at + 4, length) ||
            !read32(file, base + at + 8, codePage))
            return fail("data entry out of bounds");
        size_t offset = 0;
        if (!map.fileOffset(rva, length, offset)) return fail("resource data out of bounds");
        if (out.size() >= kMostResources) return fail("too many resources");
        // Entries may share their data; copies of it stay within the size of
        // the file, as the data of an undamaged directory does.
        total += length;
        if (total > file.size()) return fail("the data of the resources adds up to more than the file");
        Resource r = current;
        r.codePage = codePage;
        r.data = file.substr(offset, length);
        out.push_back(std::move(r));
        return true;
    }
};

std::u16string upper(const std::u16string& text) {
    std::u16string result = text;
    for (char16_t& c : result) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return result;
}

// The order of the loader's binary search.
struct KeyOrder {
    bool operator()(const ResourceKey& a, const ResourceKey& b) const {
        if (a.isNumber != b.isNumber) return !a.isNumber;
        if (a.isNumber) return a.number < b.number;
        const std::u16string ua = upper(a.text), ub = upper(b.text);
        return ua != ub ? ua < ub : a.text < b.text;
    }
};

using Languages = std::map<uint16_t, const Resource*>;
using Names = std::map<ResourceKey, Languages, KeyOrder>;
using Types = std::map<ResourceKey, Names, KeyOrder>;

size_t directorySize(size_t entries) { return kDirectoryHeader + entries * kEntrySize; }

void writeDirectoryHeader(Bytes& out, size_t at, size_t named, size_t numbered) {
    put16(out, at + 12, static_cast<uint16_t>(named));
    put16(out, at + 14, static_cast<uint16_t>(numbered));
}

template <typename Map>
size_t countNamed(const Map& map) {
    size_t n = 0;
    for (const auto& item : map) n += item.first.isNumber ? 0 : 1;
    return n;
}

}  // namespace

bool readResources(const Bytes& file, size_t directory, size_t directorySize, const AddressMap& map,
                   std::vector<Resource>& resources, std::string& error) {
    if (!inside(file, directory, directorySize)) {
        error = "damaged resource directory: outside the file";
        return false;
    }
    resources.clear();
    Reader reader{file, directory, directorySize, map, resources, error};
    Resource current;
    return reader.directory(0, 0, current);
}

Bytes writeResources(const std::vector<Resource>& resources, uint32_t sectionRva) {
    Types types;
    for (const Resource& r : resources) types[r.type][r.name][r.language] = &r;

    // Sizes of the four parts.
    size_t directories = directorySize(types.size());
    size_t dataEntries = 0;
    std::vector<const ResourceKey*> names;
    for (const auto& type : types) {
        directories += directorySize(type.second.size());
        if (!type.first.isNumber) names.push_back(&type.first);
        for (const auto& name : type.second) {
            directories += directorySize(name.second.size());
            dataEntries += name.second.size();
            if (!name.first.isNumber) names.push_back(&name.first);
        }
    }
    const size_t entriesStart = directories;
    const size_t namesStart = entriesStart + dataEntries * kDataEntrySize;
    size_t namesSize = 0;
    for (const ResourceKey* key : names) namesSize += 2 + key->text.size() * 2;
    size_t dataStart = namesStart + namesSize;
    dataStart = (dataStart + 7) / 8 * 8;

    Bytes out(dataStart, '\0');
    size_t nextDirectory = 0, nextEntry = entriesStart, nextName = namesStart;
    auto keyField = [&](const ResourceKey& key) -> uint32_t {
        if (key.isNumber) return key.number;
        const size_t at = nextName;
        put16(out, at, static_cast<uint16_t>(key.text.size()));
        for (size_t i = 0; i < key.text.size(); ++i)
            put16(out, at + 2 + i * 2, static_cast<uint16_t>(key.text[i]));
        nextName += 2 + key.text.size() * 2;
        return static_cast<uint32_t>(at) | kHighBit;
    };
    auto dataEntry = [&](const Resource& r) -> uint32_t {
        const size_t at = nextEntry;
        nextEntry += kDataEntrySize;
        put32(out, at, sectionRva + static_cast<uint32_t>(out.size()));
        put32(out, at + 4, static_cast<uint32_t>(r.data.size()));
        put32(out, at + 8, r.codePage);
        out += r.data;
        padTo(out, 8);
        return static_cast<uint32_t>(at);
    };

    // Breadth first: the root, then each type's directory, then each name's.
    const size_t root = nextDirectory;
    nextDirectory += directorySize(types.size());
    writeDirectoryHeader(out, root, countNamed(types), types.size() - countNamed(types));
    size_t slot = root + kDirectoryHeader;
    std::vector<std::pair<size_t, const Names*>> typeDirectories;
    for (const auto& type : types) {
        const size_t at = nextDirectory;
        nextDirectory += directorySize(type.second.size());
        put32(out, slot, keyField(type.first));
        put32(out, slot + 4, static_cast<uint32_t>(at) | kHighBit);
        slot += kEntrySize;
        typeDirectories.emplace_back(at, &type.second);
    }
    std::vector<std::pair<size_t, const Languages*>> nameDirectories;
    for (const auto& typeDirectory : typeDirectories) {
        const Names& namesOfType = *typeDirectory.second;
        writeDirectoryHeader(out, typeDirectory.first, countNamed(namesOfType),
                             namesOfType.size() - countNamed(namesOfType));
        size_t nameSlot = typeDirectory.first + kDirectoryHeader;
        for (const auto& name : namesOfType) {
            const size_t at = nextDirectory;
            nextDirectory += directorySize(name.second.size());
            put32(out, nameSlot, keyField(name.first));
            put32(out, nameSlot + 4, static_cast<uint32_t>(at) | kHighBit);
            nameSlot += kEntrySize;
            nameDirectories.emplace_back(at, &name.second);
        }
    }
    for (const auto& nameDirectory : nameDirectories) {
        const Languages& languages = *nameDirectory.second;
        writeDirectoryHeader(out, nameDirectory.first, 0, languages.size());
        size_t languageSlot = nameDirectory.first + kDirectoryHeader;
        for (const auto& language : languages) {
            put32(out, languageSlot, language.first);
            put32(out, languageSlot + 4, dataEntry(*language.second));
            languageSlot += kEntrySize;
        }
    }
    return out;
}

}  // namespace brand
