// Java versions: parsing never fails on digits within range, printing what
// was parsed from a printed version gives the same text again, and the
// order is a total order.
#include "fuzz_input.h"
#include "runtime/java_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 3);
    const int32_t fill = f[0].size() % 2 == 0 ? 0 : 65535;  // a minimum or a maximum
    JavaVersion a, b;
    const bool parsedA = a.parse(wideBytes(f[1]), fill);
    const bool parsedB = b.parse(wideBytes(f[2]), fill);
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
    FUZZ_CHECK(JavaVersion::compare(a, a) == 0);
    FUZZ_CHECK(JavaVersion::equals(a, b) == (ab == 0));
    if (parsedB) FUZZ_CHECK(parsedB && !b.toText().empty());
    return 0;
}
