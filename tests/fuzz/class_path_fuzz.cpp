// The class path of a "Class Path" value, against a small folder of jars:
// any value gives a list without empty elements, the
// executable first for an embedded jar, and wildcard matches that exist.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_input.h"
#include "os/os.h"
#include "vm/class_path.h"

namespace {

std::string folder;

void touch(const std::string& path) { std::ofstream(path).put('x'); }


}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = scratchFolder("vorn-fuzz-cp-");
    mkdir((folder + "/lib").c_str(), 0755);
    touch(folder + "/app.jar");
    touch(folder + "/lib/a.jar");
    touch(folder + "/lib/b.jar");
    touch(folder + "/lib/notes.txt");
    setenv("VORNFUZZLIB", (folder + "/lib").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 2);
    const std::wstring executable = os::fromUtf8(folder + "/app");
    const bool embedded = !f[0].empty() && f[0][0] == '1';
    const std::wstring value = wideBytes(f[1]);
    const std::wstring classPath = buildClassPath(value, executable, embedded);
    if (embedded)
        FUZZ_CHECK(classPath == executable ||
                   classPath.compare(0, executable.size() + 1, executable + os::kListSeparator) == 0);
    // No empty element: the VM would read it as the current folder (a ":"
    // written in the value itself is the user's own).
    if (value.find(L':') != std::wstring::npos) return 0;
    if (!classPath.empty()) FUZZ_CHECK(classPath.back() != os::kListSeparator && classPath[0] != os::kListSeparator);
    FUZZ_CHECK(classPath.find(std::wstring(2, os::kListSeparator)) == std::wstring::npos);
    // One entry with a wildcard names only files that exist.
    if (!embedded && value.find_first_of(std::wstring(L"%;:\0", 4)) == std::wstring::npos &&
        value.find(L'*') != std::wstring::npos) {
        size_t start = 0;
        while (start < classPath.size()) {
            size_t end = classPath.find(os::kListSeparator, start);
            if (end == std::wstring::npos) end = classPath.size();
            FUZZ_CHECK(os::fileExists(classPath.substr(start, end - start)));
            start = end + 1;
        }
    }
    return 0;
}
