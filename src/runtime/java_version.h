// A Java runtime version: four signed 32-bit parts.
#pragma once

#include <cstdint>
#include <string>

struct JavaVersion {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t micro = 0;
    int32_t update = 0;

    // Reads up to four runs of digits; parts not given take the fill value.
    // A text without digits or with a part above 2147483647 leaves all parts
    // 0 and fails. A first number from 2 to 8 is read as 1.<n>: 8.0.392.8
    // is 1.8.0.392, 8 is 1.8.
    bool parse(const std::wstring& text, int32_t fill);
    std::wstring toText() const;
    bool isAny() const;

    static int compare(const JavaVersion& a, const JavaVersion& b);
    static bool equals(const JavaVersion& a, const JavaVersion& b);
    // Zero parts at the end of the pattern are wildcards.
    static bool matches(const JavaVersion& pattern, const JavaVersion& candidate);
    // Whether a version text names a pre-release (early-access) build: a
    // hyphen and a name after its numbers, before any "+" build part (23-ea,
    // 21.0.1-beta). An old build suffix (1.8.0_392-b08) is no pre-release.
    static bool isPreRelease(const std::wstring& text);
};
