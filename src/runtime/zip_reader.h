// The entries of a zip archive held in memory (a .zip runtime archive):
// the central directory read from its end record, each entry's data found
// through its local header, stored or deflated, its CRC-32 checked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "runtime/tar_reader.h"

// Calls `visit` for each entry in central-directory order, with the data
// decoded (a name ending in "/" is a folder; an entry whose Unix mode marks
// a symbolic link is one, its data the target) until it returns false.
// False for a damaged archive: no end record, a directory or local header
// out of place, a method other than stored or deflate, data that does not
// decode to its size and CRC-32, an entry larger than `maxEntry`.
bool readZip(const std::string& image, size_t maxEntry, const std::function<bool(const TarEntry&)>& visit);
