// The Linux INI reader and writer: any file is read without harm, and a value
// written under a section and key reads back as written, whatever the
// file held before.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "fuzz_input.h"
#include "os/os.h"
#include "text/strings.h"

namespace {

// One file in a folder of the process's own, rewritten for every input.
const std::string& scratchFile() {
    static const std::string path = scratchFolder("vorn-fuzz-profile-") + "/profile.ini";
    return path;
}

// The scratch file is removed on every way out of an input.
struct RemovedAfter {
    std::string path;
    ~RemovedAfter() { std::remove(path.c_str()); }
};

bool hasLineBreak(const std::wstring& text) {
    return text.find(L'\n') != std::wstring::npos || text.find(L'\r') != std::wstring::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 4);
    const std::string path = scratchFile();
    const RemovedAfter scratch{path};
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(f[0].data(), static_cast<std::streamsize>(f[0].size()));
    }
    const std::wstring file = os::fromUtf8(path);
    const std::wstring section = os::fromUtf8(f[1]);
    const std::wstring key = os::fromUtf8(f[2]);
    const std::wstring value = os::fromUtf8(f[3]);
    size_t length = 0;
    const std::wstring before = os::readProfileString(file, section, key, 4096, length);
    FUZZ_CHECK(length == before.size() && length < 4096);
    os::profileSectionNames(file);

    // What can stand in a file: a section name on one line, a key on one line
    // without "=" that does not look like a section, a value on one line
    // without blanks at its ends or one pair of enclosing quotes.
    if (hasLineBreak(section) || trimSpace(section).empty()) return 0;
    if (hasLineBreak(key) || key.find(L'=') != std::wstring::npos || trimSpace(key).empty() ||
        trimSpace(key)[0] == L'[')
        return 0;
    if (hasLineBreak(value) || trimSpace(value) != value) return 0;
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0]) return 0;
    if (value.find(L'\0') != std::wstring::npos || key.find(L'\0') != std::wstring::npos ||
        section.find(L'\0') != std::wstring::npos)
        return 0;

    FUZZ_CHECK(os::writeProfileString(file, section, key, value));
    const std::wstring after = os::readProfileString(file, section, key, value.size() + 2, length);
    FUZZ_CHECK(after == value && length == value.size());
    bool listed = false;
    for (const std::wstring& name : os::profileSectionNames(file)) listed = listed || os::equalsNoCase(name, trimSpace(section));
    FUZZ_CHECK(listed);
    return 0;
}
