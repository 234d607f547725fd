// The application's icon as PNG files for a Linux desktop: the pictures of
// an icon file, each either a PNG already or a device-independent bitmap
// written out as one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brand/bytes.h"

namespace brand {

struct PngPicture {
    uint32_t side = 0;  // width and height
    Bytes png;
};

// The width and height of a PNG file; false when it is none.
bool pngDimensions(const Bytes& png, uint32_t& width, uint32_t& height);

// A 32-bit RGBA picture (rows from the top) as a PNG file.
Bytes encodePng(uint32_t width, uint32_t height, const Bytes& rgba);

// The picture of an icon file's bitmap (BITMAPINFOHEADER, 1, 4, 8, 24 or
// 32 bits, the AND mask below it) as RGBA rows from the top; false with a
// reason for a damaged or unknown bitmap.
bool decodeIconBitmap(const Bytes& dib, uint32_t& width, uint32_t& height, Bytes& rgba, std::string& error);

// One square PNG per size of the icon file (the deepest picture where a
// size is there several times), smallest first.
bool iconPictures(const Bytes& iconFile, std::vector<PngPicture>& pictures, std::string& error);

}  // namespace brand
