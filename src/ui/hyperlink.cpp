/*
 * Turns outside text into values a link control can use: whether an address may be opened, and a
 * colour from its written form. The functions keep no state and touch no window. parseLinkColour
 * cuts its text at two commas and leaves each piece to readInteger.
 */
#include "ui/hyperlink.h"

#include <cstddef>
#include <cstdint>

namespace {

bool isBlank(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// The integer at the start of `text`, clamped to the 32-bit range as the
// C library clamps what does not fit.
int32_t readInteger(const std::wstring& text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Digits are skipped once the value passes 2^32, so it peaks at 42949672969, well within
        // 64 bits, and is still clamped correctly below.
        if (value <= INT64_C(0x100000000)) value = value * 10 + (text[i] - L'0');
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

bool isWebAddress(const std::wstring& target) {
    for (const wchar_t* scheme : {L"http://", L"https://"}) {
        size_t length = std::char_traits<wchar_t>::length(scheme);
        // Ensures something follows the scheme and keeps target[i] in range.
        if (target.size() <= length) continue;
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
            wchar_t c = target[i];
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
            same = c == scheme[i];
        }
        if (same) return true;
    }
    return false;
}

bool parseLinkColour(const std::wstring& text, uint32_t& colour) {
    const size_t kMaxLength = 11;  // a value of at most 12 characters with its end mark
    // The longest plain value, "255,255,255", has exactly 11 characters.
    if (text.size() > kMaxLength) return false;
    size_t first = text.find(L',');
    if (first == std::wstring::npos) return false;
    size_t second = text.find(L',', first + 1);
    if (second == std::wstring::npos || second + 1 >= text.size()) return false;
    const int32_t parts[3] = {readInteger(text.substr(0, first)),
                              readInteger(text.substr(first + 1, second - first - 1)),
                              readInteger(text.substr(second + 1))};
    uint32_t result = 0;
    for (int i = 0; i < 3; ++i) {
        if (parts[i] == -1) return false;
        // "0,128,255" gives 0 | 128 << 8 | 255 << 16 = 0xFF8000; a part of 300 keeps 44.
        result |= (static_cast<uint32_t>(parts[i]) & 0xFFu) << (8 * i);
    }
    colour = result;
    return true;
}
