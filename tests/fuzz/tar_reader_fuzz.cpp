// The tar reader and the unpacking rules: any input is read without going
// past its end, and whatever is unpacked from it lands inside the new
// folder: every name made is plain and relative, its parents are made
// before it, nothing is made twice or below a link, and every link's target
// stays inside by the rule of linkStaysInside.
#include <set>

#include "fuzz_input.h"
#include "runtime/fetch.h"
#include "runtime/tar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    readTar(begin, size, [&](const TarEntry& entry) {
        FUZZ_CHECK(entry.data >= begin && entry.data <= begin + size);
        FUZZ_CHECK(entry.size <= static_cast<uint64_t>(begin + size - entry.data));
        return true;
    });

    const std::string image(begin, size);
    std::set<std::string> made, folders, links;
    auto plainAndPlaced = [&](const std::string& name) {
        std::string normal;
        FUZZ_CHECK(normalEntryName(name, normal) && normal == name);
        FUZZ_CHECK(made.insert(name).second);
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            FUZZ_CHECK(folders.count(name.substr(0, slash)) == 1);
            FUZZ_CHECK(links.count(name.substr(0, slash)) == 0);
        }
    };
    UnpackTarget target;
    target.makeFolder = [&](const std::string& folder) {
        plainAndPlaced(folder);
        folders.insert(folder);
        return true;
    };
    target.writeFile = [&](const std::string& file, const char* bytes, uint64_t length, uint32_t) {
        plainAndPlaced(file);
        FUZZ_CHECK(bytes >= image.data() &&
                   length <= static_cast<uint64_t>(image.data() + image.size() - bytes));
        return true;
    };
    target.makeLink = [&](const std::string& link, const std::string& to) {
        plainAndPlaced(link);
        FUZZ_CHECK(linkStaysInside(link, to, folders));
        FUZZ_CHECK(!to.empty() && to[0] != '/');
        links.insert(link);
        return true;
    };
    std::string culprit;
    const UnpackResult result = unpackTar(image, target, culprit);
    if (result == UnpackResult::Done) FUZZ_CHECK(culprit.empty());
    return 0;
}
