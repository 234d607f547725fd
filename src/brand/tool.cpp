/*
 * Runs the vornbrand command from its arguments to its exit code. parseArguments fills one Options
 * and checks that the choices go together; brandMain then takes one of four paths: signing a
 * folder, packaging an application folder, building one, or branding a single launcher. Building
 * and packaging share buildImageFrom, which signs through signFolderMain before the folder is put
 * in place. The single-file path reads its inputs, brands in memory, writes a temporary file and
 * replaces the output as its last step, so an earlier failure leaves an existing output as it was.
 */
#include "brand/tool.h"

#include <algorithm>
#include <cstdio>

#include "brand/app_image.h"
#include "brand/brand.h"
#include "brand/installer_tool.h"
#include "brand/signing.h"
#include "os/os.h"
#include "text/command_line.h"
#include "text/strings.h"
#include "os/work_files.h"

namespace brand {

namespace {

// The exit codes: kBadInput is for options, inputs or tools that are refused, kFailed for work
// that was begun and did not succeed. buildImageFrom and packageFolderMain pass on the codes of
// what they call.
const int kDone = 0;
const int kFailed = 1;
const int kBadInput = 2;

// The signing and installer options are not listed here: brandMain prints kSigningUsage and
// kInstallerUsage after this text.
const char kUsage[] =
    "usage: vornbrand --launcher vorn.exe --output MyApp.exe [options]\n"
    "       vornbrand --sign-folder DIR (--pkcs11-module ... | --sign-command ... | --sign ...)\n"
    "  --icon app.ico            the application's icon (every image of the file)\n"
    "  --version 1.2.3.4         file and product version\n"
    "  --product-name TEXT       --company TEXT  --description TEXT  --copyright TEXT\n"
    "  --console                 a console program: messages on standard error, no windows\n"
    "  --execution-level LEVEL   asInvoker, highestAvailable or requireAdministrator (the manifest's)\n"
    "  --jar app.jar             appends the jar (for \"Embedded Jar\")\n"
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
    "  --allow-installed-runtimes  the launcher may take an installed runtime when the folder's is gone\n"
    "  with a signing option, every Windows binary of the folder is signed before it is put in place\n";

// Messages go to standard error, which leaves standard output to the help and to the lists of
// signed and unsigned files.
void say(const std::string& line) {
    std::fputs(("vornbrand: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

// Everything the command line gave. An empty string means that the option was not given;
// parseArguments refuses empty values for its own path and text options so that this holds.
struct Options {
    std::wstring launcher, output, icon, jar;
    BrandRequest request;
    bool appImage = false;
    AppImageOptions image;
    SigningOptions signing;
    InstallerOptions installer;  // the installers of the folder
};

// False with the line to say for arguments that are off.
bool parseArguments(const std::vector<std::wstring>& args, Options& options, std::string& error, bool& help) {
    BrandRequest& r = options.request;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        // Help ends the parsing at once: later arguments are not looked at and the checks after
        // the loop are passed over. A bad option before it has already failed.
        if (a == L"--help" || a == L"-h") {
            help = true;
            return true;
        }
        if (a == L"--console") {
            r.console = true;
            continue;
        }
        // The signing options get the first try at an argument, then the application folder's,
        // then the installer's, and the plain branding options last. A taker that accepts an
        // option also moves i past its value, so the loop goes straight on.
        const OptionTaken signing = takeSigningOption(args, i, options.signing, error);
        if (signing == OptionTaken::Bad) return false;
        if (signing == OptionTaken::Yes) continue;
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
        // At most one of these two is set: imageValue for an option that holds one text, where a
        // repeated option overwrites the earlier value, and imageList for one that collects its
        // values.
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
            // A missing value is an error for all of these options, an empty one only where it has
            // no meaning: --check-args "" is a start without arguments.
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
                // With : as the system's list separator, a.jar:b.jar becomes a.jar;b.jar and one
                // split serves both forms. Where the separator is ; a colon is left alone, since
                // it may belong to a drive such as C:\lib\a.jar.
                if (os::kListSeparator == L':') std::replace(list.begin(), list.end(), L':', L';');
                for (const std::wstring& entry : splitText(list, L";")) {
                    // Doubled or trailing separators give empty entries, which are dropped:
                    // a.jar;;b.jar; yields two jars.
                    if (!entry.empty()) image.classPath.push_back(entry);
                }
            } else if (a == L"--check-args") {
                // The flag is kept apart from the text because the arguments may be empty; the
                // text alone could not tell an empty start from no start. --train does the same.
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

        // True means that the option was one of the installer's, even when its value was bad; the
        // text in `error` tells the two apart. So `error` has to be empty when the loop gets here.
        if (takeInstallerOption(args, i, options.installer, error)) {
            if (!error.empty()) return false;
            continue;
        }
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
        else if (a == L"--execution-level") target = &r.executionLevel;
        if (!target) {
            error = "unknown option " + utf8(a) + " (--help lists them)";
            return false;
        }
        // The next argument is taken as the value whatever it looks like, even when it starts with
        // dashes; only a missing or empty one is refused.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            error = utf8(a) + " needs a value";
            return false;
        }
        *target = args[++i];
    }
    // The checks of options against each other wait until the whole line is read, so the order in
    // which options are given does not matter.
    if (!checkSigningOptions(options.signing, error)) return false;
    if (!options.signing.folder.empty()) {
        if (!options.launcher.empty() || !options.output.empty() || !options.icon.empty() || !options.jar.empty() ||
            options.appImage) {
            error = "--sign-folder signs a folder as it is: brand the launcher into it first, then sign the folder";
            return false;
        }
        return true;
    }
    // The installers of an application folder: the folder made first when
    // folder-building options are given, an existing one packaged otherwise.
    if (options.appImage) options.installer.appImage = options.image.folder;
    if (options.installer.given()) {
        // given() is also true when only options that accompany a package were used, such as
        // --maintainer; without a package to make they would have no effect, so they are refused.
        if (!options.installer.packaging()) {
            error = "--upgrade-code, --per-machine, --associate and --maintainer go with --msi or --deb";
            return false;
        }
        if (!options.appImage) {
            error = "--msi, --deb and --tar need --app-image DIR, the application folder";
            return false;
        }
        if (!options.output.empty()) {
            error = "--app-image with --msi, --deb or --tar writes packages: --output does not go with it";
            return false;
        }
        // Of the packages only the .msi gets a signature, so a signing option with just --deb or
        // --tar is refused rather than silently ignored.
        if (options.signing.signs() && options.installer.msi.empty()) {
            error = "signing signs the .msi: it goes with --msi";
            return false;
        }
        return true;
    }
    if (options.appImage) {
        if (!options.output.empty()) {
            error = "--app-image writes a folder: --output does not go with it";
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

// Takes either slash as separator on every system: out/MyApp.exe and out\MyApp.exe both give
// MyApp.exe. A path that ends in a slash gives an empty name.
std::wstring fileName(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"/\\");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
    // Two existing names are compared as the files themselves (device and
    // inode, the file id on Windows): ./vorn64.exe, a link or a hard link.
    if (os::sameFile(a, b)) return true;
    // For names that do not both exist the full paths are compared, or the names as given when a
    // full path cannot be had. Case is ignored on every system, so App and app count as one file
    // even where they could be two: the doubt is settled by refusing.
    const std::wstring fullA = os::fullPath(a), fullB = os::fullPath(b);
    if (fullA.empty() || fullB.empty()) return os::equalsNoCase(a, b);
    return os::equalsNoCase(fullA, fullB);
}

// Larger inputs are no launcher, icon or jar to brand with: they are refused
// before they take the memory of their copies.
const size_t kMostLauncherBytes = size_t{64} << 20;
// A limit has to be a whole number of MiB, because readInput shifts it back by 20 bits for its
// message: 64 << 20 is 67108864 bytes and is shown as 64 MiB.
const size_t kMostIconBytes = size_t{64} << 20;
const size_t kMostJarBytes = size_t{1} << 30;

bool readInput(const std::wstring& path, const char* what, size_t most, Bytes& bytes, std::string& error) {
    // One byte more than the limit is asked for, so that a file of exactly `most` bytes passes
    // while a longer one shows itself by its size.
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

// The branded file's name with "-unsigned" before its extension.
std::wstring unsignedName(const std::wstring& output) {
    const size_t slash = output.find_last_of(L"/\\");
    const size_t dot = output.rfind(L'.');
    // The dot counts only in the last part of the path: out/MyApp.exe becomes
    // out/MyApp-unsigned.exe, but out.d/MyApp has its dot before the slash and becomes
    // out.d/MyApp-unsigned.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return output + L"-unsigned";
    return output.substr(0, dot) + L"-unsigned" + output.substr(dot);
}

// Serves --sign-folder and, through the signStage callback, the folder that buildImageFrom has
// under construction. It reports everything itself, so a caller needs only the exit code.
int signFolderMain(const SigningOptions& options, const std::wstring& given) {
    const std::wstring folder = os::fullPath(given);
    const os::FileFacts facts = os::fileFacts(folder);
    if (folder.empty() || !facts.exists || !facts.folder) {
        say("the folder to sign " + utf8(given) + " is missing");
        return kBadInput;
    }
    Signer signer;
    std::string error;
    // Trailing slashes are cut so that the work folder's path gets a single separator: /srv/app/
    // gives /srv/app/.vornbrand-77 in process 77. The work folder thus lies inside the folder
    // being signed, and the process id keeps two runs apart. The size test keeps a lone / from
    // becoming empty.
    std::wstring base = folder;
    while (base.size() > 1 && (base.back() == L'/' || base.back() == L'\\')) base.pop_back();
    if (!signer.prepare(options, base + os::kPathSeparator + L".vornbrand-" + std::to_wstring(os::processId()),
                        error)) {
        say(error);
        return kBadInput;
    }
    FolderReport report;
    const bool done = signFolder(signer, base, report, error);
    // On failure the folder stays as it was, so lines that say "signed" would be untrue; the files
    // left alone are listed either way.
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

// Builds the application folder the options describe, its Windows binaries
// signed before it is put in place when a signing option is given.
int buildImageFrom(Options& options) {
    std::string error;
    BrandRequest& request = options.request;
    AppImageOptions& image = options.image;
    image.launcher = options.launcher;
    image.icon = options.icon;
    image.jar = options.jar;
    // The request is copied before the icon is read, so the icon's bytes and hasIcon go into
    // image.request and not into options.request. The jar is passed on as a path and is not read
    // here.
    image.request = request;
    if (!options.icon.empty() && !readInput(options.icon, "icon file", kMostIconBytes, image.request.icon, error)) {
        say(error);
        return kBadInput;
    }
    image.request.hasIcon = !options.icon.empty();
    if (options.signing.signs()) {
        // Only the Linux target is refused here; a target that was not given at all passes on to
        // buildAppImage.
        if (image.target == Target::LinuxX64) {
            say("signing is for Windows binaries: it does not go with --target linux-x64");
            return kBadInput;
        }
        // Set before the callback can run, since signFolderMain hands these options to the signer.
        options.signing.description = request.productName;
        const SigningOptions& signing = options.signing;
        // The callback holds a reference into `options`, which therefore has to outlive the
        // buildAppImage call; brandMain owns it, so it does. Bad input and failed signing both
        // come back as false.
        image.signStage = [&signing](const std::wstring& stage) {
            return signFolderMain(signing, stage) == kDone;
        };
    }
    return buildAppImage(image);
}

// The packages of an application folder, with the folder built first when
// the options that build one are given.
int packageFolderMain(Options& options) {
    std::string error;
    BrandRequest& request = options.request;
    AppImageOptions& image = options.image;
    // Any one of these options means that the folder is to be built. Others, such as --name or
    // --setting, do not count, so with them alone an existing folder is packaged.
    const bool building = image.target != Target::None || !image.mainJar.empty() || !image.mainClass.empty() ||
                          !image.runtime.empty() || !image.jmods.empty() || !options.launcher.empty();
    if (building) {
        const int built = buildImageFrom(options);
        // A failed build ends the command with the build's own code, before any package is begun.
        if (built != kDone) return built;
    } else if (!options.icon.empty() || !options.jar.empty() || request.console || !request.copyright.empty()) {
        say("--app-image with --msi, --deb or --tar packages an existing folder: --icon, --jar, --console "
            "and --copyright go with the options that build one");
        return kBadInput;
    }
    // Only these four texts travel from the branding options to the packages, which is why the
    // options refused above would be lost on an existing folder.
    PackageDetails details;
    details.productName = request.productName;
    details.version = request.version;
    details.company = request.company;
    details.description = request.description;
    // Left empty when no signing is asked for; packageMain is given it either way.
    SignFile signFile;
    if (options.signing.signs()) {
        signFile = [&options](const std::wstring& unsigned_, const std::wstring& signed_,
                              const std::wstring& product) {
            // Each call works on its own copy of the options, so the product's name as description
            // does not carry over into another call or into options.signing.
            SigningOptions signing = options.signing;
            signing.description = product;
            Signer signer;
            std::string why;
            // The work folder is named after the signed file and goes away with this Signer at the
            // end of the call. signFile runs only when prepare succeeded, and `why` holds the
            // reason of whichever failed.
            if (!signer.prepare(signing, signed_ + L".vornbrand-" + std::to_wstring(os::processId()), why) ||
                !signer.signFile(unsigned_, signed_, why)) {
                say(why);
                return kFailed;
            }
            return kDone;
        };
    }
    return packageMain(options.installer, details, signFile);
}

}  // namespace

// The order of the tests below matters: packaging also needs --app-image, so options.appImage is
// set there too, and testing it first would build a folder and make no package.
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
        std::fputs(kInstallerUsage, stdout);
        return kDone;
    }
    if (!options.signing.folder.empty()) return signFolderMain(options.signing, options.signing.folder);
    BrandRequest& request = options.request;
    if (options.installer.given()) return packageFolderMain(options);
    if (options.appImage) return buildImageFrom(options);
    // Tested before anything is written, because the last step replaces the output and would
    // overwrite the launcher.
    if (sameFile(options.launcher, options.output)) {
        say("the output must not be the launcher itself: the launcher stays untouched");
        return kBadInput;
    }
    // Lives until brandMain returns, since its work folder holds the branded and signed files
    // until the output is replaced. prepare runs before the inputs are read, so a missing tool is
    // reported before any other work.
    Signer signer;
    options.signing.description = request.productName;
    if (options.signing.signs() &&
        !signer.prepare(options.signing, options.output + L".vornbrand-" + std::to_wstring(os::processId()), error)) {
        say(error);
        return kBadInput;
    }
    Bytes launcher;
    // The inputs are read in turn and the first that fails ends the chain, so `error` speaks of
    // that one. Icon and jar are skipped when not given.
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
    // An unset or empty variable leaves the request's time fields untouched.
    if (os::getEnvironment(L"SOURCE_DATE_EPOCH", epoch) && !epoch.empty()) {
        uint64_t seconds = 0;
        for (wchar_t c : epoch) {
            // The test comes before the multiplication, so `seconds` is at most 4294967295 there
            // and times ten fits easily in 64 bits. A character that is no digit sets the largest
            // value, which the range test after the loop refuses with the same message.
            if (c < L'0' || c > L'9' || seconds > 0xFFFFFFFFull) {
                seconds = UINT64_MAX;
                break;
            }
            seconds = seconds * 10 + static_cast<uint64_t>(c - L'0');
        }
        // Needed after the loop as well, because the last digit can pass the limit: 4294967295 is
        // accepted, 4294967296 is not.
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

    // The path of the file that will take the output's place: in the signer's work folder when
    // signing, next to the output otherwise.
    std::wstring finished;
    if (options.signing.signs()) {
        // Both the branded copy and its signed copy are made in the private
        // work folder; only a signed file takes the output's place.
        const std::wstring unsignedFile = signer.workFile(L"branded");
        if (!os::writePrivateFile(unsignedFile, branded)) {
            say("cannot write " + utf8(unsignedFile) + " (error " + std::to_string(os::lastError()) + ")");
            return kFailed;
        }
        finished = signer.workFile(L"signed");
        if (!signer.signFile(unsignedFile, finished, error)) {
            // With --keep-unsigned the branded file is moved out of the work folder, which would
            // otherwise be removed with it. The exit code is still kFailed, so a build script does
            // not take the unsigned file for a success. If the move fails too, the message below
            // applies.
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
        // Written beside the output under a name with the process id, so an existing output stays
        // whole while the new file is being written.
        finished = options.output + L".vornbrand-" + std::to_wstring(os::processId());
        if (!os::writeFile(finished, branded)) {
            say("cannot write " + utf8(finished) + " (error " + std::to_string(os::lastError()) + ")");
            os::deleteFile(finished);
            return kFailed;
        }
    }
    if (!os::replaceFile(finished, options.output)) {
        // The message is put together before the temporary file is deleted, because the deletion
        // could change the last error.
        say("cannot write " + utf8(options.output) + " (error " + std::to_string(os::lastError()) + ")");
        os::deleteFile(finished);
        return kFailed;
    }
    return kDone;
}

}  // namespace brand
