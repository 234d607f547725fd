/*
 * Makes name-based UUIDs and converts UUIDs to and from text. nameUuid hashes a space's 16 bytes
 * followed by the name with SHA-1 and shapes the first 16 bytes of the digest into a UUID, so
 * equal input gives an equal result. Codes derived this way change if the hash, the byte order or
 * the input changes.
 */
#include "brand/name_uuid.h"

namespace brand {

namespace {

// bits must be 1 to 31, since a shift by 32 is undefined.
uint32_t rotate(uint32_t value, int bits) { return value << bits | value >> (32 - bits); }

}  // namespace

std::array<uint8_t, 20> sha1(const std::string& data) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string message = data;
    const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
    // The padding is one 0x80 byte, zeros up to 56 modulo 64, then the bit length in 8 bytes,
    // highest first. Three bytes of data fill one block of 64; 56 bytes already need two.
    message.push_back(static_cast<char>(0x80));
    while (message.size() % 64 != 56) message.push_back('\0');
    for (int i = 7; i >= 0; --i) message.push_back(static_cast<char>(bits >> (8 * i) & 0xFF));
    for (size_t block = 0; block < message.size(); block += 64) {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            w[i] = 0;
            // Words are read highest byte first. The cast keeps a char above 0x7F from being
            // sign-extended over the other bytes.
            for (int j = 0; j < 4; ++j) w[i] = w[i] << 8 | static_cast<uint8_t>(message[block + 4 * i + j]);
        }
        for (int i = 16; i < 80; ++i) w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const uint32_t t = rotate(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotate(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<uint8_t, 20> digest;
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

Uuid nameUuid(const Uuid& space, const std::string& name) {
    const std::string input = std::string(space.begin(), space.end()) + name;
    const std::array<uint8_t, 20> digest = sha1(input);
    Uuid uuid;
    for (int i = 0; i < 16; ++i) uuid[i] = digest[i];
    // Sets the version to 5 (a SHA-1 name) in the upper half of byte 6; the next line sets the
    // variant in the top two bits of byte 8.
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x50);
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
    return uuid;
}

std::wstring uuidText(const Uuid& uuid) {
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text = L"{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += L'-';
        text += kDigits[uuid[i] >> 4];
        text += kDigits[uuid[i] & 0xF];
    }
    return text + L"}";
}

bool parseUuid(const std::wstring& text, Uuid& uuid) {
    std::wstring t = text;
    // Braces are taken only as a pair; what remains must be 36 characters.
    if (t.size() == 38 && t.front() == L'{' && t.back() == L'}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    int byte = 0;
    for (size_t i = 0; i < t.size();) {
        // The hyphens' places in the form 8-4-4-4-12. The other 32 characters are digits in pairs,
        // which fill exactly 16 bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != L'-') return false;
            ++i;
            continue;
        }
        int value = 0;
        for (int j = 0; j < 2; ++j, ++i) {
            const wchar_t c = t[i];
            int digit;
            if (c >= L'0' && c <= L'9')
                digit = c - L'0';
            else if (c >= L'a' && c <= L'f')
                digit = c - L'a' + 10;
            else if (c >= L'A' && c <= L'F')
                digit = c - L'A' + 10;
            else
                return false;
            if (i == 8 || i == 13 || i == 18 || i == 23) return false;
            value = value << 4 | digit;
        }
        // Bytes are stored as they are read, so uuid may be partly overwritten when a later
        // character fails.
        uuid[byte++] = static_cast<uint8_t>(value);
    }
    return byte == 16;
}

}  // namespace brand
