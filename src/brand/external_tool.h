// Running the build machine's packaging programs (wixl, dpkg-deb, gzip) by
// their absolute paths, with the arguments as a list.
#pragma once

#include <string>
#include <vector>

namespace brand {

// Runs the program and waits; false with a one-line reason when it is
// missing, cannot start or ends with an exit code other than 0.
// `quiet`: the program's output goes nowhere.
bool runTool(const std::wstring& program, const std::vector<std::wstring>& arguments, std::string& error,
             bool quiet = false);

}  // namespace brand
