#include "runtime/java_version.h"

#include "text/strings.h"

namespace {

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

int32_t* parts(JavaVersion& v, int index) {
    switch (index) {
        case 0: return &v.major;
        case 1: return &v.minor;
        case 2: return &v.micro;
        default: return &v.update;
    }
}

int32_t part(const JavaVersion& v, int index) { return *parts(const_cast<JavaVersion&>(v), index); }

}  // namespace

bool JavaVersion::parse(const std::wstring& text, int32_t fill) {
    *this = JavaVersion();
    size_t p = 0;
    const size_t n = text.size();
    while (p < n && !isDigit(text[p])) ++p;
    if (p == n) return false;
    int index = 0;
    while (index < 4) {
        int64_t value = 0;
        while (p < n && isDigit(text[p])) {
            value = value * 10 + (text[p] - L'0');
            if (value > 2147483647) {
                *this = JavaVersion();
                return false;
            }
            ++p;
        }
        *parts(*this, index) = static_cast<int32_t>(value);
        ++index;
        while (p < n && !isDigit(text[p])) ++p;
        if (p == n) break;
    }
    for (; index < 4; ++index) *parts(*this, index) = fill;
    // Versions 2 to 8 are also written without their leading "1." (8, or
    // 8.0.392.8 from today's installers for 1.8.0 update 392): read them as
    // 1.<n> so that both spellings meet. The build number after the update
    // has no place left and goes.
    if (major >= 2 && major <= 8) {
        update = micro;
        micro = minor;
        minor = major;
        major = 1;
    }
    return true;
}

std::wstring JavaVersion::toText() const {
    int last = -1;
    for (int i = 3; i >= 0; --i) {
        int32_t v = part(*this, i);
        if (v != 0 && v != 65535) {
            last = i;
            break;
        }
    }
    if (last < 0) return L"0.0.0.0";
    // A bound given as a bare major number (2 as a maximum: 2.65535.65535.65535)
    // prints as it was written; 65535 there only stands for a part not given.
    // A minor part written as 65535 (2.65535 as a minimum) is shown.
    if (last == 0 && minor == 65535 && micro == 65535 && update == 65535) return decimalText(major);
    if (last == 0) last = 1;
    std::wstring text;
    for (int i = 0; i <= last; ++i) {
        if (i > 0) text += L'.';
        text += decimalText(part(*this, i));
    }
    return text;
}

bool JavaVersion::isAny() const {
    bool zero = major == 0 && minor == 0 && micro == 0 && update == 0;
    bool full = major == 65535 && minor == 65535 && micro == 65535 && update == 65535;
    return zero || full;
}

int JavaVersion::compare(const JavaVersion& a, const JavaVersion& b) {
    for (int i = 0; i < 4; ++i) {
        int32_t x = part(a, i), y = part(b, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

bool JavaVersion::equals(const JavaVersion& a, const JavaVersion& b) { return compare(a, b) == 0; }

bool JavaVersion::matches(const JavaVersion& pattern, const JavaVersion& candidate) {
    if (equals(pattern, candidate)) return true;
    int trailing = 0;
    for (int i = 3; i >= 0 && part(pattern, i) == 0; --i) ++trailing;
    for (int i = 0; i < 4 - trailing; ++i) {
        if (part(pattern, i) != part(candidate, i)) return false;
    }
    return true;
}

bool JavaVersion::isPreRelease(const std::wstring& text) {
    size_t p = 0;
    const size_t n = text.size();
    while (p < n && !isDigit(text[p])) ++p;
    if (p == n) return false;
    while (p < n && (isDigit(text[p]) || text[p] == L'.' || text[p] == L'_')) ++p;
    if (p + 1 >= n || text[p] != L'-') return false;
    size_t end = text.find(L'+', p + 1);
    const std::wstring name = text.substr(p + 1, end == std::wstring::npos ? std::wstring::npos : end - p - 1);
    if (name.empty()) return false;
    // b08: the build number of the older scheme.
    if (name.size() >= 2 && (name[0] == L'b' || name[0] == L'B')) {
        bool digits = true;
        for (size_t i = 1; i < name.size(); ++i) digits = digits && isDigit(name[i]);
        if (digits) return false;
    }
    return true;
}
