// The strict UTF-8 decoder (Linux: settings files, arguments, the
// environment): no surrogate and nothing above U+10FFFF comes out, a line
// feed only where the input has the byte 0x0A, U+FFFD for every byte a
// reference validator refuses, and valid input decodes to what the
// reference decodes and encodes back to the same bytes.
#include "fuzz_input.h"
#include "os/os.h"

namespace {

// The reference: the length of the well-formed sequence at i (Unicode's
// table of well-formed byte sequences), 0 when none starts there.
size_t sequenceAt(const std::string& s, size_t i, uint32_t& c) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const size_t left = s.size() - i;
    const unsigned char b0 = b(0);
    if (b0 < 0x80) return c = b0, 1;
    auto cont = [&](size_t k, unsigned char lo, unsigned char hi) { return k < left && b(k) >= lo && b(k) <= hi; };
    if (b0 >= 0xC2 && b0 <= 0xDF && cont(1, 0x80, 0xBF)) return c = (b0 & 0x1F) << 6 | (b(1) & 0x3F), 2;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
        if (cont(1, lo, hi) && cont(2, 0x80, 0xBF))
            return c = (b0 & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F), 3;
        return 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
        if (cont(1, lo, hi) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF))
            return c = (b0 & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F), 4;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring text = os::fromUtf8(bytes);

    size_t lineFeeds = 0;
    for (char b : bytes) lineFeeds += b == '\n';
    size_t decodedLineFeeds = 0;
    for (wchar_t c : text) {
        const uint32_t v = static_cast<uint32_t>(c);
        FUZZ_CHECK(v <= 0x10FFFF);
        if (sizeof(wchar_t) > 2) FUZZ_CHECK(v < 0xD800 || v > 0xDFFF);
        decodedLineFeeds += c == L'\n';
    }
    FUZZ_CHECK(decodedLineFeeds == lineFeeds);

    // The reference decoding: the well-formed sequences, and a U+FFFD for
    // each byte that starts none. The decoder gives one U+FFFD for each
    // maximal ill-formed piece, so the same characters come out between at
    // least one and at most that many replacements.
    std::wstring reference;
    size_t refused = 0;
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        const size_t length = sequenceAt(bytes, i, c);
        if (length == 0) {
            reference += static_cast<wchar_t>(0xFFFD);
            ++refused;
            ++i;
            continue;
        }
        reference += static_cast<wchar_t>(c);
        i += length;
    }
    if (refused == 0) {
        FUZZ_CHECK(text == reference);
        FUZZ_CHECK(os::toUtf8(text) == bytes);
    } else {
        auto withoutReplacements = [](const std::wstring& t, size_t& count) {
            std::wstring rest;
            count = 0;
            for (wchar_t c : t) {
                if (c == 0xFFFD)
                    ++count;
                else
                    rest += c;
            }
            return rest;
        };
        size_t inText = 0, inReference = 0;
        FUZZ_CHECK(withoutReplacements(text, inText) == withoutReplacements(reference, inReference));
        FUZZ_CHECK(inText + refused >= inReference + 1 && inText <= inReference);
    }
    // Whatever came in, what goes out again is valid UTF-8 and reads back.
    const std::string again = os::toUtf8(text);
    FUZZ_CHECK(os::fromUtf8(again) == text);
    return 0;
}
