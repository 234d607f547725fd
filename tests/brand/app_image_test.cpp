// The icon pictures of an application folder: icon-file bitmaps decoded to
// RGBA and written as PNG files that zlib reads back.
#include <gtest/gtest.h>
#include <zlib.h>

#include "brand/png_icon.h"

using namespace brand;

namespace {

void put32le(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16le(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// A bitmap as icon files hold it: the header with the doubled height, the
// palette, the rows from the bottom (each padded to four bytes) and the
// AND mask.
std::string bitmap(uint32_t side, uint16_t bits, const std::string& palette, const std::string& rowsFromBottom,
                   const std::string& mask) {
    std::string out;
    put32le(out, 40);
    put32le(out, side);
    put32le(out, side * 2);
    put16le(out, 1);
    put16le(out, bits);
    for (int i = 0; i < 6; ++i) put32le(out, 0);
    return out + palette + rowsFromBottom + mask;
}

// The pixel at x, y (from the top) as "r,g,b,a".
std::string pixel(const std::string& rgba, uint32_t width, uint32_t x, uint32_t y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return std::to_string(static_cast<uint8_t>(rgba[at])) + "," + std::to_string(static_cast<uint8_t>(rgba[at + 1])) +
           "," + std::to_string(static_cast<uint8_t>(rgba[at + 2])) + "," +
           std::to_string(static_cast<uint8_t>(rgba[at + 3]));
}

// A 2 x 2 mask (rows of four bytes): the bottom-left pixel clear.
const std::string kMask = std::string("\x80\0\0\0", 4) + std::string(4, '\0');

TEST(IconBitmap, EveryDepthGivesTheSamePictureTopRowFirst) {
    // Top row: red, green; bottom row: blue, white (the bottom-left clear).
    const std::string palette = std::string("\0\0\xff\0", 4) + std::string("\0\xff\0\0", 4) +
                                std::string("\xff\0\0\0", 4) + std::string("\xff\xff\xff\0", 4);
    struct Case {
        const char* name;
        uint16_t bits;
        std::string palette, rows, mask;
    };
    std::string palette16 = palette + std::string(12 * 4, '\0');
    std::string palette256 = palette + std::string(252 * 4, '\0');
    const Case cases[] = {
        {"4 bits", 4, palette16, std::string("\x23\0\0\0", 4) + std::string("\x01\0\0\0", 4), kMask},
        {"8 bits", 8, palette256, std::string("\x02\x03\0\0", 4) + std::string("\x00\x01\0\0", 4), kMask},
        {"24 bits", 24, "", std::string("\xff\0\0\xff\xff\xff\0\0", 8) + std::string("\0\0\xff\0\xff\0\0\0", 8),
         kMask},
        {"32 bits with alpha", 32, "",
         std::string("\xff\0\0\0\xff\xff\xff\xff", 8) + std::string("\0\0\xff\xff\0\xff\0\xff", 8), ""},
        {"32 bits, alpha all zero", 32, "",
         std::string("\xff\0\0\0\xff\xff\xff\0", 8) + std::string("\0\0\xff\0\0\xff\0\0", 8), kMask},
    };
    for (const Case& c : cases) {
        uint32_t width = 0, height = 0;
        std::string rgba, error;
        ASSERT_TRUE(decodeIconBitmap(bitmap(2, c.bits, c.palette, c.rows, c.mask), width, height, rgba, error))
            << c.name << ": " << error;
        EXPECT_EQ(width, 2u) << c.name;
        EXPECT_EQ(height, 2u) << c.name;
        EXPECT_EQ(pixel(rgba, 2, 0, 0), "255,0,0,255") << c.name;
        EXPECT_EQ(pixel(rgba, 2, 1, 0), "0,255,0,255") << c.name;
        EXPECT_EQ(pixel(rgba, 2, 0, 1), "0,0,255,0") << c.name;
        EXPECT_EQ(pixel(rgba, 2, 1, 1), "255,255,255,255") << c.name;
    }
}

TEST(IconBitmap, OneBitPicturesReadTheirPalette) {
    const std::string palette = std::string("\0\0\0\0", 4) + std::string("\xff\xff\xff\0", 4);
    // Rows of four bytes: the bottom row "10", the top row "01".
    const std::string rows = std::string("\x80\0\0\0", 4) + std::string("\x40\0\0\0", 4);
    uint32_t width = 0, height = 0;
    std::string rgba, error;
    ASSERT_TRUE(decodeIconBitmap(bitmap(2, 1, palette, rows, std::string(8, '\0')), width, height, rgba, error));
    EXPECT_EQ(pixel(rgba, 2, 0, 0), "0,0,0,255");
    EXPECT_EQ(pixel(rgba, 2, 1, 0), "255,255,255,255");
    EXPECT_EQ(pixel(rgba, 2, 0, 1), "255,255,255,255");
}

TEST(IconBitmap, DamagedBitmapsAreRefused) {
    const std::string rows(16, '\0');
    struct Case {
        const char* name;
        std::string dib;
    };
    std::string compressed = bitmap(2, 32, "", rows, "");
    compressed[16] = 1;
    const Case cases[] = {
        {"cut header", bitmap(2, 32, "", rows, "").substr(0, 30)},
        {"cut pixels", bitmap(2, 32, "", rows.substr(0, 10), "")},
        {"no mask for 24 bits", bitmap(2, 24, "", std::string(16, '\0'), "")},
        {"16 bits", bitmap(2, 16, "", rows, kMask)},
        {"compressed", compressed},
        {"no height", bitmap(0, 32, "", rows, "")},
        {"too large", bitmap(5000, 32, "", rows, "")},
    };
    for (const Case& c : cases) {
        uint32_t width = 0, height = 0;
        std::string rgba, error;
        EXPECT_FALSE(decodeIconBitmap(c.dib, width, height, rgba, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

TEST(Png, WrittenFilesDecodeToTheirPixels) {
    // 300 x 300 makes more than one stored block.
    for (uint32_t side : {1u, 16u, 300u}) {
        std::string rgba;
        for (uint32_t i = 0; i < side * side; ++i) {
            rgba.push_back(static_cast<char>(i & 0xFF));
            rgba.push_back(static_cast<char>((i >> 8) & 0xFF));
            rgba.push_back(static_cast<char>(side));
            rgba.push_back(static_cast<char>(255 - (i & 0xFF)));
        }
        const std::string png = encodePng(side, side, rgba);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(pngDimensions(png, width, height));
        EXPECT_EQ(width, side);
        EXPECT_EQ(height, side);
        // IHDR (25 bytes with its frame) follows the signature; IDAT next.
        const size_t idat = 8 + 25;
        ASSERT_EQ(png.compare(idat + 4, 4, "IDAT"), 0);
        const uint32_t length = (static_cast<uint8_t>(png[idat]) << 24) | (static_cast<uint8_t>(png[idat + 1]) << 16) |
                                (static_cast<uint8_t>(png[idat + 2]) << 8) | static_cast<uint8_t>(png[idat + 3]);
        std::string raw((static_cast<size_t>(side) * 4 + 1) * side, '\0');
        uLongf size = static_cast<uLongf>(raw.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(&raw[0]), &size,
                             reinterpret_cast<const Bytef*>(png.data() + idat + 8), length),
                  Z_OK);
        ASSERT_EQ(size, raw.size());
        for (uint32_t y = 0; y < side; ++y) {
            EXPECT_EQ(raw[y * (side * 4 + 1)], '\0');
            ASSERT_EQ(raw.compare(y * (side * 4 + 1) + 1, side * 4, rgba, y * side * 4, side * 4), 0) << y;
        }
        // Every chunk's CRC is zlib's.
        size_t at = 8;
        while (at + 12 <= png.size()) {
            const uint32_t n = (static_cast<uint8_t>(png[at]) << 24) | (static_cast<uint8_t>(png[at + 1]) << 16) |
                               (static_cast<uint8_t>(png[at + 2]) << 8) | static_cast<uint8_t>(png[at + 3]);
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), n + 4);
            const size_t c = at + 8 + n;
            const uint32_t stored = (static_cast<uint8_t>(png[c]) << 24) | (static_cast<uint8_t>(png[c + 1]) << 16) |
                                    (static_cast<uint8_t>(png[c + 2]) << 8) | static_cast<uint8_t>(png[c + 3]);
            EXPECT_EQ(stored, crc);
            at = c + 4;
        }
        EXPECT_EQ(at, png.size());
    }
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(pngDimensions("GIF89a and more bytes than a PNG header", width, height));
}

}  // namespace
