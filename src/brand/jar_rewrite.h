// Reading a jar's entries and writing it again with some entries' contents
// replaced: every other entry keeps its bytes (its local header, compressed
// data and descriptor as they were), so its order, name, times and
// compression stay; a replaced entry keeps its name, times and compression
// method. Archives in the 64-bit format are not rewritten.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "brand/bytes.h"

namespace brand {

struct ZipEntry {
    std::string name;
    uint16_t flags = 0, method = 0;
    uint32_t crc = 0, compressedSize = 0, size = 0;
    size_t central = 0;      // offset of its central record
    size_t centralSize = 0;  // the record's length with name, extra and comment
    size_t local = 0;        // offset of its local header
    size_t data = 0;         // offset of its compressed data
};

struct ZipArchive {
    std::vector<ZipEntry> entries;  // in the central directory's order
    size_t firstLocal = 0;          // where the entries' records begin
    size_t directory = 0, directorySize = 0, end = 0;
};

// The archive's directory, every entry's local header checked against it;
// false with a one-line reason for anything else (a 64-bit archive, data
// in front of the archive, records that overlap or run past the end).
bool readZip(const Bytes& data, ZipArchive& zip, std::string& error);

// An entry's content (stored or deflated), its size and check sum checked;
// at most maxSize bytes.
bool zipEntryContent(const Bytes& data, const ZipEntry& entry, size_t maxSize, Bytes& content,
                     std::string& error);

// Whether the jar is signed: a signature file META-INF/NAME.SF (any case).
bool isSignedJar(const ZipArchive& zip);

// The archive again with the contents of some entries (index into
// zip.entries -> the new content) replaced.
bool rewriteZip(const Bytes& data, const ZipArchive& zip, const std::map<size_t, Bytes>& replacements,
                Bytes& output, std::string& error);

}  // namespace brand
