#pragma once

#include <string>
#include <vector>

// The launcher's splitting rule: only U+0020 separates, a double quote
// groups only at the start of an argument, no escapes.
std::vector<std::wstring> splitCommandLine(const std::wstring& text);
