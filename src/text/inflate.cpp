#include "text/inflate.h"

#include <cstdint>

namespace {

constexpr int kMaxBits = 15;
constexpr int kMaxLengthCodes = 286;
constexpr int kMaxDistanceCodes = 30;
constexpr int kFixedLengthCodes = 288;

// Bits are taken from the low end of each byte first.
struct BitReader {
    const unsigned char* data;
    size_t size;
    size_t position = 0;
    uint32_t buffer = 0;
    int count = 0;
    bool overrun = false;

    uint32_t bits(int need) {
        uint64_t value = buffer;
        while (count < need) {
            if (position == size) {
                overrun = true;
                return 0;
            }
            value |= static_cast<uint64_t>(data[position++]) << count;
            count += 8;
        }
        buffer = static_cast<uint32_t>(value >> need);
        count -= need;
        return static_cast<uint32_t>(value & ((1u << need) - 1));
    }
};

// A canonical Huffman code: how many codes each length has, and the symbols
// ordered by code.
struct Huffman {
    uint16_t count[kMaxBits + 1];
    uint16_t symbol[kFixedLengthCodes];
};

// 0 for a complete code, a positive number for an incomplete one, -1 for a
// code that has more codes of some length than there is room for.
int build(Huffman& h, const uint16_t* lengths, int n) {
    for (uint16_t& c : h.count) c = 0;
    for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
    if (h.count[0] == n) return 0;
    int left = 1;
    for (int length = 1; length <= kMaxBits; ++length) {
        left <<= 1;
        left -= h.count[length];
        if (left < 0) return -1;
    }
    uint16_t offsets[kMaxBits + 1];
    offsets[1] = 0;
    for (int length = 1; length < kMaxBits; ++length) offsets[length + 1] = offsets[length] + h.count[length];
    for (int s = 0; s < n; ++s) {
        if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    return left;
}

// Whether the code is one symbol with a code of length 1.
bool singleOneBitCode(const Huffman& h) {
    if (h.count[1] != 1) return false;
    for (int length = 2; length <= kMaxBits; ++length) {
        if (h.count[length] != 0) return false;
    }
    return true;
}

// The next symbol, or -1 when the bits form no code (or the data ended).
int decode(BitReader& in, const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= kMaxBits; ++length) {
        code |= static_cast<int>(in.bits(1));
        if (in.overrun) return -1;
        int count = h.count[length];
        if (code - count < first) return h.symbol[index + (code - first)];
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return -1;
}

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool codes(BitReader& in, const Huffman& lengthCode, const Huffman& distanceCode, size_t maxSize,
           std::string& out) {
    for (;;) {
        int symbol = decode(in, lengthCode);
        if (symbol < 0) return false;
        if (symbol < 256) {
            if (out.size() == maxSize) return false;
            out.push_back(static_cast<char>(symbol));
            continue;
        }
        if (symbol == 256) return true;
        symbol -= 257;
        if (symbol >= 29) return false;
        size_t length = kLengthBase[symbol] + in.bits(kLengthExtra[symbol]);
        int distanceSymbol = decode(in, distanceCode);
        if (distanceSymbol < 0 || distanceSymbol >= 30) return false;
        size_t distance = kDistanceBase[distanceSymbol] + in.bits(kDistanceExtra[distanceSymbol]);
        if (in.overrun || distance > out.size() || length > maxSize - out.size()) return false;
        // The copy may overlap what it writes (a distance shorter than the
        // length repeats the last bytes).
        size_t from = out.size() - distance;
        for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
    }
}

bool stored(BitReader& in, size_t maxSize, std::string& out) {
    // A stored block starts at a byte boundary: the bits left are dropped.
    in.buffer = 0;
    in.count = 0;
    if (in.size - in.position < 4) return false;
    const unsigned char* p = in.data + in.position;
    unsigned length = p[0] | (p[1] << 8);
    unsigned complement = p[2] | (p[3] << 8);
    if (length != (~complement & 0xFFFFu)) return false;
    in.position += 4;
    if (in.size - in.position < length || length > maxSize - out.size()) return false;
    out.append(reinterpret_cast<const char*>(in.data + in.position), length);
    in.position += length;
    return true;
}

bool fixed(BitReader& in, size_t maxSize, std::string& out) {
    Huffman lengthCode, distanceCode;
    uint16_t lengths[kFixedLengthCodes];
    int s = 0;
    for (; s < 144; ++s) lengths[s] = 8;
    for (; s < 256; ++s) lengths[s] = 9;
    for (; s < 280; ++s) lengths[s] = 7;
    for (; s < kFixedLengthCodes; ++s) lengths[s] = 8;
    build(lengthCode, lengths, kFixedLengthCodes);
    for (s = 0; s < kMaxDistanceCodes; ++s) lengths[s] = 5;
    build(distanceCode, lengths, kMaxDistanceCodes);
    return codes(in, lengthCode, distanceCode, maxSize, out);
}

bool dynamic(BitReader& in, size_t maxSize, std::string& out) {
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int lengthCount = static_cast<int>(in.bits(5)) + 257;
    int distanceCount = static_cast<int>(in.bits(5)) + 1;
    int codeCount = static_cast<int>(in.bits(4)) + 4;
    if (in.overrun || lengthCount > kMaxLengthCodes || distanceCount > kMaxDistanceCodes) return false;

    uint16_t lengths[kMaxLengthCodes + kMaxDistanceCodes] = {};
    for (int i = 0; i < codeCount; ++i) lengths[kOrder[i]] = static_cast<uint16_t>(in.bits(3));
    Huffman lengthCode, distanceCode;
    if (in.overrun || build(lengthCode, lengths, 19) != 0) return false;

    int total = lengthCount + distanceCount;
    for (int index = 0; index < total;) {
        int symbol = decode(in, lengthCode);
        if (symbol < 0) return false;
        if (symbol < 16) {
            lengths[index++] = static_cast<uint16_t>(symbol);
            continue;
        }
        uint16_t repeated = 0;
        int times;
        if (symbol == 16) {
            if (index == 0) return false;
            repeated = lengths[index - 1];
            times = 3 + static_cast<int>(in.bits(2));
        } else if (symbol == 17) {
            times = 3 + static_cast<int>(in.bits(3));
        } else {
            times = 11 + static_cast<int>(in.bits(7));
        }
        if (in.overrun || index + times > total) return false;
        while (times-- > 0) lengths[index++] = repeated;
    }
    // Without a code for the end of the block the block could never end.
    if (lengths[256] == 0) return false;
    // An incomplete code is allowed only when it is a single code of one
    // bit (as zlib reads streams).
    int result = build(lengthCode, lengths, lengthCount);
    if (result < 0 || (result > 0 && !singleOneBitCode(lengthCode))) return false;
    result = build(distanceCode, lengths + lengthCount, distanceCount);
    if (result < 0 || (result > 0 && !singleOneBitCode(distanceCode))) return false;
    return codes(in, lengthCode, distanceCode, maxSize, out);
}

}  // namespace

bool inflateRaw(const unsigned char* data, size_t size, size_t maxSize, std::string& out) {
    out.clear();
    BitReader in{data, size};
    bool last = false;
    while (!last) {
        last = in.bits(1) != 0;
        uint32_t type = in.bits(2);
        if (in.overrun) return false;
        bool ok = type == 0 ? stored(in, maxSize, out)
                : type == 1 ? fixed(in, maxSize, out)
                : type == 2 ? dynamic(in, maxSize, out)
                            : false;
        if (!ok || in.overrun) return false;
    }
    return true;
}

namespace {

// The table of the byte-at-a-time CRC-32, made when the program is compiled
// (no first-use set-up, nothing shared to guard between threads).
struct CrcTable {
    uint32_t entry[256];
};

constexpr CrcTable makeCrcTable() {
    CrcTable table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table.entry[n] = c;
    }
    return table;
}

constexpr CrcTable kCrcTable = makeCrcTable();

}  // namespace

uint32_t crc32(const unsigned char* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) crc = kCrcTable.entry[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

uint32_t crc32(const std::string& bytes) {
    return crc32(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}
