// fileinfo.exe FILE: what the system reads from an executable's resources,
// as one JSON object on standard output:
//   {"fileVersion": "a.b.c.d", "productVersion": "a.b.c.d",
//    "strings": {"ProductName": "...", ...},       (the first string table)
//    "iconCount": N,                               (ExtractIconExW)
//    "icons": [{"size": 32, "width": 32, "height": 32, "centre": "#rrggbb"}],
//    "checksum": {"header": N, "computed": N}}     (MapFileAndCheckSumW)
// Icons are loaded with LoadImageW from the file loaded as an image
// resource, group 128, at 16, 32, 48 and 256 pixels.
#include <windows.h>

#include <imagehlp.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string json(const std::wstring& text) {
    std::string out = "\"";
    for (wchar_t c : text) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            // An escape takes six characters plus the terminator, so eight bytes are enough for a
            // 16-bit wchar_t.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string versionText(DWORD high, DWORD low) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lu.%lu.%lu.%lu", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
    return buffer;
}

// Writes the first members of the object with no leading comma, so it has to run before
// printIcons. Every path prints all three keys, with null or {} where nothing was found.
void printVersion(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    std::vector<char> data(size ? size : 1);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        std::printf("\"fileVersion\": null, \"productVersion\": null, \"strings\": {}");
        return;
    }
    // VerQueryValueW returns pointers into data rather than copies, so the vector must outlive
    // fixed, translations and value.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
        std::printf("\"fileVersion\": \"%s\", \"productVersion\": \"%s\"",
                    versionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
                    versionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
    } else {
        std::printf("\"fileVersion\": null, \"productVersion\": null");
    }
    struct Translation {
        WORD language, codePage;
    }* translations = nullptr;
    // Used when the file lists no translation. The key is language then code page, four hex digits
    // each: 0x0409 and 0x04b0 give "040904b0".
    std::wstring table = L"040904b0";
    // Here length counts bytes, so this check ensures that one whole pair is present before
    // translations[0] is read.
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                       &length) &&
        length >= sizeof(Translation)) {
        wchar_t buffer[16];
        swprintf(buffer, 16, L"%04x%04x", translations[0].language, translations[0].codePage);
        table = buffer;
    }
    const wchar_t* names[] = {L"ProductName",     L"CompanyName",  L"FileDescription", L"LegalCopyright",
                              L"InternalName",    L"OriginalFilename", L"FileVersion", L"ProductVersion"};
    std::printf(", \"strings\": {");
    bool first = true;
    for (const wchar_t* name : names) {
        wchar_t* value = nullptr;
        const std::wstring query = L"\\StringFileInfo\\" + table + L"\\" + name;
        // A name absent from the table is left out of the object, not printed as null.
        if (!VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
            continue;
        std::printf("%s%s: %s", first ? "" : ", ", json(name).c_str(), json(value).c_str());
        first = false;
    }
    std::printf("}");
}

void printIcons(const std::wstring& file) {
    // Index -1 with null arrays asks only for the number of icons and extracts none.
    std::printf(", \"iconCount\": %u", ExtractIconExW(file.c_str(), -1, nullptr, nullptr, 0));
    // Mapped as data, the file runs no code and may target another architecture. If loading fails,
    // module stays null and the list is printed empty.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    std::printf(", \"icons\": [");
    bool first = true;
    for (int size : {16, 32, 48, 256}) {
        // LoadImageW scales the nearest image to the requested size, so a 256 result does not
        // prove that the file holds a 256 pixel image.
        HICON icon = module ? static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0))
                            : nullptr;
        if (!icon) continue;
        ICONINFO info = {};
        BITMAP bitmap = {};
        std::string centre = "null";
        if (GetIconInfo(icon, &info) && info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
            BITMAPINFO header = {};
            header.bmiHeader.biSize = sizeof header.bmiHeader;
            header.bmiHeader.biWidth = bitmap.bmWidth;
            // A negative height asks for rows from the top down, which the index into pixels
            // relies on.
            header.bmiHeader.biHeight = -bitmap.bmHeight;
            header.bmiHeader.biPlanes = 1;
            // At 32 bits a pixel fills one DWORD and rows need no padding, so bmWidth is also the
            // row stride.
            header.bmiHeader.biBitCount = 32;
            header.bmiHeader.biCompression = BI_RGB;
            std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
            HDC dc = GetDC(nullptr);
            if (GetDIBits(dc, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &header, DIB_RGB_COLORS)) {
                // For a 32x32 bitmap this is 16 * 32 + 16, element 528.
                const DWORD p = pixels[static_cast<size_t>(bitmap.bmHeight / 2) * bitmap.bmWidth + bitmap.bmWidth / 2];
                char buffer[16];
                // The DWORD reads as 0xAARRGGBB, so masking off the top byte leaves the digits in
                // #rrggbb order.
                std::snprintf(buffer, sizeof buffer, "\"#%06lx\"", p & 0xFFFFFF);
                centre = buffer;
            }
            ReleaseDC(nullptr, dc);
        }
        // GetIconInfo creates new bitmaps that the caller must delete. The zeroed info keeps both
        // handles null if the call failed.
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        std::printf("%s{\"size\": %d, \"width\": %ld, \"height\": %ld, \"centre\": %s}", first ? "" : ", ", size,
                    bitmap.bmWidth, bitmap.bmHeight, centre.c_str());
        first = false;
        DestroyIcon(icon);
    }
    std::printf("]");
    if (module) FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fileinfo FILE\n");
        return 2;
    }
    const std::wstring file = argv[1];
    std::printf("{");
    printVersion(file);
    printIcons(file);
    DWORD header = 0, computed = 0;
    // A nonzero status means failure. It is reported in the JSON, while the exit code stays 0.
    const DWORD status = MapFileAndCheckSumW(file.c_str(), &header, &computed);
    std::printf(", \"checksum\": {\"status\": %lu, \"header\": %lu, \"computed\": %lu}}\n", status, header, computed);
    return 0;
}
