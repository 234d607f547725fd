#include "vm/jar_file.h"

#include <cstdint>

#include "os/os.h"
#include "text/inflate.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// A central directory larger than this is not read (no jar has one).
constexpr uint64_t kMaxDirectory = 64u << 20;

uint32_t read16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
uint32_t read32(const std::string& b, size_t at) { return read16(b, at) | read16(b, at + 2) << 16; }
uint64_t read64(const std::string& b, size_t at) {
    return read32(b, at) | static_cast<uint64_t>(read32(b, at + 4)) << 32;
}

// Where the central directory lies in the file, and how far the archive's
// own offsets are moved by data in front of it.
struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t shift = 0;
};

// Sizes and offset from the entry's zip64 extra field, for the fields that
// hold 0xFFFFFFFF.
void widen(const std::string& extra, uint64_t& packed, uint64_t& plain, uint64_t& local) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        uint32_t id = read16(extra, at), length = read16(extra, at + 2);
        size_t data = at + 4;
        if (data + length > extra.size()) return;
        if (id == 0x0001) {
            size_t field = data;
            for (uint64_t* value : {&plain, &packed, &local}) {
                if (*value != 0xFFFFFFFFu) continue;
                if (field + 8 > data + length) return;
                *value = read64(extra, field);
                field += 8;
            }
            return;
        }
        at = data + length;
    }
}

// The directory that the end record at endPosition names (its 64-bit
// figures where the archive has them); false when they cannot be right.
bool directoryOfEnd(const std::wstring& jar, const std::string& tail, size_t end, uint64_t endPosition,
                    Directory& directory) {
    uint64_t size = read32(tail, end + 12);
    uint64_t offset = read32(tail, end + 16);
    uint64_t directoryEnd = endPosition;
    // An archive with a 64-bit end record has its locator right before the
    // end record, and the record right before the locator; its figures are
    // the ones that count (the end record's may be cut to 16 or 32 bits).
    std::string locator, end64;
    if (endPosition >= kEnd64LocatorSize + kEnd64Size &&
        os::readFileAt(jar, endPosition - kEnd64LocatorSize, kEnd64LocatorSize, locator) &&
        read32(locator, 0) == kEnd64LocatorSignature) {
        directoryEnd = endPosition - kEnd64LocatorSize - kEnd64Size;
        if (!os::readFileAt(jar, directoryEnd, kEnd64Size, end64) || read32(end64, 0) != kEnd64Signature)
            return false;
        size = read64(end64, 40);
        offset = read64(end64, 48);
    }
    if (size > directoryEnd || size > kMaxDirectory) return false;
    directory.offset = directoryEnd - size;
    if (directory.offset < offset) return false;
    directory.shift = directory.offset - offset;
    directory.size = size;
    return true;
}

// Whether the directory found holds what it must: a central record first,
// and the local header that record points to. Checked for an end record
// that does not end the file, as the runtime's own zip reader does: data
// may follow the archive (the signature of a signed executable with an
// embedded jar), and a stray signature in that data names no such places.
bool directoryChecksOut(const std::wstring& jar, const Directory& directory) {
    std::string central, local;
    if (directory.size < kCentralSize ||
        !os::readFileAt(jar, directory.offset, kCentralSize, central) || read32(central, 0) != kCentralSignature)
        return false;
    uint64_t localAt = read32(central, 42);
    std::string extra;
    const size_t nameLength = read16(central, 28), extraLength = read16(central, 30);
    if (localAt == 0xFFFFFFFFu) {
        uint64_t packed = read32(central, 20), plain = read32(central, 24);
        if (!os::readFileAt(jar, directory.offset + kCentralSize + nameLength, extraLength, extra)) return false;
        widen(extra, packed, plain, localAt);
    }
    return localAt <= UINT64_MAX - directory.shift &&
           os::readFileAt(jar, directory.shift + localAt, 4, local) && read32(local, 0) == kLocalSignature;
}

bool findDirectory(const std::wstring& jar, Directory& directory) {
    os::FileFacts facts = os::fileFacts(jar);
    if (!facts.exists || facts.folder || facts.size < kEndSize) return false;
    // The end record lies in the last 22 bytes plus a comment of up to
    // 65535 bytes; data after the archive has the same room.
    uint64_t tailSize = facts.size < kEndSize + 0xFFFF ? facts.size : kEndSize + 0xFFFF;
    uint64_t tailStart = facts.size - tailSize;
    std::string tail;
    if (!os::readFileAt(jar, tailStart, static_cast<size_t>(tailSize), tail)) return false;
    size_t end = tail.size() - kEndSize + 1;
    while (end-- > 0) {
        if (read32(tail, end) != kEndSignature) continue;
        // An end record whose comment ends the file is the archive's; one
        // followed by other data counts when its directory checks out.
        const bool endsFile = end + kEndSize + read16(tail, end + 20) == tail.size();
        Directory candidate;
        const bool named = directoryOfEnd(jar, tail, end, tailStart + end, candidate);
        if (endsFile) {
            if (!named) return false;
            directory = candidate;
            return true;
        }
        if (named && directoryChecksOut(jar, candidate)) {
            directory = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

bool JarFile::open(const std::wstring& jar) {
    path_ = jar;
    entries_.clear();
    Directory directory;
    if (!findDirectory(jar, directory) ||
        !os::readFileAt(jar, directory.offset, static_cast<size_t>(directory.size), entries_)) {
        entries_.clear();
        return false;
    }
    shift_ = directory.shift;
    return true;
}

bool JarFile::read(const std::string& name, size_t maxSize, std::string& bytes) const {
    bytes.clear();
    const std::string& entries = entries_;
    for (size_t at = 0; at + kCentralSize <= entries.size();) {
        if (read32(entries, at) != kCentralSignature) return false;
        uint32_t method = read16(entries, at + 10);
        uint32_t crc = read32(entries, at + 16);
        uint64_t packed = read32(entries, at + 20);
        uint64_t plain = read32(entries, at + 24);
        size_t nameLength = read16(entries, at + 28);
        size_t extraLength = read16(entries, at + 30);
        size_t commentLength = read16(entries, at + 32);
        uint64_t local = read32(entries, at + 42);
        size_t next = at + kCentralSize + nameLength + extraLength + commentLength;
        if (next > entries.size()) return false;
        if (entries.compare(at + kCentralSize, nameLength, name) != 0 || nameLength != name.size()) {
            at = next;
            continue;
        }
        widen(entries.substr(at + kCentralSize + nameLength, extraLength), packed, plain, local);
        // Deflate grows what it cannot pack by 5 bytes per block of up to
        // 64 KiB: more packed data than that belongs to no entry of this size.
        if (plain > maxSize || packed > plain + (plain >> 12) + 1024 || (method != 0 && method != 8))
            return false;
        std::string header;
        uint64_t headerAt = shift_ + local;
        if (!os::readFileAt(path_, headerAt, kLocalSize, header) || read32(header, 0) != kLocalSignature)
            return false;
        uint64_t dataAt = headerAt + kLocalSize + read16(header, 26) + read16(header, 28);
        std::string data;
        if (!os::readFileAt(path_, dataAt, static_cast<size_t>(packed), data)) return false;
        if (method == 0) {
            bytes.swap(data);
        } else if (!inflateRaw(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               static_cast<size_t>(plain), bytes)) {
            bytes.clear();
            return false;
        }
        if (bytes.size() != plain || crc32(bytes) != crc) {
            bytes.clear();
            return false;
        }
        return true;
    }
    return false;
}

bool readJarEntry(const std::wstring& jar, const std::string& name, size_t maxSize, std::string& bytes) {
    JarFile file;
    bytes.clear();
    return file.open(jar) && file.read(name, maxSize, bytes);
}

std::string manifestAttribute(const std::string& manifest, const std::string& name) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::string value;
    bool inValue = false;
    size_t at = 0;
    while (at < manifest.size()) {
        size_t end = manifest.find_first_of("\r\n", at);
        if (end == std::string::npos) end = manifest.size();
        std::string line = manifest.substr(at, end - at);
        // A line ends at CR LF, LF or CR.
        at = end;
        if (at < manifest.size() && manifest[at] == '\r') ++at;
        if (at < manifest.size() && manifest[at] == '\n') ++at;
        // The main section ends at the first empty line.
        if (line.empty()) break;
        if (line[0] == ' ') {
            if (inValue) value += line.substr(1);
            continue;
        }
        if (inValue) return value;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < colon && same; ++i) same = lower(line[i]) == lower(name[i]);
        if (!same) continue;
        inValue = true;
        value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    }
    return value;
}
