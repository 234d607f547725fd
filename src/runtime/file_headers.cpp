/*
 * Picks one fact out of bytes or text that the caller has already loaded: the machine number of a
 * PE or ELF binary, or the value of one key. The three readers share no state and open no files.
 * Each sets its output parameter only just before returning true, so a failed read leaves the
 * caller's variable as it was.
 */
#include "runtime/file_headers.h"

namespace {

// The caller must make sure that at + 3 lies inside bytes. The uint8_t casts keep a byte such as
// 0x80 from being sign-extended into the higher bits.
uint32_t readLittle32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

}  // namespace

bool readImageMachine(const std::string& bytes, uint16_t& machine) {
    const size_t size = bytes.size();
    if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
    // The size test above covers the four bytes at 0x3C to 0x3F. The offset is held in 64 bits so
    // that adding 6 to one near 0xFFFFFFFF cannot wrap and pass the range test.
    const uint64_t headers = readLittle32(bytes, 0x3C);
    // Signature (4 bytes) and the machine field (2 bytes) must lie in the file.
    if (headers + 6 > size) return false;
    const size_t at = size_t(headers);
    // The explicit length 4 keeps the two zero bytes, where a plain literal would end at the
    // first.
    if (bytes.compare(at, 4, std::string("PE\0\0", 4)) != 0) return false;
    machine = uint16_t(uint8_t(bytes[at + 4]) | uint8_t(bytes[at + 5]) << 8);
    return true;
}

bool readElfMachine(const std::string& bytes, uint16_t& machine) {
    // e_ident (16 bytes), e_type (2), e_machine (2).
    if (bytes.size() < 20 || bytes.compare(0, 4,
                                           "\x7f"
                                           "ELF") != 0)
        return false;
    const uint8_t elfClass = uint8_t(bytes[4]);
    const uint8_t encoding = uint8_t(bytes[5]);
    if (elfClass != 1 && elfClass != 2) return false;
    const uint8_t low = uint8_t(bytes[18]);
    const uint8_t high = uint8_t(bytes[19]);
    // Byte 5 gives the byte order: 3E 00 under encoding 1 and 00 3E under encoding 2 both yield
    // 62.
    if (encoding == 1) {
        machine = uint16_t(low | high << 8);
    } else if (encoding == 2) {
        machine = uint16_t(low << 8 | high);
    } else {
        return false;
    }
    return true;
}

bool readReleaseValue(const std::string& text, const std::string& key, std::string& value) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Moved on before the tests below, so that each continue goes to the next line.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        if (line.compare(first, key.size(), key) != 0) continue;
        // An equals sign must follow the key, so JAVA_VERSION does not match a line for
        // JAVA_VERSION_DATE.
        size_t equals = line.find_first_not_of(" \t", first + key.size());
        if (equals == std::string::npos || line[equals] != '=') continue;
        std::string rest = line.substr(equals + 1);
        size_t b = rest.find_first_not_of(" \t");
        size_t e = rest.find_last_not_of(" \t");
        rest = b == std::string::npos ? std::string() : rest.substr(b, e - b + 1);
        // The size test keeps a lone quote from counting as both ends; a quoted empty value is
        // still found.
        if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
            rest = rest.substr(1, rest.size() - 2);
        }
        value = rest;
        return true;
    }
    return false;
}
