// Text conversions that are the same on every platform.
#include <cwctype>

#include "os/os.h"

namespace os {

std::vector<uint16_t> toUtf16(const std::wstring& text) {
    std::vector<uint16_t> units;
    units.reserve(text.size());
    for (wchar_t c : text) {
        uint32_t cp = static_cast<uint32_t>(c);
        if (sizeof(wchar_t) > 2 && cp > 0xFFFF && cp <= 0x10FFFF) {
            cp -= 0x10000;
            units.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
            units.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<uint16_t>(cp));
        }
    }
    return units;
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i])))
            return false;
    }
    return true;
}

}  // namespace os
