#include "brand/tool.h"

#include <cstdio>

#include "brand/brand.h"
#include "os/handles.h"
#include "os/os.h"
#include "text/command_line.h"

namespace brand {

namespace {

const int kDone = 0;
const int kFailed = 1;
const int kBadInput = 2;

const char kUsage[] =
    "usage: vornbrand --launcher vorn.exe --output MyApp.exe [options]\n"
    "  --icon app.ico            the application's icon (every image of the file)\n"
    "  --version 1.2.3.4         file and product version\n"
    "  --product-name TEXT       --company TEXT  --description TEXT  --copyright TEXT\n"
    "  --console                 a console program: messages on standard error, no windows\n"
    "  --jar app.jar             appends the jar (for \"Embedded Jar\")\n"
    "  --sign cert.p12 --password-file FILE [--timestamp URL]\n"
    "                            signs the result with osslsigncode\n"
    "The header's time stamp comes from SOURCE_DATE_EPOCH when it is set.\n";

void say(const std::string& line) {
    std::fputs(("vornbrand: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

struct Options {
    std::wstring launcher, output, icon, jar, sign, passwordFile, timestampUrl;
    BrandRequest request;
};

// False with the line to say for arguments that are off.
bool parseArguments(const std::vector<std::wstring>& args, Options& options, std::string& error, bool& help) {
    BrandRequest& r = options.request;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        if (a == L"--help" || a == L"-h") {
            help = true;
            return true;
        }
        if (a == L"--console") {
            r.console = true;
            continue;
        }
        std::wstring* target = nullptr;
        if (a == L"--launcher") target = &options.launcher;
        else if (a == L"--output") target = &options.output;
        else if (a == L"--icon") target = &options.icon;
        else if (a == L"--jar") target = &options.jar;
        else if (a == L"--sign") target = &options.sign;
        else if (a == L"--password-file") target = &options.passwordFile;
        else if (a == L"--timestamp") target = &options.timestampUrl;
        else if (a == L"--version") target = &r.version;
        else if (a == L"--product-name") target = &r.productName;
        else if (a == L"--company") target = &r.company;
        else if (a == L"--description") target = &r.description;
        else if (a == L"--copyright") target = &r.copyright;
        if (!target) {
            error = "unknown option " + utf8(a) + " (--help lists them)";
            return false;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = utf8(a) + " needs a value";
            return false;
        }
        *target = args[++i];
    }
    if (options.launcher.empty() || options.output.empty()) {
        error = "--launcher and --output are needed (--help lists the options)";
        return false;
    }
    if (options.sign.empty() != options.passwordFile.empty()) {
        error = "--sign and --password-file go together";
        return false;
    }
    if (!options.timestampUrl.empty() && options.sign.empty()) {
        error = "--timestamp goes with --sign";
        return false;
    }
    return true;
}

std::wstring fileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
    const std::wstring fullA = os::fullPath(a), fullB = os::fullPath(b);
    if (fullA.empty() || fullB.empty()) return os::equalsNoCase(a, b);
    return os::equalsNoCase(fullA, fullB);
}

// The signing tool on the search path, or empty.
std::wstring findSigningTool() {
    std::wstring path;
    if (!os::getEnvironment(os::kSearchPathVariable, path)) return std::wstring();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(os::kListSeparator, start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        // Only absolute folders: the current folder is no place to take a
        // program from.
        if (folder.empty() || !os::isAbsolutePath(folder)) continue;
        if (folder.back() != L'/' && folder.back() != L'\\') folder += os::kPathSeparator;
        for (const wchar_t* name : {L"osslsigncode.exe", L"osslsigncode"}) {
            if (os::fileExists(folder + name)) return folder + name;
        }
    }
    return std::wstring();
}

// Larger inputs are no launcher, icon or jar to brand with: they are refused
// before they take the memory of their copies.
const size_t kMostLauncherBytes = size_t{64} << 20;
const size_t kMostIconBytes = size_t{64} << 20;
const size_t kMostJarBytes = size_t{1} << 30;

bool readInput(const std::wstring& path, const char* what, size_t most, Bytes& bytes, std::string& error) {
    if (!os::readFile(path, bytes, most + 1)) {
        error = std::string("cannot read the ") + what + " " + utf8(path);
        return false;
    }
    if (bytes.size() > most) {
        bytes.clear();
        error = std::string("the ") + what + " " + utf8(path) + " is larger than " + std::to_string(most >> 20) +
                " MiB";
        return false;
    }
    return true;
}

int sign(const Options& options, const std::wstring& tool, const std::wstring& unsigned_,
         const std::wstring& signed_) {
    std::vector<std::wstring> args = {L"sign", L"-pkcs12", options.sign, L"-readpass", options.passwordFile};
    if (!options.timestampUrl.empty()) {
        args.push_back(L"-ts");
        args.push_back(options.timestampUrl);
    }
    if (!options.request.productName.empty()) {
        args.push_back(L"-n");
        args.push_back(options.request.productName);
    }
    for (const wchar_t* a : {L"-in", unsigned_.c_str(), L"-out", signed_.c_str()}) args.push_back(a);
    std::wstring commandLine = quoteArgument(tool);
    for (const std::wstring& a : args) commandLine += L" " + quoteArgument(a);
    os::Process process = os::Process::start(tool, commandLine, args);
    uint32_t code = 0;
    if (!process || !process.wait(code)) {
        say("cannot start " + utf8(tool));
        return kFailed;
    }
    if (code != 0) {
        say("osslsigncode failed with exit code " + std::to_string(code) + ": nothing written");
        return kFailed;
    }
    return kDone;
}

}  // namespace

int brandMain(const std::vector<std::wstring>& arguments) {
    Options options;
    std::string error;
    bool help = false;
    if (!parseArguments(arguments, options, error, help)) {
        say(error);
        return kBadInput;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    BrandRequest& request = options.request;
    if (sameFile(options.launcher, options.output)) {
        say("the output must not be the launcher itself: the launcher stays untouched");
        return kBadInput;
    }
    std::wstring tool;
    if (!options.sign.empty()) {
        tool = findSigningTool();
        if (tool.empty()) {
            say("osslsigncode was not found on the search path: it is needed for --sign");
            return kBadInput;
        }
        if (!os::fileExists(options.sign) || !os::fileExists(options.passwordFile)) {
            say("the certificate or the password file is missing: " +
                utf8(os::fileExists(options.sign) ? options.passwordFile : options.sign));
            return kBadInput;
        }
    }
    Bytes launcher;
    if (!readInput(options.launcher, "launcher", kMostLauncherBytes, launcher, error) ||
        (!options.icon.empty() && !readInput(options.icon, "icon file", kMostIconBytes, request.icon, error)) ||
        (!options.jar.empty() && !readInput(options.jar, "jar", kMostJarBytes, request.jar, error))) {
        say(error);
        return kBadInput;
    }
    request.hasIcon = !options.icon.empty();
    request.hasJar = !options.jar.empty();
    request.outputName = fileName(options.output);
    std::wstring epoch;
    if (os::getEnvironment(L"SOURCE_DATE_EPOCH", epoch) && !epoch.empty()) {
        uint64_t seconds = 0;
        for (wchar_t c : epoch) {
            if (c < L'0' || c > L'9' || seconds > 0xFFFFFFFFull) {
                seconds = UINT64_MAX;
                break;
            }
            seconds = seconds * 10 + static_cast<uint64_t>(c - L'0');
        }
        if (seconds > 0xFFFFFFFFull) {
            say("SOURCE_DATE_EPOCH must be a number of seconds that fits the header (up to 2106)");
            return kBadInput;
        }
        request.hasTimeStamp = true;
        request.timeStamp = static_cast<uint32_t>(seconds);
    }
    Bytes branded;
    if (!brandLauncher(launcher, request, branded, error)) {
        say(utf8(options.launcher) + ": " + error);
        return kBadInput;
    }

    const std::wstring temporary = options.output + L".vornbrand-" + std::to_wstring(os::processId());
    if (!os::writeFile(temporary, branded)) {
        say("cannot write " + utf8(temporary) + " (error " + std::to_string(os::lastError()) + ")");
        os::deleteFile(temporary);
        return kFailed;
    }
    std::wstring finished = temporary;
    if (!tool.empty()) {
        const std::wstring signedFile = temporary + L"-signed";
        const int result = sign(options, tool, temporary, signedFile);
        os::deleteFile(temporary);
        if (result != kDone) {
            os::deleteFile(signedFile);
            return result;
        }
        finished = signedFile;
    }
    if (!os::replaceFile(finished, options.output)) {
        say("cannot write " + utf8(options.output) + " (error " + std::to_string(os::lastError()) + ")");
        os::deleteFile(finished);
        return kFailed;
    }
    return kDone;
}

}  // namespace brand
