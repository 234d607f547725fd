// The single-instance argument text. Two checks per input:
// - the input as a list of arguments: encoding succeeds exactly when the
//   list fits the writer's limit, writes nothing when it does not, and a
//   block that was written decodes to the list (trailing empty arguments
//   lost, an empty list as one empty string);
// - the input as a raw block, as another process may leave it: decoding stays
//   inside the block, no argument holds a zero unit, and what decodes
//   encodes (when it fits) and decodes again to the same list.
#include <cstring>

#include "fuzz_input.h"
#include "instance/channel.h"

namespace {

size_t utf16Units(const std::wstring& text) {
    size_t units = 0;
    for (wchar_t c : text) units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    return units;
}

bool isSurrogate(uint32_t c) { return c >= 0xD800 && c < 0xE000; }

// The arguments an input stands for: the byte 0 ends an argument; a byte
// from 0xE0 to 0xEF starts a character from the next two bytes (any 16-bit
// value), one from 0xF0 a supplementary character (its low four bits and the
// next two bytes above U+10000); any other byte is that character. Where
// wchar_t holds whole characters (Linux) arguments come from strict UTF-8,
// so no surrogate appears there on its own.
StringList argumentsOf(const uint8_t* data, size_t size) {
    StringList list(1);
    for (size_t i = 0; i < size; ++i) {
        uint32_t c = data[i];
        if (c == 0) {
            list.emplace_back();
            continue;
        }
        if (c >= 0xE0 && i + 2 < size) {
            uint32_t low = static_cast<uint32_t>(data[i + 1]) << 8 | data[i + 2];
            c = c >= 0xF0 ? 0x10000 + ((c & 0x0F) << 16 | low) : low;
            i += 2;
            if (c == 0) continue;
            if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
                c -= 0x10000;
                list.back() += static_cast<wchar_t>(0xD800 + (c >> 10));
                c = 0xDC00 + (c & 0x3FF);
            } else if (sizeof(wchar_t) > 2 && isSurrogate(c)) {
                c = 0xFFFD;
            }
        }
        list.back() += static_cast<wchar_t>(c);
    }
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as arguments.
    const StringList arguments = argumentsOf(data, size);
    size_t needed = 2;
    for (const std::wstring& argument : arguments) needed += 2 * utf16Units(argument) + 2;
    std::vector<uint8_t> block(kChannelBlockSize, 0xA5);
    const std::vector<uint8_t> untouched = block;
    const bool written = encodeArgumentText(arguments, block.data());
    FUZZ_CHECK(written == (needed <= kArgumentTextLimit));
    if (written) {
        FUZZ_CHECK(decodeArgumentText(block.data()) == arrivingArguments(arguments));
    } else {
        FUZZ_CHECK(block == untouched);
    }

    // The input as a block (shorter inputs padded with zero bytes).
    std::vector<uint8_t> raw(kChannelBlockSize, 0);
    std::memcpy(raw.data(), data, size < raw.size() ? size : raw.size());
    const StringList found = decodeArgumentText(raw.data());
    for (const std::wstring& argument : found) FUZZ_CHECK(argument.find(L'\0') == std::wstring::npos);
    std::vector<uint8_t> again(kChannelBlockSize, 0);
    if (encodeArgumentText(found, again.data())) {
        FUZZ_CHECK(decodeArgumentText(again.data()) == arrivingArguments(found));
    }
    return 0;
}
