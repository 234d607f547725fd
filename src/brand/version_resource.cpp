/*
 * Turns the bytes of a version resource into a tree of VersionBlock and back, and edits that tree.
 * readBlock and writeBlock are mirror images that call themselves for the nested blocks; both
 * count the 4-byte alignment from the start of the data, so the root has to begin at offset 0.
 * Version numbers exist twice, in the binary value of the root and as strings in a table further
 * down, and setFixedVersion and setVersionString each change only one of the two. Stored lengths
 * are not kept in the tree: they are worked out anew when it is written.
 */
#include "brand/version_resource.h"

#include <algorithm>

namespace brand {

namespace {

// Bounds the recursion on damaged data. The root has depth 0, so nine levels are accepted, more
// than the four of a usual resource: root, StringFileInfo, table, string.
const size_t kMostDepth = 8;
const uint32_t kFixedSignature = 0xFEEF04BD;
const size_t kFixedSize = 52;

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays.
size_t align4(size_t n) { return (n + 3) / 4 * 4; }

// Reads the block at `at`, which must end by `end`, the end of its parent. On success next is the
// offset just after the block; on failure error is set and block may be half filled.
bool readBlock(const Bytes& data, size_t at, size_t end, size_t depth, VersionBlock& block, size_t& next,
               std::string& error) {
    uint16_t length = 0, valueLength = 0, type = 0;
    // The header is three 16-bit numbers, 6 bytes: length of the whole block, length of the value,
    // type. Checking against end keeps a child from reaching into what follows its parent.
    if (depth > kMostDepth || !read16(data, at, length) || !read16(data, at + 2, valueLength) ||
        !read16(data, at + 4, type) || length < 6 || at + length > end) {
        error = "damaged version resource";
        return false;
    }
    const size_t blockEnd = at + length;
    size_t p = at + 6;
    block.key.clear();
    for (;;) {
        uint16_t unit = 0;
        // The zero that ends the key must lie inside the block too. A block that passes is thus at
        // least 8 bytes long, so the loop over the children always moves on.
        if (p + 2 > blockEnd || !read16(data, p, unit)) {
            error = "damaged version resource: key not ended";
            return false;
        }
        p += 2;
        if (unit == 0) break;
        block.key.push_back(static_cast<char16_t>(unit));
    }
    // The value starts on a multiple of 4. For the root, 6 bytes of header and 32 of key
    // "VS_VERSION_INFO" with its zero end at 38, so the value is at 40.
    p = align4(p);
    block.isText = type == 1;
    // The length of a text counts 16-bit units, that of a binary value counts bytes.
    const size_t valueBytes = block.isText ? valueLength * 2u : valueLength;
    if (p > blockEnd || valueBytes > blockEnd - p) {
        // Some writers count a text value in bytes: take what the block holds.
        if (!block.isText || p > blockEnd) {
            error = "damaged version resource: value beyond its block";
            return false;
        }
    }
    // A text of 4 units whose length was written as 8 asks for 16 bytes; if the block has 8 left,
    // those 8 are taken.
    const size_t taken = std::min(valueBytes, blockEnd > p ? blockEnd - p : 0);
    block.value = data.substr(p, taken);
    p = align4(p + taken);
    block.children.clear();
    // Fewer than 6 bytes can't hold a header, so such a rest is passed over as padding.
    while (p + 6 <= blockEnd) {
        VersionBlock child;
        size_t after = 0;
        if (!readBlock(data, p, blockEnd, depth + 1, child, after, error)) return false;
        block.children.push_back(std::move(child));
        p = align4(after);
    }
    next = blockEnd;
    return true;
}

// Appends the block with its children to out. For key "ProductName" and value "Vorn", header and
// key take 30 bytes, padded to 32, and the value 10 more: length 42, value length 5.
void writeBlock(const VersionBlock& block, Bytes& out) {
    const size_t start = out.size();
    append16(out, 0);  // length, below
    append16(out, static_cast<uint16_t>(block.isText ? block.value.size() / 2 : block.value.size()));
    append16(out, block.isText ? 1 : 0);
    for (char16_t c : block.key) append16(out, static_cast<uint16_t>(c));
    append16(out, 0);
    padTo(out, 4);
    out += block.value;
    for (const VersionBlock& child : block.children) {
        // The padding goes before a child, not after it, so it counts in the parent's length but
        // not in that of the child before it.
        padTo(out, 4);
        writeBlock(child, out);
    }
    // The length is known only now that the children are written, so it replaces the zero put at
    // start.
    put16(out, start, static_cast<uint16_t>(out.size() - start));
}

// The closing zero is part of the value and is counted in its length: "Vorn" gives 10 bytes, 5
// units.
Bytes textValue(const std::u16string& text) {
    Bytes value;
    for (char16_t c : text) append16(value, static_cast<uint16_t>(c));
    append16(value, 0);
    return value;
}

// Finds the first direct child with exactly this key, or null. The pointer is good only until
// parent.children changes, since growing the vector moves its blocks.
VersionBlock* child(VersionBlock& parent, const std::u16string& key) {
    for (VersionBlock& c : parent.children) {
        if (c.key == key) return &c;
    }
    return nullptr;
}

}  // namespace

bool readVersionResource(const Bytes& data, VersionBlock& root, std::string& error) {
    size_t next = 0;
    if (!readBlock(data, 0, data.size(), 0, root, next, error)) return false;
    if (root.key != u"VS_VERSION_INFO") {
        error = "damaged version resource: no VS_VERSION_INFO";
        return false;
    }
    return true;
}

Bytes writeVersionResource(const VersionBlock& root) {
    Bytes out;
    writeBlock(root, out);
    return out;
}

// Reads a number four times, with a dot before all but the first. On false, parts may already hold
// the first numbers.
bool parseFourPartVersion(const std::wstring& text, uint16_t parts[4]) {
    size_t p = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p >= text.size() || text[p] != L'.') return false;
            ++p;
        }
        uint32_t value = 0;
        size_t digits = 0;
        while (p < text.size() && text[p] >= L'0' && text[p] <= L'9') {
            value = value * 10 + static_cast<uint32_t>(text[p] - L'0');
            // Tested after each digit, so value stays below 655,360 and can't overflow.
            if (value > 65535) return false;
            ++p;
            ++digits;
        }
        // Refuses a missing number, as in "1..2.3", and one padded with zeros beyond five digits,
        // as "000001".
        if (digits == 0 || digits > 5) return false;
        parts[i] = static_cast<uint16_t>(value);
    }
    return p == text.size();
}

bool setFixedVersion(VersionBlock& root, const uint16_t parts[4]) {
    uint32_t signature = 0;
    // All checks come before the first change, so false leaves the root untouched.
    if (root.value.size() < kFixedSize || !read32(root.value, 0, signature) || signature != kFixedSignature)
        return false;
    const uint32_t high = static_cast<uint32_t>(parts[0]) << 16 | parts[1];
    const uint32_t low = static_cast<uint32_t>(parts[2]) << 16 | parts[3];
    put32(root.value, 8, high);   // file version
    put32(root.value, 12, low);
    put32(root.value, 16, high);  // product version
    put32(root.value, 20, low);
    return true;
}

// Walks from the root to StringFileInfo, to its first table, to the entry, and makes whatever is
// missing on the way. Further tables, for other languages, keep their old strings.
void setVersionString(VersionBlock& root, const std::u16string& key, const std::u16string& value) {
    VersionBlock* strings = child(root, u"StringFileInfo");
    if (!strings) {
        VersionBlock made;
        made.key = u"StringFileInfo";
        made.isText = true;
        root.children.insert(root.children.begin(), made);
        // Taken after the insertion, which may move all the children.
        strings = &root.children.front();
    }
    if (strings->children.empty()) {
        VersionBlock table;
        // The key of a table is its language and code page in hexadecimal: 0409 is US English,
        // 04B0 is 1200, UTF-16.
        table.key = u"040904B0";
        table.isText = true;
        strings->children.push_back(table);
    }
    VersionBlock& table = strings->children.front();
    VersionBlock* entry = child(table, key);
    if (!entry) {
        VersionBlock made;
        made.key = key;
        made.isText = true;
        table.children.push_back(made);
        entry = &table.children.back();
    }
    // An entry that was read may be marked binary; without this its length would be written in
    // bytes.
    entry->isText = true;
    entry->value = textValue(value);
}

// Searches the tables in order and takes the first match, so it finds the entry that
// setVersionString writes. The text ends at the first zero unit or with the value, and an odd last
// byte is ignored.
bool versionString(const VersionBlock& root, const std::u16string& key, std::u16string& value) {
    for (const VersionBlock& strings : root.children) {
        if (strings.key != u"StringFileInfo") continue;
        for (const VersionBlock& table : strings.children) {
            for (const VersionBlock& entry : table.children) {
                if (entry.key != key) continue;
                value.clear();
                for (size_t i = 0; i + 1 < entry.value.size(); i += 2) {
                    uint16_t unit = 0;
                    read16(entry.value, i, unit);
                    if (unit == 0) break;
                    value.push_back(static_cast<char16_t>(unit));
                }
                return true;
            }
        }
    }
    return false;
}

}  // namespace brand
