// The jar reader that runs before the VM: any file is read without harm
// (an archive with data in front of it or after it, damaged records, stray
// end records), an entry is given only whole and within the size asked
// for, and the archive opened once reads as the one-call form does.
#include <fstream>

#include "fuzz_input.h"
#include "vm/jar_file.h"

namespace {

std::string folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folder = scratchFolder("vorn-fuzz-jar-");
    return 0;
}

// Fields: the entry's name, the largest size taken (decimal, 1 MiB when
// empty), the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 3);
    const std::string path = folder + "/input.jar";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(f[2].data(), static_cast<std::streamsize>(f[2].size()));
    }
    size_t maxSize = 1u << 20;
    if (!f[1].empty() && f[1].size() < 8 && f[1].find_first_not_of("0123456789") == std::string::npos)
        maxSize = static_cast<size_t>(std::stoul(f[1]));
    const std::wstring jar = os::fromUtf8(path);
    const std::string name = f[0].empty() ? "META-INF/MANIFEST.MF" : f[0];

    JarFile file;
    const bool opened = file.open(jar);
    std::string bytes = "left over";
    const bool read = opened && file.read(name, maxSize, bytes);
    if (!opened) bytes.clear();
    FUZZ_CHECK(read || bytes.empty());
    FUZZ_CHECK(bytes.size() <= maxSize);
    FUZZ_CHECK(bytes.size() <= f[2].size() * 1032 + 1024);  // no more than deflate can give

    std::string once = "left over";
    FUZZ_CHECK(readJarEntry(jar, name, maxSize, once) == read);
    FUZZ_CHECK(once == bytes);

    // An archive read once reads the same again (nothing kept from the call before).
    if (opened) {
        std::string again;
        FUZZ_CHECK(file.read(name, maxSize, again) == read && again == bytes);
        std::string manifest;
        if (file.read("META-INF/MANIFEST.MF", 1u << 16, manifest)) manifestAttribute(manifest, "SplashScreen-Image");
    }
    return 0;
}
