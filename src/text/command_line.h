#pragma once

#include <string>
#include <vector>

// The launcher's splitting rule: only U+0020 separates, a double quote
// groups only at the start of an argument, no escapes.
std::vector<std::wstring> splitCommandLine(const std::wstring& text);

// One argument written for a Windows command line so that the C runtime's
// rule reads it back as it is: quoted when it is empty or holds blanks or
// quotes, with the backslashes before a quote (and before the closing one)
// doubled.
std::wstring quoteArgument(const std::wstring& argument);
