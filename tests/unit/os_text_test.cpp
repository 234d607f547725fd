// Text at the platform boundary: UTF-8 decoding and %NAME% expansion. The
// expansion table holds for our own expansion (Linux) and for the system's
// ExpandEnvironmentStringsW (under Wine) alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/os.h"
#include "unit_files.h"

namespace {

using unit::show;

// Code points of a decoded text, for readable failure messages.
std::string codes(const std::wstring& text) {
    std::string out;
    char buffer[16];
    for (wchar_t c : text) {
        std::snprintf(buffer, sizeof buffer, out.empty() ? "%04X" : " %04X", static_cast<unsigned>(c));
        out += buffer;
    }
    return out;
}

// Runs of U+FFFD as one.
std::wstring collapseReplacements(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == 0xFFFD && !out.empty() && out.back() == 0xFFFD) continue;
        out += c;
    }
    return out;
}

TEST(FromUtf8, DecodesStrictlyAndReplacesEachIllFormedPiece) {
    const std::wstring R(1, static_cast<wchar_t>(0xFFFD));
    const struct {
        const char* name;
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {"ASCII", "Main Class=a.B", L"Main Class=a.B"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC", L"\u00e9\u20ac"},
        {"the last of each length", "\xC2\x80\xDF\xBF\xEF\xBF\xBD", L"\u0080\u07ff\ufffd"},
        // An overlong line feed is no line break.
        {"overlong line feed", "a\300\212b", L"a" + R + R + L"b"},  // a C0 8A b
        {"overlong slash, three bytes", "\xE0\x80\xAF", R + R + R},
        {"overlong, four bytes", "\xF0\x80\x80\x8A", R + R + R + R},
        {"surrogate", "x\xED\xA0\x80y", L"x" + R + R + R + L"y"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"no such lead byte", "\xF5\x80\xFE\xFF", R + R + R + R},
        {"a lone continuation byte", "a\200b", L"a" + R + L"b"},   // a 80 b
        {"a sequence cut short by ASCII", "\342\202A", R + L"A"},  // E2 82 A
        {"a sequence cut short by the end", "ok\xF0\x9F\x98", L"ok" + R},
        {"a sequence cut short by another lead", "\xE2\xC3\xA9", R + L"\u00e9"},
        {"the empty text", "", L""},
    };
    for (const auto& c : cases) {
        const std::wstring text = os::fromUtf8(c.bytes);
#ifdef _WIN32
        // The system's decoder may take an ill-formed piece in other bites:
        // the text around it and the absence of a line feed are what count.
        EXPECT_EQ(collapseReplacements(text), collapseReplacements(c.text)) << c.name << ": " << codes(text);
#else
        EXPECT_EQ(text, c.text) << c.name << ": " << codes(text);
#endif
        EXPECT_EQ(text.find(L'\n'), c.text.find(L'\n')) << c.name;
    }
#if WCHAR_MAX > 0xFFFF
    // Linux: a character beyond the Basic Multilingual Plane is one wchar_t.
    EXPECT_EQ(os::fromUtf8("\xF0\x9F\x98\x80"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
    EXPECT_EQ(os::fromUtf8("\xF4\x8F\xBF\xBF"), std::wstring(1, static_cast<wchar_t>(0x10FFFF)));
#endif
}

TEST(ExpandEnvironment, ReplacesSetNamesAndKeepsEverythingElse) {
    unit::EnvironmentOverride a(L"VORN_UNIT_A", L"alpha");
    unit::EnvironmentOverride b(L"VORN_UNIT_B", L"beta=gamma");
    unit::EnvironmentOverride percent(L"VORN_UNIT_P", L"50%");
    const struct {
        const wchar_t* text;
        const wchar_t* expanded;
    } cases[] = {
        {L"%VORN_UNIT_A%", L"alpha"},
        {L"x%VORN_UNIT_A%y", L"xalphay"},
        {L"%VORN_UNIT_A%%VORN_UNIT_B%", L"alphabeta=gamma"},
#ifdef _WIN32
        {L"%vorn_unit_a%", L"alpha"},  // Windows names have no letter case
#else
        {L"%vorn_unit_a%", L"%vorn_unit_a%"},  // Linux names have
#endif
        // An unset name stays as written, both signs with it; the text goes
        // on after its closing sign.
        {L"%VORN_UNIT_UNSET%", L"%VORN_UNIT_UNSET%"},
        {L"%VORN_UNIT_UNSET%%VORN_UNIT_A%", L"%VORN_UNIT_UNSET%alpha"},
        {L"%VORN_UNIT_UNSET%VORN_UNIT_A%", L"%VORN_UNIT_UNSET%VORN_UNIT_A%"},
        {L"%VORN_UNIT_A%VORN_UNIT_UNSET%", L"alphaVORN_UNIT_UNSET%"},
        {L"%%", L"%%"},
        {L"%%VORN_UNIT_A%", L"%%VORN_UNIT_A%"},
        {L"%%%VORN_UNIT_A%", L"%%alpha"},
        {L"100%", L"100%"},
        {L"%", L"%"},
        {L"a%b", L"a%b"},
        // A value is not expanded again.
        {L"%VORN_UNIT_P%VORN_UNIT_A%", L"50%VORN_UNIT_A%"},
        // A name with "=" is no variable: it stays, and does not pick a part
        // of another variable's value.
        {L"%VORN_UNIT_B=gamma%", L"%VORN_UNIT_B=gamma%"},
        {L"%=VORN_UNIT_A%", L"%=VORN_UNIT_A%"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(os::expandEnvironment(c.text), c.expanded) << show(c.text);
}

#ifndef _WIN32
TEST(ExpandEnvironment, ANameWithANulStaysAsWritten) {
    // A settings file read on Linux may carry a NUL byte; the system's
    // expansion on Windows never sees one (its texts end there).
    unit::EnvironmentOverride a(L"VORN_UNIT_A", L"alpha");
    const std::wstring text(L"%VORN_UNIT_A\0%", 14);
    EXPECT_EQ(os::expandEnvironment(text), text);
}
#endif

}  // namespace
