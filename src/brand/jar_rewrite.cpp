#include "brand/jar_rewrite.h"

#include <algorithm>

#include "text/inflate.h"

namespace brand {

namespace {

const uint32_t kLocalSignature = 0x04034b50;
const uint32_t kCentralSignature = 0x02014b50;
const uint32_t kEndSignature = 0x06054b50;
const size_t kLocalSize = 30, kCentralSize = 46, kEndSize = 22;
const uint16_t kStored = 0, kDeflated = 8;
const uint16_t kHasDescriptor = 0x0008;
const uint16_t kEncrypted = 0x0001;

bool fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

bool findEnd(const Bytes& data, size_t& end) {
    if (data.size() < kEndSize) return false;
    const size_t lowest = data.size() > kEndSize + 0xFFFF ? data.size() - kEndSize - 0xFFFF : 0;
    for (size_t at = data.size() - kEndSize + 1; at-- > lowest;) {
        uint32_t signature = 0;
        uint16_t comment = 0;
        if (!read32(data, at, signature) || signature != kEndSignature) continue;
        read16(data, at + 20, comment);
        if (at + kEndSize + comment == data.size()) {
            end = at;
            return true;
        }
    }
    return false;
}

// A deflate stream of stored blocks: the method stays "deflated", the
// content is kept as it is (a signed library hardly compresses anyway).
Bytes storedDeflate(const Bytes& content) {
    Bytes out;
    size_t at = 0;
    do {
        const size_t length = std::min<size_t>(content.size() - at, 0xFFFF);
        const bool last = at + length == content.size();
        out.push_back(last ? '\x01' : '\x00');
        append16(out, static_cast<uint16_t>(length));
        append16(out, static_cast<uint16_t>(~length & 0xFFFF));
        out.append(content, at, length);
        at += length;
    } while (at < content.size());
    return out;
}

}  // namespace

bool readZip(const Bytes& data, ZipArchive& zip, std::string& error) {
    zip = ZipArchive();
    size_t end = 0;
    if (!findEnd(data, end)) return fail(error, "no zip archive (no end record)");
    uint16_t disk = 0, directoryDisk = 0, here = 0, count = 0;
    uint32_t directorySize = 0, directory = 0;
    read16(data, end + 4, disk);
    read16(data, end + 6, directoryDisk);
    read16(data, end + 8, here);
    read16(data, end + 10, count);
    read32(data, end + 12, directorySize);
    read32(data, end + 16, directory);
    if (count == 0xFFFF || directorySize == 0xFFFFFFFFu || directory == 0xFFFFFFFFu)
        return fail(error, "a zip archive in the 64-bit format (not rewritten)");
    if (disk != 0 || directoryDisk != 0 || here != count) return fail(error, "a zip archive of several parts");
    if (uint64_t{directory} + directorySize != end)
        return fail(error, "the zip directory is not where the end record says (data in front of the archive?)");
    zip.directory = directory;
    zip.directorySize = directorySize;
    zip.end = end;
    zip.firstLocal = directory;
    size_t at = directory;
    for (uint16_t i = 0; i < count; ++i) {
        ZipEntry e;
        uint32_t signature = 0, localOffset = 0;
        uint16_t nameLength = 0, extraLength = 0, commentLength = 0;
        if (!read32(data, at, signature) || signature != kCentralSignature || !inside(data, at, kCentralSize))
            return fail(error, "damaged zip directory");
        read16(data, at + 8, e.flags);
        read16(data, at + 10, e.method);
        read32(data, at + 16, e.crc);
        read32(data, at + 20, e.compressedSize);
        read32(data, at + 24, e.size);
        read16(data, at + 28, nameLength);
        read16(data, at + 30, extraLength);
        read16(data, at + 32, commentLength);
        read32(data, at + 42, localOffset);
        e.central = at;
        e.centralSize = kCentralSize + nameLength + extraLength + commentLength;
        if (at + e.centralSize > end) return fail(error, "damaged zip directory");
        e.name = data.substr(at + kCentralSize, nameLength);
        if (e.compressedSize == 0xFFFFFFFFu || e.size == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu)
            return fail(error, "a zip archive in the 64-bit format (not rewritten)");
        e.local = localOffset;
        uint16_t localName = 0, localExtra = 0;
        if (!read32(data, e.local, signature) || signature != kLocalSignature || !inside(data, e.local, kLocalSize))
            return fail(error, "damaged zip entry " + e.name);
        read16(data, e.local + 26, localName);
        read16(data, e.local + 28, localExtra);
        e.data = e.local + kLocalSize + localName + localExtra;
        if (localName != nameLength || data.compare(e.local + kLocalSize, localName, e.name) != 0)
            return fail(error, "the local name of zip entry " + e.name + " differs from the directory's");
        if (e.data > directory || e.compressedSize > directory - e.data)
            return fail(error, "zip entry " + e.name + " runs into the directory");
        zip.firstLocal = std::min(zip.firstLocal, e.local);
        zip.entries.push_back(e);
        at += e.centralSize;
    }
    if (at != end) return fail(error, "damaged zip directory (its size does not match its records)");
    // Records must not overlap: each one's data ends before the next begins.
    std::vector<const ZipEntry*> byPlace;
    for (const ZipEntry& e : zip.entries) byPlace.push_back(&e);
    std::sort(byPlace.begin(), byPlace.end(), [](const ZipEntry* a, const ZipEntry* b) { return a->local < b->local; });
    for (size_t i = 1; i < byPlace.size(); ++i) {
        if (byPlace[i - 1]->data + byPlace[i - 1]->compressedSize > byPlace[i]->local)
            return fail(error, "zip entries " + byPlace[i - 1]->name + " and " + byPlace[i]->name + " overlap");
    }
    return true;
}

bool zipEntryContent(const Bytes& data, const ZipEntry& entry, size_t maxSize, Bytes& content,
                     std::string& error) {
    content.clear();
    if (entry.flags & kEncrypted) return fail(error, "zip entry " + entry.name + " is encrypted");
    if (entry.size > maxSize) return fail(error, "zip entry " + entry.name + " is too large");
    if (!inside(data, entry.data, entry.compressedSize)) return fail(error, "zip entry " + entry.name + " is cut off");
    if (entry.method == kStored) {
        content = data.substr(entry.data, entry.compressedSize);
    } else if (entry.method == kDeflated) {
        if (!inflateRaw(reinterpret_cast<const unsigned char*>(data.data()) + entry.data, entry.compressedSize,
                        entry.size, content))
            return fail(error, "zip entry " + entry.name + " is damaged (its deflate data)");
    } else {
        return fail(error, "zip entry " + entry.name + " uses compression method " + std::to_string(entry.method));
    }
    if (content.size() != entry.size || crc32(content) != entry.crc) {
        content.clear();
        return fail(error, "zip entry " + entry.name + " is damaged (its size or check sum)");
    }
    return true;
}

bool isSignedJar(const ZipArchive& zip) {
    for (const ZipEntry& e : zip.entries) {
        if (e.name.size() <= 12) continue;
        std::string lower = e.name;
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower.compare(0, 9, "meta-inf/") == 0 && lower.find('/', 9) == std::string::npos &&
            lower.compare(lower.size() - 3, 3, ".sf") == 0)
            return true;
    }
    return false;
}

bool rewriteZip(const Bytes& data, const ZipArchive& zip, const std::map<size_t, Bytes>& replacements,
                Bytes& output, std::string& error) {
    output.assign(data, 0, zip.firstLocal);
    std::vector<size_t> byPlace;
    for (size_t i = 0; i < zip.entries.size(); ++i) byPlace.push_back(i);
    std::sort(byPlace.begin(), byPlace.end(),
              [&](size_t a, size_t b) { return zip.entries[a].local < zip.entries[b].local; });
    struct Written {
        uint32_t local = 0, crc = 0, compressedSize = 0, size = 0;
        uint16_t flags = 0;
    };
    std::vector<Written> written(zip.entries.size());
    for (size_t k = 0; k < byPlace.size(); ++k) {
        const size_t i = byPlace[k];
        const ZipEntry& e = zip.entries[i];
        // The record reaches to the next one (a descriptor and any bytes
        // between are kept).
        const size_t next = k + 1 < byPlace.size() ? zip.entries[byPlace[k + 1]].local : zip.directory;
        if (output.size() > 0xFFFFFFFFu) return fail(error, "the rewritten jar would need the 64-bit format");
        Written& w = written[i];
        w.local = static_cast<uint32_t>(output.size());
        w.crc = e.crc;
        w.compressedSize = e.compressedSize;
        w.size = e.size;
        w.flags = e.flags;
        const auto replacement = replacements.find(i);
        if (replacement == replacements.end()) {
            output.append(data, e.local, next - e.local);
            continue;
        }
        if (e.method != kStored && e.method != kDeflated)
            return fail(error, "zip entry " + e.name + " uses compression method " + std::to_string(e.method));
        const Bytes& content = replacement->second;
        const Bytes packed = e.method == kStored ? content : storedDeflate(content);
        if (content.size() >= 0xFFFFFFFFu || packed.size() >= 0xFFFFFFFFu)
            return fail(error, "zip entry " + e.name + " would need the 64-bit format");
        w.crc = crc32(content);
        w.compressedSize = static_cast<uint32_t>(packed.size());
        w.size = static_cast<uint32_t>(content.size());
        w.flags = static_cast<uint16_t>(e.flags & ~kHasDescriptor);
        Bytes header = data.substr(e.local, e.data - e.local);
        put16(header, 6, w.flags);
        put32(header, 14, w.crc);
        put32(header, 18, w.compressedSize);
        put32(header, 22, w.size);
        output += header;
        output += packed;
    }
    if (output.size() > 0xFFFFFFFFu) return fail(error, "the rewritten jar would need the 64-bit format");
    const uint32_t directory = static_cast<uint32_t>(output.size());
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        const ZipEntry& e = zip.entries[i];
        Bytes record = data.substr(e.central, e.centralSize);
        put16(record, 8, written[i].flags);
        put32(record, 16, written[i].crc);
        put32(record, 20, written[i].compressedSize);
        put32(record, 24, written[i].size);
        put32(record, 42, written[i].local);
        output += record;
    }
    const size_t directorySize = output.size() - directory;
    Bytes endRecord = data.substr(zip.end);
    put32(endRecord, 12, static_cast<uint32_t>(directorySize));
    put32(endRecord, 16, directory);
    output += endRecord;
    return true;
}

}  // namespace brand
