#include "vm/folder_cache.h"

#include "os/os.h"

namespace {

bool readNumber(const std::string& text, size_t& at, uint64_t& value) {
    const size_t start = at;
    value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        ++at;
    }
    return at > start;
}

}  // namespace

bool parseFolderCacheStamp(const std::string& text, FolderCacheStamp& stamp) {
    stamp = FolderCacheStamp();
    bool sawVm = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t at = 0;
        if (line.compare(0, 3, "vm ") == 0) {
            at = 3;
            if (sawVm || !readNumber(line, at, stamp.vmSize) || at != line.size()) return false;
            sawVm = true;
        } else if (line.compare(0, 4, "jar ") == 0) {
            at = 4;
            FolderCacheStamp::Jar jar;
            uint64_t modified = 0;
            if (!readNumber(line, at, jar.size) || at >= line.size() || line[at++] != ' ' ||
                !readNumber(line, at, modified) || modified > INT64_MAX || at >= line.size() || line[at++] != ' ')
                return false;
            jar.modified = static_cast<int64_t>(modified);
            jar.path = os::fromUtf8(line.substr(at));
            // Only names below the executable's folder.
            if (jar.path.empty() || jar.path[0] == L'/' || jar.path[0] == L'\\' ||
                jar.path.find(L"..") != std::wstring::npos || jar.path.find(L':') != std::wstring::npos)
                return false;
            stamp.jars.push_back(jar);
        } else if (!line.empty()) {
            return false;
        }
    }
    return sawVm && !stamp.jars.empty();
}

