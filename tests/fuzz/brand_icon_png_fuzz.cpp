// The icon pictures of an application folder on any bytes: a bitmap that
// decodes gives width x height RGBA pixels, and the PNG written from them
// holds exactly those rows (read back through zlib); an icon file gives
// square PNG pictures of the sizes it names.
#include <zlib.h>

#include "brand/png_icon.h"
#include "fuzz_input.h"

using namespace brand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    uint32_t width = 0, height = 0;
    std::string rgba, error;
    if (decodeIconBitmap(bytes, width, height, rgba, error)) {
        FUZZ_CHECK(width > 0 && height > 0 && rgba.size() == static_cast<size_t>(width) * height * 4);
        const std::string png = encodePng(width, height, rgba);
        uint32_t w = 0, h = 0;
        FUZZ_CHECK(pngDimensions(png, w, h) && w == width && h == height);
        const size_t idat = 8 + 25;
        const uint32_t length = (static_cast<uint8_t>(png[idat]) << 24) | (static_cast<uint8_t>(png[idat + 1]) << 16) |
                                (static_cast<uint8_t>(png[idat + 2]) << 8) | static_cast<uint8_t>(png[idat + 3]);
        std::string raw((static_cast<size_t>(width) * 4 + 1) * height, '\0');
        uLongf out = static_cast<uLongf>(raw.size());
        FUZZ_CHECK(uncompress(reinterpret_cast<Bytef*>(&raw[0]), &out,
                              reinterpret_cast<const Bytef*>(png.data() + idat + 8), length) == Z_OK);
        FUZZ_CHECK(out == raw.size());
        for (uint32_t y = 0; y < height; ++y)
            FUZZ_CHECK(raw.compare(static_cast<size_t>(y) * (width * 4 + 1) + 1, width * 4, rgba,
                                   static_cast<size_t>(y) * width * 4, width * 4) == 0);
    } else {
        FUZZ_CHECK(!error.empty());
    }
    std::vector<PngPicture> pictures;
    if (iconPictures(bytes, pictures, error)) {
        for (const PngPicture& p : pictures) {
            uint32_t w = 0, h = 0;
            FUZZ_CHECK(pngDimensions(p.png, w, h) && w == p.side && h == p.side);
        }
    }
    return 0;
}
