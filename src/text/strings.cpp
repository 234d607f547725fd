#include "text/strings.h"

#include <algorithm>
#include <cwctype>

bool isSpace(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::wstring trimSpace(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::vector<std::wstring> splitText(const std::wstring& text, const std::wstring& separator) {
    std::vector<std::wstring> pieces;
    if (text.empty()) return pieces;
    // An empty separator would be found at the same position for ever, so the text comes back
    // whole.
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    size_t position = 0;
    for (;;) {
        size_t found = text.find(separator, position);
        if (found == std::wstring::npos) {
            pieces.push_back(text.substr(position));
            return pieces;
        }
        pieces.push_back(text.substr(position, found - position));
        position = found + separator.size();
        // With a comma as separator, "a,,b," gives "a", "" and "b": inner empty pieces are kept,
        // the last one is not.
        if (position >= text.size()) return pieces;
    }
}

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    const size_t length = std::char_traits<wchar_t>::length(prefix);
    return text.size() >= length && std::equal(prefix, prefix + length, text.begin());
}

std::wstring unsignedDecimalText(uint64_t value) {
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits.
    wchar_t digits[20];
    size_t count = 0;
    // The body runs once even for zero, which gives "0". Digits come out lowest first and are read
    // back in reverse.
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::wstring text;
    while (count > 0) text += digits[--count];
    return text;
}

std::string narrowDecimalText(int64_t value) {
    const std::wstring wide = decimalText(value);
    return std::string(wide.begin(), wide.end());
}

std::string narrowUnsignedDecimalText(uint64_t value) {
    const std::wstring wide = unsignedDecimalText(value);
    return std::string(wide.begin(), wide.end());
}

std::wstring decimalText(int64_t value) {
    // The magnitude in unsigned arithmetic: the most negative value has no
    // positive counterpart.
    if (value >= 0) return unsignedDecimalText(static_cast<uint64_t>(value));
    return L"-" + unsignedDecimalText(0 - static_cast<uint64_t>(value));
}
