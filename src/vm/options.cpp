#include "vm/options.h"

#include "os/os.h"
#include "report/report.h"
#include "text/command_line.h"
#include "text/strings.h"
#include "vm/class_path.h"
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

// The properties the VM reads while it starts: setting them later changes
// nothing (or only what the application reads back).
const wchar_t* const kStartProperties[] = {
    L"java.class.path", L"java.library.path", L"java.home", L"java.ext.dirs", L"java.endorsed.dirs",
    L"java.system.class.loader", L"java.security.manager", L"file.encoding", L"sun.jnu.encoding",
};
const wchar_t* const kStartPropertyPrefixes[] = {L"sun.boot.", L"jdk.module.", L"java.security."};

}  // namespace

bool settableAfterStart(const std::wstring& name) {
    if (name.empty()) return false;
    for (const wchar_t* property : kStartProperties)
        if (name == property) return false;
    for (const wchar_t* prefix : kStartPropertyPrefixes)
        if (startsWith(name, prefix)) return false;
    return true;
}

bool buildVmOptions(const Settings& settings, const std::wstring& executable, VmOptions& out) {
    std::wstring classPath = buildClassPath(settings.classPath, executable, settings.embeddedJar);
    if (classPath.empty()) {
        reportPlain(kTextNoClassPath);
        return false;
    }

    std::vector<std::wstring> working;
    working.push_back(L"-Djava.class.path=" + classPath);
    for (std::wstring token : splitVmParameters(settings.vmParameters)) {
        stripQuotes(token);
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
        for (const std::wstring& piece : splitCommandLine(os::expandEnvironment(settings.extraArguments))) {
            if (!piece.empty()) out.extraArguments.push_back(piece);
        }
    }
    return true;
}
