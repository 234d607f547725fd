// The entries of a tar archive held in memory: ustar headers with their
// name prefix, pax extended headers (path, linkpath, size) and the GNU long
// name and long link entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class TarType { File, Folder, SymbolicLink, HardLink, Other };

struct TarEntry {
    std::string name;  // as stored, with the ustar prefix or the long name
    std::string linkTarget;
    TarType type = TarType::File;
    uint32_t mode = 0;
    uint64_t size = 0;
    const char* data = nullptr;  // the file's bytes, inside the archive
};

// Calls `visit` for each entry in archive order until it returns false (the
// walk then stops and returns true). False for a damaged archive: a header
// whose check sum or numbers are wrong, an entry that runs past the end, an
// extended header that cannot be read.
bool readTar(const char* data, size_t size, const std::function<bool(const TarEntry&)>& visit);
