// vornbrand's whole path on any launcher file and icon file: the branding
// either refuses with a reason or gives an executable that is a launcher
// again, with the requested icon, subsystem and version, and the appended
// data it was asked for.
//
// The input: one byte of options, four bytes (little-endian) giving the
// length of the launcher file, the launcher file, then the icon file.
#include <algorithm>

#include "brand/brand.h"
#include "brand/icon_file.h"
#include "brand/pe_image.h"
#include "brand/resource_tree.h"
#include "fuzz_input.h"

using namespace brand;

namespace {

enum : uint8_t { kWithIcon = 1, kConsole = 2, kVersion = 4, kJar = 8, kStrings = 16 };

// The smallest archive: an end record alone.
const Bytes kEmptyJar("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);

size_t countOf(const std::vector<Resource>& resources, uint16_t type) {
    return static_cast<size_t>(std::count_if(resources.begin(), resources.end(), [&](const Resource& r) {
        return r.type == ResourceKey::of(type);
    }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t options = data[0];
    const uint32_t stated = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                            static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
    const size_t rest = size - 5;
    const size_t launcherSize = std::min<size_t>(stated, rest);
    const Bytes launcher(reinterpret_cast<const char*>(data + 5), launcherSize);

    BrandRequest request;
    request.outputName = L"MyApp.exe";
    request.hasIcon = (options & kWithIcon) != 0;
    request.icon.assign(reinterpret_cast<const char*>(data + 5 + launcherSize), rest - launcherSize);
    request.console = (options & kConsole) != 0;
    if (options & kVersion) request.version = L"1.2.3.4";
    if (options & kStrings) {
        request.productName = L"My App";
        request.company = L"Company";
        request.copyright = L"\u00a9 2026";
    }
    request.hasJar = (options & kJar) != 0;
    if (request.hasJar) request.jar = kEmptyJar;
    request.hasTimeStamp = true;
    request.timeStamp = 1700000000;

    Bytes output;
    std::string error;
    if (!brandLauncher(launcher, request, output, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    // What was written is an executable of the same machine, a launcher again.
    PeImage before, after;
    FUZZ_CHECK(before.parse(launcher, error));
    FUZZ_CHECK(after.parse(output, error));
    FUZZ_CHECK(after.machine() == before.machine());
    FUZZ_CHECK(after.subsystem() == (request.console ? kSubsystemConsole : kSubsystemWindows));
    FUZZ_CHECK(after.timeStamp() == request.timeStamp);
    std::vector<Resource> resources;
    FUZZ_CHECK(after.readResources(resources, error));
    if (request.hasIcon) {
        std::vector<IconImage> images;
        FUZZ_CHECK(readIconFile(request.icon, images, error));
        FUZZ_CHECK(countOf(resources, kTypeIcon) == images.size());
        FUZZ_CHECK(countOf(resources, kTypeIconGroup) == 1);
    }
    FUZZ_CHECK(countOf(resources, kTypeVersion) >= 1);
    if (request.hasJar) FUZZ_CHECK(after.appendedData() == kEmptyJar);
    else FUZZ_CHECK(after.appendedData() == before.appendedData());
    // The checksum is the file's.
    Bytes copy = output;
    updateChecksum(copy);
    FUZZ_CHECK(copy == output);
    // It can be branded once more.
    BrandRequest again;
    again.outputName = request.outputName;
    Bytes twice;
    FUZZ_CHECK(brandLauncher(output, again, twice, error));
    return 0;
}
