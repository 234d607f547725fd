/*
 * Walks an archive in memory as 512-byte blocks, a header and then its data padded to whole
 * blocks, and hands each ordinary entry to the visitor. Extension entries are not visited: types
 * x, L and K leave a name, link target or size in variables of the walk, which the next ordinary
 * entry uses up. File contents are not copied: an entry's data points into the caller's buffer,
 * which must outlive any use of it. Sizes are checked against the bytes left before the position
 * moves, so it never passes the end.
 */
#include "runtime/tar_reader.h"

#include <cstring>

namespace {

constexpr size_t kBlock = 512;

// An octal field (blanks and NULs around it allowed), or GNU's base-256
// form (the top bit of the first byte set) for large sizes.
bool readNumber(const char* field, size_t width, uint64_t& value) {
    value = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(field);
    if (p[0] & 0x80) {
        if (p[0] != 0x80) return false;  // negative or too large
        for (size_t i = 1; i < width; ++i) {
            // Tested before the shift, so that no bits are lost: a value below 2^55 stays below
            // 2^63 after it. The octal loop does the same with 2^60 and a shift of 3.
            if (value >> 55) return false;
            value = value << 8 | p[i];
        }
        return true;
    }
    size_t i = 0;
    while (i < width && p[i] == ' ') ++i;
    bool digits = false;
    for (; i < width && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (value >> 60) return false;
        value = value << 3 | (p[i] - '0');
        digits = true;
    }
    for (; i < width; ++i) {
        if (p[i] != ' ' && p[i] != 0) return false;
    }
    // A field of nothing but blanks and NULs counts as 0.
    return digits || field[0] == 0 || field[0] == ' ';
}

std::string fieldText(const char* field, size_t width) {
    size_t length = 0;
    while (length < width && field[length] != 0) ++length;
    return std::string(field, length);
}

// The sum covers the whole header as unsigned bytes, with the eight bytes of the checksum field
// itself counted as blanks, since the stored sum cannot include itself.
bool checksumFits(const char* header) {
    uint64_t stored = 0;
    if (!readNumber(header + 148, 8, stored)) return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    return sum == stored;
}

bool allZero(const char* block) {
    for (size_t i = 0; i < kBlock; ++i) {
        if (block[i] != 0) return false;
    }
    return true;
}

// Records "length key=value\n" of a pax header; the keys this reader uses
// are taken, the others passed over.
bool readPax(const char* data, size_t size, std::string& path, std::string& link, bool& hasSize,
             uint64_t& fileSize) {
    size_t position = 0;
    while (position < size) {
        size_t length = 0, digits = position;
        while (digits < size && data[digits] >= '0' && data[digits] <= '9') {
            // Tested before each multiplication, so a long run of digits cannot wrap the length
            // around.
            if (length > size) return false;
            length = length * 10 + (data[digits] - '0');
            ++digits;
        }
        if (digits == position || digits >= size || data[digits] != ' ') return false;
        // The length counts its own digits, the blank and the newline: "12 path=abc\n" has its
        // record at offset 3, 9 bytes long. At least one byte must follow the blank, or the
        // newline test below would read in front of the record.
        if (length <= digits - position + 1 || length > size - position) return false;
        const char* record = data + digits + 1;
        const size_t recordLength = position + length - (digits + 1);
        if (record[recordLength - 1] != '\n') return false;
        const char* equals = static_cast<const char*>(std::memchr(record, '=', recordLength - 1));
        if (equals == nullptr) return false;
        const std::string key(record, equals - record);
        const std::string value(equals + 1, record + recordLength - 1 - (equals + 1));
        if (key == "path") {
            path = value;
        } else if (key == "linkpath") {
            link = value;
        } else if (key == "size") {
            // 19 digits always fit in 64 bits; a 20th could overflow.
            if (value.empty() || value.size() > 19) return false;
            fileSize = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return false;
                fileSize = fileSize * 10 + (c - '0');
            }
            hasSize = true;
        }
        position += length;
    }
    return true;
}

}  // namespace

// Damage is found only when the walk reaches it, so the visitor may already have received entries
// when the result is false.
bool readTar(const char* data, size_t size, const std::function<bool(const TarEntry&)>& visit) {
    size_t position = 0;
    std::string longName, longLink, paxPath, paxLink;
    bool paxSize = false;
    uint64_t paxFileSize = 0;
    while (true) {
        // The subtraction cannot wrap, as position never exceeds size. An archive that ends right
        // after an entry, without zero blocks, is accepted; a leftover of less than a block is
        // not.
        if (size - position < kBlock) return position == size;  // an archive cut after an entry
        const char* header = data + position;
        // Has to come before the checksum test, which a zero block would fail: its sum is 256
        // (eight blanks) and its stored value 0.
        if (allZero(header)) return true;  // the end marker
        if (!checksumFits(header)) return false;
        uint64_t fileSize = 0, mode = 0;
        if (!readNumber(header + 124, 12, fileSize) || !readNumber(header + 100, 8, mode)) return false;
        const char flag = header[156];
        // Extended headers say the size of the entry they describe.
        const bool extension = flag == 'x' || flag == 'g' || flag == 'L' || flag == 'K';
        if (!extension && paxSize) fileSize = paxFileSize;
        position += kBlock;
        if (fileSize > size - position) return false;
        const char* body = data + position;
        const uint64_t padded = (fileSize + kBlock - 1) / kBlock * kBlock;
        // Data of 700 bytes takes 1024. The padding of the last entry may be missing, so the step
        // is cut to what is left.
        position += padded > size - position ? size - position : padded;
        if (flag == 'L' || flag == 'K') {
            std::string& target = flag == 'L' ? longName : longLink;
            target = fieldText(body, fileSize);
            continue;
        }
        if (flag == 'x') {
            if (!readPax(body, fileSize, paxPath, paxLink, paxSize, paxFileSize)) return false;
            continue;
        }
        if (flag == 'g') continue;  // global defaults: none this reader uses

        TarEntry entry;
        entry.mode = static_cast<uint32_t>(mode & 07777);
        entry.size = fileSize;
        entry.data = body;
        std::string name = fieldText(header, 100);
        if (std::memcmp(header + 257, "ustar", 5) == 0) {
            const std::string prefix = fieldText(header + 345, 155);
            if (!prefix.empty()) name = prefix + "/" + name;
        }
        // The pax path wins over the GNU long name, and both over the header, whose field has room
        // for just 100 bytes.
        entry.name = !paxPath.empty() ? paxPath : !longName.empty() ? longName : name;
        entry.linkTarget = !paxLink.empty()    ? paxLink
                           : !longLink.empty() ? longLink
                                               : fieldText(header + 157, 100);
        switch (flag) {
            case '0':
            case '\0':
            case '7': entry.type = TarType::File; break;
            case '5': entry.type = TarType::Folder; break;
            case '2': entry.type = TarType::SymbolicLink; break;
            case '1': entry.type = TarType::HardLink; break;
            default: entry.type = TarType::Other; break;
        }
        // Old archives mark a folder by a final slash alone.
        if (flag == '\0' && !entry.name.empty() && entry.name.back() == '/') entry.type = TarType::Folder;
        // The position is already past any data, so this changes only what the visitor sees.
        if (entry.type != TarType::File) entry.size = 0;
        // Extensions describe one entry; left in place, they would rename or resize the next one
        // too.
        longName.clear();
        longLink.clear();
        paxPath.clear();
        paxLink.clear();
        paxSize = false;
        if (!visit(entry)) return true;
    }
}
