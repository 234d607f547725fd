#include "vm/options.h"

#include <cstdio>

#include "launcher/command_line.h"
#include "launcher/error.h"
#include "launcher/launcher.h"
#include "os/os.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"

namespace {

const wchar_t* const kRuntimeSection = L"Java Runtime Environment";
const wchar_t* const kApplication = L"Application";
const bool kPosix = os::kPathSeparator == L'/';

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// Lists in the settings keep ";" between entries; the platform's own
// separator is used where they reach the VM or the environment.
std::wstring nativeList(std::wstring list) {
    if (os::kListSeparator != L';') {
        for (wchar_t& c : list) {
            if (c == L';') c = os::kListSeparator;
        }
    }
    return list;
}

std::wstring executableFolder(bool withSeparator) {
    std::wstring module;
    if (!getModulePath(module)) return std::wstring();
    size_t last = module.rfind(os::kPathSeparator);
    if (last == std::wstring::npos) return std::wstring();
    return module.substr(0, withSeparator ? last + 1 : last);
}

std::wstring runtimeHome(const std::wstring& vmLibrary) {
    std::wstring home = stripComponents(vmLibrary, 3);
    // The Java 8 layout on Linux keeps the VM one level deeper:
    // jre/lib/amd64/server/libjvm.so.
    std::wstring tail = std::wstring(1, os::kPathSeparator) + L"lib";
    if (kPosix && home.size() >= tail.size() && home.compare(home.size() - tail.size(), tail.size(), tail) == 0)
        home = stripComponents(home, 1);
    return home;
}

std::wstring runtimeBinFolder(const std::wstring& vmLibrary) {
    if (kPosix) return runtimeHome(vmLibrary) + L"/bin";
    return stripComponents(vmLibrary, 2);
}

void appendEntry(std::wstring& classPath, const std::wstring& entry) {
    classPath += entry;
    classPath += os::kListSeparator;
}

}  // namespace

std::wstring stripComponents(const std::wstring& path, int count) {
    std::wstring result = path;
    for (int i = 0; i < count; ++i) {
        size_t last = result.rfind(os::kPathSeparator);
        if (last == std::wstring::npos) break;
        result.resize(last);
    }
    return result;
}

bool isAbsolutePath(const std::wstring& entry) {
    if (kPosix) return !entry.empty() && entry[0] == L'/';
    return entry.size() >= 2 && (entry[1] == L':' || startsWith(entry, L"\\\\"));
}

void prepareNativePaths(Launcher& launcher) {
    std::wstring home = runtimeHome(launcher.vmLibraryPath);
    os::setEnvironment(L"VORN_JVM_PATH", launcher.vmLibraryPath);
    os::setEnvironment(L"VORN_JVM_HOME", home);
    const std::wstring sep(1, os::kListSeparator);
    const std::wstring pathReference = L"%" + std::wstring(os::kSearchPathVariable) + L"%";

    if (!launcher.libraryPath.empty()) {
        std::wstring text = nativeList(launcher.libraryPath);
        if (text.back() != os::kListSeparator) text += sep;
        text += executableFolder(true) + sep + L"." + sep + pathReference + sep + home +
                os::kPathSeparator + L"lib";
        launcher.vmOptions.push_back(
            os::toNarrow(L"-Djava.library.path=" + os::expandEnvironment(text)));
    }

    std::wstring search;
    if (!launcher.systemPath.empty()) {
        search = nativeList(launcher.systemPath);
        if (search.back() != os::kListSeparator) search += sep;
    }
    search += pathReference + sep + runtimeBinFolder(launcher.vmLibraryPath);
    os::setEnvironment(os::kSearchPathVariable, os::expandEnvironment(search));
}

void resolveClassPathEntry(const std::wstring& entry, const std::wstring& executableFolder,
                           std::wstring& classPath) {
    std::wstring pattern, prefix;
    if (!isAbsolutePath(entry)) {
        // Relative entries are written in the Windows form with a leading
        // backslash and count from the executable's folder.
        std::wstring relative = entry;
        for (wchar_t& c : relative) {
            if (c == L'\\') c = os::kPathSeparator;
        }
        pattern = executableFolder + relative;
        size_t last = relative.rfind(os::kPathSeparator);
        prefix = executableFolder + (last == std::wstring::npos ? std::wstring() : relative.substr(0, last + 1));
    } else {
        pattern = entry;
        size_t last = entry.rfind(os::kPathSeparator);
        prefix = last == std::wstring::npos ? std::wstring() : entry.substr(0, last + 1);
    }
    for (const std::wstring& name : os::findFiles(pattern)) appendEntry(classPath, prefix + name);
}

size_t findTokenEnd(const std::wstring& value, size_t start) {
    size_t s = value.find(L' ', start);
    size_t q = value.find(L'"', start);
    while (q != std::wstring::npos) {
        if (s == std::wstring::npos) return value.size();
        if (s < q) return s;
        size_t close = value.find(L'"', q + 1);
        if (close == std::wstring::npos) return s;
        if (close + 1 < value.size() && value[close + 1] == L'"') ++close;
        q = value.find(L'"', close + 1);
        s = value.find(L' ', close + 1);
    }
    return s == std::wstring::npos ? value.size() : s;
}

std::vector<std::wstring> splitVmParameters(const std::wstring& value) {
    std::vector<std::wstring> tokens;
    size_t start = 0;
    while (start < value.size()) {
        size_t end = findTokenEnd(value, start);
        tokens.push_back(value.substr(start, end - start));
        start = end;
        while (start < value.size() && value[start] == L' ') ++start;
    }
    return tokens;
}

void stripQuotes(std::wstring& token) {
    size_t open = token.find(L'"');
    while (open != std::wstring::npos) {
        size_t close = token.find(L'"', open + 1);
        if (close == std::wstring::npos) return;
        if (close + 1 < token.size() && token[close + 1] == L'"') ++close;
        token.erase(close, 1);
        token.erase(open, 1);
        // The kept text now ends at close - 1.
        open = token.find(L'"', close - 1);
    }
}

std::vector<uint32_t> parseNumberList(const std::wstring& text, size_t& start) {
    std::vector<uint32_t> numbers;
    start = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        if ((text[i] >= L'0' && text[i] <= L'9') || text[i] == L':') {
            start = i;
            break;
        }
    }
    if (start == text.size()) return numbers;
    numbers.push_back(0);
    for (size_t i = start; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'0' && c <= L'9')
            numbers.back() = numbers.back() * 10u + static_cast<uint32_t>(c - L'0');
        else if (c == L':')
            numbers.push_back(0);
    }
    return numbers;
}

void applyMemoryShare(std::wstring& token, uint64_t physicalBytes, uint64_t virtualBytes) {
    size_t start = 0;
    std::vector<uint32_t> numbers = parseNumberList(token, start);
    uint64_t percentage = numbers.size() > 0 ? numbers[0] : 0;
    uint64_t minimum = numbers.size() > 1 ? numbers[1] : 0;
    uint64_t maximum = numbers.size() > 2 ? numbers[2] : 0;
    wchar_t unit = token.back();
    uint64_t base = ((unit == L'T' || unit == L't') ? virtualBytes : physicalBytes) / 1024;
    // 64-bit figures throughout: shares of machines with more than 4 GB are
    // not cut at 32 bits.
    uint64_t value = static_cast<uint64_t>(static_cast<double>(base) * (static_cast<double>(percentage) / 100.0));
    if (maximum != 0 && value > maximum * 1024) value = maximum * 1024;
    if (minimum * 1024 > value) value = minimum * 1024;
    token = token.substr(0, start) + std::to_wstring(value) + L"K";
}

void applyMemoryShare(std::wstring& token) {
    applyMemoryShare(token, os::totalPhysicalMemory(), os::availableVirtualMemory());
}

uint32_t parseStackSize(const std::wstring& text) {
    size_t start = 0;
    std::vector<uint32_t> numbers = parseNumberList(text, start);
    if (start != 0 || numbers.size() != 1) return 0;
    uint32_t unit = 1;
    switch (text.back()) {
        case L'g': case L'G': unit = 1073741824u; break;
        case L'm': case L'M': unit = 1048576u; break;
        case L'k': case L'K': unit = 1024u; break;
        default: break;
    }
    return numbers[0] * unit;
}

bool buildVmOptions(Launcher& launcher) {
    std::wstring file;
    if (!locateSettingsFile(file)) return false;
    LauncherSettings settings(file, kBuiltInSettings);

    const std::wstring folder = executableFolder(false);
    std::wstring classPath;
    for (const std::wstring& piece : splitText(settings.get(L"Class Path", L"Class Path"), L";")) {
        // Blanks around an entry are not part of it (a value from the "+"
        // section starts with one).
        std::wstring entry = os::expandEnvironment(trimSpace(piece));
        if (entry.empty()) continue;
        if (entry.find(L'*') == std::wstring::npos && entry.size() >= 2 && isAbsolutePath(entry))
            appendEntry(classPath, entry);
        else
            resolveClassPathEntry(entry, folder, classPath);
    }
    if (os::equalsNoCase(settings.get(kApplication, L"Embedded Jar"), L"Yes")) {
        std::wstring module;
        if (getModulePath(module)) classPath = module + os::kListSeparator + classPath;
    }
    if (classPath.empty()) {
        reportPlain(kTextNoClassPath);
        return false;
    }

    std::vector<std::wstring> working;
    working.push_back(L"-Djava.class.path=" + classPath);
    for (std::wstring token : splitVmParameters(settings.get(kRuntimeSection, L"Virtual Machine Parameters"))) {
        stripQuotes(token);
        // An empty token (a value from the "+" section starts with a space)
        // is no option: the VM would refuse it.
        if (token.empty()) continue;
        if ((startsWith(token, L"-Xms") || startsWith(token, L"-Xmx") || startsWith(token, L"-Xss")) &&
            (token.back() == L'P' || token.back() == L'p' || token.back() == L'T' || token.back() == L't'))
            applyMemoryShare(token);
        if (startsWith(token, L"-Xss")) launcher.vmThreadStackSize = parseStackSize(token.substr(4));
        working.push_back(token);
    }
    for (const std::wstring& option : working)
        launcher.vmOptions.push_back(os::toNarrow(os::expandEnvironment(option)));

    launcher.outputFile = settings.get(kApplication, L"Output File");
    if (!launcher.outputFile.empty()) launcher.outputFile = os::expandEnvironment(launcher.outputFile);
    launcher.errorFile = settings.get(kApplication, L"Error File");
    if (!launcher.errorFile.empty()) launcher.errorFile = os::expandEnvironment(launcher.errorFile);
    launcher.outputAppend = settings.get(kApplication, L"Output Append") == L"yes";
    launcher.errorAppend = settings.get(kApplication, L"Error Append") == L"yes";

    launcher.extraArguments = settings.get(kApplication, L"Cmd");
    if (!launcher.extraArguments.empty()) {
        for (const std::wstring& piece : splitCommandLine(os::expandEnvironment(launcher.extraArguments))) {
            if (!piece.empty()) launcher.argumentList.push_back(piece);
        }
    }
    return true;
}
