// The runtime's release file: any text and key; a value found is one line's,
// without its quotes and line ends, and a key that is nowhere is not found.
#include "fuzz_input.h"
#include "runtime/file_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> f = fuzzFields(data, size, 2);
    const std::string& key = f[0];
    const std::string& text = f[1];
    for (const std::string& k : {key, std::string("JAVA_VERSION"), std::string("IMPLEMENTOR")}) {
        std::string value;
        if (readReleaseValue(text, k, value)) {
            FUZZ_CHECK(value.find('\n') == std::string::npos);
            FUZZ_CHECK(value.size() < text.size());
            FUZZ_CHECK(text.find(value) != std::string::npos);
            FUZZ_CHECK(text.find(k) != std::string::npos);
        } else {
            FUZZ_CHECK(value.empty());
        }
    }
    return 0;
}
