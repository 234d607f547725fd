#include "vm/folder_cache.h"

#include "os/os.h"
#include "report/report.h"
#include "text/strings.h"
#include "vm/startup_cache.h"

namespace {

const char* const kClassPathOption = "-Djava.class.path=";

void traceCache(const std::wstring& text) { VORN_TRACE(L"startup cache: " + text); }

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

bool useFolderCache(const std::wstring& vmLibrary, const std::wstring& executable, std::vector<std::string>& options) {
    if (userChoosesSharing(options)) return false;
    RuntimeFacts facts;
    if (!readRuntimeFacts(vmLibrary, facts)) return false;
    // Only the ahead-of-time cache of HotSpot 25 and later is made
    // elsewhere and used here: the dynamic archives of 13 to 24 name each
    // jar by its full path and are refused once the folder has moved.
    if (cacheKindFor(facts) != CacheKind::AotCache) return false;
    const std::wstring folder = os::stripComponents(executable, 1);
    std::wstring name = executable.substr(folder.size() + 1);
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot > 0 && os::equalsNoCase(name.substr(dot), L".exe")) name.resize(dot);
    const std::wstring file = folder + os::kPathSeparator + L"cache" + os::kPathSeparator + name + L".aot";
    if (!os::fileFacts(file).exists) return false;
    std::string text;
    FolderCacheStamp stamp;
    if (!os::readFile(file + L".stamp", text, 1 << 20) || !parseFolderCacheStamp(text, stamp)) {
        traceCache(L"the folder's " + file + L" has no readable stamp: not used");
        return false;
    }
    std::wstring why;
    if (os::fileFacts(vmLibrary).size != stamp.vmSize) why = L"another runtime";
    std::vector<std::wstring> classPath;
    for (const std::string& option : options) {
        if (option.compare(0, 18, kClassPathOption) == 0)
            classPath = splitText(os::fromNarrow(option.substr(18)), std::wstring(1, os::kListSeparator));
    }
    if (why.empty() && classPath.size() != stamp.jars.size()) why = L"another class path";
    for (size_t i = 0; why.empty() && i < stamp.jars.size(); ++i) {
        const FolderCacheStamp::Jar& jar = stamp.jars[i];
        const std::wstring path = os::fromFolder(folder, os::nativeSeparators(jar.path));
        const os::FileFacts now = os::fileFacts(path);
        if (path != classPath[i]) why = L"another class path";
        // The runtime maps the cache for a jar of a new time as well (a
        // copy, an unpacked installer), not for one of another size.
        else if (!now.exists || now.size != jar.size) why = L"a changed " + jar.path;
    }
    if (!why.empty()) {
        traceCache(L"the folder's " + file + L" was made for " + why + L"; the per-user cache instead");
        return false;
    }
    if (!os::vmOptionFits(file)) return false;
    traceCache(L"using the folder's " + file);
    options.push_back(os::toNarrow(L"-XX:AOTCache=" + file));
    options.push_back("-Xlog:aot*=off,cds*=off");
    return true;
}
