// Helpers shared by the fuzz targets: the input cut into fields and the
// check that stops the run on a broken invariant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Each byte one character: the parsers look at ASCII structure, and every
// character value up to 255 reaches them this way.
inline std::wstring wideBytes(const std::string& bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (unsigned char c : bytes) text += static_cast<wchar_t>(c);
    return text;
}

// A small number from the start of a field (0 for an empty one).
inline uint64_t fieldNumber(const std::string& field) {
    uint64_t value = 0;
    for (size_t i = 0; i < field.size() && i < 8; ++i) value = value << 8 | static_cast<unsigned char>(field[i]);
    return value;
}
