// vornbrand's jar reader and writer on any bytes: an archive it reads is
// written again with its first library-like entry replaced; the result
// reads back with the same names in the same order, the replaced entry
// holding the new content and every other entry its old bytes.
#include <map>

#include "brand/jar_rewrite.h"
#include "fuzz_input.h"

using namespace brand;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes input(reinterpret_cast<const char*>(data), size);
    ZipArchive zip;
    std::string error;
    if (!readZip(input, zip, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    isSignedJar(zip);
    std::map<size_t, Bytes> replacements;
    std::vector<Bytes> contents(zip.entries.size());
    std::vector<bool> readable(zip.entries.size());
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        readable[i] = zipEntryContent(input, zip.entries[i], 1 << 20, contents[i], error);
        const uint16_t method = zip.entries[i].method;
        if (replacements.empty() && readable[i] && (method == 0 || method == 8))
            replacements[i] = contents[i] + "signed";
    }
    Bytes output;
    if (!rewriteZip(input, zip, replacements, output, error)) return 0;
    ZipArchive again;
    FUZZ_CHECK(readZip(output, again, error));
    FUZZ_CHECK(again.entries.size() == zip.entries.size());
    for (size_t i = 0; i < zip.entries.size(); ++i) {
        FUZZ_CHECK(again.entries[i].name == zip.entries[i].name);
        FUZZ_CHECK(again.entries[i].method == zip.entries[i].method);
        Bytes content;
        const bool read = zipEntryContent(output, again.entries[i], 1 << 20, content, error);
        if (replacements.count(i)) {
            FUZZ_CHECK(read && content == replacements[i]);
        } else {
            FUZZ_CHECK(read == readable[i]);
            if (read) FUZZ_CHECK(content == contents[i]);
            FUZZ_CHECK(output.compare(again.entries[i].data, again.entries[i].compressedSize, input,
                                      zip.entries[i].data, zip.entries[i].compressedSize) == 0);
        }
    }
    return 0;
}
