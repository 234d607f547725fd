#include "brand/external_tool.h"

#include "os/handles.h"
#include "os/os.h"
#include "text/command_line.h"

namespace brand {

bool runTool(const std::wstring& program, const std::vector<std::wstring>& arguments, std::string& error,
             bool quiet) {
    if (!os::isAbsolutePath(program) || !os::fileExists(program)) {
        error = os::toUtf8(program) + " was not found: it is needed here (scripts/setup.sh installs it)";
        return false;
    }
    std::wstring commandLine = quoteArgument(program);
    for (const std::wstring& a : arguments) commandLine += L" " + quoteArgument(a);
    os::Process process = os::Process::start(program, commandLine, arguments, quiet);
    uint32_t code = 0;
    if (!process || !process.wait(code)) {
        error = "cannot start " + os::toUtf8(program) + " (error " + std::to_string(os::lastError()) + ")";
        return false;
    }
    if (code != 0) {
        error = os::toUtf8(program) + " failed with exit code " + std::to_string(code);
        return false;
    }
    return true;
}

}  // namespace brand
