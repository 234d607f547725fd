/*
 * Packs a list of arguments into the fixed-size block that one launch hands to another, unpacks
 * it, and derives the channel's name from the executable's path. Text travels as 16-bit units, low
 * byte first, whatever the width of wchar_t. encodeArgumentText clears the whole text area before
 * it writes, and decodeArgumentText relies on that to tell the end of the list from an empty
 * argument.
 */
#include "instance/channel.h"

#include <cstring>

#include "os/os.h"

namespace {

// Reads two bytes, so offset + 1 must still be in the block. The decoder's furthest look, at 2090,
// takes the last two of the 2092 bytes.
uint16_t unitAt(const uint8_t* block, size_t offset) {
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

// True when no unit from offset up to the end of what a writer may use is
// set: a double zero there ends the list; before later text it is an
// empty argument.
bool restIsClear(const uint8_t* block, size_t offset) {
    for (size_t i = offset; i < kArgumentTextOffset + kArgumentTextLimit; ++i) {
        if (block[i] != 0) return false;
    }
    return true;
}

std::wstring fromUnits(const std::vector<uint16_t>& units) {
    std::wstring text;
    text.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        // Where wchar_t is wider than 16 bits, a surrogate pair becomes one character: D83D DE00
        // gives 1F600. A surrogate without its partner is kept as it is.
        if (sizeof(wchar_t) > 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() &&
            units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        text += static_cast<wchar_t>(c);
    }
    return text;
}

}  // namespace

bool encodeArgumentText(const StringList& arguments, uint8_t* block) {
    std::vector<std::vector<uint16_t>> encoded;
    // Starts at 2 for the zero unit that ends the list. "a" and "bc" need 2 + 4 + 6 = 12 bytes.
    // The size is settled before the block is touched, so a refusal leaves it unchanged.
    size_t size = 2;
    for (const std::wstring& argument : arguments) {
        encoded.push_back(os::toUtf16(argument));
        size += 2 * encoded.back().size() + 2;
        if (size > kArgumentTextLimit) return false;
    }
    uint8_t* text = block + kArgumentTextOffset;
    std::memset(text, 0, kArgumentTextLimit);
    size_t at = 0;
    for (const std::vector<uint16_t>& units : encoded) {
        for (uint16_t unit : units) {
            text[at++] = static_cast<uint8_t>(unit & 0xFF);
            text[at++] = static_cast<uint8_t>(unit >> 8);
        }
        at += 2;  // the zero unit the clearing left
    }
    return true;
}

StringList decodeArgumentText(const uint8_t* block) {
    StringList list;
    std::vector<uint16_t> current;
    for (size_t offset = kArgumentTextOffset; offset < kArgumentTextEnd; offset += 2) {
        uint16_t unit = unitAt(block, offset);
        if (unit != 0) {
            current.push_back(unit);
            continue;
        }
        list.push_back(fromUnits(current));
        current.clear();
        // For "a", "", "b" the double zero after "a" is followed by "b", so reading goes on and
        // yields the empty argument.
        if (unitAt(block, offset + 2) == 0 && restIsClear(block, offset + 2)) return list;
    }
    // No end before the limit: the unfinished argument is dropped.
    return list;
}

std::wstring pathHash(const std::wstring& path) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint16_t unit : os::toUtf16(path)) {
        // Each unit goes in as two bytes, low one first, so the hash does not depend on the width
        // of wchar_t or the machine's byte order.
        hash ^= unit & 0xFF;
        hash *= 0x100000001b3ull;
        hash ^= unit >> 8;
        hash *= 0x100000001b3ull;
    }
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text(16, L'0');
    // Fills in from the last digit, taking the lowest four bits each time. Leading zeros stay, so
    // the text always has 16 characters.
    for (int i = 15; i >= 0; --i) {
        text[i] = kDigits[hash & 0xF];
        hash >>= 4;
    }
    return text;
}

std::wstring channelName(const std::wstring& modulePath) {
    std::wstring name = modulePath;
    for (wchar_t& c : name) {
        // Windows keeps the backslash in object names for namespaces such as "Global\", so a path
        // can't be used unchanged.
        if (c == L'\\') c = L'_';
    }
    // Hashes the path as given, not the changed name. Launches meet only if they pass the same
    // spelling, letter case included.
    if (name.size() > kMaxChannelName) return L"vorn_" + pathHash(modulePath);
    return name;
}
