// A plain .tar.gz of an application folder, made with the build machine's
// GNU tar and gzip (absolute paths): every entry under one top folder,
// sorted by name, owned by root, with one time for all, so that the same
// folder gives the same archive.
#pragma once

#include <cstdint>
#include <string>

#include "brand/package_source.h"

namespace brand {

// The archive of the source's folder under the top folder `top`, written at
// `archive` (through a file in the private scratch folder).
bool buildTarGz(const PackageSource& source, const std::wstring& top, int64_t time,
                const std::wstring& scratch, const std::wstring& archive, std::string& error);

// The text of a replacement of a tar --transform expression that stands
// for the name as written.
std::wstring transformLiteral(const std::wstring& name);

}  // namespace brand
