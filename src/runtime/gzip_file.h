// The gzip wrapper around a deflate stream (a .tar.gz runtime archive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Decodes a gzip file of one member into `out`: the header (with its
// optional extra field, name, comment and header check), the deflate data
// (text/inflate.h, with its CRC-32) and the trailer's CRC-32 and size, both checked. False for
// anything else, or a result that would grow past `maxSize` bytes.
bool gunzip(const unsigned char* data, size_t size, size_t maxSize, std::string& out);
