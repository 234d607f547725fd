/*
 * Reads a zip image through its central directory: it finds the end record, walks the directory it
 * points to, and for each entry follows the offset to the local header and the data. Contents are
 * unpacked and checked against size and CRC-32 before the visitor sees the entry. Entries take the
 * same form as those of the tar reader, so one visitor can serve both. All of them share one
 * buffer, so an entry's data is valid only during its visit.
 */
#include "runtime/zip_reader.h"

#include <cstdint>

#include "text/inflate.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

// Little-endian reads without a bounds check: callers first make sure that the bytes exist.
uint32_t u16(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}
uint32_t u32(const std::string& s, size_t at) { return u16(s, at) | u16(s, at + 2) << 16; }

}  // namespace

// A false result can follow successful visits, since each entry is checked only when its turn
// comes.
bool readZip(const std::string& image, size_t maxEntry, const std::function<bool(const TarEntry&)>& visit) {
    if (image.size() < kEndSize) return false;
    // The end record, found from the end (a comment of up to 64 KiB may follow).
    size_t end = std::string::npos;
    const size_t lowest = image.size() > kEndSize + 65535 ? image.size() - kEndSize - 65535 : 0;
    // The test sees at before the decrement, so the first offset tried is size - 22 and the last
    // is lowest itself, without unsigned wrap at 0.
    for (size_t at = image.size() - kEndSize + 1; at-- > lowest;) {
        // The comment length must lead exactly to the end of the image, which passes over
        // signature bytes that merely occur inside a comment.
        if (u32(image, at) == kEndSignature && at + kEndSize + u16(image, at + 20) == image.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) return false;
    const uint32_t count = u16(image, end + 10);
    const uint64_t directorySize = u32(image, end + 12), directory = u32(image, end + 16);
    if (u16(image, end + 4) != 0 || u16(image, end + 6) != 0 || count != u16(image, end + 8)) return false;
    // Written as a subtraction after the first test, so it cannot wrap. It also keeps the
    // directory in front of the end record, and so every later read of it inside the image.
    if (directory > end || directorySize > end - directory) return false;  // no zip64, no split archive
    size_t at = static_cast<size_t>(directory);
    const size_t directoryEnd = static_cast<size_t>(directory + directorySize);
    std::string bytes;
    for (uint32_t i = 0; i < count; ++i) {
        if (directoryEnd - at < kCentralSize || u32(image, at) != kCentralSignature) return false;
        const uint32_t madeBy = u16(image, at + 4) >> 8;
        const uint32_t flags = u16(image, at + 8), method = u16(image, at + 10);
        const uint32_t crc = u32(image, at + 16);
        const uint64_t packedSize = u32(image, at + 20), size = u32(image, at + 24);
        const size_t nameLength = u16(image, at + 28), extraLength = u16(image, at + 30),
                     commentLength = u16(image, at + 32);
        const uint32_t external = u32(image, at + 38);
        const uint64_t local = u32(image, at + 42);
        const size_t record = kCentralSize + nameLength + extraLength + commentLength;
        if (directoryEnd - at < record) return false;
        TarEntry entry;
        entry.name = image.substr(at + kCentralSize, nameLength);
        at += record;
        if (flags & 1) return false;  // encrypted
        if (size > maxEntry || (method != 0 && method != 8)) return false;
        // The local header: its own name and extra lengths place the data.
        if (local > directory || directory - local < kLocalSize || u32(image, local) != kLocalSignature)
            return false;
        // With local 100, a 9-byte name and 28 extra bytes, the data starts at 100 + 30 + 9 + 28 =
        // 167. It must end before the directory begins.
        const uint64_t data = local + kLocalSize + u16(image, local + 26) + u16(image, local + 28);
        if (data > directory || packedSize > directory - data) return false;
        const unsigned char* packed = reinterpret_cast<const unsigned char*>(image.data() + data);
        if (method == 0) {
            if (packedSize != size) return false;
            // The size was held to maxEntry above, which bounds the buffer here; when inflating,
            // the declared size is the output limit.
            bytes.assign(reinterpret_cast<const char*>(packed), static_cast<size_t>(size));
        } else if (!inflateRaw(packed, static_cast<size_t>(packedSize), static_cast<size_t>(size), bytes) ||
                   bytes.size() != size) {
            return false;
        }
        if (crc32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != crc) return false;
        // Made on Unix: the mode's file type (none given: a plain file).
        const uint32_t unixMode = madeBy == 3 ? external >> 16 : 0;
        // An external value of 0x81ED0000 gives mode 0100755: type 0100000, a plain file, with
        // permissions 0755.
        const uint32_t fileType = unixMode & 0170000;
        if (fileType == 0120000) {
            entry.type = TarType::SymbolicLink;
            // A zip keeps a link's target as the entry's contents.
            entry.linkTarget = bytes;
        } else if ((!entry.name.empty() && entry.name.back() == '/') || fileType == 0040000) {
            entry.type = TarType::Folder;
        } else if (fileType != 0 && fileType != 0100000) {
            entry.type = TarType::Other;
        } else {
            entry.type = TarType::File;
            entry.size = size;
            entry.data = bytes.data();
        }
        // Entries that carry no Unix mode get 0644.
        entry.mode = unixMode ? unixMode & 07777 : 0644;
        if (!visit(entry)) return true;
    }
    return true;
}
