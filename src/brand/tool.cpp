#include "brand/tool.h"

#include <cstdio>

#include "brand/brand.h"
#include "brand/signing.h"
#include "os/os.h"
#include "os/private_files.h"

namespace brand {

namespace {

const int kDone = 0;
const int kFailed = 1;
const int kBadInput = 2;

const char kUsage[] =
    "usage: vornbrand --launcher vorn.exe --output MyApp.exe [options]\n"
    "       vornbrand --sign-folder DIR (--pkcs11-module ... | --sign-command ... | --sign ...)\n"
    "  --icon app.ico            the application's icon (every image of the file)\n"
    "  --version 1.2.3.4         file and product version\n"
    "  --product-name TEXT       --company TEXT  --description TEXT  --copyright TEXT\n"
    "  --console                 a console program: messages on standard error, no windows\n"
    "  --jar app.jar             appends the jar (for \"Embedded Jar\")\n"
    "The header's time stamp comes from SOURCE_DATE_EPOCH when it is set.\n";

void say(const std::string& line) {
    std::fputs(("vornbrand: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

struct Options {
    std::wstring launcher, output, icon, jar;
    BrandRequest request;
    SigningOptions signing;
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
        const OptionTaken signing = takeSigningOption(args, i, options.signing, error);
        if (signing == OptionTaken::Bad) return false;
        if (signing == OptionTaken::Yes) continue;
        std::wstring* target = nullptr;
        if (a == L"--launcher") target = &options.launcher;
        else if (a == L"--output") target = &options.output;
        else if (a == L"--icon") target = &options.icon;
        else if (a == L"--jar") target = &options.jar;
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
    if (!checkSigningOptions(options.signing, error)) return false;
    if (!options.signing.folder.empty()) {
        if (!options.launcher.empty() || !options.output.empty() || !options.icon.empty() || !options.jar.empty()) {
            error = "--sign-folder signs a folder as it is: brand the launcher into it first, then sign the folder";
            return false;
        }
        return true;
    }
    if (options.launcher.empty() || options.output.empty()) {
        error = "--launcher and --output are needed (--help lists the options)";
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

bool readInput(const std::wstring& path, const char* what, Bytes& bytes, std::string& error) {
    if (os::readFile(path, bytes)) return true;
    error = std::string("cannot read the ") + what + " " + utf8(path);
    return false;
}

// The branded file's name with "-unsigned" before its extension.
std::wstring unsignedName(const std::wstring& output) {
    const size_t slash = output.find_last_of(L"/\\");
    const size_t dot = output.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return output + L"-unsigned";
    return output.substr(0, dot) + L"-unsigned" + output.substr(dot);
}

int signFolderMain(const SigningOptions& options) {
    const std::wstring folder = os::fullPath(options.folder);
    const os::FileFacts facts = os::fileFacts(folder);
    if (folder.empty() || !facts.exists || !facts.folder) {
        say("the folder to sign " + utf8(options.folder) + " is missing");
        return kBadInput;
    }
    Signer signer;
    std::string error;
    std::wstring base = folder;
    while (base.size() > 1 && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
    if (!signer.prepare(options, base + os::kPathSeparator + L".vornbrand-" + std::to_wstring(os::processId()),
                        error)) {
        say(error);
        return kBadInput;
    }
    FolderReport report;
    const bool done = signFolder(signer, base, report, error);
    if (done) {
        for (const std::string& f : report.signedFiles) std::fputs(("signed: " + f + "\n").c_str(), stdout);
    }
    for (const std::string& f : report.leftAlone) std::fputs(("not signed: " + f + "\n").c_str(), stdout);
    std::fflush(stdout);
    if (done) return kDone;
    for (const std::string& p : report.problems) say(p);
    say(error);
    return kFailed;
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
        std::fputs(kSigningUsage, stdout);
        return kDone;
    }
    if (!options.signing.folder.empty()) return signFolderMain(options.signing);
    BrandRequest& request = options.request;
    if (sameFile(options.launcher, options.output)) {
        say("the output must not be the launcher itself: the launcher stays untouched");
        return kBadInput;
    }
    Signer signer;
    options.signing.description = request.productName;
    if (options.signing.signs() &&
        !signer.prepare(options.signing, options.output + L".vornbrand-" + std::to_wstring(os::processId()), error)) {
        say(error);
        return kBadInput;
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

    std::wstring finished;
    if (options.signing.signs()) {
        // Both the branded copy and its signed copy are made in the private
        // work folder; only a signed file takes the output's place.
        const std::wstring unsignedFile = signer.workFile(L"branded");
        if (!os::writeNewFile(unsignedFile, branded)) {
            say("cannot write " + utf8(unsignedFile) + " (error " + std::to_string(os::lastError()) + ")");
            return kFailed;
        }
        finished = signer.workFile(L"signed");
        if (!signer.signFile(unsignedFile, finished, error)) {
            if (options.signing.keepUnsigned) {
                const std::wstring kept = unsignedName(options.output);
                if (os::replaceFile(unsignedFile, kept)) {
                    say(error + ": the branded file was kept unsigned as " + utf8(kept));
                    return kFailed;
                }
            }
            say(error + ": nothing written");
            return kFailed;
        }
    } else {
        finished = options.output + L".vornbrand-" + std::to_wstring(os::processId());
        if (!os::writeFile(finished, branded)) {
            say("cannot write " + utf8(finished) + " (error " + std::to_string(os::lastError()) + ")");
            os::deleteFile(finished);
            return kFailed;
        }
    }
    if (!os::replaceFile(finished, options.output)) {
        say("cannot write " + utf8(options.output) + " (error " + std::to_string(os::lastError()) + ")");
        os::deleteFile(finished);
        return kFailed;
    }
    return kDone;
}

}  // namespace brand
