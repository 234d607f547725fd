// The decoder of raw deflate data (the compression of jar and zip entries),
// so that an entry can be read before any VM runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes a whole raw deflate stream (no zlib or gzip wrapper) into `out`.
// False for data that is not a valid stream, that ends early, or whose
// result would grow past `maxSize` bytes.
bool inflateRaw(const unsigned char* data, size_t size, size_t maxSize, std::string& out);

// The CRC-32 of zip entries (the polynomial 0xEDB88320, reflected).
uint32_t crc32(const unsigned char* data, size_t size);
uint32_t crc32(const std::string& bytes);
