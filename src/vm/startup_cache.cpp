#include "vm/startup_cache.h"

#include <atomic>

#include "os/handles.h"
#include "os/os.h"
#include "report/report.h"
#include "runtime/file_headers.h"
#include "runtime/java_version.h"
#include "runtime/layout.h"
#include "settings/settings_file.h"
#include "text/strings.h"

namespace {

const char* const kClassPathOption = "-Djava.class.path=";

// The runtime's warnings about a cache it cannot use or an class it cannot
// keep are not the application's output: they stay off.
const char* const kQuietSharingLog = "-Xlog:cds*=off";
const char* const kQuietAotLog = "-Xlog:aot*=off,cds*=off";

// A recording start: what is put in place once the VM has ended.
struct Recording {
    CacheKind kind = CacheKind::None;
    std::wstring file;           // the cache file under its own name
    std::wstring written;        // what the runtime writes now (a name of this process)
    std::wstring configuration;  // ahead-of-time cache: the recorded configuration
    std::wstring javaProgram;    // ahead-of-time cache: assembles the cache from it
    std::vector<std::wstring> assembleArguments;
    std::vector<std::wstring> classPath;
};
Recording gRecording;
std::atomic<bool> gRecordingPending{false};

void traceCache(const std::wstring& text) { VORN_TRACE(L"startup cache: " + text); }

bool containsNoCase(const std::string& text, const char* word) {
    std::string lower;
    for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower.find(word) != std::string::npos;
}

bool startsWithText(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

uint64_t fnv1a(uint64_t hash, const std::string& bytes) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::vector<std::wstring> classPathEntries(const std::string& classPathOption) {
    return splitText(os::fromNarrow(classPathOption.substr(std::char_traits<char>::length(kClassPathOption))),
                     std::wstring(1, os::kListSeparator));
}

// What the cache was made from: the cache file and every class path entry,
// each with its size and time. A file written over, cut short or put in
// from elsewhere, and a jar replaced, all change it.
std::string stampText(const std::wstring& file, const std::vector<std::wstring>& classPath) {
    std::wstring text;
    auto add = [&text](const std::wstring& path) {
        os::FileFacts facts = os::fileFacts(path);
        text +=
            path + L"\t" +
            (facts.exists ? unsignedDecimalText(facts.size) + L"\t" + decimalText(facts.modified) : L"-") +
            L"\n";
    };
    add(file);
    for (const std::wstring& entry : classPath) add(entry);
    return os::toUtf8(text);
}

std::wstring stampFileOf(const std::wstring& file) { return file + L".stamp"; }

// Written under a name of this process first, then renamed: a reader sees
// a whole stamp or none.
void writeStamp(const std::wstring& file, const std::vector<std::wstring>& classPath) {
    const std::wstring stamp = stampFileOf(file);
    const std::wstring temporary = stamp + L"." + decimalText(os::processId()) + L".tmp";
    if (!os::writeFile(temporary, stampText(file, classPath)) || !os::replaceFile(temporary, stamp))
        os::deleteFile(temporary);
}

bool stampFits(const std::wstring& file, const std::vector<std::wstring>& classPath) {
    std::string stored;
    return os::readFile(stampFileOf(file), stored, 1024 * 1024) && stored == stampText(file, classPath);
}

// The cache folder of the product, made when missing; empty when it cannot be.
std::wstring makeCacheFolder(const StartupCacheInputs& in) {
    std::wstring folder = userCacheFolder();
    if (folder.empty()) return folder;
    // The user's cache folder itself may not exist yet on a new account.
    os::createFolder(folder);
    if (!os::fileFacts(folder).folder) return std::wstring();
    std::vector<std::wstring> levels;
    if (!productFolderName(in.productName).empty() && !productFolderName(in.productCode).empty()) {
        levels.push_back(productFolderName(in.productName));
        levels.push_back(productFolderName(in.productCode));
    } else {
        levels.push_back(baseName(in.executable));
    }
    if (*kCacheSubfolder) levels.push_back(kCacheSubfolder);
    for (const std::wstring& level : levels) {
        folder += os::kPathSeparator + level;
        int32_t made = os::createFolder(folder);
        if (made != 0 && !os::fileFacts(folder).folder) return std::wstring();
    }
    return folder;
}

// A folder on the class path (an empty entry is the current folder): the
// HotSpot archives take classes from jar files only.
std::wstring firstFolderEntry(const std::vector<std::wstring>& classPath) {
    for (const std::wstring& entry : classPath) {
        if (entry.empty()) return L".";
        if (os::fileFacts(entry).folder) return entry;
    }
    return std::wstring();
}

void insertAfterClassPath(std::vector<std::string>& options, const std::vector<std::string>& added) {
    size_t at = 0;
    for (size_t i = 0; i < options.size(); ++i) {
        if (startsWithText(options[i], kClassPathOption)) at = i + 1;
    }
    options.insert(options.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    if (traceOn()) {
        for (const std::string& option : added) traceCache(L"option " + os::fromNarrow(option));
    }
}

std::string narrow(const std::wstring& text) { return os::toNarrow(text); }

}  // namespace

bool readRuntimeFacts(const std::wstring& vmLibrary, RuntimeFacts& facts) {
    std::string release, value;
    if (!os::readFile(runtimeHome(vmLibrary) + os::kPathSeparator + L"release", release, 64 * 1024))
        return false;
    if (!readReleaseValue(release, "JAVA_VERSION", value) || value.empty()) return false;
    facts.version = os::fromUtf8(value);
    JavaVersion version;
    if (!version.parse(facts.version, 0)) return false;
    facts.feature = version.major == 1 ? version.minor : version.major;
    for (const char* key : {"JVM_VARIANT", "JVM_NAME", "IMPLEMENTOR"}) {
        if (readReleaseValue(release, key, value) && containsNoCase(value, "openj9")) facts.openJ9 = true;
    }
    return true;
}

CacheKind cacheKindFor(const RuntimeFacts& facts) {
    if (facts.openJ9) return facts.feature >= 8 ? CacheKind::SharedClasses : CacheKind::None;
    if (facts.feature >= 25) return CacheKind::AotCache;
    if (facts.feature >= 19) return CacheKind::AutoArchive;
    if (facts.feature >= 13) return CacheKind::DynamicArchive;
    return CacheKind::None;
}

std::wstring cacheFileStem(const std::wstring& vmLibrary, const std::wstring& version,
                           const std::string& classPathOption) {
    uint64_t hash = 14695981039346656037ull;
    hash = fnv1a(hash, os::toUtf8(vmLibrary));
    hash = fnv1a(hash, std::string(1, '\0'));
    hash = fnv1a(hash, os::toUtf8(version));
    hash = fnv1a(hash, std::string(1, '\0'));
    hash = fnv1a(hash, classPathOption);
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring stem;
    for (int shift = 60; shift >= 0; shift -= 4) stem += kDigits[(hash >> shift) & 0xF];
    return stem;
}

bool userChoosesSharing(const std::vector<std::string>& options) {
    static const char* const kSharingOptions[] = {
        "-XX:AOTCache=",
        "-XX:AOTCacheOutput=",
        "-XX:AOTMode=",
        "-XX:AOTConfiguration=",
        "-XX:SharedArchiveFile=",
        "-XX:ArchiveClassesAtExit=",
        "-XX:+AutoCreateSharedArchive",
        "-XX:-AutoCreateSharedArchive",
        "-Xshareclasses",
    };
    for (const std::string& option : options) {
        if (option == "-Xshare:off") return true;
        for (const char* prefix : kSharingOptions) {
            if (startsWithText(option, prefix)) return true;
        }
    }
    return false;
}

void prepareStartupCache(const StartupCacheInputs& in, std::vector<std::string>& options) {
    RuntimeFacts facts;
    if (!readRuntimeFacts(in.vmLibrary, facts)) {
        traceCache(L"off (the runtime's release file names no version)");
        return;
    }
    const CacheKind kind = cacheKindFor(facts);
    if (kind == CacheKind::None) {
        traceCache(L"off (runtime " + facts.version +
                   L" keeps no class cache for an application: HotSpot 13 or later, or OpenJ9, does)");
        return;
    }
    if (userChoosesSharing(options)) {
        traceCache(L"off (the VM parameters choose the class sharing)");
        return;
    }
    std::string classPathOption;
    for (const std::string& option : options) {
        if (startsWithText(option, kClassPathOption)) classPathOption = option;
    }
    const std::vector<std::wstring> classPath = classPathEntries(classPathOption);
    if (kind != CacheKind::SharedClasses) {
        std::wstring folderEntry = firstFolderEntry(classPath);
        if (!folderEntry.empty()) {
            traceCache(L"off (the class path holds the folder " + folderEntry +
                       L"; the runtime caches classes from jar files only)");
            return;
        }
    }
    std::wstring folder = makeCacheFolder(in);
    if (folder.empty()) {
        traceCache(L"off (the cache folder cannot be made)");
        return;
    }
    // The VM reads its options in the narrow text: a folder it cannot carry
    // is named by its short form.
    if (!os::fitsNarrow(folder)) {
        std::wstring shortForm = os::shortPath(folder);
        if (shortForm.empty() || !os::fitsNarrow(shortForm)) {
            traceCache(L"off (the VM cannot be given the cache folder's name " + folder + L")");
            return;
        }
        folder = shortForm;
    }
    const std::wstring stem = cacheFileStem(in.vmLibrary, facts.version, classPathOption);

    if (kind == CacheKind::SharedClasses) {
        traceCache(L"the runtime's shared classes cache " + stem + L" in " + folder);
        insertAfterClassPath(options,
                             {narrow(L"-Xshareclasses:name=" + stem + L",cacheDir=" + folder + L",silent")});
        return;
    }
    const std::wstring file =
        folder + os::kPathSeparator + stem + (kind == CacheKind::AotCache ? L".aot" : L".jsa");
    // A probe of this process: the folder must take a new file.
    const std::wstring written = file + L"." + decimalText(os::processId()) + L".tmp";
    if (!os::writeFile(written, std::string())) {
        os::deleteFile(written);
        traceCache(L"off (the cache folder " + folder + L" takes no file)");
        return;
    }
    const bool aot = kind == CacheKind::AotCache;
    // The runtime renews this kind itself, but writes it in place: one cut
    // short by a killed start must not reach it.
    const bool selfRenewing = kind == CacheKind::AutoArchive;
    const bool exists = os::fileFacts(file).exists;
    const bool fits = exists && stampFits(file, classPath);
    if (fits && !selfRenewing) {
        os::deleteFile(written);
        traceCache(L"using " + file);
        insertAfterClassPath(options, {narrow((aot ? L"-XX:AOTCache=" : L"-XX:SharedArchiveFile=") + file),
                                       aot ? kQuietAotLog : kQuietSharingLog});
        return;
    }
    if (exists && !fits) {
        // The runtime would refuse it, or worse: a file cut short can bring
        // the VM down while it maps it.
        os::deleteFile(stampFileOf(file));
        if (!os::deleteFile(file)) {
            os::deleteFile(written);
            traceCache(L"off (" + file + L" no longer fits and cannot be removed)");
            return;
        }
        traceCache(L"renewing " + file + L" (it or the class path changed since it was written)");
    }
    gRecording.kind = kind;
    gRecording.file = file;
    gRecording.classPath = classPath;
    gRecordingPending = true;
    if (selfRenewing) {
        os::deleteFile(written);
        traceCache((fits ? L"using " : L"recording ") + file + L" (the runtime checks and renews it itself)");
        insertAfterClassPath(options, {"-XX:+AutoCreateSharedArchive",
                                       narrow(L"-XX:SharedArchiveFile=" + file), kQuietSharingLog});
        return;
    }
    traceCache(L"recording " + file);
    // The options that shape the cache go to the VM that assembles it; its
    // logs and agents would write over the application's own.
    std::vector<std::wstring> userOptions;
    for (const std::string& option : options) {
        if (!startsWithText(option, "-Xlog") && !startsWithText(option, "-verbose") &&
            !startsWithText(option, "-javaagent:") && !startsWithText(option, "-agent") &&
            !startsWithText(option, "-Xrun"))
            userOptions.push_back(os::fromNarrow(option));
    }
    gRecording.written = written;
    if (aot) {
        gRecording.configuration = file + L"." + decimalText(os::processId()) + L".config";
        gRecording.javaProgram = runtimeBinFolder(in.vmLibrary) + os::kPathSeparator + kJavaProgram;
        gRecording.assembleArguments = userOptions;
        gRecording.assembleArguments.push_back(L"-XX:AOTMode=create");
        gRecording.assembleArguments.push_back(L"-XX:AOTConfiguration=" + gRecording.configuration);
        gRecording.assembleArguments.push_back(L"-XX:AOTCache=" + written);
        gRecording.assembleArguments.push_back(os::fromNarrow(kQuietAotLog));
        // The runtime says on standard output that it recorded: the
        // application's output is no place for that.
        insertAfterClassPath(
            options, {"-XX:AOTMode=record", narrow(L"-XX:AOTConfiguration=" + gRecording.configuration),
                      "-XX:+UnlockDiagnosticVMOptions", "-XX:-DisplayVMOutput", kQuietAotLog});
    } else {
        insertAfterClassPath(options, {narrow(L"-XX:ArchiveClassesAtExit=" + written), kQuietSharingLog});
    }
}

void finishStartupCache() {
    if (!gRecordingPending.exchange(false)) return;
    const Recording& r = gRecording;
    if (r.kind == CacheKind::AutoArchive) {
        // Whatever the runtime left there now is what the next start checks.
        if (os::fileFacts(r.file).size > 0) writeStamp(r.file, r.classPath);
        return;
    }
    if (r.kind == CacheKind::AotCache) {
        if (os::fileFacts(r.configuration).size > 0) {
            traceCache(L"assembling " + r.file + L" with " + r.javaProgram);
            os::Process assemble =
                os::Process::start(r.javaProgram, quotedCommandLine(r.javaProgram, r.assembleArguments),
                                   r.assembleArguments, true);
            uint32_t code = 0;
            if (!assemble || !assemble.wait(code) || code != 0) os::deleteFile(r.written);
        }
        os::deleteFile(r.configuration);
    }
    if (os::fileFacts(r.written).size == 0 || !os::replaceFile(r.written, r.file)) {
        os::deleteFile(r.written);
        traceCache(L"nothing recorded for " + r.file);
        return;
    }
    writeStamp(r.file, r.classPath);
    traceCache(L"recorded " + r.file);
}
