// Java versions: parsing agrees with a small reference reader, printing
// what was parsed from a printed version gives the same text again, and the
// order is the order of the four parts.
#include "fuzz_input.h"
#include "runtime/java_version.h"

namespace {

// The reference: the runs of the digits 0 to 9 (no other script's digits),
// the first four of them the parts, missing parts the fill; no run, or one
// of the first four above 2147483647, fails with every part 0. A first part
// of 2 to 8 reads as 1.<n>.
bool referenceParse(const std::wstring& text, int32_t fill, int64_t (&parts)[4]) {
    std::vector<std::wstring> runs;
    std::wstring run;
    for (wchar_t c : text) {
        if (c >= L'0' && c <= L'9') {
            run += c;
        } else if (!run.empty()) {
            runs.push_back(run);
            run.clear();
        }
    }
    if (!run.empty()) runs.push_back(run);
    for (int64_t& part : parts) part = 0;
    if (runs.empty()) return false;
    for (size_t i = 0; i < 4; ++i) {
        if (i >= runs.size()) {
            parts[i] = fill;
            continue;
        }
        size_t digits = runs[i].find_first_not_of(L'0');
        const std::wstring significant = digits == std::wstring::npos ? L"0" : runs[i].substr(digits);
        if (significant.size() > 10) return (parts[0] = parts[1] = parts[2] = parts[3] = 0), false;
        int64_t value = 0;
        for (wchar_t c : significant) value = value * 10 + (c - L'0');
        if (value > 2147483647) return (parts[0] = parts[1] = parts[2] = parts[3] = 0), false;
        parts[i] = value;
    }
    // 2 to 8 as the first part is Java 1.<n>: the parts move one place on,
    // the fourth goes.
    if (parts[0] >= 2 && parts[0] <= 8) {
        parts[3] = parts[2];
        parts[2] = parts[1];
        parts[1] = parts[0];
        parts[0] = 1;
    }
    return true;
}

int tupleOrder(const JavaVersion& a, const JavaVersion& b) {
    const int32_t x[4] = {a.major, a.minor, a.micro, a.update}, y[4] = {b.major, b.minor, b.micro, b.update};
    for (int i = 0; i < 4; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 3);
    const int32_t fill = f[0].size() % 2 == 0 ? 0 : 65535;  // a minimum or a maximum
    JavaVersion a, b;
    const bool parsedA = a.parse(wideBytes(f[1]), fill);
    const bool parsedB = b.parse(wideBytes(f[2]), fill);
    int64_t expected[4];
    FUZZ_CHECK(referenceParse(wideBytes(f[1]), fill, expected) == parsedA);
    FUZZ_CHECK(a.major == expected[0] && a.minor == expected[1] && a.micro == expected[2] &&
               a.update == expected[3]);
    FUZZ_CHECK(referenceParse(wideBytes(f[2]), fill, expected) == parsedB);
    if (!parsedA) FUZZ_CHECK(a.major == 0 && a.minor == 0 && a.micro == 0 && a.update == 0);
    if (parsedA) {
        FUZZ_CHECK(a.major >= 0 && a.minor >= 0 && a.micro >= 0 && a.update >= 0);
        const std::wstring printed = a.toText();
        JavaVersion again;
        FUZZ_CHECK(again.parse(printed, fill));
        // A bare major is how a maximum given as its major alone prints (2
        // for 2.65535.65535.65535). The text does not say which bound it
        // came from, so two shapes change on the way back, and exactly so:
        // a bare major read as a minimum is major.0, and a maximum whose
        // minor part is 65535 with nothing after it ("535.65535" of
        // 535.65535.0) reads back as the bare major.
        const std::wstring second = again.toText();
        if (printed.find(L'.') == std::wstring::npos) {
            FUZZ_CHECK(second == (fill == 0 ? printed + L".0" : printed));
        } else if (second.find(L'.') == std::wstring::npos) {
            FUZZ_CHECK(fill == 65535 && printed == second + L".65535");
        } else {
            FUZZ_CHECK(second == printed);
        }
    }
    const int ab = JavaVersion::compare(a, b), ba = JavaVersion::compare(b, a);
    FUZZ_CHECK(ab == -ba);
    FUZZ_CHECK(ab == tupleOrder(a, b));
    FUZZ_CHECK(JavaVersion::compare(a, a) == 0);
    FUZZ_CHECK(JavaVersion::equals(a, b) == (ab == 0));
    return 0;
}
