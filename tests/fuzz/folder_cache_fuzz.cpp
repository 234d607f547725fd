// The stamp of a class cache in an application's folder on any text: what
// parses is written again in the tool's form and parses to the same, and
// no path leaves the folder.
#include "fuzz_input.h"
#include "os/os.h"
#include "vm/folder_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    FolderCacheStamp stamp;
    if (!parseFolderCacheStamp(text, stamp)) return 0;
    FUZZ_CHECK(!stamp.jars.empty());
    std::string again = "vm " + std::to_string(stamp.vmSize) + "\n";
    for (const FolderCacheStamp::Jar& jar : stamp.jars) {
        FUZZ_CHECK(!jar.path.empty() && jar.path[0] != L'/' && jar.path[0] != L'\\');
        FUZZ_CHECK(jar.path.find(L"..") == std::wstring::npos && jar.path.find(L'\n') == std::wstring::npos);
        again += "jar " + std::to_string(jar.size) + " " + std::to_string(jar.modified) + " " +
                 os::toUtf8(jar.path) + "\n";
    }
    FolderCacheStamp second;
    FUZZ_CHECK(parseFolderCacheStamp(again, second));
    FUZZ_CHECK(second.vmSize == stamp.vmSize && second.jars.size() == stamp.jars.size());
    for (size_t i = 0; i < stamp.jars.size(); ++i) {
        FUZZ_CHECK(second.jars[i].size == stamp.jars[i].size && second.jars[i].modified == stamp.jars[i].modified &&
                   second.jars[i].path == stamp.jars[i].path);
    }
    return 0;
}
