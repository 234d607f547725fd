#include "vm/startup_cache.h"

#include <algorithm>
#include <atomic>

#include "os/handles.h"
#include "os/os.h"
#include "os/private_files.h"
#include "report/report.h"
#include "runtime/file_headers.h"
#include "runtime/java_version.h"
#include "runtime/layout.h"
#include "settings/settings_file.h"
#include "text/command_line.h"
#include "text/strings.h"
#include "vm/hooks.h"
#include "vm/jar_file.h"
#include "vm/startup_stamp.h"
#include "vm/vm.h"

namespace {

const char* const kClassPathOption = "-Djava.class.path=";

// The runtime's warnings about a cache it cannot use or an class it cannot
// keep are not the application's output: they stay off.
const char* const kQuietSharingLog = "-Xlog:cds*=off";
const char* const kQuietAotLog = "-Xlog:aot*=off,cds*=off";

// The room a recording may take beside the jars' own size (twice theirs):
// a runtime that runs out of it while it writes ends the process with a
// code of its own.
const uint64_t kRecordingRoom = 64ull * 1024 * 1024;

// This start's part in the cache: what is put in place or noted once the VM
// has ended.
struct Pending {
    enum Mode { Using, Recording } mode = Using;
    CacheKind kind = CacheKind::None;
    std::wstring file;           // the cache file under its own name
    std::wstring stampFile;
    std::wstring marker;         // names this process as a start with the cache
    std::wstring written;        // what the runtime writes now (a name of this process)
    std::wstring configuration;  // ahead-of-time cache: the recorded configuration
    std::wstring vmLibrary;
    std::vector<std::wstring> assemblyOptions;  // ahead-of-time cache: the VM's that assembles it
    CacheStamp stamp;            // what is known now; written when it changes
};
Pending gPending;
std::atomic<bool> gPendingSet{false};

}  // namespace

const wchar_t* const kLauncherCacheFolder = L"vorn";

namespace {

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

std::wstring hexText(uint64_t value) {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text;
    for (int shift = 60; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 0xF];
    return text;
}

std::vector<std::wstring> classPathEntries(const std::string& classPathOption) {
    return splitText(os::fromNarrow(classPathOption.substr(std::char_traits<char>::length(kClassPathOption))),
                     std::wstring(1, os::kListSeparator));
}

std::wstring folderOf(const std::wstring& path) {
    size_t slash = path.find_last_of(os::kPathSeparator == L'\\' ? L"\\/" : L"/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// ---- what a cache is made from ---------------------------------------------------

// What changes when a file's content changes: a file written in place
// changes its change time, one put in place of it (a copy that keeps the
// time, an unpacked archive, a new deployment) has another file number.
std::string factsText(const std::wstring& path) {
    os::OwnFacts f = os::ownFacts(path);
    // A link on the class path is read through: the facts are its target's.
    if (f.link) f = os::ownFacts(os::realPath(path));
    if (!f.exists) return "-";
    return narrowUnsignedDecimalText(f.device) + "\t" + narrowUnsignedDecimalText(f.inode) + "\t" + narrowUnsignedDecimalText(f.size) + "\t" +
           narrowDecimalText(f.modified) + "\t" + narrowDecimalText(f.changed);
}

std::string dependencyLine(const char* kind, const std::wstring& path) {
    return std::string(kind) + "\t" + os::toUtf8(path) + "\t" + factsText(path) + "\n";
}

// A jar's manifest "Class-Path": relative addresses, separated by spaces,
// from the jar's own folder.
std::vector<std::wstring> manifestClassPath(const std::wstring& jar) {
    std::vector<std::wstring> found;
    std::string manifest;
    if (!readJarEntry(jar, "META-INF/MANIFEST.MF", 1024 * 1024, manifest)) return found;
    const std::wstring folder = folderOf(jar);
    for (const std::string& relative : manifestClassPathEntries(manifestAttribute(manifest, "Class-Path"))) {
        std::wstring path = os::nativeSeparators(os::fromUtf8(relative));
        found.push_back(folder.empty() ? path : folder + os::kPathSeparator + path);
    }
    return found;
}

// Every jar the runtime reads for the cache: the class path's and those
// their manifests name, and theirs in turn.
std::vector<std::wstring> jarsOfClassPath(const std::vector<std::wstring>& classPath) {
    std::vector<std::wstring> jars;
    std::vector<std::wstring> queue(classPath.begin(), classPath.end());
    for (size_t i = 0; i < queue.size() && jars.size() < 10000; ++i) {
        const std::wstring jar = queue[i];
        if (std::find(jars.begin(), jars.end(), jar) != jars.end()) continue;
        jars.push_back(jar);
        os::FileFacts facts = os::fileFacts(jar);
        if (!facts.exists || facts.folder) continue;
        for (const std::wstring& named : manifestClassPath(jar)) queue.push_back(named);
    }
    return jars;
}

// What the options and the runtime the cache is made with are: the VM
// library, the runtime's own base archive and release file, and a hash of
// every option the VM gets but those of its log.
std::string runtimeDependencies(const std::wstring& vmLibrary, const std::wstring& baseArchive,
                                const std::vector<std::string>& options) {
    uint64_t hash = 14695981039346656037ull;
    for (const std::string& option : options) {
        // What the VM logs changes nothing the cache holds.
        if (startsWithText(option, "-Xlog") || startsWithText(option, "-verbose")) continue;
        hash = fnv1a(fnv1a(hash, option), std::string(1, '\0'));
    }
    std::string text = "options\t" + os::toUtf8(hexText(hash)) + "\n";
    text += dependencyLine("vm", vmLibrary);
    text += dependencyLine("release", runtimeHome(vmLibrary) + os::kPathSeparator + L"release");
    if (!baseArchive.empty()) text += dependencyLine("base", baseArchive);
    return text;
}

std::string jarDependencies(const std::vector<std::wstring>& jars) {
    std::string text;
    for (const std::wstring& jar : jars) text += dependencyLine("jar", jar);
    return text;
}

// Whether the files a stamp names are as they were: each line again, from
// what is there now. The runtime's part must be this one.
bool dependenciesFit(const std::string& stored, const std::string& runtimePart) {
    if (stored.compare(0, runtimePart.size(), runtimePart) != 0) return false;
    std::string now = runtimePart;
    size_t at = runtimePart.size();
    while (at < stored.size()) {
        size_t end = stored.find('\n', at);
        if (end == std::string::npos) return false;
        const std::string line = stored.substr(at, end - at);
        at = end + 1;
        size_t tab = line.find('\t');
        size_t second = tab == std::string::npos ? std::string::npos : line.find('\t', tab + 1);
        if (second == std::string::npos || line.compare(0, tab, "jar") != 0) return false;
        now += dependencyLine("jar", os::fromUtf8(line.substr(tab + 1, second - tab - 1)));
    }
    return now == stored;
}

// ---- the cache folder and its files -------------------------------------------------

// The user's cache root and the launcher's folders below it: every level a
// folder of the user's own that nobody else may write. Empty, with the
// reason, when one is not.
std::wstring makeCacheFolder(const StartupCacheInputs& in, std::wstring& reason) {
    std::wstring folder = userCacheFolder();
    if (folder.empty()) {
        reason = L"the user has no cache folder";
        return folder;
    }
    // The user's cache root itself may not exist yet on a new account: it is
    // made the user's own; an existing one is only checked.
    os::OwnFacts root = os::ownFacts(folder);
    if (!root.exists) {
        os::makePrivateFolder(folder);
        root = os::ownFacts(folder);
    }
    if (!root.folder || !root.own || root.othersWrite) {
        reason = L"the user's cache folder " + folder +
                 (!root.exists   ? L" cannot be made"
                  : !root.folder ? L" is not a folder"
                  : !root.own    ? L" belongs to another user"
                                 : L" may be written by other users");
        return std::wstring();
    }
    std::vector<std::wstring> levels{kLauncherCacheFolder};
    if (!productFolderName(in.productName).empty() && !productFolderName(in.productCode).empty()) {
        levels.push_back(productFolderName(in.productName));
        levels.push_back(productFolderName(in.productCode));
    } else {
        levels.push_back(baseName(in.executable));
    }
    for (const std::wstring& level : levels) {
        folder += os::kPathSeparator + level;
        if (!os::makePrivateFolder(folder)) {
            os::OwnFacts f = os::ownFacts(folder);
            reason = L"the cache folder " + folder +
                     (!f.exists ? L" cannot be made"
                      : f.link  ? L" is a link"
                      : !f.folder ? L" is not a folder"
                      : !f.own    ? L" belongs to another user"
                                  : L" may be written by other users");
            return std::wstring();
        }
    }
    return folder;
}

// The process id in a name of the form <stem>.<...>.<id>.<kind>; 0 when it
// has none.
uint32_t processIdInName(const std::wstring& name, std::wstring& kind) {
    size_t last = name.rfind(L'.');
    if (last == std::wstring::npos || last == 0) return 0;
    size_t before = name.rfind(L'.', last - 1);
    if (before == std::wstring::npos) return 0;
    kind = name.substr(last + 1);
    uint64_t id = 0;
    if (last - before - 1 == 0 || last - before - 1 > 10) return 0;
    for (size_t i = before + 1; i < last; ++i) {
        if (name[i] < L'0' || name[i] > L'9') return 0;
        id = id * 10 + static_cast<uint64_t>(name[i] - L'0');
    }
    return id > UINT32_MAX ? 0 : static_cast<uint32_t>(id);
}

// What earlier starts left behind. Files of processes that are gone (a
// start killed while it recorded) are removed; the marker of a start with
// the cache that never ended tells that it ended abnormally.
struct Leftovers {
    bool abnormalUse = false;     // a start with this cache ended abnormally
    bool abnormalRecord = false;  // a recording start of it never finished
    bool assembling = false;      // a process of this cache still assembles it
};

Leftovers clearLeftovers(const std::wstring& folder, const std::wstring& stem) {
    Leftovers found;
    for (const std::wstring& name : os::findFiles(folder + os::kPathSeparator + L"*")) {
        const std::wstring path = folder + os::kPathSeparator + name;
        std::wstring kind;
        uint32_t id = processIdInName(name, kind);
        if (id == 0 || (kind != L"tmp" && kind != L"config" && kind != L"run")) continue;
        const bool mine = name.compare(0, stem.size() + 1, stem + L".") == 0;
        if (os::processRuns(id)) {
            if (mine && kind == L"run" && id != os::processId()) {
                std::string text;
                if (os::readFile(path, text, 64) && text == "assemble") found.assembling = true;
            }
            continue;
        }
        if (!os::isOwnFile(path)) continue;
        if (mine && kind == L"run") {
            std::string text;
            os::readFile(path, text, 64);
            if (text == "use") found.abnormalUse = true;
            if (text == "record") found.abnormalRecord = true;
        }
        os::deleteFile(path);
    }
    return found;
}

// Written under a name of this process first, then renamed: a reader sees
// a whole stamp or none.
bool writeStampFile(const std::wstring& stampFile, const CacheStamp& stamp) {
    const std::wstring temporary = stampFile + L"." + decimalText(os::processId()) + L".tmp";
    os::deleteFile(temporary);
    if (os::writeNewFile(temporary, cacheStampText(stamp)) && os::replaceFile(temporary, stampFile)) return true;
    os::deleteFile(temporary);
    return false;
}

bool readStampFile(const std::wstring& stampFile, CacheStamp& stamp) {
    std::string text;
    return os::isOwnFile(stampFile) && os::readFile(stampFile, text, 16 * 1024 * 1024) &&
           parseCacheStamp(text, stamp);
}

// The runtime's own archive of its classes, which a dynamic archive builds
// on; empty when the runtime has none for these options.
std::wstring baseArchiveOf(const std::wstring& vmLibrary, const std::vector<std::string>& options) {
    bool compressedOops = true;
    for (const std::string& option : options) {
        if (option == "-XX:-UseCompressedOops") compressedOops = false;
        if (option == "-XX:+UseCompressedOops") compressedOops = true;
    }
    const std::wstring name = folderOf(vmLibrary) + os::kPathSeparator +
                              (compressedOops ? L"classes.jsa" : L"classes_nocoops.jsa");
    return os::fileFacts(name).exists ? name : std::wstring();
}

// An option the runtime will not record or use a cache with: why; empty
// when there is none.
std::wstring optionAgainstCache(const std::vector<std::string>& options, CacheKind kind) {
    const bool archive = kind == CacheKind::DynamicArchive || kind == CacheKind::AutoArchive;
    for (const std::string& option : options) {
        const std::wstring text = os::fromNarrow(option);
        if (startsWithText(option, "-Xshare:"))
            return text + L" chooses the class sharing itself";
        if (startsWithText(option, "-XX:DumpLoadedClassList") || startsWithText(option, "-XX:SharedClassListFile") ||
            startsWithText(option, "-XX:+RecordDynamicDumpInfo") || startsWithText(option, "-XX:-UseSharedSpaces") ||
            startsWithText(option, "-XX:+DynamicDumpSharedSpaces") || startsWithText(option, "-XX:SharedBaseAddress"))
            return L"the runtime does not combine " + text + L" with its cache";
        if (archive && (startsWithText(option, "-javaagent:") || startsWithText(option, "-agentlib:") ||
                        startsWithText(option, "-agentpath:") || startsWithText(option, "-Xrun")))
            return L"the runtime records no archive with the agent " + text;
        if (archive && option == "-XX:-UseCompressedClassPointers")
            return L"the runtime has no base archive for " + text;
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

// The runtime writes the header of its archive (which begins with the magic
// number) last: a file cut short by a full disk or a killed process has none.
bool archiveLooksWhole(const std::wstring& file) {
    unsigned char start[4] = {};
    if (os::readFileStart(file, start, sizeof(start)) != 0) return false;
    const uint32_t magic = start[0] | (start[1] << 8) | (start[2] << 16) | (static_cast<uint32_t>(start[3]) << 24);
    return magic == 0xf00baba2u || magic == 0xf00baba8u;
}

bool endsWithCacheExtension(const std::wstring& file) {
    return file.size() > 4 && (file.compare(file.size() - 4, 4, L".aot") == 0 ||
                               file.compare(file.size() - 4, 4, L".jsa") == 0);
}

bool anyUserOption(const std::vector<std::string>& options, const char* prefix) {
    for (const std::string& option : options) {
        if (startsWithText(option, prefix)) return true;
    }
    return false;
}

// A start with the cache failed where the recording start did not: the
// first time the cache is recorded anew (a damaged file costs one start);
// when the new one fails too, the runtime and the application disagree and
// the cache stays off until something it is made from changes.
void startWithCacheFailed(Pending& p, const std::wstring& why) {
    os::deleteFile(p.file);
    CacheStamp& s = p.stamp;
    s.archive.clear();
    ++s.failures;
    if (s.failures >= 2) {
        s.state = CacheState::Off;
        s.reason = os::toUtf8(L"starts with the cache failed where starts without it did not (" + why + L")");
        traceCache(L"off for this application and runtime from now on: " + os::fromUtf8(s.reason));
        tellUser(L"The start-up cache is off for this application and runtime until they change: "
                 L"starts with it failed where starts without it did not.");
    } else {
        s.state = CacheState::Renew;
        s.reason = os::toUtf8(why);
        traceCache(L"a start with " + p.file + L" failed (" + why + L"): the next start records it anew");
    }
    writeStampFile(p.stampFile, s);
}

const wchar_t* const kAssemblyVariable = L"VORN_STARTUP_CACHE_ASSEMBLY";

// Puts the assembled or recorded file in place and names it in the stamp.
// Another start of the same cache may put its file in place meanwhile:
// the stamp ends up naming the file that is there.
void stampRecorded(const std::wstring& file, const std::wstring& stampFile, CacheStamp& stamp) {
    stamp.state = CacheState::Recorded;
    stamp.reason.clear();
    for (int tries = 0; tries < 4; ++tries) {
        stamp.archive = factsText(file);
        writeStampFile(stampFile, stamp);
        if (factsText(file) == stamp.archive) break;
    }
}

// The assembling process: the launcher again, at a lower priority, with
// the VM library, the configuration, the cache file, its stamp and the
// VM's options as its arguments. It takes the configuration under a name
// of its own before this process ends (nothing it needs is then named by a
// process that is gone).
// `recorded`: the configuration the cache is assembled from, or "-" for
// the runtime's own base archive (made from the runtime's class list).
bool startAssemblyOf(const std::wstring& vmLibrary, const std::wstring& recorded, const std::wstring& file,
                     const std::wstring& stampFile, CacheStamp& stamp, const std::vector<std::wstring>& options) {
    std::wstring self;
    if (!os::modulePath(self)) return false;
    // Until the assembly ends the stamp says what it is made from and
    // names no file: no start uses or records it meanwhile (the assembling
    // process says that it runs).
    stamp.state = CacheState::Recorded;
    stamp.archive.clear();
    stamp.reason.clear();
    if (!writeStampFile(stampFile, stamp)) return false;
    std::vector<std::wstring> arguments{vmLibrary, recorded, file, stampFile};
    arguments.insert(arguments.end(), options.begin(), options.end());
    os::setEnvironment(kAssemblyVariable, L"1");
    os::Process assembly = os::Process::start(self, quotedCommandLine(self, arguments), arguments, true);
    os::removeEnvironment(kAssemblyVariable);
    if (!assembly) return false;
    traceCache(L"assembling " + file + L" in a process of its own");
    return true;
}

bool startAssembly(Pending& p, int32_t exitCode) {
    p.stamp.exitCode = exitCode;
    if (!startAssemblyOf(p.vmLibrary, p.configuration, p.file, p.stampFile, p.stamp, p.assemblyOptions))
        return false;
    const int64_t until = os::monotonicMicroseconds() + 3000000;
    while (os::fileFacts(p.configuration).exists && os::monotonicMicroseconds() < until) pauseMilliseconds(2);
    return true;
}

std::vector<std::wstring> ownArguments() {
    std::vector<std::wstring> arguments;
    if (os::nativeArguments(arguments)) return arguments;
    arguments = splitCommandLine(trimSpace(os::commandLine()));
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

// The VM that assembles: created with the options that say so, it writes
// the cache and ends the process itself.
int32_t createAssemblingVm(const std::vector<std::wstring>& arguments) {
    VmEntryPoints entry;
    if (arguments.empty() || !loadVmLibrary(arguments[0], entry)) return 1;
    std::vector<std::string> narrowOptions;
    for (size_t i = 1; i < arguments.size(); ++i) narrowOptions.push_back(os::toNarrow(arguments[i]));
    std::vector<JavaVMOption> options(narrowOptions.size());
    for (size_t i = 0; i < narrowOptions.size(); ++i) {
        options[i].optionString = &narrowOptions[i][0];
        options[i].extraInfo = nullptr;
    }
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_2;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    return entry.createJavaVm(&vm, reinterpret_cast<void**>(&env), &args) == JNI_OK ? 0 : 1;
}

int32_t assemble(const std::vector<std::wstring>& arguments) {
    if (arguments.size() < 4) return 1;
    const std::wstring& vmLibrary = arguments[0];
    const std::wstring& recorded = arguments[1];
    const std::wstring& file = arguments[2];
    const std::wstring& stampFile = arguments[3];
    const std::wstring folder = folderOf(file);
    const bool base = recorded == L"-";
    if (!os::isPrivateFolder(folder) || !endsWithCacheExtension(file)) return 1;
    lowerPriority();
    const std::wstring id = decimalText(os::processId());
    const std::wstring stemPath = file.substr(0, file.size() - 4);
    const std::wstring marker = stemPath + L"." + id + L".run";
    const std::wstring configuration = file + L"." + id + L".config";
    const std::wstring written = file + L"." + id + L".tmp";
    for (const std::wstring& name : {marker, configuration, written}) os::deleteFile(name);
    if (!os::writeNewFile(marker, "assemble")) return 1;
    bool taken = base || (os::isOwnFile(recorded) && os::replaceFile(recorded, configuration));
    CacheStamp stamp;
    bool stamped = readStampFile(stampFile, stamp) && stamp.state == CacheState::Recorded && stamp.archive.empty();
    uint32_t code = 1;
    if (taken && stamped) {
        std::vector<std::wstring> vm{vmLibrary};
        vm.insert(vm.end(), arguments.begin() + 4, arguments.end());
        if (base) {
            vm.push_back(L"-Xshare:dump");
            vm.push_back(L"-XX:SharedArchiveFile=" + written);
            vm.push_back(os::fromNarrow(kQuietSharingLog));
        } else {
            vm.push_back(L"-XX:AOTMode=create");
            vm.push_back(L"-XX:AOTConfiguration=" + configuration);
            vm.push_back(L"-XX:AOTCache=" + written);
            vm.push_back(os::fromNarrow(kQuietAotLog));
        }
        std::wstring self;
        os::setEnvironment(kAssemblyVariable, L"vm");
        os::Process creating = os::modulePath(self)
                                   ? os::Process::start(self, quotedCommandLine(self, vm), vm, true)
                                   : os::Process();
        if (!creating || !creating.wait(code)) code = 1;
    }
    const os::OwnFacts made = os::ownFacts(written);
    if (code == 0 && made.regular && made.own && made.size > 0 && archiveLooksWhole(written) &&
        os::replaceFile(written, file)) {
        stampRecorded(file, stampFile, stamp);
        traceCache(L"recorded " + file);
    } else {
        os::deleteFile(written);
        if (stamped) {
            stamp.state = CacheState::Unusable;
            stamp.reason = "the runtime assembled no cache from the recording (exit code " + narrowDecimalText(code) + ")";
            writeStampFile(stampFile, stamp);
        }
        traceCache(L"nothing recorded for " + file + L": no recording until the runtime, the class path or the "
                   L"settings change");
    }
    os::deleteFile(configuration);
    os::deleteFile(marker);
    return 0;
}

// The base archive made for a runtime without one, in the cache folder:
// its path when it is there and fits; otherwise empty, with why, and its
// making started when it is not under way.
std::wstring ownBaseArchive(const std::wstring& vmLibrary, const std::wstring& version,
                            const std::vector<std::string>& options, const std::wstring& folder, std::wstring& why) {
    std::vector<std::string> shape;
    for (const std::string& option : options) {
        if (option == "-XX:-UseCompressedOops" || option == "-XX:+UseCompressedOops") shape.push_back(option);
    }
    std::string shapeText;
    for (const std::string& option : shape) shapeText += option + " ";
    const std::wstring stem = cacheFileStem(vmLibrary, version, shapeText) + L".base";
    const std::wstring file = folder + os::kPathSeparator + stem + L".jsa";
    const std::wstring stampFile = file + L".stamp";
    const Leftovers left = clearLeftovers(folder, stem);
    CacheStamp stamp;
    const std::string depends = runtimeDependencies(vmLibrary, std::wstring(), shape);
    const bool stamped = readStampFile(stampFile, stamp) && stamp.depends == depends;
    if (stamped && stamp.state == CacheState::Recorded && os::isOwnFile(file) && stamp.archive == factsText(file))
        return file;
    if (left.assembling) {
        why = L"one is being made in " + file;
        return std::wstring();
    }
    if (stamped && stamp.state == CacheState::Unusable) {
        why = L"none could be made in " + file;
        return std::wstring();
    }
    os::deleteFile(file);
    CacheStamp fresh;
    fresh.depends = depends;
    std::vector<std::wstring> shapeOptions;
    for (const std::string& option : shape) shapeOptions.push_back(os::fromNarrow(option));
    why = startAssemblyOf(vmLibrary, L"-", file, stampFile, fresh, shapeOptions) ? L"one is being made in " + file
                                                                                  : L"none can be made in " + file;
    return std::wstring();
}

}  // namespace

bool startupCacheAssemblyRequested(std::wstring& mode) {
    return os::getEnvironment(kAssemblyVariable, mode) && (mode == L"1" || mode == L"vm");
}

int32_t runStartupCacheAssembly(const std::wstring& mode) {
    const std::vector<std::wstring> arguments = ownArguments();
    return mode == L"vm" ? createAssemblingVm(arguments) : assemble(arguments);
}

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
    return hexText(hash);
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
    if (kind != CacheKind::SharedClasses) {
        std::wstring against = optionAgainstCache(options, kind);
        if (!against.empty()) {
            traceCache(L"no cache for this start (" + against + L")");
            return;
        }
    }
    std::string classPathOption;
    for (const std::string& option : options) {
        if (startsWithText(option, kClassPathOption)) classPathOption = option;
    }
    const std::vector<std::wstring> classPath = classPathEntries(classPathOption);
    if (kind != CacheKind::SharedClasses) {
        for (const std::wstring& entry : classPath) {
            if (entry.empty() || os::fileFacts(entry).folder) {
                traceCache(L"off (the class path holds the folder " + (entry.empty() ? L"." : entry) +
                           L"; the runtime caches classes from jar files only)");
                return;
            }
            if (entry.find_first_of(L"\t\n") != std::wstring::npos) {
                traceCache(L"off (a class path entry's name holds a tab or line break)");
                return;
            }
        }
    }
    std::wstring reason;
    std::wstring folder = makeCacheFolder(in, reason);
    if (folder.empty()) {
        traceCache(L"off (" + reason + L")");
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
    // A dynamic archive builds on the runtime's own: without one the runtime
    // refuses to record and warns at every start. One is made for the
    // runtime in the cache folder then.
    std::wstring baseArchive;
    bool ownBase = false;
    if (kind == CacheKind::DynamicArchive || kind == CacheKind::AutoArchive) {
        baseArchive = baseArchiveOf(in.vmLibrary, options);
        if (baseArchive.empty()) {
            std::wstring why;
            baseArchive = ownBaseArchive(in.vmLibrary, facts.version, options, folder, why);
            if (baseArchive.empty()) {
                traceCache(L"off (the runtime has no base class-data archive in " + folderOf(in.vmLibrary) + L"; " +
                           why + L")");
                return;
            }
            ownBase = true;
        }
    }
    const bool aot = kind == CacheKind::AotCache;
    const std::wstring file = folder + os::kPathSeparator + stem + (aot ? L".aot" : L".jsa");
    const std::wstring id = decimalText(os::processId());
    Pending& p = gPending;
    p.kind = kind;
    p.file = file;
    p.stampFile = file + L".stamp";
    p.marker = folder + os::kPathSeparator + stem + L"." + id + L".run";

    const Leftovers left = clearLeftovers(folder, stem);
    // Names of this process: whatever has them is left by an earlier
    // process of the same id (a link is removed, not followed).
    os::deleteFile(p.marker);
    if (left.assembling) {
        traceCache(L"no cache for this start (another process assembles " + file + L")");
        return;
    }
    const std::string runtimePart = runtimeDependencies(in.vmLibrary, baseArchive, options);
    CacheStamp stored;
    const bool stamped = readStampFile(p.stampFile, stored) && dependenciesFit(stored.depends, runtimePart);
    p.stamp = stamped ? stored : CacheStamp();
    if (stamped && (stored.state == CacheState::Off || stored.state == CacheState::Unusable)) {
        traceCache(L"off (" + os::fromUtf8(stored.reason) +
                   L"; until the runtime, the class path or the settings change)");
        return;
    }
    if (left.abnormalRecord && !(stamped && stored.state == CacheState::Recorded)) {
        // A recording start that never finished (killed, crashed): one that
        // cannot complete would cost every start a recording.
        p.stamp.depends = runtimePart + jarDependencies(jarsOfClassPath(classPath));
        p.stamp.state = CacheState::Unusable;
        p.stamp.reason = "the recording start ended before the cache was written";
        writeStampFile(p.stampFile, p.stamp);
        traceCache(L"off (" + os::fromUtf8(p.stamp.reason) +
                   L"; until the runtime, the class path or the settings change)");
        return;
    }
    os::OwnFacts archive = os::ownFacts(file);
    bool archiveFits = stamped && stored.state == CacheState::Recorded && archive.regular && archive.own &&
                             factsText(file) == stored.archive;
    if (archiveFits && left.abnormalUse) {
        p.mode = Pending::Using;
        startWithCacheFailed(p, L"it ended abnormally");
        if (p.stamp.state == CacheState::Off) return;
        archive = os::ownFacts(file);
        archiveFits = false;
    } else if (archiveFits) {
        if (!os::writeNewFile(p.marker, "use")) {
            traceCache(L"off (the cache folder " + folder + L" takes no file)");
            return;
        }
        p.mode = Pending::Using;
        gPendingSet = true;
        traceCache(L"using " + file);
        std::vector<std::string> added{
            narrow(aot ? L"-XX:AOTCache=" + file
                       : L"-XX:SharedArchiveFile=" + (ownBase ? baseArchive + os::kListSeparator : std::wstring()) + file),
            aot ? kQuietAotLog : kQuietSharingLog};
        // Should the VM come down with the cache, its report goes beside it,
        // not into the application's current folder.
        if (!anyUserOption(options, "-XX:ErrorFile="))
            added.push_back(narrow(L"-XX:ErrorFile=" + folder + os::kPathSeparator + stem + L".crash.%p.log"));
        insertAfterClassPath(options, added);
        return;
    }
    if (archive.exists) {
        // Another user's file, a link, or one that no longer fits: the
        // runtime would refuse it, or worse: a file cut short can bring the
        // VM down while it maps it. The folder is the user's own.
        const std::wstring why = !archive.regular ? L"it is not a regular file"
                                 : !archive.own   ? L"it belongs to another user"
                                 : !stamped       ? L"it or what it was made from changed since it was written"
                                                  : L"a start with it failed";
        if (!os::deleteFile(file)) {
            traceCache(L"off (" + file + L" no longer fits and cannot be removed)");
            return;
        }
        traceCache(L"renewing " + file + L" (" + why + L")");
    }
    // Recording: the room it takes first.
    const std::vector<std::wstring> jars = jarsOfClassPath(classPath);
    uint64_t jarBytes = 0;
    for (const std::wstring& jar : jars) jarBytes += os::fileFacts(jar).size;
    const uint64_t room = kRecordingRoom + 2 * jarBytes;
    const uint64_t free = os::freeBytes(folder);
    if (free < room) {
        traceCache(L"no cache for this start (the cache folder's volume has " + unsignedDecimalText(free / 1024) +
                   L" KiB free; a recording needs " + unsignedDecimalText(room / 1024) + L" KiB)");
        return;
    }
    if (!os::writeNewFile(p.marker, "record")) {
        traceCache(L"off (the cache folder " + folder + L" takes no file)");
        return;
    }
    p.mode = Pending::Recording;
    p.stamp.depends = runtimePart + jarDependencies(jars);
    p.written = file + L"." + id + L".tmp";
    // Nothing of this name may be there for the runtime to write through.
    os::deleteFile(p.written);
    gPendingSet = true;
    if (ownBase) {
        traceCache(L"recording " + file + L" on the base archive " + baseArchive);
        insertAfterClassPath(options, {narrow(L"-XX:SharedArchiveFile=" + baseArchive),
                                       narrow(L"-XX:ArchiveClassesAtExit=" + p.written), kQuietSharingLog});
        return;
    }
    if (kind == CacheKind::AutoArchive) {
        traceCache(L"recording " + file + L" (the runtime checks and renews it itself)");
        // The runtime renews this kind itself, but writes it in place: it
        // records under a name of this process, which is put in place after.
        insertAfterClassPath(options, {"-XX:+AutoCreateSharedArchive", narrow(L"-XX:SharedArchiveFile=" + p.written),
                                       kQuietSharingLog});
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
    if (aot) {
        p.configuration = file + L"." + id + L".config";
        os::deleteFile(p.configuration);
        p.vmLibrary = in.vmLibrary;
        p.assemblyOptions = userOptions;
        // The runtime's own line about the recording is kept off the
        // application's output by the VM's output hook; everything else the
        // VM says stays.
        dropVmOutputHolding("AOTConfiguration recorded: ");
        insertAfterClassPath(options, {"-XX:AOTMode=record", narrow(L"-XX:AOTConfiguration=" + p.configuration),
                                       kQuietAotLog});
    } else {
        insertAfterClassPath(options, {narrow(L"-XX:ArchiveClassesAtExit=" + p.written), kQuietSharingLog});
    }
}

void abandonStartupCache() {
    if (!gPendingSet.exchange(false)) return;
    const Pending& p = gPending;
    if (p.mode == Pending::Recording) {
        os::deleteFile(p.written);
        os::deleteFile(p.configuration);
    }
    os::deleteFile(p.marker);
}

void finishStartupCache(int32_t exitCode) {
    if (!gPendingSet.exchange(false)) return;
    Pending& p = gPending;
    if (p.mode == Pending::Using) {
        if (exitCode != p.stamp.exitCode) {
            startWithCacheFailed(p, L"exit code " + decimalText(exitCode) + L", the recording start's " +
                                        decimalText(p.stamp.exitCode));
        } else if (p.stamp.failures != 0) {
            p.stamp.failures = 0;
            writeStampFile(p.stampFile, p.stamp);
        }
        os::deleteFile(p.marker);
        return;
    }
    if (p.kind == CacheKind::AotCache) {
        // The cache is assembled from the recorded configuration by a
        // process of its own: this one ends with the application.
        if (os::fileFacts(p.configuration).size > 0 && startAssembly(p, exitCode)) {
            os::deleteFile(p.marker);
            return;
        }
        os::deleteFile(p.configuration);
    }
    const os::OwnFacts written = os::ownFacts(p.written);
    if (!written.regular || !written.own || written.size == 0 || !archiveLooksWhole(p.written) ||
        !os::replaceFile(p.written, p.file)) {
        os::deleteFile(p.written);
        p.stamp.state = CacheState::Unusable;
        p.stamp.reason = "the recording start of exit code " + narrowDecimalText(exitCode) + " left no usable cache";
        traceCache(L"nothing recorded for " + p.file + L": no recording until the runtime, the class path or the "
                   L"settings change");
        writeStampFile(p.stampFile, p.stamp);
        os::deleteFile(p.marker);
        return;
    }
    p.stamp.exitCode = exitCode;
    stampRecorded(p.file, p.stampFile, p.stamp);
    os::deleteFile(p.marker);
    traceCache(L"recorded " + p.file);
}
