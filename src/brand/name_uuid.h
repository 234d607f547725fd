// Stable identifiers made from names: SHA-1, and name-based UUIDs (version
// 5) in the registry form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. The same
// name in the same space always gives the same identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace brand {

std::array<uint8_t, 20> sha1(const std::string& data);

using Uuid = std::array<uint8_t, 16>;

// The version-5 UUID of the UTF-8 name in the space.
Uuid nameUuid(const Uuid& space, const std::string& name);

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, upper case.
std::wstring uuidText(const Uuid& uuid);

// Reads a GUID written with or without braces, in either case; false for
// anything else.
bool parseUuid(const std::wstring& text, Uuid& uuid);

}  // namespace brand
