// Readers of the headers of runtime files: the machine field of a PE image
// or an ELF file, and the values of a runtime's release file.
#pragma once

#include <cstdint>
#include <string>

// Machine field of a PE image ("MZ", e_lfanew, "PE\\0\\0", machine); false for
// a truncated or malformed image.
bool readImageMachine(const std::string& bytes, uint16_t& machine);
// e_machine of an ELF file; false for a truncated or malformed file.
bool readElfMachine(const std::string& bytes, uint16_t& machine);
// Value of KEY="value" (quotes optional) in the text of a runtime's
// release file; false when the key is missing.
bool readReleaseValue(const std::string& text, const std::string& key, std::string& value);
