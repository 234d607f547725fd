// Making a branded copy of a launcher: the application's icon, version
// details, console or window program, and an appended jar. Works on bytes;
// the command-line tool reads and writes the files.
#pragma once

#include <cstdint>
#include <string>

#include "brand/bytes.h"

namespace brand {

struct BrandRequest {
    std::wstring outputName;  // the output's file name, for the version strings
    bool hasIcon = false;
    Bytes icon;  // an icon file
    std::wstring version;  // "a.b.c.d", or empty
    std::wstring productName, company, description, copyright;  // empty: as the launcher has them
    bool console = false;
    bool hasJar = false;
    Bytes jar;
    bool hasTimeStamp = false;
    uint32_t timeStamp = 0;  // seconds since 1970, for the header
    std::wstring executionLevel;  // of the manifest; empty: as the launcher has it
};

// The name of the resource that marks a launcher of this product: raw data
// named "VORN".
extern const char16_t kLauncherMark[];

// The branded file, or false with a one-line reason (the input is no
// launcher of this product, a damaged icon, a wrong version, ...).
bool brandLauncher(const Bytes& launcher, const BrandRequest& request, Bytes& output, std::string& error);

// Whether the bytes end in a zip archive's directory (a jar).
bool looksLikeJar(const Bytes& data);

}  // namespace brand
