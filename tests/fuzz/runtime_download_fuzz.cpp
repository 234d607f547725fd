// The settings values of a runtime download: a usable digest is 64
// hexadecimal digits and reads back as itself in lower case, a usable size
// is the decimal number it prints as, an allowed address is https, or http
// to this computer itself, with no blank in it; the progress line is made
// for any numbers.
#include "fuzz_input.h"
#include "runtime/fetch.h"
#include "text/strings.h"

namespace {

std::wstring lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 3);
    const std::wstring address = wideBytes(f[0]), digest = wideBytes(f[1]), bytes = wideBytes(f[2]);
    RuntimeDownload download;
    const DownloadSettings read = readRuntimeDownload(address, digest, bytes, download);
    FUZZ_CHECK((read == DownloadSettings::None) == address.empty());
    if (read == DownloadSettings::Usable) {
        FUZZ_CHECK(download.digest.size() == 32 && download.digestText == lower(digest));
        const size_t first = bytes.find_first_not_of(L'0');
        FUZZ_CHECK(first != std::wstring::npos && unsignedDecimalText(download.size) == bytes.substr(first));
        std::string again;
        FUZZ_CHECK(parseDigestText(download.digestText, again) && again == download.digest);
        FUZZ_CHECK(fetchedRuntimeName(download) == L"sha256-" + download.digestText);
    }
    if (addressAllowed(address)) {
        const std::wstring start = lower(address.substr(0, 8));
        FUZZ_CHECK(start == L"https://" || start.compare(0, 7, L"http://") == 0);
        for (wchar_t c : address) FUZZ_CHECK(c > L' ' && c != 0x7F);
    }
    uint64_t a = 0, b = 0, c = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) a = a << 8 | data[i];
    for (size_t i = 8; i < 16 && i < size; ++i) b = b << 8 | data[i];
    for (size_t i = 16; i < 24 && i < size; ++i) c = c << 8 | data[i];
    const int percent = progressPercent(a, b);
    FUZZ_CHECK(percent >= 0 && percent <= 100);
    FUZZ_CHECK(!progressText(a, b, c, static_cast<int64_t>(c >> 1)).empty());
    FUZZ_CHECK(!byteCountText(a).empty());
    return 0;
}
