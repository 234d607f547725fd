// "Output File" and "Error File" names stamped with the time: the text
// outside the first and last "%" stays as written, and a picture of the
// usual fields gives what a reference formatter gives after the time pass
// and the date pass ("L" the milliseconds, put in before either pass).
#include "fuzz_input.h"
#include "vm/redirect.h"

namespace {

std::wstring padded(int value, size_t width) {
    std::wstring text = std::to_wstring(value);
    while (text.size() < width) text.insert(text.begin(), L'0');
    return text;
}

struct Token {
    const wchar_t* picture;
    std::wstring (*text)(const os::LocalTime&);
};

const Token kTokens[] = {
    {L"yyyy", [](const os::LocalTime& t) { return padded(t.year, 4); }},
    {L"yy", [](const os::LocalTime& t) { return padded(t.year % 100, 2); }},
    {L"MM", [](const os::LocalTime& t) { return padded(t.month, 2); }},
    {L"dd", [](const os::LocalTime& t) { return padded(t.day, 2); }},
    {L"HH", [](const os::LocalTime& t) { return padded(t.hour, 2); }},
    {L"hh", [](const os::LocalTime& t) { return padded(t.hour % 12 == 0 ? 12 : t.hour % 12, 2); }},
    {L"mm", [](const os::LocalTime& t) { return padded(t.minute, 2); }},
    {L"ss", [](const os::LocalTime& t) { return padded(t.second, 2); }},
    {L"L", [](const os::LocalTime& t) { return std::to_wstring(t.millisecond); }},
    {L"-", [](const os::LocalTime&) { return std::wstring(L"-"); }},
    {L"_", [](const os::LocalTime&) { return std::wstring(L"_"); }},
    {L".", [](const os::LocalTime&) { return std::wstring(L"."); }},
};

std::wstring withoutMarks(std::wstring text) {
    for (wchar_t& c : text)
        if (c == L'%') c = L'_';
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 4);
    const uint64_t n = fieldNumber(f[0]);
    const os::LocalTime t = fuzzLocalTime(n, 8399);

    // Any name: what lies outside the first and the last mark is kept.
    const std::wstring name = wideBytes(f[1]);
    const std::wstring stamped = stampFileName(name, t);
    const size_t first = name.find(L'%');
    if (first == std::wstring::npos) {
        FUZZ_CHECK(stamped == name);
    } else {
        const size_t last = name.rfind(L'%');
        const std::wstring tail = name.substr(last + 1);
        FUZZ_CHECK(stamped.compare(0, first, name, 0, first) == 0);
        FUZZ_CHECK(stamped.size() >= first + tail.size() &&
                   stamped.compare(stamped.size() - tail.size(), tail.size(), tail) == 0);
    }

    // A picture of fields chosen by the bytes of the third field; two
    // fields of the same letter are kept apart by "_".
    std::wstring picture, expected;
    wchar_t lastLetter = 0;
    for (unsigned char c : f[2]) {
        const Token& token = kTokens[c % (sizeof(kTokens) / sizeof(kTokens[0]))];
        if (token.picture[0] == lastLetter && lastLetter != L'L') {
            picture += L'_';
            expected += L'_';
        }
        picture += token.picture;
        expected += token.text(t);
        lastLetter = token.picture[0];
    }
    const std::wstring before = withoutMarks(wideBytes(f[3])), after = L".log";
    FUZZ_CHECK(stampFileName(before + L"%" + picture + L"%" + after, t) == before + expected + after);
    return 0;
}
