// The launcher's own command-line splitting rule: only U+0020 separates,
// a double quote groups only at the start of an argument, no escapes.
#include "text/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"
#include "text/strings.h"

namespace {

// In the texts below the letter Q stands for one double quotation mark, so
// that the quoting stays readable.
std::wstring quoted(std::wstring text) {
    for (wchar_t& c : text) {
        if (c == L'Q') c = L'"';
    }
    return text;
}

struct SplitCase {
    const wchar_t* text;
    std::vector<std::wstring> pieces;
};

TEST(SplitCommandLine, FollowsTheLaunchersOwnRule) {
    const SplitCase cases[] = {
        // The documented examples.
        {L"app.exe a b", {L"app.exe", L"a", L"b"}},
        {L"QC:\\Program Files\\App\\app.exeQ -x Qa bQ", {L"C:\\Program Files\\App\\app.exe", L"-x", L"a b"}},
        {L"app.exe QQ x", {L"app.exe", L"", L"x"}},
        {L"app.exe aQb cQd", {L"app.exe", L"aQb", L"cQd"}},
        {L"app.exe QaQb", {L"app.exe", L"a", L"b"}},
        {L"app.exe Qa b", {L"app.exe", L"a b"}},
        // Only the space separates; runs of spaces count once.
        {L"a  b", {L"a", L"b"}},
        {L"a\tb", {L"a\tb"}},
        {L"a\t b\n", {L"a\t", L"b\n"}},
        {L"a b   ", {L"a", L"b"}},
        // An unquoted program path with spaces falls apart at them.
        {L"C:\\Program Files\\App\\app.exe a", {L"C:\\Program", L"Files\\App\\app.exe", L"a"}},
        // An unterminated quote takes the rest, spaces included.
        {L"app.exe Qa  b c ", {L"app.exe", L"a  b c "}},
        {L"Q", {L""}},
        // Quotes at the start only; backslashes are ordinary.
        {L"QQ", {L""}},
        {L"a QQ", {L"a", L""}},
        {L"QaQ  QbQ", {L"a", L"b"}},
        {L"Qa bQc d", {L"a b", L"c", L"d"}},
        {L"a\\Q b", {L"a\\Q", L"b"}},
        {L"\\Qa b\\Q", {L"\\Qa", L"b\\Q"}},
        // A text that starts with a space begins with an empty piece.
        {L" a", {L"", L"a"}},
        // The launcher's switches are ordinary arguments.
        {L"app.exe -nosplash /nosplash", {L"app.exe", L"-nosplash", L"/nosplash"}},
        {L"app.exe", {L"app.exe"}},
        {L"", {}},
    };
    for (const SplitCase& c : cases) {
        std::vector<std::wstring> expected;
        for (const std::wstring& piece : c.pieces) expected.push_back(quoted(piece));
        EXPECT_EQ(splitCommandLine(quoted(c.text)), expected) << "text: " << os::toUtf8(c.text);
    }
}

TEST(TrimSpace, RemovesWhiteSpaceAtBothEndsOnly) {
    const struct {
        const wchar_t* text;
        const wchar_t* trimmed;
    } cases[] = {
        {L"  app.exe a  ", L"app.exe a"},
        {L"\t\r\napp.exe\t a\r\n", L"app.exe\t a"},
        {L" \t ", L""},
        {L"", L""},
        {L"x", L"x"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimSpace(c.text), c.trimmed) << os::toUtf8(c.text);
}

TEST(DecimalText, PrintsEveryValueOfBothRanges) {
    const struct {
        int64_t value;
        const wchar_t* text;
    } signedCases[] = {
        {0, L"0"},
        {7, L"7"},
        {10, L"10"},
        {-1, L"-1"},
        {-2147024894, L"-2147024894"},  // a Windows error code as a signed number
        {2147483647, L"2147483647"},
        {INT64_MAX, L"9223372036854775807"},
        {INT64_MIN, L"-9223372036854775808"},
    };
    for (const auto& c : signedCases) EXPECT_EQ(decimalText(c.value), c.text) << c.value;
    const struct {
        uint64_t value;
        const wchar_t* text;
    } unsignedCases[] = {
        {0, L"0"},
        {1000, L"1000"},
        {4294967296u, L"4294967296"},
        {UINT64_MAX, L"18446744073709551615"},
    };
    for (const auto& c : unsignedCases) EXPECT_EQ(unsignedDecimalText(c.value), c.text) << c.value;
}

}  // namespace
