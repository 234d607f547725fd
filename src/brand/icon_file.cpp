#include "brand/icon_file.h"

namespace brand {

namespace {
const size_t kHeaderSize = 6;
const size_t kEntrySize = 16;
const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// More pictures than any icon holds (a few sizes at a few colour depths).
const uint16_t kMostImages = 256;
}  // namespace

bool readIconFile(const Bytes& file, std::vector<IconImage>& images, std::string& error) {
    images.clear();
    uint16_t reserved = 1, type = 0, count = 0;
    if (!read16(file, 0, reserved) || !read16(file, 2, type) || !read16(file, 4, count) || reserved != 0 ||
        type != 1) {
        error = "not an icon file";
        return false;
    }
    if (count == 0 || !inside(file, kHeaderSize, count * kEntrySize)) {
        error = "damaged icon file: no images, or its list is cut short";
        return false;
    }
    if (count > kMostImages) {
        error = "damaged icon file: it claims " + std::to_string(count) + " images, more than the " +
                std::to_string(kMostImages) + " an icon may hold";
        return false;
    }
    size_t total = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t entry = kHeaderSize + i * kEntrySize;
        IconImage image;
        image.width = static_cast<uint8_t>(file[entry]);
        image.height = static_cast<uint8_t>(file[entry + 1]);
        image.colorCount = static_cast<uint8_t>(file[entry + 2]);
        uint32_t size = 0, offset = 0;
        read16(file, entry + 4, image.planes);
        read16(file, entry + 6, image.bitCount);
        read32(file, entry + 8, size);
        read32(file, entry + 12, offset);
        if (size == 0 || !inside(file, offset, size)) {
            error = "damaged icon file: image " + std::to_string(i + 1) + " lies outside the file";
            return false;
        }
        // The images of an icon file do not overlap: together they fit the
        // file, and so does their copy.
        total += size;
        if (total > file.size()) {
            error = "damaged icon file: its images add up to more than the file holds";
            return false;
        }
        image.data = file.substr(offset, size);
        uint32_t headerSize = 0;
        const bool png = image.data.compare(0, 8, kPngSignature, 8) == 0;
        const bool bitmap = read32(image.data, 0, headerSize) && headerSize >= 40 && headerSize <= size;
        if (!png && !bitmap) {
            error = "damaged icon file: image " + std::to_string(i + 1) + " is neither a bitmap nor a PNG picture";
            return false;
        }
        images.push_back(std::move(image));
    }
    return true;
}

Bytes iconGroup(const std::vector<IconImage>& images, uint16_t firstId) {
    Bytes group;
    append16(group, 0);
    append16(group, 1);
    append16(group, static_cast<uint16_t>(images.size()));
    uint16_t id = firstId;
    for (const IconImage& image : images) {
        group.push_back(static_cast<char>(image.width));
        group.push_back(static_cast<char>(image.height));
        group.push_back(static_cast<char>(image.colorCount));
        group.push_back('\0');
        append16(group, image.planes);
        append16(group, image.bitCount);
        append32(group, static_cast<uint32_t>(image.data.size()));
        append16(group, id++);
    }
    return group;
}

}  // namespace brand
