// Memory shares (-Xmx50:64:512P and the like) on machines of realistic
// size: the option keeps its name and gets a figure in kilobytes within
// the given minimum and maximum.
#include "fuzz_input.h"
#include "vm/vm_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 3);
    // Up to 1 TiB of memory and 128 TiB of address space.
    const uint64_t physical = fieldNumber(f[0]) % ((uint64_t(1) << 40) + 1);
    const uint64_t virtualSpace = fieldNumber(f[1]) % ((uint64_t(1) << 47) + 1);
    static const wchar_t* const kNames[] = {L"-Xmx", L"-Xms", L"-Xss"};
    std::wstring token = kNames[f[2].size() % 3] + wideBytes(f[2]);
    // Only tokens ending in a share unit reach the conversion.
    const wchar_t unit = token.back();
    if (unit != L'P' && unit != L'p' && unit != L'T' && unit != L't') return 0;
    const std::wstring original = token;
    size_t start = 0;
    const std::vector<uint32_t> numbers = parseNumberList(original, start);
    applyMemoryShare(token, physical, virtualSpace);
    FUZZ_CHECK(token.compare(0, start, original, 0, start) == 0);
    FUZZ_CHECK(token.size() > start + 1 && token.back() == L'K');
    const std::wstring figure = token.substr(start, token.size() - start - 1);
    for (wchar_t c : figure) FUZZ_CHECK(c >= L'0' && c <= L'9');
    if (figure.size() > 19) return 0;
    const uint64_t kilobytes = std::stoull(figure);
    const uint64_t minimum = numbers.size() > 1 ? numbers[1] : 0;
    const uint64_t maximum = numbers.size() > 2 ? numbers[2] : 0;
    FUZZ_CHECK(kilobytes >= minimum * 1024);
    if (maximum != 0 && minimum <= maximum) FUZZ_CHECK(kilobytes <= maximum * 1024);
    const uint64_t base = ((unit == L'T' || unit == L't') ? virtualSpace : physical) / 1024;
    const uint64_t percentage = numbers.empty() ? 0 : numbers[0];
    if (minimum == 0 && percentage <= 100) FUZZ_CHECK(kilobytes <= base);
    return 0;
}
