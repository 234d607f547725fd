#include "brand/tool.h"

#include <algorithm>
#include <cstdio>

#include "brand/app_image.h"
#include "brand/brand.h"
#include "os/handles.h"
#include "os/os.h"
#include "text/command_line.h"
#include "text/strings.h"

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
    "The header's time stamp comes from SOURCE_DATE_EPOCH when it is set.\n"
    "\n"
    "A whole application in one folder:\n"
    "vornbrand --app-image DIR --target windows-x64|windows-x86|linux-x64 [branding options]\n"
    "  --main-jar FILE | --main-class NAME [--class-path a.jar;b.jar]   (\":\" also on Linux)\n"
    "  --runtime DIR | [--jmods DIR] [--modules LIST]   a runtime given, or made by jlink\n"
    "  --jdk DIR                 the build machine's JDK (jlink, jdeps, jar)\n"
    "  --name NAME               the program's name (default: the folder's)\n"
    "  --vm-parameters TEXT      --setting \"Section:Key=Value\" (repeated)\n"
    "  --png FILE (repeated)     --install-dir DIR (Linux desktop entry)\n"
    "  --check-args \"ARGS\"       start the folder once with these arguments (Linux)\n"
    "  --train \"ARGS\" [--train-seconds N]  one start that keeps its class cache (Linux)\n"
    "  --drop-java               --no-startup-cache\n"
    "  --allow-installed-runtimes  the launcher may take an installed runtime when the folder's is gone\n";

void say(const std::string& line) {
    std::fputs(("vornbrand: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

struct Options {
    std::wstring launcher, output, icon, jar, sign, passwordFile, timestampUrl;
    BrandRequest request;
    bool appImage = false;
    AppImageOptions image;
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
        // The application folder and the options that go with it.
        AppImageOptions& image = options.image;
        if (a == L"--drop-java") {
            image.dropJava = true;
            continue;
        }
        if (a == L"--no-startup-cache") {
            image.startupCache = false;
            continue;
        }
        if (a == L"--allow-installed-runtimes") {
            image.installedRuntimes = true;
            continue;
        }
        std::wstring* imageValue = nullptr;
        std::vector<std::wstring>* imageList = nullptr;
        if (a == L"--app-image") imageValue = &image.folder;
        else if (a == L"--main-jar") imageValue = &image.mainJar;
        else if (a == L"--main-class") imageValue = &image.mainClass;
        else if (a == L"--runtime") imageValue = &image.runtime;
        else if (a == L"--jmods") imageValue = &image.jmods;
        else if (a == L"--modules") imageValue = &image.modules;
        else if (a == L"--jdk") imageValue = &image.jdk;
        else if (a == L"--name") imageValue = &image.name;
        else if (a == L"--vm-parameters") imageValue = &image.vmParameters;
        else if (a == L"--install-dir") imageValue = &image.installFolder;
        else if (a == L"--setting") imageList = &image.settings;
        else if (a == L"--png") imageList = &image.pngs;
        const bool imageSpecial = a == L"--target" || a == L"--class-path" || a == L"--check-args" ||
                                  a == L"--train" || a == L"--train-seconds";
        if (imageValue || imageList || imageSpecial) {
            // The arguments of a start may be none at all.
            const bool mayBeEmpty = a == L"--check-args" || a == L"--train";
            if (i + 1 >= args.size() || (args[i + 1].empty() && !mayBeEmpty)) {
                error = utf8(a) + " needs a value";
                return false;
            }
            const std::wstring& value = args[++i];
            if (a == L"--app-image") options.appImage = true;
            if (imageValue) {
                *imageValue = value;
            } else if (imageList) {
                imageList->push_back(value);
            } else if (a == L"--target") {
                image.target = parseTarget(value);
                if (image.target == Target::None) {
                    error = "--target takes windows-x64, windows-x86 or linux-x64, not " + utf8(value);
                    return false;
                }
            } else if (a == L"--class-path") {
                // ";" between jars; on Linux ":" as well, as java takes it.
                std::wstring list = value;
                if (os::kListSeparator == L':') std::replace(list.begin(), list.end(), L':', L';');
                for (const std::wstring& entry : splitText(list, L";")) {
                    if (!entry.empty()) image.classPath.push_back(entry);
                }
            } else if (a == L"--check-args") {
                image.hasCheckArguments = true;
                image.checkArguments = value;
            } else if (a == L"--train") {
                image.train = true;
                image.trainArguments = value;
            } else {
                uint32_t seconds = 0;
                for (wchar_t c : value) {
                    if (c < L'0' || c > L'9' || seconds > 86400) {
                        error = "--train-seconds takes a number of seconds up to 86400";
                        return false;
                    }
                    seconds = seconds * 10 + static_cast<uint32_t>(c - L'0');
                }
                image.trainSeconds = seconds;
            }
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
    if (options.appImage) {
        if (!options.output.empty() || !options.sign.empty()) {
            error = "--app-image writes a folder: --output and --sign do not go with it";
            return false;
        }
        return true;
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

bool readInput(const std::wstring& path, const char* what, Bytes& bytes, std::string& error) {
    if (os::readFile(path, bytes)) return true;
    error = std::string("cannot read the ") + what + " " + utf8(path);
    return false;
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
    if (options.appImage) {
        AppImageOptions& image = options.image;
        image.launcher = options.launcher;
        image.icon = options.icon;
        image.jar = options.jar;
        image.request = request;
        if (!options.icon.empty() && !readInput(options.icon, "icon file", image.request.icon, error)) {
            say(error);
            return kBadInput;
        }
        image.request.hasIcon = !options.icon.empty();
        return buildAppImage(image);
    }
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
    if (!readInput(options.launcher, "launcher", launcher, error) ||
        (!options.icon.empty() && !readInput(options.icon, "icon file", request.icon, error)) ||
        (!options.jar.empty() && !readInput(options.jar, "jar", request.jar, error))) {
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
