// A jar read without the VM: one entry's bytes and the manifest's main
// attributes, for what must be known before the VM starts (the splash image
// that the manifest names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An archive whose central directory is read once, for several entries.
class JarFile {
public:
    // False when the file is no readable archive.
    bool open(const std::wstring& jar);
    // As readJarEntry, from the archive opened.
    bool read(const std::string& name, size_t maxSize, std::string& bytes) const;

private:
    std::wstring path_;
    std::string entries_;  // the central directory
    uint64_t shift_ = 0;   // how far data in front of the archive moves its offsets
};

// The bytes of the entry `name` (stored or deflated). The archive may follow
// other data in the file (an executable with an embedded jar). False when the
// file is no readable archive, has no such entry, or the entry is damaged
// (its check sum differs) or larger than maxSize.
bool readJarEntry(const std::wstring& jar, const std::string& name, size_t maxSize, std::string& bytes);

// The value of an attribute of the manifest's main section (names match
// without regard to letter case, continuation lines joined); empty when the
// attribute is not there.
std::string manifestAttribute(const std::string& manifest, const std::string& name);
