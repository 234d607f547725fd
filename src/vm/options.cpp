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

}  // namespace

bool buildVmOptions(const Settings& settings, const std::wstring& executable, VmOptions& out) {
    std::wstring classPath = buildClassPath(settings.classPath, executable, settings.embeddedJar);
    if (classPath.empty()) {
        reportPlain(kTextNoClassPath);
        return false;
    }

    // The class path's entries are expanded already: a folder name with
    // per cent signs in it stays as it is.
    out.options.push_back(os::toNarrow(L"-Djava.class.path=" + classPath));
    std::vector<std::wstring> working;
    for (std::wstring token : splitVmParameters(settings.vmParameters)) {
        stripQuotes(token);
        // An empty token (a value from the "+" section starts with a space)
        // is no option: the VM would refuse it.
        if (token.empty()) continue;
        if (isMemoryShare(token)) applyMemoryShare(token);
        if (startsWith(token, L"-Xss")) out.threadStackSize = parseStackSize(token.substr(4));
        working.push_back(token);
    }
    for (const std::wstring& option : working)
        out.options.push_back(os::toNarrow(os::expandEnvironment(option)));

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
