// Helpers shared by the fuzz targets: the input cut into fields and the
// check that stops the run on a broken invariant.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/os.h"

// A broken invariant is a crash for the fuzzer.
#define FUZZ_CHECK(condition)                 \
    do {                                      \
        if (!(condition)) __builtin_trap();   \
    } while (0)

// The input as `count` fields separated by the byte 0x1F; missing fields are
// empty and the last field keeps any further separators.
inline std::vector<std::string> fuzzFields(const uint8_t* data, size_t size, size_t count) {
    std::vector<std::string> fields(count);
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (size_t i = 0; i < count && start <= text.size(); ++i) {
        size_t end = i + 1 == count ? std::string::npos : text.find('\x1f', start);
        if (end == std::string::npos) {
            fields[i] = text.substr(start);
            break;
        }
        fields[i] = text.substr(start, end - start);
        start = end + 1;
    }
    return fields;
}

// Each byte one character, except two escapes that reach every character:
// 0xF5 and the next two bytes give that 16-bit value (any code unit, a lone
// surrogate too), 0xF6 and the next three bytes a character above U+FFFF
// (U+10000 plus the low 20 bits), written as a surrogate pair where wchar_t
// has 16 bits. UTF-8 never uses these two bytes, and the parsers look at
// ASCII structure, so the seeds keep their meaning.
inline std::wstring wideBytes(const std::string& bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + k])); };
        if (c == 0xF5 && i + 2 < bytes.size()) {
            text += static_cast<wchar_t>(at(1) << 8 | at(2));
            i += 2;
        } else if (c == 0xF6 && i + 3 < bytes.size()) {
            const uint32_t offset = (at(1) << 16 | at(2) << 8 | at(3)) & 0xFFFFF;
            if (sizeof(wchar_t) == 2) {
                text += static_cast<wchar_t>(0xD800 + (offset >> 10));
                text += static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
            } else {
                text += static_cast<wchar_t>(0x10000 + offset);
            }
            i += 3;
        } else {
            text += static_cast<wchar_t>(c);
        }
    }
    return text;
}

// A small number from the start of a field (0 for an empty one).
inline uint64_t fieldNumber(const std::string& field) {
    uint64_t value = 0;
    for (size_t i = 0; i < field.size() && i < 8; ++i) value = value << 8 | static_cast<unsigned char>(field[i]);
    return value;
}

// A single-instance argument list after the trip through a block: empty
// arguments at the end are lost, an empty list arrives as one empty string.
inline std::vector<std::wstring> arrivingArguments(std::vector<std::wstring> list) {
    while (!list.empty() && list.back().empty()) list.pop_back();
    if (list.empty()) list.push_back(std::wstring());
    return list;
}

// A new folder <prefix>XXXXXX of the process's own, removed with its
// contents when the process ends. It is made in memory (/dev/shm) where the
// system has such a folder: the targets that write files for every input
// run several times faster there than on a disk. Elsewhere in /tmp.
//
// VORN_FUZZ_SCRATCH (the fixed runs of tests/fuzz/fixed_run.sh) names a
// folder of the user's own in which the folder is made new as <prefix>,
// without the random part: the paths the target builds, and so the runs,
// are the same each time.
inline std::string scratchFolder(const char* prefix) {
    static std::string folder;
    const char* fixed = std::getenv("VORN_FUZZ_SCRATCH");
    if (fixed != nullptr && *fixed != '\0') {
        folder = std::string(fixed) + "/" + prefix;
        if (mkdir(folder.c_str(), 0700) != 0) std::abort();
    } else {
        std::error_code error;
        const char* root = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                               ? "/dev/shm/"
                               : "/tmp/";
        std::string pattern = std::string(root) + prefix + "XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) std::abort();
        folder = pattern;
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return folder;
}

// A local time spread from one number: years 1601 to 1601 + years - 1, and
// every other field within its range.
inline os::LocalTime fuzzLocalTime(uint64_t n, uint64_t years) {
    os::LocalTime t;
    t.year = 1601 + static_cast<int>(n % years);
    t.month = 1 + static_cast<int>(n / 7 % 12);
    t.day = 1 + static_cast<int>(n / 11 % 31);
    t.dayOfWeek = static_cast<int>(n / 13 % 7);
    t.hour = static_cast<int>(n / 17 % 24);
    t.minute = static_cast<int>(n / 19 % 60);
    t.second = static_cast<int>(n / 23 % 60);
    t.millisecond = static_cast<int>(n / 29 % 1000);
    return t;
}
