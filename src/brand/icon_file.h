// Icon files (.ico) and the icon resources made from them: one image
// resource per picture and a group that lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brand/bytes.h"

namespace brand {

struct IconImage {
    uint8_t width = 0, height = 0, colorCount = 0;  // 0 means 256 for the sizes
    uint16_t planes = 0, bitCount = 0;
    Bytes data;  // a device-independent bitmap or a PNG file
};

// False with a reason when the file is no icon file or an image is damaged
// (outside the file, or neither a bitmap nor a PNG).
bool readIconFile(const Bytes& file, std::vector<IconImage>& images, std::string& error);

// The group resource for the images, which are stored as icon resources
// numbered firstId, firstId + 1, ...
Bytes iconGroup(const std::vector<IconImage>& images, uint16_t firstId);

}  // namespace brand
