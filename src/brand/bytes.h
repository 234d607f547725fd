// Little-endian reading and writing in a byte buffer, with bounds checks:
// every read says whether the bytes were there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace brand {

using Bytes = std::string;

inline bool inside(const Bytes& data, size_t offset, size_t size) {
    return offset <= data.size() && size <= data.size() - offset;
}

inline bool read16(const Bytes& data, size_t offset, uint16_t& value) {
    if (!inside(data, offset, 2)) return false;
    value = static_cast<uint16_t>(static_cast<unsigned char>(data[offset]) |
                                  static_cast<unsigned char>(data[offset + 1]) << 8);
    return true;
}

inline bool read32(const Bytes& data, size_t offset, uint32_t& value) {
    if (!inside(data, offset, 4)) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data[offset + i]);
    return true;
}

// The caller has made room for the bytes.
inline void put16(Bytes& data, size_t offset, uint16_t value) {
    data[offset] = static_cast<char>(value & 0xFF);
    data[offset + 1] = static_cast<char>(value >> 8);
}

inline void put32(Bytes& data, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

inline void append16(Bytes& data, uint16_t value) {
    data.append(2, '\0');
    put16(data, data.size() - 2, value);
}

inline void append32(Bytes& data, uint32_t value) {
    data.append(4, '\0');
    put32(data, data.size() - 4, value);
}

inline void padTo(Bytes& data, size_t alignment) {
    while (data.size() % alignment != 0) data.push_back('\0');
}

inline uint32_t alignUp(uint32_t value, uint32_t alignment) {
    return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace brand
