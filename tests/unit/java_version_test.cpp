// JavaVersion: parsing with a fill value, printing, order, open bounds and
// preferred-version patterns.
#include "runtime/java_version.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "os/os.h"

namespace {

JavaVersion make(int32_t a, int32_t b, int32_t c, int32_t d) {
    JavaVersion v;
    v.major = a;
    v.minor = b;
    v.micro = c;
    v.update = d;
    return v;
}

JavaVersion parsed(const wchar_t* text, int32_t fill = 0) {
    JavaVersion v;
    v.parse(text, fill);
    return v;
}

std::string show(const JavaVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.micro) + "." +
           std::to_string(v.update);
}

constexpr int32_t kOpen = 65535;

struct ParseCase {
    const wchar_t* text;
    int32_t fill;
    bool ok;
    JavaVersion parts;
};

TEST(JavaVersionParse, ReadsUpToFourRunsOfDigitsAndFillsTheRest) {
    const ParseCase cases[] = {
        {L"1.6.0_20", 0, true, make(1, 6, 0, 20)},
        {L"1.6.0_20", kOpen, true, make(1, 6, 0, 20)},
        {L"1.6", 0, true, make(1, 6, 0, 0)},
        {L"1.6", kOpen, true, make(1, 6, kOpen, kOpen)},
        {L"1.7", kOpen, true, make(1, 7, kOpen, kOpen)},
        {L"2", kOpen, true, make(1, 2, kOpen, kOpen)},
        {L"jre1.5.0_06", 0, true, make(1, 5, 0, 6)},
        {L"1..2", 0, true, make(1, 2, 0, 0)},
        {L"1.2.3.4.5", 0, true, make(1, 2, 3, 4)},
        {L"1.2.3.4.5", kOpen, true, make(1, 2, 3, 4)},
        // Any run of non-digits is one separator; a trailing one reads nothing.
        {L"1.6-beta b3", 0, true, make(1, 6, 3, 0)},
        {L"1.6.", kOpen, true, make(1, 6, kOpen, kOpen)},
        {L"  v 17 ", 0, true, make(17, 0, 0, 0)},
        {L"007.010", 0, true, make(1, 7, 10, 0)},
        {L"0010.1", 0, true, make(10, 1, 0, 0)},
        {L"2147483647.1", 0, true, make(2147483647, 1, 0, 0)},
        // Names of today's registry keys and release files.
        {L"17.0.9.9", 0, true, make(17, 0, 9, 9)},
        {L"21.0.1.12", kOpen, true, make(21, 0, 1, 12)},
        {L"zulu-17", 0, true, make(17, 0, 0, 0)},
        {L"17", 0, true, make(17, 0, 0, 0)},
        {L"21.0.2+13-LTS", 0, true, make(21, 0, 2, 13)},
        // 2 to 8 without their "1.": today's Java 8 installers name the
        // subkey 8.0.392.8 (1.8.0 update 392); bounds and preferred versions
        // may be written 8. A 9 or higher stays as it is.
        {L"8.0.392.8", 0, true, make(1, 8, 0, 392)},
        {L"8.0.392.8", kOpen, true, make(1, 8, 0, 392)},
        {L"8", 0, true, make(1, 8, 0, 0)},
        {L"8", kOpen, true, make(1, 8, kOpen, kOpen)},
        {L"8.0", kOpen, true, make(1, 8, 0, kOpen)},
        {L"1.8.0_392", 0, true, make(1, 8, 0, 392)},
        {L"5.0", 0, true, make(1, 5, 0, 0)},
        {L"9", kOpen, true, make(9, kOpen, kOpen, kOpen)},
        {L"9.0.4", 0, true, make(9, 0, 4, 0)},
        {L"1", kOpen, true, make(1, kOpen, kOpen, kOpen)},
        {L"0.8", 0, true, make(0, 8, 0, 0)},
        // Failures leave every part 0, whatever the fill.
        {L"", 0, false, make(0, 0, 0, 0)},
        {L"", kOpen, false, make(0, 0, 0, 0)},
        {L"abc", kOpen, false, make(0, 0, 0, 0)},
        {L"any", 0, false, make(0, 0, 0, 0)},
        {L"any", kOpen, false, make(0, 0, 0, 0)},
        {L"1.99999999999", 0, false, make(0, 0, 0, 0)},
        {L"1.99999999999", kOpen, false, make(0, 0, 0, 0)},
        {L"2147483648", kOpen, false, make(0, 0, 0, 0)},
        {L"1.6.0.2147483648", 0, false, make(0, 0, 0, 0)},
    };
    for (const ParseCase& c : cases) {
        JavaVersion v = make(9, 9, 9, 9);  // parse overwrites whatever was there
        const bool ok = v.parse(c.text, c.fill);
        EXPECT_EQ(ok, c.ok) << os::toUtf8(c.text) << " fill " << c.fill;
        EXPECT_TRUE(JavaVersion::equals(v, c.parts))
            << os::toUtf8(c.text) << " fill " << c.fill << ": got " << show(v) << ", want " << show(c.parts);
    }
}

TEST(JavaVersionToText, ShowsAtLeastTwoPartsAndNoTrailingFillOrZero) {
    const struct {
        JavaVersion v;
        const wchar_t* text;
    } cases[] = {
        {make(1, 6, 0, 20), L"1.6.0.20"},
        {make(1, 6, 0, 0), L"1.6"},
        {make(1, 7, kOpen, kOpen), L"1.7"},
        {make(1, 0, 0, 0), L"1.0"},
        {make(1, 0, 3, 0), L"1.0.3"},
        {make(5, 0, 0, 0), L"5.0"},
        {make(0, 0, 0, 5), L"0.0.0.5"},
        {make(1, kOpen, 3, 0), L"1.65535.3"},
        {make(2, kOpen, kOpen, kOpen), L"2"},  // a maximum written as a bare major number
        {make(2, kOpen, 0, 0), L"2.65535"},    // a minimum of 2.65535
        {make(1, 6, 0, kOpen), L"1.6"},
        {make(0, 0, 0, 0), L"0.0.0.0"},
        {make(kOpen, kOpen, kOpen, kOpen), L"0.0.0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.toText(), c.text) << show(c.v);
}

TEST(JavaVersionCompare, ComparesPartsNumericallyInOrder) {
    const struct {
        JavaVersion a, b;
        int result;
    } cases[] = {
        {make(1, 6, 0, 0), make(1, 6, 0, 20), -1},         {make(1, 6, 0, 20), make(1, 6, 0, 0), 1},
        {make(1, 6, 0, 20), make(1, 6, 0, 20), 0},         {make(1, 10, 0, 0), make(1, 9, 0, 0), 1},
        {make(2, 0, 0, 0), make(1, 99, 99, 99), 1},        {make(1, 6, 1, 0), make(1, 6, 0, 99), 1},
        {make(1, 6, 0, 20), make(1, 6, kOpen, kOpen), -1}, {make(1, 7, 0, 0), make(1, 6, kOpen, kOpen), 1},
        {make(0, 0, 0, 0), make(0, 0, 0, 1), -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JavaVersion::compare(c.a, c.b), c.result) << show(c.a) << " vs " << show(c.b);
        EXPECT_EQ(JavaVersion::equals(c.a, c.b), c.result == 0) << show(c.a) << " vs " << show(c.b);
    }
}

TEST(JavaVersionCompare, BoundsReadFromSettingsTextAdmitTheirRuntimes) {
    const JavaVersion maximum = parsed(L"1.6", kOpen);
    const JavaVersion minimum = parsed(L"1.6", 0);
    EXPECT_LE(JavaVersion::compare(parsed(L"1.6.0_20"), maximum), 0);
    EXPECT_GT(JavaVersion::compare(parsed(L"1.7"), maximum), 0);
    EXPECT_GE(JavaVersion::compare(parsed(L"1.6"), minimum), 0);
    EXPECT_LT(JavaVersion::compare(parsed(L"1.5.0_22"), minimum), 0);
    // A bound with an update admits exactly that update at its end.
    const JavaVersion exact = parsed(L"1.6.0_20", kOpen);
    EXPECT_EQ(JavaVersion::compare(parsed(L"1.6.0_20"), exact), 0);
    EXPECT_GT(JavaVersion::compare(parsed(L"1.6.0_21"), exact), 0);
    EXPECT_LT(JavaVersion::compare(parsed(L"1.6"), parsed(L"1.6.0_20")), 0);
    // Java 8 under both its names, against bounds under both names.
    for (const wchar_t* runtime : {L"8.0.392.8", L"1.8.0_392"}) {
        for (const wchar_t* bound : {L"1.8", L"8"}) {
            EXPECT_LE(JavaVersion::compare(parsed(runtime), parsed(bound, kOpen)), 0) << os::toUtf8(runtime);
            EXPECT_GE(JavaVersion::compare(parsed(runtime), parsed(bound, 0)), 0) << os::toUtf8(runtime);
            EXPECT_TRUE(JavaVersion::matches(parsed(bound), parsed(runtime))) << os::toUtf8(runtime);
        }
        EXPECT_LT(JavaVersion::compare(parsed(runtime), parsed(L"9")), 0);
        EXPECT_GT(JavaVersion::compare(parsed(runtime), parsed(L"7", kOpen)), 0);
    }
}

TEST(JavaVersionIsAny, OnlyAllZeroOrAllFillIsOpen) {
    const struct {
        JavaVersion v;
        bool any;
    } cases[] = {
        {make(0, 0, 0, 0), true},          {make(kOpen, kOpen, kOpen, kOpen), true},
        {make(0, 0, kOpen, kOpen), false}, {make(kOpen, kOpen, kOpen, 0), false},
        {make(1, 0, 0, 0), false},         {make(0, 0, 0, 1), false},
        {parsed(L"abc", kOpen), true},     {parsed(L"1.7", kOpen), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.v.isAny(), c.any) << show(c.v);
}

TEST(JavaVersionMatches, TrailingZeroPartsOfThePatternAreWildcards) {
    const struct {
        const wchar_t* pattern;
        JavaVersion candidate;
        bool match;
    } cases[] = {
        {L"1.6", make(1, 6, 0, 0), true},
        {L"1.6", make(1, 6, 0, 20), true},
        {L"1.6", make(1, 6, 1, 0), true},
        {L"1.6", make(1, 7, 0, 0), false},
        {L"1.6", make(1, 60, 0, 0), false},
        {L"1.6.0", make(1, 6, 3, 7), true},
        {L"1.0", make(1, 5, 0, 0), true},
        {L"1.0", make(1, 7, 0, 20), true},
        {L"1.0", make(2, 0, 0, 0), false},
        {L"0.0.0.0", make(9, 9, 9, 9), true},
        {L"", make(1, 6, 0, 20), true},
        {L"1.6.0_20", make(1, 6, 0, 20), true},
        {L"1.6.0_20", make(1, 6, 0, 21), false},
        {L"1.6.0_20", make(1, 6, 1, 20), false},
        {L"1.6.1", make(1, 6, 1, 5), true},
        {L"1.6.1", make(1, 6, 2, 0), false},
        // Only trailing zeros are wildcards: a leading zero must match.
        {L"0.6", make(0, 6, 3, 0), true},
        {L"0.6", make(1, 6, 0, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JavaVersion::matches(parsed(c.pattern), c.candidate), c.match)
            << os::toUtf8(c.pattern) << " against " << show(c.candidate);
}

TEST(JavaVersionIsPreRelease, AHyphenAndANameAfterTheNumbers) {
    const struct {
        const wchar_t* text;
        bool preRelease;
    } cases[] = {
        {L"23-ea", true},           {L"21.0.1-beta", true},   {L"17-internal", true},
        {L"1.6-beta b3", true},     {L"23-ea+12", true},      {L"22.0.2", false},
        {L"21.0.2+13-LTS", false},  {L"1.8.0_392-b08", false}, {L"1.8.0_392", false},
        {L"zulu-17", false},        {L"17-", false},          {L"", false},
        {L"8.0.392.8", false},
    };
    for (const auto& c : cases) EXPECT_EQ(JavaVersion::isPreRelease(c.text), c.preRelease) << os::toUtf8(c.text);
}

}  // namespace
