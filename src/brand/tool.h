// The vornbrand command: reads the arguments, the launcher and the inputs,
// writes the branded copy (under a temporary name, renamed at the end) and
// signs it; or, with --sign-folder, signs a whole application folder
// (brand/signing.h). Exit codes: 0 done, 1 a file could not be written or
// signing failed, 2 bad input (nothing written).
#pragma once

#include <string>
#include <vector>

namespace brand {

int brandMain(const std::vector<std::wstring>& arguments);

}  // namespace brand
