// The version resource (the file's properties: version numbers, product
// name, company and so on): read into a tree of blocks, changed, written
// back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brand/bytes.h"

namespace brand {

// One block: a key, a value (binary, or text in UTF-16 code units ending in
// a zero), and the blocks inside it.
struct VersionBlock {
    std::u16string key;
    bool isText = false;
    Bytes value;
    std::vector<VersionBlock> children;
};

bool readVersionResource(const Bytes& data, VersionBlock& root, std::string& error);
Bytes writeVersionResource(const VersionBlock& root);

// Four numbers 0 to 65535 written as "a.b.c.d"; false for anything else.
bool parseFourPartVersion(const std::wstring& text, uint16_t parts[4]);

// The fixed part's file and product version (root value), and a string of
// the first string table (made when there is none).
bool setFixedVersion(VersionBlock& root, const uint16_t parts[4]);
void setVersionString(VersionBlock& root, const std::u16string& key, const std::u16string& value);
// The string's value, or false when the table has no such string.
bool versionString(const VersionBlock& root, const std::u16string& key, std::u16string& value);

}  // namespace brand
