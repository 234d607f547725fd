#include "runtime/gzip_file.h"

#include "text/inflate.h"

namespace {

enum : unsigned char { kHeaderCheck = 2, kExtra = 4, kName = 8, kComment = 16, kReserved = 0xE0 };

uint32_t little32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Past a zero-terminated field; false when the data ends first.
bool skipText(const unsigned char* data, size_t size, size_t& position) {
    while (position < size && data[position] != 0) ++position;
    if (position == size) return false;
    ++position;
    return true;
}

}  // namespace

bool gunzip(const unsigned char* data, size_t size, size_t maxSize, std::string& out) {
    out.clear();
    // Header of 10 bytes and trailer of 8.
    if (size < 18 || data[0] != 0x1F || data[1] != 0x8B || data[2] != 8) return false;
    const unsigned char flags = data[3];
    if (flags & kReserved) return false;
    size_t position = 10;
    const size_t end = size - 8;  // the trailer: the member is the whole file
    if (flags & kExtra) {
        if (end - position < 2) return false;
        const size_t length = size_t(data[position]) | size_t(data[position + 1]) << 8;
        position += 2;
        if (end - position < length) return false;
        position += length;
    }
    if ((flags & kName) && !skipText(data, end, position)) return false;
    if ((flags & kComment) && !skipText(data, end, position)) return false;
    if (flags & kHeaderCheck) {
        if (end - position < 2) return false;
        const uint32_t crc = crc32(data, position) & 0xFFFF;
        if (crc != (uint32_t(data[position]) | uint32_t(data[position + 1]) << 8)) return false;
        position += 2;
    }
    if (!inflateRaw(data + position, end - position, maxSize, out)) return false;
    // The deflate data must end where the trailer starts: without its last
    // byte the stream cannot be read to its end (the decoder reads no byte
    // ahead), so bytes between the two are found.
    std::string shorter;
    if (end - position == 0 || inflateRaw(data + position, end - position - 1, out.size(), shorter)) {
        out.clear();
        return false;
    }
    const uint32_t crc = little32(data + end);
    const uint32_t length = little32(data + end + 4);
    if (length != static_cast<uint32_t>(out.size()) ||
        crc != crc32(reinterpret_cast<const unsigned char*>(out.data()), out.size())) {
        out.clear();
        return false;
    }
    return true;
}
