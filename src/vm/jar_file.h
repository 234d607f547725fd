// A jar read without the VM: one entry's bytes and the manifest's main
// attributes, for what must be known before the VM starts (the splash image
// that the manifest names).
#pragma once

#include <cstddef>
#include <string>

// The bytes of the entry `name` (stored or deflated). The archive may follow
// other data in the file (an executable with an embedded jar). False when the
// file is no readable archive, has no such entry, or the entry is damaged
// (its check sum differs) or larger than maxSize.
bool readJarEntry(const std::wstring& jar, const std::string& name, size_t maxSize, std::string& bytes);

// The value of an attribute of the manifest's main section (names match
// without regard to letter case, continuation lines joined); empty when the
// attribute is not there.
std::string manifestAttribute(const std::string& manifest, const std::string& name);
