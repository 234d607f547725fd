// The stamp beside a start-up cache file: any bytes are read without harm,
// and what is read is written back as a stamp that reads the same. Also
// the manifest's "Class-Path" value that the stamp's jars come from.
#include "fuzz_input.h"
#include "vm/startup_stamp.h"

namespace {

bool same(const CacheStamp& a, const CacheStamp& b) {
    return a.state == b.state && a.exitCode == b.exitCode && a.failures == b.failures && a.archive == b.archive &&
           a.reason == b.reason && a.depends == b.depends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each entry comes from one space-separated address, relative, and
    // decodes to no more bytes than it had.
    size_t addresses = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ')) ++addresses;
    }
    std::vector<std::string> entries = manifestClassPathEntries(text);
    FUZZ_CHECK(entries.size() <= addresses);
    size_t bytes = 0;
    for (const std::string& entry : entries) {
        FUZZ_CHECK(!entry.empty());
        bytes += entry.size();
    }
    FUZZ_CHECK(bytes <= text.size());
    CacheStamp stamp;
    if (parseCacheStamp(text, stamp)) {
        CacheStamp again;
        FUZZ_CHECK(parseCacheStamp(cacheStampText(stamp), again));
        FUZZ_CHECK(same(stamp, again));
        // Cut short anywhere, it is no stamp.
        const std::string written = cacheStampText(stamp);
        for (size_t cut = 0; cut < written.size(); cut += 1 + cut / 8)
            FUZZ_CHECK(!parseCacheStamp(written.substr(0, cut), again));
    }
    // A stamp made from fields reads back as made (values with a line
    // break are written empty).
    std::vector<std::string> fields = fuzzFields(data, size, 4);
    CacheStamp made;
    made.state = static_cast<CacheState>(size % 4);
    made.exitCode = static_cast<int32_t>(size * 2654435761u);
    made.failures = static_cast<uint32_t>(size);
    made.archive = fields[0];
    made.reason = fields[1];
    // Each line of the field, as a line of what the cache is made from.
    for (size_t line = 0; line < fields[2].size();) {
        size_t end = fields[2].find('\n', line);
        if (end == std::string::npos) end = fields[2].size();
        made.depends += "jar\t" + fields[2].substr(line, end - line) + "\n";
        line = end + 1;
    }
    CacheStamp back;
    FUZZ_CHECK(parseCacheStamp(cacheStampText(made), back));
    FUZZ_CHECK(back.state == made.state && back.exitCode == made.exitCode && back.failures == made.failures);
    FUZZ_CHECK(back.depends == made.depends);
    FUZZ_CHECK(back.archive == (made.archive.find('\n') == std::string::npos ? made.archive : std::string()));
    FUZZ_CHECK(back.reason == (made.reason.find('\n') == std::string::npos ? made.reason : std::string()));
    return 0;
}
