// The installer tool's readers of outside text on any bytes: a GUID, a
// version, a PNG header and a desktop entry. A GUID read is written back as
// the same GUID, an installer's version stays in its bounds, and the
// package's desktop entry names the installed command on every Exec line.
#include "brand/deb_package.h"
#include "brand/msi_package.h"
#include "brand/name_uuid.h"
#include "brand/package_source.h"
#include "fuzz_input.h"

using namespace brand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 4);
    const std::wstring guid = os::fromUtf8(f[0]);
    Uuid uuid;
    if (parseUuid(guid, uuid)) {
        Uuid again;
        FUZZ_CHECK(parseUuid(uuidText(uuid), again) && again == uuid);
        FUZZ_CHECK(uuidText(nameUuid(uuid, f[1])) == uuidText(nameUuid(uuid, f[1])));
    }

    const std::wstring version = os::fromUtf8(f[1]);
    std::vector<uint32_t> numbers;
    if (versionNumbers(version, numbers)) FUZZ_CHECK(numbers.size() >= 1 && numbers.size() <= 4);
    std::wstring installer;
    bool dropped = false;
    std::string error;
    if (installerVersion(version, installer, dropped, error)) {
        FUZZ_CHECK(versionNumbers(installer, numbers) && numbers.size() == 3);
        FUZZ_CHECK(numbers[0] <= 255 && numbers[1] <= 255 && numbers[2] <= 65535);
    }

    pngWidth(f[2]);

    PackageSource source;
    source.baseName = L"MyApp";
    source.details.productName = os::fromUtf8(f[1]);
    const std::wstring name = debianName(os::fromUtf8(f[1]));
    FUZZ_CHECK(name.size() >= 2);
    for (wchar_t c : name)
        FUZZ_CHECK((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' ||
                   c == L'.');
    const std::string entry = debianDesktopEntry(f[3], source, name, true);
    const std::string command = os::toUtf8(name);
    size_t start = 0;
    while (start < entry.size()) {
        size_t end = entry.find('\n', start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string line = entry.substr(start, end - start);
        if (line.compare(0, 5, "Exec=") == 0) FUZZ_CHECK(line.compare(5, command.size(), command) == 0);
        if (line.compare(0, 5, "Icon=") == 0) FUZZ_CHECK(line == "Icon=" + command);
        FUZZ_CHECK(line.find('\r') == std::string::npos);
        start = end + 1;
    }
    return 0;
}
