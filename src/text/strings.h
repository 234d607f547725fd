// Small operations on the launcher's texts, the same on every platform and
// free of any other part of the launcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool isSpace(wchar_t c);  // the C library's wide-character space test
// Removes white space at both ends.
std::wstring trimSpace(const std::wstring& text);
// Splits at every occurrence of the separator; a final separator adds no piece.
std::vector<std::wstring> splitText(const std::wstring& text, const std::wstring& separator);
bool startsWith(const std::wstring& text, const wchar_t* prefix);
// Decimal digits of a number, a minus sign before a negative one. Our own so
// that the Windows launchers need not carry the C library's wide formatter.
std::wstring decimalText(int64_t value);
std::wstring unsignedDecimalText(uint64_t value);
// The same digits as narrow text (std::to_string brings the C library's
// formatter into the Windows launchers).
std::string narrowDecimalText(int64_t value);
std::string narrowUnsignedDecimalText(uint64_t value);
