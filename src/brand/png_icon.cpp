#include "brand/png_icon.h"

#include <map>

#include "brand/icon_file.h"

namespace brand {

namespace {

const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
const uint32_t kLargestSide = 1024;

uint32_t crc32(const Bytes& data, size_t from) {
    static uint32_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        made = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < data.size(); ++i) c = table[(c ^ static_cast<uint8_t>(data[i])) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBig32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void appendChunk(Bytes& out, const char* kind, const Bytes& body) {
    appendBig32(out, static_cast<uint32_t>(body.size()));
    const size_t start = out.size();
    out.append(kind, 4);
    out += body;
    appendBig32(out, crc32(out, start));
}

// A zlib stream of stored blocks: icons are small, and the file stays
// readable by every decoder.
Bytes zlibStored(const Bytes& data) {
    Bytes out("\x78\x01", 2);
    size_t at = 0;
    do {
        const size_t length = data.size() - at > 65535 ? 65535 : data.size() - at;
        const bool last = at + length == data.size();
        out.push_back(last ? 1 : 0);
        append16(out, static_cast<uint16_t>(length));
        append16(out, static_cast<uint16_t>(~length & 0xFFFF));
        out.append(data, at, length);
        at += length;
    } while (at < data.size());
    uint32_t a = 1, b = 0;
    for (char c : data) {
        a = (a + static_cast<uint8_t>(c)) % 65521;
        b = (b + a) % 65521;
    }
    appendBig32(out, (b << 16) | a);
    return out;
}

uint32_t big32(const Bytes& data, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(data[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(data[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(data[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(data[at + 3]));
}

}  // namespace

bool pngDimensions(const Bytes& png, uint32_t& width, uint32_t& height) {
    if (png.size() < 24 || png.compare(0, 8, kPngSignature, 8) != 0 || png.compare(12, 4, "IHDR") != 0) return false;
    width = big32(png, 16);
    height = big32(png, 20);
    return width > 0 && height > 0;
}

Bytes encodePng(uint32_t width, uint32_t height, const Bytes& rgba) {
    Bytes raw;
    raw.reserve((static_cast<size_t>(width) * 4 + 1) * height);
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        raw.append(rgba, static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
    }
    Bytes header;
    appendBig32(header, width);
    appendBig32(header, height);
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter choice, no interlace
    Bytes out(kPngSignature, 8);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", zlibStored(raw));
    appendChunk(out, "IEND", Bytes());
    return out;
}

bool decodeIconBitmap(const Bytes& dib, uint32_t& width, uint32_t& height, Bytes& rgba, std::string& error) {
    uint32_t headerSize = 0, compression = 0, colorsUsed = 0, rawWidth = 0, rawHeight = 0;
    uint16_t bits = 0;
    if (!read32(dib, 0, headerSize) || headerSize < 40 || !read32(dib, 4, rawWidth) || !read32(dib, 8, rawHeight) ||
        !read16(dib, 14, bits) || !read32(dib, 16, compression) || !read32(dib, 32, colorsUsed)) {
        error = "an icon bitmap is cut short";
        return false;
    }
    // The height counts the picture and its mask.
    width = rawWidth;
    height = rawHeight / 2;
    if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide || compression != 0) {
        error = "an icon bitmap has an unknown size or compression";
        return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
        error = "an icon bitmap has " + std::to_string(bits) + " bits per pixel";
        return false;
    }
    const size_t paletteSize = bits <= 8 ? (colorsUsed && colorsUsed <= (1u << bits) ? colorsUsed : 1u << bits) : 0;
    const size_t palette = headerSize;
    const size_t pixels = palette + paletteSize * 4;
    const size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    const size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
    const size_t mask = pixels + stride * height;
    const bool hasMask = inside(dib, mask, maskStride * height);
    if (!inside(dib, pixels, stride * height) || (!hasMask && bits != 32)) {
        error = "an icon bitmap is cut short";
        return false;
    }
    rgba.assign(static_cast<size_t>(width) * height * 4, '\0');
    bool anyAlpha = false;
    for (uint32_t y = 0; y < height; ++y) {
        const size_t row = pixels + stride * (height - 1 - y);  // rows are stored from the bottom
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t r = 0, g = 0, b = 0, a = 255;
            auto byteAt = [&](size_t at) { return static_cast<uint8_t>(dib[at]); };
            if (bits == 32 || bits == 24) {
                const size_t at = row + static_cast<size_t>(x) * (bits / 8);
                b = byteAt(at);
                g = byteAt(at + 1);
                r = byteAt(at + 2);
                if (bits == 32) {
                    a = byteAt(at + 3);
                    anyAlpha = anyAlpha || a != 0;
                }
            } else {
                const size_t bit = static_cast<size_t>(x) * bits;
                const uint8_t packed = byteAt(row + bit / 8);
                const size_t index = (packed >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < paletteSize) {
                    b = byteAt(palette + index * 4);
                    g = byteAt(palette + index * 4 + 1);
                    r = byteAt(palette + index * 4 + 2);
                }
            }
            char* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            out[0] = static_cast<char>(r);
            out[1] = static_cast<char>(g);
            out[2] = static_cast<char>(b);
            out[3] = static_cast<char>(a);
        }
    }
    // Without an alpha channel (or one left all zero) the mask says which
    // pixels are transparent.
    if ((bits != 32 || !anyAlpha) && hasMask) {
        for (uint32_t y = 0; y < height; ++y) {
            const size_t row = mask + maskStride * (height - 1 - y);
            for (uint32_t x = 0; x < width; ++x) {
                const bool clear = (static_cast<uint8_t>(dib[row + x / 8]) >> (7 - x % 8)) & 1;
                rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = static_cast<char>(clear ? 0 : 255);
            }
        }
    }
    return true;
}

bool iconPictures(const Bytes& iconFile, std::vector<PngPicture>& pictures, std::string& error) {
    std::vector<IconImage> images;
    if (!readIconFile(iconFile, images, error)) return false;
    std::map<uint32_t, std::pair<int, Bytes>> best;  // side -> (bits, PNG)
    for (const IconImage& image : images) {
        uint32_t width = 0, height = 0;
        Bytes png;
        if (pngDimensions(image.data, width, height)) {
            png = image.data;
        } else {
            Bytes rgba;
            if (!decodeIconBitmap(image.data, width, height, rgba, error)) return false;
            png = encodePng(width, height, rgba);
        }
        if (width != height) continue;
        auto found = best.find(width);
        if (found == best.end() || found->second.first < image.bitCount) best[width] = {image.bitCount, png};
    }
    pictures.clear();
    for (auto& entry : best) pictures.push_back({entry.first, entry.second.second});
    return true;
}

}  // namespace brand
