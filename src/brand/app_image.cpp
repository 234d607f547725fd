/*
 * Builds a ready-to-ship application folder: a launcher under the application's name, jars under
 * lib, a runtime, a settings file and, for Linux, a desktop entry with icons. The entry point
 * checks the options, has the pieces put together in a hidden stage folder beside the destination,
 * and renames that folder into place once the last step has succeeded; after a failure the stage
 * is removed. The steps share one Build and depend on their order, as the jar names, the JDK, the
 * VM library and the runtime's version are filled in by earlier steps and read by later ones. A
 * step that fails prints its own message and returns a non-zero code, which ends the build.
 */
#include "brand/app_image.h"

#include <algorithm>
#include <cstdio>

#include "brand/png_icon.h"
#include "os/handles.h"
#include "os/os.h"
#include "os/tree.h"
#include "text/command_line.h"
#include "text/strings.h"

namespace brand {

namespace {

// Callers compare a step's result with kDone and pass another value up unchanged, so the code that
// buildAppImage returns is the one of the first step that failed.
const int kDone = 0;
const int kFailed = 1;
const int kBadInput = 2;

// Seconds a check start may take before it counts as hanging.
const uint32_t kCheckSeconds = 120;
// The sizes a desktop looks for in an icon theme.
const uint32_t kDesktopSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256, 512};

// Tells the build machine from the target, which are independent: tool names and the search for a
// JDK follow this flag, and it decides whether a Linux result can be started here for the checks
// and the training.
const bool kWindowsHost = os::kPathSeparator == L'\\';

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

// Problems go to stderr, while progress goes through print to stdout. Both flush after each line,
// so that the lines keep their order when the two streams end in one file.
void say(const std::string& line) {
    std::fputs(("vornbrand: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

void print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// An empty folder gives the bare name, and a folder that ends in either kind of slash gets no
// second separator: "/" and "opt" give "/opt". Otherwise the build machine's separator is used,
// also for a target of the other platform.
std::wstring join(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty() || folder.back() == L'/' || folder.back() == L'\\') return folder + name;
    return folder + os::kPathSeparator + name;
}

// Trailing slashes are dropped first, so "/out/demo/" gives "demo" and not an empty name. The size
// test keeps a lone "/" from being eaten; its name is empty, which checkInputs refuses.
std::wstring fileName(const std::wstring& path) {
    std::wstring p = path;
    while (p.size() > 1 && (p.back() == L'/' || p.back() == L'\\')) p.pop_back();
    const size_t slash = p.find_last_of(L"/\\");
    return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

// Empty when the path holds no separator. A folder directly under the root keeps the slash:
// "/demo" gives "/", where cutting at position 0 would give an empty path.
std::wstring parentOf(const std::wstring& path) {
    std::wstring p = path;
    while (p.size() > 1 && (p.back() == L'/' || p.back() == L'\\')) p.pop_back();
    const size_t slash = p.find_last_of(L"/\\");
    if (slash == std::wstring::npos) return std::wstring();
    return slash == 0 ? p.substr(0, 1) : p.substr(0, slash);
}

bool isFile(const std::wstring& path) {
    const os::FileFacts facts = os::fileFacts(path);
    return facts.exists && !facts.folder;
}

bool isFolder(const std::wstring& path) { return os::fileFacts(path).folder; }

// The sizes are compared first because they are unsigned: for a text shorter than the ending the
// subtraction would wrap round and substr would throw.
bool endsWithNoCase(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && os::equalsNoCase(text.substr(text.size() - end.size()), end);
}

// ---- machine types ---------------------------------------------------------

enum class Machine { Unknown, WindowsX64, WindowsX86, WindowsOther, LinuxX64, LinuxOther };

// Judges a program or library by its headers, not by its name or extension. A file that cannot be
// read, or is neither a PE nor an ELF file, gives Unknown, which the callers treat as a mismatch
// with the target.
Machine machineOf(const std::wstring& path) {
    Bytes head;
    if (!os::readFile(path, head, 4096)) return Machine::Unknown;
    uint32_t pe = 0;
    uint16_t machine = 0;
    // The 32-bit value at 0x3C is the offset of the PE header, and the two machine bytes follow
    // its four-byte signature. The offset comes from the file, so it is tested with inside before
    // compare uses it, as compare throws for a position past the end. The signature is built with
    // an explicit length because it contains zero bytes.
    if (head.compare(0, 2, "MZ") == 0 && read32(head, 0x3C, pe) && inside(head, pe, 6) &&
        head.compare(pe, 4, std::string("PE\0\0", 4)) == 0 && read16(head, pe + 4, machine)) {
        if (machine == 0x8664) return Machine::WindowsX64;
        if (machine == 0x14C) return Machine::WindowsX86;
        return Machine::WindowsOther;
    }
    if (head.compare(0, 4, "\x7f" "ELF") == 0 && read16(head, 18, machine)) {
        // Both tests are needed: byte 4 gives the ELF class, where 2 means 64-bit, and a file with
        // machine 62 but another class counts as LinuxOther. Reading byte 4 is in range because
        // the read at 18 has succeeded.
        return head[4] == 2 && machine == 62 ? Machine::LinuxX64 : Machine::LinuxOther;
    }
    return Machine::Unknown;
}

const char* machineName(Machine machine) {
    switch (machine) {
        case Machine::WindowsX64: return "Windows x64";
        case Machine::WindowsX86: return "Windows x86";
        case Machine::WindowsOther: return "Windows on another processor";
        case Machine::LinuxX64: return "Linux x86-64";
        case Machine::LinuxOther: return "Linux on another processor";
        case Machine::Unknown: break;
    }
    return "no program this tool knows";
}

// Target::None becomes Unknown, the same value machineOf gives for an unreadable file, so
// comparing the two would report a match. checkInputs refuses None before a comparison is made.
Machine machineOfTarget(Target target) {
    switch (target) {
        case Target::WindowsX64: return Machine::WindowsX64;
        case Target::WindowsX86: return Machine::WindowsX86;
        case Target::LinuxX64: return Machine::LinuxX64;
        case Target::None: break;
    }
    return Machine::Unknown;
}

bool windowsTarget(Target target) { return target == Target::WindowsX64 || target == Target::WindowsX86; }

// The VM library of a runtime folder, in the launcher's order of the kinds;
// both platforms' layouts are looked at, so that a runtime of the other one
// is named as such.
std::wstring vmLibraryIn(const std::wstring& runtime) {
    static const wchar_t* const kLayouts[] = {
        L"bin/client/jvm.dll",  L"bin/classic/jvm.dll", L"bin/hotspot/jvm.dll",
        L"bin/server/jvm.dll",  L"bin/jrockit/jvm.dll", L"lib/client/libjvm.so",
        L"lib/server/libjvm.so", L"jre/lib/amd64/server/libjvm.so",
    };
    // The first layout that exists wins, so a runtime with both bin/client and bin/server is
    // represented by its client library, also in the size that trainFolder writes into the stamp.
    for (const wchar_t* layout : kLayouts) {
        const std::wstring path = join(runtime, os::nativeSeparators(layout));
        if (isFile(path)) return path;
    }
    return std::wstring();
}

// The runtime's relative path of its VM library, as the settings' readers see it.
std::wstring relative(const std::wstring& root, const std::wstring& path) {
    // The extra 1 skips the separator after the root. This holds because the path was made by join
    // from that same root, which does not end in a slash.
    return path.compare(0, root.size(), root) == 0 ? path.substr(root.size() + 1) : path;
}

// ---- the build machine's JDK -------------------------------------------------

std::wstring toolIn(const std::wstring& jdk, const wchar_t* name) {
    // The suffix follows the build machine and not the target, since these tools are run here even
    // when the folder is meant for Windows.
    return join(join(jdk, L"bin"), std::wstring(name) + (kWindowsHost ? L".exe" : L""));
}

// The major version from the JDK's or runtime's release file, or 0 when the file or the entry is
// missing. The text searched for is 14 characters long, so the digits start at at + 14: "17.0.9"
// stops at the dot and gives 17.
int featureOf(const std::wstring& jdk) {
    Bytes release;
    if (!os::readFile(join(jdk, L"release"), release, 65536)) return 0;
    const size_t at = release.find("JAVA_VERSION=\"");
    if (at == std::string::npos) return 0;
    int major = 0;
    for (size_t i = at + 14; i < release.size() && release[i] >= '0' && release[i] <= '9'; ++i)
        major = major * 10 + (release[i] - '0');
    if (major == 1) {
        // 1.8.0_392
        const size_t dot = release.find('.', at + 14);
        // Up to Java 8 the version starts with "1." and the feature number is the one digit after
        // the first dot, so "1.8.0_392" first gives 1 and then 8. From 9 on the first number
        // counts and this branch is not taken.
        if (dot != std::string::npos && dot + 1 < release.size()) major = release[dot + 1] - '0';
    }
    return major;
}

bool isJdk(const std::wstring& folder) {
    // jlink came with Java 9, so a plain JRE or a JDK 8 does not pass. The absolute path matters
    // for JAVA_HOME, which is taken from the environment as it stands; checkInputs has already
    // made a --jdk folder absolute.
    return os::isAbsolutePath(folder) && isFile(toolIn(folder, L"jlink")) && isFile(toolIn(folder, L"jdeps"));
}

// The given JDK, JAVA_HOME, or the newest JDK of the system's folders;
// always an absolute folder, never a tool on the search path.
std::wstring findJdk(const std::wstring& given, std::string& why) {
    // A JDK the user named is used or reported, without falling back to another one. A JAVA_HOME
    // that does not pass is skipped silently and the search goes on.
    if (!given.empty()) {
        if (isJdk(given)) return given;
        why = "--jdk " + utf8(given) + " holds no bin/jlink and bin/jdeps";
        return std::wstring();
    }
    std::wstring home;
    if (os::getEnvironment(L"JAVA_HOME", home) && isJdk(home)) return home;
    std::wstring best;
    // Starts below 0 so that a JDK whose release file cannot be read, which counts as version 0,
    // is still taken when nothing better turns up.
    int bestFeature = -1;
    if (!kWindowsHost) {
        for (const wchar_t* root : {L"/usr/lib/jvm", L"/usr/java", L"/opt/java"}) {
            std::vector<os::FolderEntry> entries;
            if (!os::listFolder(root, entries)) continue;
            // Together with the strict comparison below this makes the choice repeatable: of two
            // JDKs with the same feature version the first by name stays, whatever order the file
            // system lists them in.
            std::sort(entries.begin(), entries.end(),
                      [](const os::FolderEntry& a, const os::FolderEntry& b) { return a.name < b.name; });
            for (const os::FolderEntry& e : entries) {
                const std::wstring folder = join(root, e.name);
                const int feature = featureOf(folder);
                if (e.folder && !e.link && isJdk(folder) && feature > bestFeature) {
                    best = folder;
                    bestFeature = feature;
                }
            }
        }
    }
    if (best.empty()) why = "no JDK found (give --jdk, or set JAVA_HOME to a JDK with jlink and jdeps)";
    return best;
}

// ---- the pieces of the folder ------------------------------------------------

struct Build {
    AppImageOptions o;
    std::wstring stage;     // the folder being made
    std::wstring executable;  // in the stage
    std::wstring jdk;       // may be empty where none is needed
    // Bare file names, not paths, in the order in which placeJars copied them. Index 0 is the main
    // jar only when mainJar is set, so test that before relying on it.
    std::vector<std::wstring> jarNames;  // under lib, the main jar first when there is one
    // Set by makeRuntime. The later checks and the stamp read the file inside the stage, not the
    // one in the folder the runtime was copied from.
    std::wstring vmLibrary;  // in the stage's runtime
    // Holds two values in turn: assemble first stores the version of the JDK, which findModules
    // hands to jdeps, and makeRuntime then replaces it with the version of the finished runtime. 0
    // means unknown.
    int feature = 0;        // the runtime's version
};

// Links are followed and what they point at is copied, so the new folder does not depend on places
// outside it. As a link may lead back to a folder above it, the depth limit is what ends such a
// loop. A failure leaves a partial copy behind, which goes when buildAppImage removes the stage.
bool copyTree(const std::wstring& from, const std::wstring& to, int depth, std::string& error) {
    if (depth > 40) {
        error = "the runtime's folders nest too deep (a loop of links?) at " + utf8(from);
        return false;
    }
    if (!os::makeNewFolder(to)) {
        error = "cannot make " + utf8(to) + " (error " + std::to_string(os::lastError()) + ")";
        return false;
    }
    std::vector<os::FolderEntry> entries;
    if (!os::listFolder(from, entries)) {
        error = "cannot read the folder " + utf8(from);
        return false;
    }
    for (const os::FolderEntry& e : entries) {
        const std::wstring source = join(from, e.name), target = join(to, e.name);
        const os::FileFacts facts = os::fileFacts(source);  // through a link
        if (!facts.exists) continue;  // a link to nothing (a system JDK's optional parts)
        if (facts.folder) {
            if (!copyTree(source, target, depth + 1, error)) return false;
        } else if (!os::copyToNewFile(source, target)) {
            error = "cannot copy " + utf8(source) + " (error " + std::to_string(os::lastError()) + ")";
            return false;
        }
    }
    return true;
}

// Returns whether the tool ran; its exit code is a separate result, and a caller that needs
// success must look at both. The log is deleted beforehand so that an old one is not taken for
// this run's output, and afterwards because it lies in the stage, which becomes the finished
// folder.
bool runTool(const std::wstring& tool, const std::vector<std::wstring>& args, const std::wstring& log,
             std::string& output, uint32_t& code) {
    bool timedOut = false;
    os::deleteFile(log);
    const bool ran = os::runProgram(tool, args, log, 0, code, timedOut);
    os::readFile(log, output);
    os::deleteFile(log);
    return ran;
}

// The lines of a tool's output, without line ends and trailing blanks.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a line end runs to the end of the text; start then passes the size
        // and the loop ends. Blank lines are kept: "a\r\n\nb" gives "a", "" and "b".
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The last lines a tool wrote, on one line.
std::string lastLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(text)) {
        if (!line.empty()) lines.push_back(line);
    }
    std::string joined;
    // Shows at most three lines: with five lines the loop starts at index 2. The size is compared
    // before the subtraction because it is unsigned and would wrap for fewer than three.
    for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " / ") + lines[i];
    return joined;
}

// Runs a tool that must end with 0; says what went wrong otherwise.
int runRequired(const std::wstring& tool, const char* name, const std::vector<std::wstring>& args,
                const std::wstring& log, std::string& output) {
    uint32_t code = 0;
    if (!runTool(tool, args, log, output, code)) {
        say("cannot start " + utf8(tool));
        return kFailed;
    }
    if (code != 0) {
        say(std::string(name) + " failed (exit code " + std::to_string(code) + "): " + lastLines(output));
        return kFailed;
    }
    return kDone;
}

// Copies the main jar first and then the class path in the given order, all flat into lib. The
// order of jarNames built here becomes the order of the class path in the settings.
int placeJars(Build& b) {
    const std::wstring lib = join(b.stage, L"lib");
    std::vector<std::wstring> jars;
    if (!b.o.mainJar.empty()) jars.push_back(b.o.mainJar);
    jars.insert(jars.end(), b.o.classPath.begin(), b.o.classPath.end());
    // With just an embedded jar or a main class there is nothing to place, and no lib folder is
    // made.
    if (jars.empty()) return kDone;
    if (!os::makeNewFolder(lib)) {
        say("cannot make " + utf8(lib));
        return kFailed;
    }
    for (const std::wstring& jar : jars) {
        const std::wstring name = fileName(jar);
        for (const std::wstring& taken : b.jarNames) {
            // Folders are dropped on copying, so "a/util.jar" and "b/Util.jar" would meet in lib.
            // Case is ignored for Linux targets too, as a file system that ignores case could not
            // hold both files.
            if (os::equalsNoCase(taken, name)) {
                say("two jars are named " + utf8(name) + ": lib holds one file of a name");
                return kBadInput;
            }
        }
        if (!os::copyToNewFile(jar, join(lib, name))) {
            say("cannot copy " + utf8(jar) + " into lib");
            return kFailed;
        }
        b.jarNames.push_back(name);
    }
    return kDone;
}

// The modules the jars need, as jdeps finds them.
int findModules(Build& b, std::wstring& modules) {
    std::vector<std::wstring> args = {L"--print-module-deps", L"--ignore-missing-deps"};
    // At this point the feature is that of the JDK running jdeps. The option makes jdeps look into
    // the versioned classes of multi-release jars as that Java version would see them.
    if (b.feature >= 9) {
        args.push_back(L"--multi-release");
        args.push_back(std::to_wstring(b.feature));
    }
    for (const std::wstring& name : b.jarNames) args.push_back(join(join(b.stage, L"lib"), name));
    if (b.jarNames.empty()) {
        modules = L"java.base";
        return kDone;
    }
    std::string output;
    const int ran = runRequired(toolIn(b.jdk, L"jdeps"), "jdeps", args, join(b.stage, L".jdeps.txt"), output);
    if (ran != kDone) return ran;
    // The last line that is a list of module names.
    std::string line;
    // A tool's warnings can be in the same output, so a line counts only if it consists of
    // letters, digits, dots, underscores and commas: "java.base,java.sql" passes, while a line
    // with a blank or a colon does not. The last such line wins, and without one the runtime gets
    // java.base alone.
    for (const std::string& piece : linesOf(output)) {
        if (!piece.empty() && piece.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._,") ==
                                  std::string::npos)
            line = piece;
    }
    modules = os::fromUtf8(line.empty() ? "java.base" : line);
    return kDone;
}

// Fills the stage's runtime folder by copying a given runtime or by running jlink; both ways then
// pass the same tests for a VM library and the right platform. Needs the jars in lib, since jdeps
// reads them there, and for the jlink way a JDK in the Build.
int makeRuntime(Build& b) {
    const std::wstring runtime = join(b.stage, L"runtime");
    if (!b.o.runtime.empty()) {
        std::string error;
        if (!copyTree(b.o.runtime, runtime, 0, error)) {
            say(error);
            return kFailed;
        }
        print("runtime: a copy of " + utf8(b.o.runtime));
    } else {
        std::wstring modules = b.o.modules;
        if (modules.empty()) {
            const int found = findModules(b, modules);
            if (found != kDone) return found;
            print("modules (found by jdeps): " + utf8(modules));
        } else {
            print("modules: " + utf8(modules));
        }
        // The jmods decide which platform the new runtime is for, not the machine jlink runs on:
        // Windows jmods give a Windows runtime on Linux. Without --jmods those of the JDK are
        // used, and if it has no such folder no module path is passed and jlink relies on its own
        // default.
        std::wstring jmods = b.o.jmods;
        if (jmods.empty() && isFolder(join(b.jdk, L"jmods"))) jmods = join(b.jdk, L"jmods");
        const std::wstring jlink = toolIn(b.jdk, L"jlink");
        std::vector<std::wstring> args;
        if (!jmods.empty()) args = {L"--module-path", jmods};
        // The list holds bare pointers into modules and runtime. Both strings outlive the loop,
        // and push_back makes a copy of each argument.
        for (const wchar_t* a : {L"--add-modules", modules.c_str(), L"--strip-debug", L"--no-header-files",
                                 L"--no-man-pages", L"--output", runtime.c_str()})
            args.push_back(a);
        // The archive of the runtime's own classes is made by running the
        // new runtime: only where it runs here.
        std::string plugins;
        uint32_t code = 0;
        const bool native = b.o.target == Target::LinuxX64 && !kWindowsHost;
        // An option that jlink does not know would make the whole run fail, so its list of plugins
        // is searched for the name first. If the query cannot be run, the runtime is simply made
        // without the archive.
        if (native && runTool(jlink, {L"--list-plugins"}, join(b.stage, L".plugins.txt"), plugins, code) &&
            plugins.find("generate-cds-archive") != std::string::npos)
            args.push_back(L"--generate-cds-archive");
        std::string output;
        const int ran = runRequired(jlink, "jlink", args, join(b.stage, L".jlink.txt"), output);
        if (ran != kDone) return ran;
        print("runtime: made by " + utf8(jlink) + (jmods.empty() ? std::string() : " from " + utf8(jmods)));
    }
    const std::string which = b.o.runtime.empty() ? "the runtime made from " + utf8(b.o.jmods.empty() ? b.jdk : b.o.jmods)
                                                  : "the runtime " + utf8(b.o.runtime);
    b.vmLibrary = vmLibraryIn(runtime);
    if (b.vmLibrary.empty()) {
        say(which + " holds no VM library (bin/server/jvm.dll, lib/server/libjvm.so, ...)");
        return kBadInput;
    }
    const Machine want = machineOfTarget(b.o.target), have = machineOf(b.vmLibrary);
    // The target's own type is a known one here, so a VM library whose header is not recognised is
    // refused as well. Catching this now names the folder the user gave, before settings are
    // written for a runtime the launcher could not load.
    if (have != want) {
        say(which + " is for " + machineName(have) +
            " (" + utf8(relative(runtime, b.vmLibrary)) + "), the launcher " + utf8(fileName(b.o.launcher)) +
            " for " + machineName(want) + ": give a runtime of the target's platform");
        return kBadInput;
    }
    // From here on the version tests, such as those in trainFolder, are about the runtime that is
    // shipped and not about the JDK that made it.
    b.feature = featureOf(runtime);
    return kDone;
}

// ---- the settings file --------------------------------------------------------

struct Section {
    std::wstring name;
    // Kept as a list and not as a map, so that settingsText writes the keys in the order in which
    // they were first set.
    std::vector<std::pair<std::wstring, std::wstring>> keys;
};

// Section and key names are matched without regard to case. A key that exists gets the new value
// but keeps its place and first spelling, so a later call overrides an earlier one without leaving
// a duplicate in the file.
void setKey(std::vector<Section>& sections, const std::wstring& section, const std::wstring& key,
            const std::wstring& value) {
    Section* found = nullptr;
    for (Section& s : sections) {
        if (os::equalsNoCase(s.name, section)) found = &s;
    }
    if (!found) {
        sections.push_back({section, {}});
        // The pointer is taken after the push_back because growing the vector may move the
        // sections. It is not kept beyond this call for the same reason.
        found = &sections.back();
    }
    for (auto& entry : found->keys) {
        if (os::equalsNoCase(entry.first, key)) {
            entry.second = value;
            return;
        }
    }
    found->keys.push_back({key, value});
}

// A missing section, a missing key and a key with an empty value all give an empty string; the
// callers cannot tell them apart.
std::wstring valueOf(const std::vector<Section>& sections, const std::wstring& section, const std::wstring& key) {
    for (const Section& s : sections) {
        if (!os::equalsNoCase(s.name, section)) continue;
        for (const auto& entry : s.keys) {
            if (os::equalsNoCase(entry.first, key)) return entry.second;
        }
    }
    return std::wstring();
}

// "Section:Key=Value"; false for any other form.
bool splitSetting(const std::wstring& text, std::wstring& section, std::wstring& key, std::wstring& value) {
    // The first colon and the first equals sign divide the text, so the value may contain more of
    // both: "S:K=a=b:c" gives the value "a=b:c". The + 2 asks for at least one character of key:
    // "A:=x" has its colon at 1 and its equals sign at 2, which is less than 3, and is refused.
    const size_t colon = text.find(L':'), equals = text.find(L'=');
    if (colon == std::wstring::npos || equals == std::wstring::npos || colon == 0 || equals < colon + 2) return false;
    section = trimSpace(text.substr(0, colon));
    key = trimSpace(text.substr(colon + 1, equals - colon - 1));
    value = text.substr(equals + 1);
    // A line break in one of the parts would start a new line in the settings file and a bracket
    // could be read as a section header, so one setting could turn into several.
    return !section.empty() && !key.empty() && section.find_first_of(L"[]\r\n") == std::wstring::npos &&
           key.find_first_of(L"[]\r\n") == std::wstring::npos && value.find_first_of(L"\r\n") == std::wstring::npos;
}

// Turns the options into the launcher's settings. Must run after placeJars, whose names it uses.
// The user's own settings are applied last, so through setKey they override what is derived here.
std::vector<Section> folderSettings(const Build& b) {
    std::vector<Section> sections;
    const BrandRequest& r = b.o.request;
    if (!r.productName.empty()) setKey(sections, L"Product Information", L"Product Name", r.productName);
    const std::wstring runtimeSection = L"Java Runtime Environment";
    if (!b.o.mainClass.empty()) setKey(sections, runtimeSection, L"Main Class", b.o.mainClass);
    // With the main jar app.jar and the class path a.jar and b.jar, jarNames is app.jar, a.jar,
    // b.jar: index 0 goes to "Main Jar" and counting from 1 gives the class path
    // lib\a.jar;lib\b.jar. Without a main jar the count starts at 0.
    size_t firstClassPathJar = 0;
    if (!b.o.mainJar.empty()) {
        setKey(sections, runtimeSection, L"Main Jar", L"lib\\" + b.jarNames[0]);
        firstClassPathJar = 1;
    }
    // Paths are written with backslashes for a Linux target as well; checkFolder resolves them
    // against the stage through os::fromFolder.
    setKey(sections, runtimeSection, L"JRE Path", L"runtime\\");
    // The folder's runtime only, unless the user lets the launcher look
    // for an installed one.
    if (!b.o.installedRuntimes) setKey(sections, runtimeSection, L"Installed Runtimes", L"no");
    if (!b.o.vmParameters.empty()) setKey(sections, runtimeSection, L"Virtual Machine Parameters", b.o.vmParameters);
    setKey(sections, runtimeSection, L"Startup Cache", b.o.startupCache ? L"yes" : L"no");
    std::wstring classPath;
    for (size_t i = firstClassPathJar; i < b.jarNames.size(); ++i)
        classPath += (classPath.empty() ? L"" : L";") + (L"lib\\" + b.jarNames[i]);
    if (!classPath.empty()) setKey(sections, L"Class Path", L"Class Path", classPath);
    if (!b.o.jar.empty()) setKey(sections, L"Application", L"Embedded Jar", L"Yes");
    for (const std::wstring& setting : b.o.settings) {
        std::wstring section, key, value;
        // The result can be ignored here because checkInputs has already refused a setting that
        // does not split.
        splitSetting(setting, section, key, value);
        setKey(sections, section, key, value);
    }
    return sections;
}

std::string settingsText(const std::vector<Section>& sections, bool windows) {
    const std::wstring newline = windows ? L"\r\n" : L"\n";
    std::wstring text;
    for (const Section& s : sections) {
        if (!text.empty()) text += newline;
        text += L"[" + s.name + L"]" + newline;
        for (const auto& entry : s.keys) text += entry.first + L"=" + entry.second + newline;
    }
    if (!windows) return utf8(text);
    // The profile functions read the ANSI code page, or UTF-16 after its mark.
    bool ascii = true;
    // One character beyond ASCII, such as an accented letter in the product name, switches the
    // whole file to UTF-16 behind its mark. toUtf16 is needed because wchar_t has 32 bits on
    // Linux, where a Windows folder can be built too.
    for (wchar_t c : text) ascii = ascii && static_cast<uint32_t>(c) < 0x80;
    if (ascii) return utf8(text);
    std::string bytes("\xFF\xFE", 2);
    for (uint16_t unit : os::toUtf16(text)) append16(bytes, unit);
    return bytes;
}

// ---- the Linux desktop --------------------------------------------------------

// A value of the desktop entry: line breaks and backslashes escaped.
std::wstring desktopValue(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        // A carriage return is dropped and a line feed becomes the two characters \n, so a Windows
        // line break in a description ends as one escape and the entry stays on one line.
        if (c == L'\\') out += L"\\\\";
        else if (c == L'\n') out += L"\\n";
        else if (c == L'\t') out += L"\\t";
        else if (c != L'\r') out += c;
    }
    return out;
}

// The program of an Exec line, quoted where the rules of Exec ask for it.
std::wstring execProgram(const std::wstring& path) {
    // This is the inner of two layers: the result must still go through desktopValue, which
    // doubles the backslashes added here. "/opt/a$b/x" becomes "/opt/a\$b/x" in quotes, and the
    // Exec line then holds two backslashes before the dollar sign. Reversing the two calls would
    // give a different escape.
    if (path.find_first_of(L" \t\"'\\><~|&;$*?#()`") == std::wstring::npos) return path;
    std::wstring quoted = L"\"";
    for (wchar_t c : path) {
        if (c == L'"' || c == L'`' || c == L'$' || c == L'\\') quoted += L'\\';
        quoted += c;
    }
    return quoted + L"\"";
}

int writeDesktop(Build& b) {
    std::vector<PngPicture> pictures;
    std::string error;
    if (!b.o.request.icon.empty() && !iconPictures(b.o.request.icon, pictures, error)) {
        say(utf8(b.o.icon) + ": " + error);
        return kBadInput;
    }
    for (const std::wstring& file : b.o.pngs) {
        PngPicture picture;
        uint32_t width = 0, height = 0;
        // A picture must be square because its one side length names the icon folder, such as
        // 48x48, and is compared with the desktop sizes.
        if (!os::readFile(file, picture.png) || !pngDimensions(picture.png, width, height) || width != height) {
            say(utf8(file) + ": not a square PNG picture");
            return kBadInput;
        }
        picture.side = width;
        // A PNG given by the user takes the place of a picture with the same side, whether that
        // came from the icon file or from an earlier PNG. Without this two pictures would be
        // written to one path below.
        pictures.erase(std::remove_if(pictures.begin(), pictures.end(),
                                      [&](const PngPicture& p) { return p.side == width; }),
                       pictures.end());
        pictures.push_back(picture);
    }
    std::wstring largest;
    uint32_t largestSide = 0;
    for (const PngPicture& picture : pictures) {
        // Other sizes are left out without a message. If no picture fits, largest stays empty and
        // the entry gets no Icon line.
        if (std::find(std::begin(kDesktopSizes), std::end(kDesktopSizes), picture.side) == std::end(kDesktopSizes))
            continue;
        const std::wstring size = std::to_wstring(picture.side) + L"x" + std::to_wstring(picture.side);
        std::wstring folder = b.stage;
        for (const std::wstring& level : {std::wstring(L"icons"), std::wstring(L"hicolor"), size, std::wstring(L"apps")}) {
            folder = join(folder, level);
            // The upper levels are shared by the sizes, so a folder that an earlier picture made
            // is accepted.
            if (!isFolder(folder) && !os::makeNewFolder(folder)) {
                say("cannot make " + utf8(folder));
                return kFailed;
            }
        }
        if (!os::writeNewFile(join(folder, b.o.name + L".png"), picture.png, false)) {
            say("cannot write the icon " + utf8(size));
            return kFailed;
        }
        if (picture.side > largestSide) {
            largestSide = picture.side;
            largest = L"icons/hicolor/" + size + L"/apps/" + b.o.name + L".png";
        }
    }
    const BrandRequest& r = b.o.request;
    std::wstring text = L"[Desktop Entry]\nType=Application\n";
    text += L"Name=" + desktopValue(r.productName.empty() ? b.o.name : r.productName) + L"\n";
    if (!r.description.empty()) text += L"Comment=" + desktopValue(r.description) + L"\n";
    // The entry holds the paths where the folder will be installed, not those of the stage or the
    // output folder: for the name demo the default gives Exec=/opt/demo/demo. If the folder is put
    // elsewhere, installFolder has to say so.
    const std::wstring install = b.o.installFolder.empty() ? L"/opt/" + b.o.name : b.o.installFolder;
    text += L"Exec=" + desktopValue(execProgram(install + L"/" + b.o.name)) + L"\n";
    if (!largest.empty()) text += L"Icon=" + desktopValue(install + L"/" + largest) + L"\n";
    text += std::wstring(L"Terminal=") + (r.console ? L"true" : L"false") + L"\n";
    text += L"Categories=Utility;\n";
    if (!os::writeNewFile(join(b.stage, b.o.name + L".desktop"), utf8(text), false)) {
        say("cannot write the desktop entry");
        return kFailed;
    }
    return kDone;
}

// ---- the checks -----------------------------------------------------------------

// The entries of a jar as the JDK's jar tool lists them.
bool jarEntries(const Build& b, const std::wstring& jar, std::vector<std::string>& names) {
    std::string output;
    uint32_t code = 0;
    if (!runTool(toolIn(b.jdk, L"jar"), {L"tf", jar}, join(b.stage, L".jar.txt"), output, code) || code != 0)
        return false;
    for (const std::string& name : linesOf(output)) {
        if (!name.empty()) names.push_back(name);
    }
    return true;
}

// The manifest's Main-Class of a jar, through the jar tool (it reads every
// compression); empty when there is none.
bool manifestMainClass(const Build& b, const std::wstring& jar, std::wstring& mainClass) {
    const std::wstring folder = join(b.stage, L".manifest");
    std::wstring here;
    // The jar tool extracts into the current folder, so that is changed for the whole process and
    // set back right after the run. The tool, the jar and the log are given as absolute paths and
    // keep their meaning meanwhile.
    if (!os::currentFolder(here) || !os::makeNewFolder(folder) || !os::setCurrentFolder(folder)) return false;
    std::string output;
    uint32_t code = 0;
    const bool ran = runTool(toolIn(b.jdk, L"jar"), {L"xf", jar, L"META-INF/MANIFEST.MF"},
                             join(b.stage, L".jar.txt"), output, code);
    os::setCurrentFolder(here);
    Bytes manifest;
    os::readFile(join(folder, os::nativeSeparators(L"META-INF/MANIFEST.MF")), manifest, 1 << 20);
    os::removeTree(folder);
    // False means that the jar tool could not do its work; true with an empty mainClass means that
    // the manifest was looked at and names none. checkFolder treats both as no main class.
    if (!ran || code != 0) return false;
    // Lines continue on lines that start with one blank.
    std::string joined;
    for (size_t i = 0; i < manifest.size(); ++i) {
        // The carriage returns go first, so that a line feed and the blank after it are
        // neighbours: "Main-Class: com.exa", a line break and " mple.App" join to "Main-Class:
        // com.example.App".
        if (manifest[i] == '\r') continue;
        if (manifest[i] == '\n' && i + 1 < manifest.size() && manifest[i + 1] == ' ') {
            ++i;
            continue;
        }
        joined += manifest[i];
    }
    for (const std::string& line : linesOf(joined)) {
        if (line.compare(0, 11, "Main-Class:") == 0) {
            mainClass = trimSpace(os::fromUtf8(line.substr(11)));
            return true;
        }
    }
    mainClass.clear();
    return true;
}

// Looks at the finished settings and not at the options, so a value changed by the user's
// --setting is checked as the launcher will get it.
int checkFolder(Build& b, const std::vector<Section>& sections) {
    // The launcher against the runtime, once more on the finished files.
    const Machine launcher = machineOf(b.executable), runtime = machineOf(b.vmLibrary);
    if (launcher != machineOfTarget(b.o.target) || runtime != launcher) {
        say(std::string("check failed: the launcher is for ") + machineName(launcher) + ", the runtime for " +
            machineName(runtime));
        return kFailed;
    }
    // Every file the settings name.
    std::vector<std::wstring> named;
    const std::wstring mainJar = valueOf(sections, L"Java Runtime Environment", L"Main Jar");
    if (!mainJar.empty()) named.push_back(mainJar);
    for (const std::wstring& entry : splitText(valueOf(sections, L"Class Path", L"Class Path"), L";")) {
        if (!trimSpace(entry).empty()) named.push_back(trimSpace(entry));
    }
    const std::wstring splash = valueOf(sections, L"Display", L"Splash Screen");
    if (!splash.empty()) named.push_back(splash);
    for (const std::wstring& entry : named) {
        // Absolute paths lie outside the folder, and names with *, ? or % are not plain file names
        // that isFile could test, so both are left unchecked.
        if (os::isAbsolutePath(entry) || entry.find_first_of(L"*?%") != std::wstring::npos) continue;
        if (!isFile(os::fromFolder(b.stage, entry))) {
            say("check failed: the settings name " + utf8(entry) + ", which the folder does not hold");
            return kBadInput;
        }
    }
    const std::wstring jrePath = valueOf(sections, L"Java Runtime Environment", L"JRE Path");
    if (!os::isAbsolutePath(jrePath) && vmLibraryIn(os::fromFolder(b.stage, jrePath)).empty()) {
        say("check failed: \"JRE Path\" " + utf8(jrePath) + " holds no VM library");
        return kBadInput;
    }
    // The main class in the jars (or named by the main jar).
    std::wstring mainClass = valueOf(sections, L"Java Runtime Environment", L"Main Class");
    const bool embedded = !b.o.jar.empty();
    if (b.jdk.empty()) {
        print("check: no JDK on this machine, so the main class was not looked for in the jars");
    } else {
        std::vector<std::wstring> jars;
        for (const std::wstring& name : b.jarNames) jars.push_back(join(join(b.stage, L"lib"), name));
        if (embedded) jars.push_back(b.o.jar);
        if (mainClass.empty()) {
            // Follows the order main jar, then embedded jar. jars[0] is the main jar only because
            // placeJars put it first; class path jars are not asked for a main class.
            const std::wstring manifestJar = !b.o.mainJar.empty() ? jars[0] : embedded ? b.o.jar : std::wstring();
            if (manifestJar.empty() || !manifestMainClass(b, manifestJar, mainClass) || mainClass.empty()) {
                say("no main class: give --main-class, or a --main-jar whose manifest names its Main-Class");
                return kBadInput;
            }
        }
        std::string entry = utf8(mainClass);
        // The jar tool lists classes as paths, so com.example.App is looked for as
        // com/example/App.class.
        std::replace(entry.begin(), entry.end(), '.', '/');
        entry += ".class";
        bool found = false;
        // The loop goes on after the class has been found, so a later jar that the tool cannot
        // read still stops the build.
        for (const std::wstring& jar : jars) {
            std::vector<std::string> names;
            if (!jarEntries(b, jar, names)) {
                say("check failed: the jar tool cannot read " + utf8(jar));
                return kBadInput;
            }
            for (const std::string& name : names) {
                // The prefix is 18 characters long and the search starts behind it. In
                // "META-INF/versions/11/com/x/App.class" the next slash is at 20, and the text
                // from 21 on is compared with the class. For a shorter name find gives npos.
                const size_t versioned = name.find('/', 18);  // META-INF/versions/N/...
                found = found || name == entry ||
                        (name.compare(0, 18, "META-INF/versions/") == 0 && versioned != std::string::npos &&
                         name.substr(versioned + 1) == entry);
            }
        }
        if (!found) {
            say("check failed: the main class " + utf8(mainClass) + " is in none of the jars");
            return kBadInput;
        }
        print("check: main class " + utf8(mainClass) + " found");
    }
    return kDone;
}

// A start of the finished folder's launcher, its output in `log`.
bool startFolder(const Build& b, const std::wstring& arguments, uint32_t seconds, const std::wstring& log,
                 uint32_t& code, bool& timedOut) {
    std::vector<std::wstring> args = splitCommandLine(arguments);
    return os::runProgram(b.executable, args, log, seconds * 1000, code, timedOut);
}

int checkStart(Build& b) {
    // The finished program can be run just where target and build machine are both Linux;
    // elsewhere the step succeeds without a test.
    if (b.o.target != Target::LinuxX64 || kWindowsHost) return kDone;
    if (!b.o.hasCheckArguments) {
        // Without arguments for a check start the application is not run. Loading the library
        // still shows whether the system can resolve what it is linked against.
        os::Library vm = os::Library::load(b.vmLibrary);
        if (!vm) {
            say("check failed: the runtime's VM library does not load: " + utf8(os::libraryErrorText()));
            return kFailed;
        }
        print("check: the VM library loads");
        return kDone;
    }
    const std::wstring log = join(b.stage, L".check.txt");
    uint32_t code = 0;
    bool timedOut = false;
    const bool ran = startFolder(b, b.o.checkArguments, kCheckSeconds, log, code, timedOut);
    std::string output;
    os::readFile(log, output);
    os::deleteFile(log);
    if (!ran || timedOut || code != 0) {
        say("check failed: " + utf8(b.o.name) + " " + utf8(b.o.checkArguments) +
            (timedOut ? std::string(" did not end within ") + std::to_string(kCheckSeconds) + " s"
                      : " ended with exit code " + std::to_string(code)) +
            (output.empty() ? std::string() : ": " + lastLines(output)));
        return kFailed;
    }
    print("check: " + utf8(b.o.name) + " " + utf8(b.o.checkArguments) + " ended with 0");
    return kDone;
}

// The class cache file a start left in a folder tree (.jsa or .aot), or empty.
std::wstring findCacheFile(const std::wstring& folder, int depth) {
    std::vector<os::FolderEntry> entries;
    // The folder passed in is depth 0, so files are found up to six levels below it. Links are
    // skipped, which also prevents loops. The first match ends the search.
    if (depth > 6 || !os::listFolder(folder, entries)) return std::wstring();
    for (const os::FolderEntry& e : entries) {
        const std::wstring path = join(folder, e.name);
        if (e.link) continue;
        if (e.folder) {
            const std::wstring found = findCacheFile(path, depth + 1);
            if (!found.empty()) return found;
        } else if (endsWithNoCase(e.name, L".jsa") || endsWithNoCase(e.name, L".aot")) {
            return path;
        }
    }
    return std::wstring();
}

// One start through the folder's own launcher with a per-user cache folder
// inside the stage; an ahead-of-time cache (Java 25 and later) is kept
// under cache/ with a stamp of what it was made from (the jars' names,
// sizes and times, the runtime's VM library size), which the launcher
// compares before it uses the file.
const int kAssemblyWaitMs = 180000;

int trainFolder(Build& b) {
    if (b.o.target != Target::LinuxX64 || kWindowsHost) {
        say("--train needs a Linux target on a Linux build machine (the application is started here)");
        return kBadInput;
    }
    const std::wstring scratch = join(b.stage, L".train");
    if (!os::makeNewFolder(scratch)) {
        say("cannot make " + utf8(scratch));
        return kFailed;
    }
    std::wstring previous;
    // The child process inherits the environment, so the variable is changed here and put back
    // straight after the start, before an early return. Whether it was set at all is remembered,
    // so that an unset variable is removed again and not left empty.
    const bool hadPrevious = os::getEnvironment(L"XDG_CACHE_HOME", previous);
    os::setEnvironment(L"XDG_CACHE_HOME", scratch);
    const std::wstring log = join(b.stage, L".train.txt");
    uint32_t code = 0;
    bool timedOut = false;
    const int64_t began = os::monotonicMicroseconds();
    const bool ran = startFolder(b, b.o.trainArguments, b.o.trainSeconds, log, code, timedOut);
    if (hadPrevious)
        os::setEnvironment(L"XDG_CACHE_HOME", previous);
    else
        os::removeEnvironment(L"XDG_CACHE_HOME");
    std::string output;
    os::readFile(log, output);
    os::deleteFile(log);
    // Running into the time limit is no failure: trainSeconds may be what ends an application that
    // does not stop by itself. A non-zero exit code counts only if the program ended on its own.
    if (!ran || (!timedOut && code != 0)) {
        say("the training start failed (exit code " + std::to_string(code) + ")" +
            (output.empty() ? std::string() : ": " + lastLines(output)));
        os::removeTree(scratch);
        return kFailed;
    }
    // An ahead-of-time cache is assembled by a process of its own after the
    // application ended: it is put in place whole, under its final name.
    std::wstring recorded = findCacheFile(scratch, 0);
    // Looks again every 100 ms, at most 1800 times or about three minutes of waiting. For a
    // runtime below 24, or one of unknown version, the single look above decides.
    for (int waited = 0; recorded.empty() && b.feature >= 24 && waited < kAssemblyWaitMs; waited += 100) {
        os::waitMilliseconds(100);
        recorded = findCacheFile(scratch, 0);
    }
    // Its stamp follows it: the assembling process is done then.
    for (int waited = 0; !recorded.empty() && b.feature >= 24 && !os::fileExists(recorded + L".stamp") &&
                         waited < 10000;
         waited += 100)
        os::waitMilliseconds(100);
    if (recorded.empty()) {
        say("the training start left no class cache (the runtime keeps none, or the settings turn it off)");
        os::removeTree(scratch);
        return kFailed;
    }
    if (!endsWithNoCase(recorded, L".aot")) {
        // HotSpot 13 to 24 name each jar in their archive by its full path:
        // the archive would be refused once the folder is renamed into place.
        print("training: the runtime's archive (Java " + std::to_string(b.feature) +
              ") names the jars by their full path and does not survive the move of the folder: not kept;"
              " the per-user cache records at the first start");
        os::removeTree(scratch);
        return kDone;
    }
    const std::wstring cache = join(b.stage, L"cache");
    const std::wstring kept = join(cache, b.o.name + L".aot");
    if (!os::makeNewFolder(cache) || !os::copyToNewFile(recorded, kept)) {
        say("cannot keep the class cache in " + utf8(cache));
        os::removeTree(scratch);
        return kFailed;
    }
    os::removeTree(scratch);
    // One "vm" line with the library's size, then one "jar" line with size, time and path per jar,
    // such as "jar 51200", the time and "lib/app.jar". The values are those of the copies in the
    // stage, so a later step that changes a jar or the size of the VM library makes the stamp
    // disagree.
    std::string stamp = "vm " + std::to_string(os::fileFacts(b.vmLibrary).size) + "\n";
    for (const std::wstring& name : b.jarNames) {
        const os::FileFacts facts = os::fileFacts(join(join(b.stage, L"lib"), name));
        stamp += "jar " + std::to_string(facts.size) + " " + std::to_string(facts.modified) + " lib/" + utf8(name) + "\n";
    }
    if (!os::writeNewFile(kept + L".stamp", stamp, false)) {
        say("cannot write the stamp of the class cache");
        return kFailed;
    }
    const int64_t took = (os::monotonicMicroseconds() - began) / 1000;
    print("training: " + utf8(b.o.name) + " ran for " + std::to_string(took) + " ms" +
          (timedOut ? " (then asked to end)" : "") + "; class cache kept as cache/" + utf8(fileName(kept)) + " (" +
          std::to_string(os::fileFacts(kept).size) + " bytes)");
    return kDone;
}

// Removes the java programs of both platforms' names; one that is not there is no error. Runs
// last, after the runtime has been made, checked and used for training.
int dropJavaProgram(Build& b) {
    const std::wstring bin = join(join(b.stage, L"runtime"), L"bin");
    for (const wchar_t* name : {L"java", L"java.exe", L"javaw.exe"}) {
        const std::wstring path = join(bin, name);
        if (os::fileExists(path) && !os::deleteFile(path)) {
            say("cannot remove " + utf8(path));
            return kFailed;
        }
    }
    return kDone;
}

// Every input named, of the right kind; the folder not there yet.
int checkInputs(AppImageOptions& o) {
    if (o.target == Target::None) {
        say("--app-image needs --target windows-x64, windows-x86 or linux-x64");
        return kBadInput;
    }
    // Paths are made absolute in place, so later steps do not depend on the current folder, which
    // manifestMainClass changes for a while.
    o.folder = os::fullPath(o.folder);
    while (o.folder.size() > 1 && (o.folder.back() == L'/' || o.folder.back() == L'\\')) o.folder.pop_back();
    if (o.name.empty()) o.name = fileName(o.folder);
    // The name becomes part of several file names: the launcher, its .ini and, on Linux, the
    // .desktop file and the icons. Characters that Windows forbids are refused for each target,
    // and a leading dot would hide the files on Linux.
    if (o.name.empty() || o.name.find_first_of(L"/\\:*?\"<>|") != std::wstring::npos || o.name[0] == L'.') {
        say("--name " + utf8(o.name) + " cannot be a file name");
        return kBadInput;
    }
    if (os::fileFacts(o.folder).exists) {
        say(utf8(o.folder) + " exists: the application folder is written new (remove it or choose another)");
        return kBadInput;
    }
    // The stage is made beside the destination, so the parent has to be there already; it is not
    // created.
    if (!isFolder(parentOf(o.folder))) {
        say("the folder " + utf8(parentOf(o.folder)) + " for " + utf8(fileName(o.folder)) + " does not exist");
        return kBadInput;
    }
    if (o.mainJar.empty() && o.mainClass.empty() && o.jar.empty()) {
        say("--app-image needs --main-jar FILE or --main-class NAME");
        return kBadInput;
    }
    if (!o.runtime.empty() && (!o.jmods.empty() || !o.modules.empty())) {
        say("--runtime takes the runtime as it is: --jmods and --modules go with a runtime made by jlink");
        return kBadInput;
    }
    if (o.runtime.empty() && o.jmods.empty() && windowsTarget(o.target)) {
        say("a Windows target needs --runtime DIR (a Windows runtime) or --jmods DIR (a Windows JDK's jmods)");
        return kBadInput;
    }
    if (!o.train && o.trainSeconds > 0) {
        say("--train-seconds goes with --train");
        return kBadInput;
    }
    for (const std::wstring& setting : o.settings) {
        std::wstring section, key, value;
        if (!splitSetting(setting, section, key, value)) {
            say("--setting takes Section:Key=Value (such as \"Application:Single Instance=yes\"), not " +
                utf8(setting));
            return kBadInput;
        }
    }
    // The pointers lead into o, so each path is made absolute where it is stored. The two lists
    // must not grow while the pointers are in use. An empty string stands for an option that was
    // not given.
    std::vector<std::wstring*> files = {&o.mainJar, &o.jar, &o.icon};
    for (std::wstring& jar : o.classPath) files.push_back(&jar);
    for (std::wstring& png : o.pngs) files.push_back(&png);
    for (std::wstring* file : files) {
        if (file->empty()) continue;
        *file = os::fullPath(*file);
        if (!isFile(*file)) {
            say("cannot read " + utf8(*file));
            return kBadInput;
        }
    }
    for (const std::wstring& jar : o.classPath) {
        if (!endsWithNoCase(jar, L".jar") && !endsWithNoCase(jar, L".zip")) {
            say("--class-path takes jar files: " + utf8(jar) + " is none");
            return kBadInput;
        }
    }
    for (std::wstring* folder : {&o.runtime, &o.jmods, &o.jdk}) {
        if (folder->empty()) continue;
        *folder = os::fullPath(*folder);
        if (!isFolder(*folder)) {
            say("the folder " + utf8(*folder) + " does not exist");
            return kBadInput;
        }
    }
    // By default the launcher is expected beside this tool, under a name that depends on the
    // target. assemble reports it if it cannot be read there.
    if (o.launcher.empty()) {
        std::wstring self;
        const wchar_t* name = o.target == Target::WindowsX64   ? L"vorn64.exe"
                              : o.target == Target::WindowsX86 ? L"vorn.exe"
                                                               : L"vorn";
        if (os::modulePath(self)) o.launcher = join(parentOf(self), name);
    }
    o.launcher = os::fullPath(o.launcher);
    return kDone;
}

// The order of the steps matters: jdeps reads the jars in lib, the settings name these jars, the
// check start and the training need the settings in place, and the java program goes last.
// Whatever is left in the stage on an early return is removed by buildAppImage.
int assemble(Build& b) {
    AppImageOptions& o = b.o;
    // The launcher, branded.
    Bytes launcher;
    if (!os::readFile(o.launcher, launcher)) {
        say("cannot read the launcher " + utf8(o.launcher) + " (--launcher names it)");
        return kBadInput;
    }
    const Machine launcherMachine = machineOf(o.launcher), want = machineOfTarget(o.target);
    if (launcherMachine != want) {
        say("the launcher " + utf8(o.launcher) + " is for " + machineName(launcherMachine) + ", not for " +
            machineName(want));
        return kBadInput;
    }
    if (!o.jar.empty() && !os::readFile(o.jar, o.request.jar)) {
        say("cannot read the jar " + utf8(o.jar));
        return kBadInput;
    }
    o.request.hasJar = !o.jar.empty();
    Bytes program;
    if (windowsTarget(o.target)) {
        o.request.outputName = o.name + L".exe";
        std::string error;
        if (!brandLauncher(launcher, o.request, program, error)) {
            say(utf8(o.launcher) + ": " + error);
            return kBadInput;
        }
    } else {
        // A Linux launcher has no resources: the desktop entry carries the
        // name and the icon; an embedded jar follows the program.
        if (o.request.hasJar && !looksLikeJar(o.request.jar)) {
            say("the jar is no zip archive");
            return kBadInput;
        }
        // A zip archive is found from its end and the system loads an ELF file by its headers, so
        // the two can follow each other in one file.
        program = launcher + (o.request.hasJar ? o.request.jar : Bytes());
    }
    b.executable = join(b.stage, o.name + (windowsTarget(o.target) ? L".exe" : L""));
    if (!os::writeNewFile(b.executable, program, true)) {
        say("cannot write " + utf8(b.executable));
        return kFailed;
    }
    int result = placeJars(b);
    if (result != kDone) return result;
    // The JDK makes the runtime and reads the jars for the checks; with a
    // runtime given, the checks of the jars are left out where there is none.
    std::string why;
    b.jdk = findJdk(o.jdk, why);
    // A missing JDK matters if the runtime has to be made with it, or if the user named one with
    // --jdk. Otherwise b.jdk stays empty and checkFolder leaves out the search for the main class.
    if (b.jdk.empty() && (o.runtime.empty() || !o.jdk.empty())) {
        say(why);
        return kBadInput;
    }
    if (!b.jdk.empty()) b.feature = featureOf(b.jdk);
    result = makeRuntime(b);
    if (result != kDone) return result;
    const std::vector<Section> sections = folderSettings(b);
    const std::wstring settings = join(b.stage, o.name + L".ini");
    if (!os::writeNewFile(settings, settingsText(sections, windowsTarget(o.target)), false)) {
        say("cannot write " + utf8(settings));
        return kFailed;
    }
    if (o.target == Target::LinuxX64) {
        result = writeDesktop(b);
        if (result != kDone) return result;
    }
    result = checkFolder(b, sections);
    if (result != kDone) return result;
    result = checkStart(b);
    if (result != kDone) return result;
    if (o.train) {
        result = trainFolder(b);
        if (result != kDone) return result;
    }
    if (o.dropJava) return dropJavaProgram(b);
    return kDone;
}

}  // namespace

// The match is exact, including case. Other text gives None, for which checkInputs prints the
// allowed names.
Target parseTarget(const std::wstring& text) {
    if (text == L"windows-x64") return Target::WindowsX64;
    if (text == L"windows-x86") return Target::WindowsX86;
    if (text == L"linux-x64") return Target::LinuxX64;
    return Target::None;
}

// Takes the options by value, so the absolute paths, the default name and the default launcher
// that checkInputs fills in do not reach the caller's copy. They are copied into the Build only
// after that.
int buildAppImage(AppImageOptions options) {
    int result = checkInputs(options);
    if (result != kDone) return result;
    Build b;
    b.o = options;
    const std::wstring parent = parentOf(b.o.folder);
    // Lies in the destination's own parent, so the rename at the end need not cross file systems,
    // and the process id keeps two runs apart: /out/demo and process 4711 give
    // /out/.demo.vornbrand-4711.
    b.stage = join(parent, L"." + fileName(b.o.folder) + L".vornbrand-" + std::to_wstring(os::processId()));
    if (!os::makeNewFolder(b.stage)) {
        say("cannot make " + utf8(b.stage) + " (error " + std::to_string(os::lastError()) + ")");
        return kFailed;
    }
    result = assemble(b);
    // The optional callback gets the complete stage, after training and the removal of the java
    // program, and before the folder gets its final name. When it returns false the build fails
    // like after any other step.
    if (result == kDone && b.o.signStage && !b.o.signStage(b.stage)) result = kFailed;
    if (result == kDone && !os::renameFolder(b.stage, b.o.folder)) {
        say("cannot rename " + utf8(b.stage) + " to " + utf8(b.o.folder) + " (error " +
            std::to_string(os::lastError()) + ")");
        result = kFailed;
    }
    if (result != kDone) {
        os::removeTree(b.stage);
        return result;
    }
    print("wrote " + utf8(b.o.folder));
    return kDone;
}

}  // namespace brand
