// Linux half of the folder's class cache: only a Linux folder is trained
// (the training start runs the application on the build machine).
#include "os/os.h"
#include "report/report.h"
#include "text/strings.h"
#include "vm/folder_cache.h"
#include "vm/startup_cache.h"

namespace {

const char* const kClassPathOption = "-Djava.class.path=";

void traceCache(const std::wstring& text) { VORN_TRACE(L"startup cache: " + text); }

}  // namespace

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
