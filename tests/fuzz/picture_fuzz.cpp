// The time and date picture formatter: any picture and any valid time give
// a text; a picture without letters of the pass and without quotes comes
// back as written, and quoted text comes back without its quotes.
#include "fuzz_input.h"
#include "os/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 2);
    const uint64_t n = fieldNumber(f[0]);
    const os::LocalTime t = fuzzLocalTime(n, 29000);
    const std::wstring picture = wideBytes(f[1]);
    for (os::PicturePass pass : {os::PicturePass::Time, os::PicturePass::Date}) {
        const std::wstring out = os::formatPicture(picture, t, pass);
        bool plain = picture.find(L'\'') == std::wstring::npos;
        for (wchar_t c : picture) {
            const wchar_t* letters = pass == os::PicturePass::Time ? L"hHmst" : L"dMyg";
            for (const wchar_t* l = letters; *l; ++l) plain = plain && c != *l;
        }
        if (plain) FUZZ_CHECK(out == picture);
        if (picture.find(L'\'') == std::wstring::npos && picture.size() > 0) FUZZ_CHECK(!out.empty());
    }
    // Quoted text without quotes inside is copied as it stands.
    const std::wstring quoted = L"'" + wideBytes(f[1]) + L"'";
    if (f[1].find('\'') == std::string::npos)
        FUZZ_CHECK(os::formatPicture(quoted, t, os::PicturePass::Time) == wideBytes(f[1]));
    return 0;
}
