#include "vm/options.h"

#include "os/os.h"
#include "report/report.h"
#include "text/command_line.h"
#include "text/strings.h"
#include "vm/class_path.h"
#include "vm/narrow_path.h"
#include "vm/vm_parameters.h"

namespace {

bool isMemoryShare(const std::wstring& token) {
    return (startsWith(token, L"-Xms") || startsWith(token, L"-Xmx") || startsWith(token, L"-Xss")) &&
           (token.back() == L'P' || token.back() == L'p' || token.back() == L'T' || token.back() == L't');
}

// An output or error file name: expanded, with the platform's separators
// (logs\out.txt is logs/out.txt on Linux).
std::wstring expandedFileName(const std::wstring& name) {
    return name.empty() ? name : os::nativeSeparators(os::expandEnvironment(name));
}

// Appends the options of an argument file; false, reported, when it cannot
// be read.
bool appendArgumentFile(const std::wstring& name, const std::wstring& executable,
                        std::vector<std::wstring>& tokens) {
    // Relative as a class path entry is: opts\vm.txt and \opts\vm.txt alike.
    const std::wstring path = os::fromFolder(os::stripComponents(executable, 1), os::expandEnvironment(name));
    std::string bytes;
    if (!os::readFile(path, bytes)) {
        reportFormatted(kTextNoArgumentFile, {path});
        return false;
    }
    VORN_TRACE(L"argument file: " + path);
    for (const std::wstring& token : splitArgumentFile(os::fromUtf8(bytes))) tokens.push_back(token);
    return true;
}

// The properties the VM reads while it starts: setting them later changes
// nothing (or only what the application reads back).
const wchar_t* const kStartProperties[] = {
    L"java.class.path", L"java.library.path", L"java.home", L"java.ext.dirs", L"java.endorsed.dirs",
    L"java.system.class.loader", L"java.security.manager", L"file.encoding", L"sun.jnu.encoding",
};
const wchar_t* const kStartPropertyPrefixes[] = {L"sun.boot.", L"jdk.module.", L"java.security."};

}  // namespace

bool vmParameterTokens(const Settings& settings, const std::wstring& executable,
                       std::vector<std::wstring>& tokens) {
    for (std::wstring token : splitVmParameters(settings.vmParameters)) {
        stripQuotes(token);
        // An empty token (a value from the "+" section starts with a space)
        // is no option: the VM would refuse it.
        if (token.empty()) continue;
        if (token.size() > 1 && token[0] == L'@') {
            if (!appendArgumentFile(token.substr(1), executable, tokens)) return false;
            continue;
        }
        tokens.push_back(token);
    }
    joinTwoWordOptions(tokens);
    return true;
}

std::wstring takeSplashOption(std::vector<std::wstring>& tokens) {
    std::wstring image;
    for (size_t i = 0; i < tokens.size();) {
        if (startsWith(tokens[i], L"-splash:")) {
            // The last one counts; %HOME% and the like are expanded as in
            // every other option.
            image = os::expandEnvironment(tokens[i].substr(8));
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return image;
}

bool settableAfterStart(const std::wstring& name) {
    if (name.empty()) return false;
    for (const wchar_t* property : kStartProperties)
        if (name == property) return false;
    for (const wchar_t* prefix : kStartPropertyPrefixes)
        if (startsWith(name, prefix)) return false;
    return true;
}


bool buildVmOptions(const Settings& settings, const std::wstring& executable, VmOptions& out) {
    std::vector<std::wstring> tokens;
    if (!vmParameterTokens(settings, executable, tokens)) return false;
    takeSplashOption(tokens);
    return buildVmOptions(settings, executable, tokens, out);
}

bool buildVmOptions(const Settings& settings, const std::wstring& executable,
                    const std::vector<std::wstring>& parameters, VmOptions& out) {
    std::wstring classPath = buildClassPath(settings.classPath, executable, settings.embeddedJar);
    if (!settings.mainJar.empty()) {
        out.mainJar = resolveMainJar(settings.mainJar, executable);
        if (out.mainJar.empty()) {
            reportFormatted(kTextNoMainJar, {settings.mainJar});
            return false;
        }
        // The jar leads the class path, as with java -jar.
        classPath = narrowPath(out.mainJar) +
                    (classPath.empty() ? L"" : std::wstring(1, os::kListSeparator)) + classPath;
    } else if (settings.embeddedJar) {
        out.mainJar = executable;
    }
    if (classPath.empty()) {
        reportPlain(kTextNoClassPath);
        return false;
    }

    // The class path's entries are expanded already: a folder name with
    // per cent signs in it stays as it is.
    out.options.push_back(os::toNarrow(L"-Djava.class.path=" + classPath));
    std::vector<std::wstring> working;
    for (std::wstring token : parameters) {
        // An empty token (a value from the "+" section starts with a space)
        // is no option: the VM would refuse it.
        if (token.empty()) continue;
        if (isMemoryShare(token)) applyMemoryShare(token);
        if (startsWith(token, L"-Xss")) out.threadStackSize = parseStackSize(token.substr(4));
        working.push_back(token);
    }
    for (const std::wstring& option : working) {
        const std::wstring expanded = os::expandEnvironment(option);
        // A value with letters the VM's narrow text lacks (a user folder in
        // Cyrillic on a Western system) would arrive with question marks;
        // a Java string carries it whole.
        const size_t equals = expanded.find(L'=');
        if (startsWith(expanded, L"-D") && equals != std::wstring::npos && !os::vmOptionFits(expanded)) {
            const std::wstring name = expanded.substr(2, equals - 2);
            if (settableAfterStart(name)) {
                VORN_TRACE(L"VM option " + expanded + L": set once the VM runs, its value does not fit the "
                           L"VM's narrow text");
                out.lateProperties.emplace_back(name, expanded.substr(equals + 1));
                continue;
            }
        }
        out.options.push_back(os::toNarrow(expanded));
    }

    out.output.outputFile = expandedFileName(settings.outputFile);
    out.output.errorFile = expandedFileName(settings.errorFile);
    out.output.outputAppend = settings.outputAppend;
    out.output.errorAppend = settings.errorAppend;

    if (!settings.extraArguments.empty()) {
        // Split first: a value with a blank in it stays one argument.
        for (const std::wstring& piece : splitCommandLine(settings.extraArguments)) {
            std::wstring argument = os::expandEnvironment(piece);
            if (!argument.empty()) out.extraArguments.push_back(argument);
        }
    }
    return true;
}
