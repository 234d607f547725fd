#include "brand/signing.h"

#include "os/os.h"
#include "os/work_files.h"
#include "text/command_line.h"

namespace brand {

const char kSigningUsage[] =
    "Signing (osslsigncode on the search path; SHA-256):\n"
    "  --pkcs11-module PATH      a PKCS#11 library (a token, an HSM, a service's module)\n"
    "  --key URI                 the private key in it (pkcs11:token=...;object=...)\n"
    "  --certificate FILE|URI    its certificate, a PEM/DER file or a pkcs11: URI\n"
    "  --pin-file FILE           the PIN, from a file ...\n"
    "  --pin-variable NAME       ... or from this environment variable (never on the command line)\n"
    "  --sign cert.p12 --password-file FILE\n"
    "                            a PKCS#12 file instead of a token (tests, private certificates)\n"
    "  --sign-command CMD        a command of your own that signs the file {file} in place\n"
    "                            (run without a shell; the signature is checked afterwards;\n"
    "                            {timestamp} stands for the --timestamp address)\n"
    "  --timestamp URL           an RFC 3161 time stamp for every signature\n"
    "  --ca-file FILE            certificates trusted when signatures are checked\n"
    "                            (the system's when not given)\n"
    "  --keep-unsigned           when signing fails, keep the branded file as NAME-unsigned.exe\n"
    "  --sign-timeout SECONDS    the longest a file's signing may take (300)\n"
    "  --sign-folder DIR         sign every .exe and .dll of the folder and the Windows\n"
    "                            libraries inside its jars, all or nothing\n"
    "  --allow-unsigned PATH     a file of the folder (or jar!/entry) that may stay unsigned\n"
    "  --skip-signed-jars        leave signed jars as they are instead of failing\n";

namespace {

const wchar_t kFilePlaceholder[] = L"{file}";
const wchar_t kTimestampPlaceholder[] = L"{timestamp}";

// The text with every placeholder replaced by the value.
std::wstring replaced(std::wstring text, const std::wstring& placeholder, const std::wstring& value) {
    for (size_t at = text.find(placeholder); at != std::wstring::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

bool fail(std::string& error, const std::string& reason) {
    error = reason;
    return false;
}

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wstring(prefix).size(), prefix) == 0;
}

// The last line of a tool's output that says something, for a message.
std::string lastLine(const std::string& output) {
    size_t end = output.size();
    while (end > 0) {
        while (end > 0 && (output[end - 1] == '\n' || output[end - 1] == '\r' || output[end - 1] == ' ')) --end;
        size_t start = output.rfind('\n', end == 0 ? 0 : end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = output.substr(start, end - start);
        if (line != "Failed" && !line.empty()) return line;
        end = start;
    }
    return std::string();
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

OptionTaken takeSigningOption(const std::vector<std::wstring>& args, size_t& i, SigningOptions& o,
                              std::string& error) {
    const std::wstring& a = args[i];
    if (a == L"--skip-signed-jars") {
        o.skipSignedJars = true;
        return OptionTaken::Yes;
    }
    if (a == L"--keep-unsigned") {
        o.keepUnsigned = true;
        return OptionTaken::Yes;
    }
    if (a == L"--pin") {
        error = "--pin is not taken: a PIN on the command line can be read by every user of the machine "
                "(use --pin-file or --pin-variable)";
        return OptionTaken::Bad;
    }
    std::wstring* target = nullptr;
    std::wstring listed, seconds;
    if (a == L"--sign") target = &o.pkcs12;
    else if (a == L"--password-file") target = &o.passwordFile;
    else if (a == L"--pkcs11-module") target = &o.pkcs11Module;
    else if (a == L"--key") target = &o.key;
    else if (a == L"--certificate") target = &o.certificate;
    else if (a == L"--pin-file") target = &o.pinFile;
    else if (a == L"--pin-variable") target = &o.pinVariable;
    else if (a == L"--sign-command") target = &o.signCommand;
    else if (a == L"--timestamp") target = &o.timestampUrl;
    else if (a == L"--ca-file") target = &o.caFile;
    else if (a == L"--sign-folder") target = &o.folder;
    else if (a == L"--allow-unsigned") target = &listed;
    else if (a == L"--sign-timeout") target = &seconds;
    else return OptionTaken::No;
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = utf8(a) + " needs a value";
        return OptionTaken::Bad;
    }
    *target = args[++i];
    if (target == &listed) o.allowUnsigned.push_back(listed);
    if (target == &seconds) {
        uint32_t value = 0;
        for (wchar_t c : seconds) {
            if (c < L'0' || c > L'9' || value > 86400) {
                value = 0;
                break;
            }
            value = value * 10 + static_cast<uint32_t>(c - L'0');
        }
        if (value == 0 || value > 86400) {
            error = "--sign-timeout takes a number of seconds from 1 to 86400";
            return OptionTaken::Bad;
        }
        o.timeoutSeconds = value;
    }
    return OptionTaken::Yes;
}

bool checkSigningOptions(const SigningOptions& o, std::string& error) {
    const int ways = !o.pkcs12.empty() + !o.pkcs11Module.empty() + !o.signCommand.empty();
    if (ways > 1) return fail(error, "choose one way of signing: --pkcs11-module, --sign or --sign-command");
    if (o.pkcs12.empty() != o.passwordFile.empty()) return fail(error, "--sign and --password-file go together");
    const bool tokenParts = !o.key.empty() || !o.certificate.empty() || !o.pinFile.empty() || !o.pinVariable.empty();
    if (o.pkcs11Module.empty() && tokenParts)
        return fail(error, "--key, --certificate, --pin-file and --pin-variable go with --pkcs11-module");
    if (!o.pkcs11Module.empty()) {
        if (o.key.empty() || o.certificate.empty())
            return fail(error, "--pkcs11-module needs --key and --certificate");
        if (o.pinFile.empty() == o.pinVariable.empty())
            return fail(error, "--pkcs11-module needs the PIN from either --pin-file or --pin-variable");
        if (!startsWith(o.key, L"pkcs11:")) return fail(error, "--key takes a PKCS#11 URI (pkcs11:...)");
    }
    if (!o.signs() && (!o.timestampUrl.empty() || !o.caFile.empty() || o.keepUnsigned || !o.folder.empty()))
        return fail(error, "--timestamp, --ca-file, --keep-unsigned and --sign-folder go with a way of signing "
                           "(--pkcs11-module, --sign or --sign-command)");
    if (o.folder.empty() && (!o.allowUnsigned.empty() || o.skipSignedJars))
        return fail(error, "--allow-unsigned and --skip-signed-jars go with --sign-folder");
    if (!o.folder.empty() && o.keepUnsigned)
        return fail(error, "--keep-unsigned does not go with --sign-folder: a folder that cannot be signed "
                           "stays as it was");
    if (!o.timestampUrl.empty() && !startsWith(o.timestampUrl, L"http://") && !startsWith(o.timestampUrl, L"https://"))
        return fail(error, "--timestamp takes an http:// or https:// address");
    if (!o.signCommand.empty()) {
        std::vector<std::wstring> words;
        if (!splitSignCommand(o.signCommand, words, error)) return false;
        if (o.timestampUrl.empty() && o.signCommand.find(kTimestampPlaceholder) != std::wstring::npos)
            return fail(error, "{timestamp} in --sign-command needs --timestamp");
    }
    return true;
}

std::wstring findProgram(const std::wstring& name) {
    if (os::isAbsolutePath(name)) return os::fileExists(name) ? name : std::wstring();
    // A name with a folder in it is no program of the search path, and a
    // relative path is no place to take one from.
    if (name.find_first_of(L"/\\") != std::wstring::npos) return std::wstring();
    std::wstring path;
    if (!os::getEnvironment(os::kSearchPathVariable, path)) return std::wstring();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(os::kListSeparator, start);
        if (end == std::wstring::npos) end = path.size();
        std::wstring folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || !os::isAbsolutePath(folder)) continue;
        if (folder.back() != L'/' && folder.back() != L'\\') folder += os::kPathSeparator;
        for (const std::wstring& candidate : {name + L".exe", name}) {
            const os::FileFacts facts = os::fileFacts(folder + candidate);
            if (facts.exists && !facts.folder) return folder + candidate;
        }
    }
    return std::wstring();
}

bool splitSignCommand(const std::wstring& command, std::vector<std::wstring>& words, std::string& error) {
    words = splitCommandLine(command);
    if (words.empty()) return fail(error, "--sign-command is empty");
    bool named = false;
    for (size_t i = 1; i < words.size(); ++i) named = named || words[i].find(kFilePlaceholder) != std::wstring::npos;
    if (!named) return fail(error, "--sign-command must name the file to sign with {file}");
    return true;
}

Signer::~Signer() {
    if (folder_.empty()) return;
    std::vector<os::FolderItem> entries;
    if (os::listFolderItems(folder_, entries)) {
        for (const os::FolderItem& e : entries) os::deleteFile(folder_ + os::kPathSeparator + e.name);
    }
    os::removeFolder(folder_);
}

std::wstring Signer::workFile(const std::wstring& tag) {
    return folder_ + os::kPathSeparator + std::to_wstring(++counter_) + L"-" + tag;
}

bool Signer::prepare(const SigningOptions& options, const std::wstring& workFolder, std::string& error) {
    options_ = options;
    tool_ = findProgram(L"osslsigncode");
    if (tool_.empty())
        return fail(error, "osslsigncode was not found on the search path: it signs and checks the signatures");
    if (!options.caFile.empty() && !os::fileExists(options.caFile))
        return fail(error, "the --ca-file " + utf8(options.caFile) + " is missing");
    if (!options.pkcs12.empty()) {
        if (!os::fileExists(options.pkcs12) || !os::fileExists(options.passwordFile))
            return fail(error, "the certificate or the password file is missing: " +
                                   utf8(os::fileExists(options.pkcs12) ? options.passwordFile : options.pkcs12));
    }
    if (!options.pkcs11Module.empty()) {
        // The module is named by its full path: a bare name would be looked
        // for on the library search path.
        options_.pkcs11Module = os::fullPath(options.pkcs11Module);
        Bytes module;
        if (options_.pkcs11Module.empty() || !os::readFile(options_.pkcs11Module, module))
            return fail(error, "the PKCS#11 module " + utf8(options.pkcs11Module) + " is missing");
        if (module.find("C_GetFunctionList") == std::string::npos)
            return fail(error, utf8(options.pkcs11Module) + " is no PKCS#11 library (it has no C_GetFunctionList)");
        if (!startsWith(options.certificate, L"pkcs11:") && !os::fileExists(options.certificate))
            return fail(error, "the certificate " + utf8(options.certificate) + " is missing");
        if (!options.pinFile.empty()) {
            Bytes pin;
            if (!os::readFile(options.pinFile, pin, 4096))
                return fail(error, "the PIN file " + utf8(options.pinFile) + " cannot be read");
            if (pin.find_first_not_of("\r\n") == std::string::npos)
                return fail(error, "the PIN file " + utf8(options.pinFile) + " is empty");
        } else {
            std::wstring pin;
            if (!os::getEnvironment(options.pinVariable, pin) || pin.empty())
                return fail(error, "the environment variable " + utf8(options.pinVariable) +
                                       " that should hold the PIN is not set");
        }
    }
    if (!options.signCommand.empty()) {
        std::vector<std::wstring> words;
        if (!splitSignCommand(options.signCommand, words, error)) return false;
        program_ = findProgram(words[0]);
        if (program_.empty())
            return fail(error, "the signing command's program " + utf8(words[0]) +
                                   " was not found (give its full path, or a name on the search path)");
        commandArguments_.assign(words.begin() + 1, words.end());
    }
    if (!os::createPrivateFolder(workFolder))
        return fail(error, "cannot make the work folder " + utf8(workFolder) + " (error " +
                               std::to_string(os::lastError()) + ")");
    folder_ = workFolder;
    if (!options.pinVariable.empty()) {
        // osslsigncode reads the PIN from a file of this user's private work
        // folder: not from its command line, where every user could see it.
        std::wstring pin;
        os::getEnvironment(options.pinVariable, pin);
        pinFile_ = workFile(L"pin");
        if (!os::writePrivateFile(pinFile_, os::toUtf8(pin) + "\n"))
            return fail(error, "cannot write into the work folder " + utf8(folder_));
    } else {
        pinFile_ = options.pinFile;
    }
    return true;
}

bool Signer::run(const std::wstring& program, const std::vector<std::wstring>& arguments, std::string& output,
                 uint32_t& code, std::string& error) {
    const std::wstring log = workFile(L"log");
    bool timedOut = false;
    const bool ran = os::runCaptured(program, arguments, log, options_.timeoutSeconds * 1000u, code, timedOut);
    output.clear();
    os::readFile(log, output, 1 << 20);
    os::deleteFile(log);
    if (!ran) return fail(error, "cannot start " + utf8(program));
    if (timedOut)
        return fail(error, utf8(program) + " was stopped after " + std::to_string(options_.timeoutSeconds) +
                               " seconds (--sign-timeout)" +
                               (options_.timestampUrl.empty()
                                    ? std::string()
                                    : ": the time-stamp server " + utf8(options_.timestampUrl) +
                                          " or the token did not answer"));
    return true;
}

bool Signer::hasValidSignature(const std::wstring& path, bool withTimeStamp) {
    std::vector<std::wstring> args = {L"verify"};
    if (!options_.caFile.empty()) {
        for (const wchar_t* option : {L"-CAfile", L"-TSA-CAfile"}) {
            args.push_back(option);
            args.push_back(options_.caFile);
        }
    }
    args.push_back(L"-in");
    args.push_back(path);
    std::string output, error;
    uint32_t code = 1;
    if (!run(tool_, args, output, code, error) || code != 0) return false;
    return !withTimeStamp || contains(output, "Timestamp Server Signature verification: ok");
}

bool Signer::signFile(const std::wstring& input, const std::wstring& output, std::string& error) {
    if (!program_.empty()) {
        Bytes bytes;
        if (!os::readFile(input, bytes) || !os::writePrivateFile(output, bytes))
            return fail(error, "cannot copy " + utf8(input) + " into the work folder");
        std::vector<std::wstring> args;
        for (const std::wstring& a : commandArguments_)
            args.push_back(replaced(replaced(a, kFilePlaceholder, output), kTimestampPlaceholder,
                                    options_.timestampUrl));
        uint32_t code = 0;
        std::string said;
        const bool ran = run(program_, args, said, code, error);
        if (!ran || code != 0) {
            os::deleteFile(output);
            if (!ran) return fail(error, "the signing command: " + error);
            const std::string line = lastLine(said);
            return fail(error, "the signing command failed with exit code " + std::to_string(code) +
                                   (line.empty() ? std::string() : ": " + line));
        }
        if (!hasValidSignature(output)) {
            os::deleteFile(output);
            return fail(error, "the signing command left no valid signature on the file");
        }
        if (!options_.timestampUrl.empty() && !hasValidSignature(output, true)) {
            os::deleteFile(output);
            return fail(error, "the signing command left a signature without a valid time stamp (--timestamp asks "
                               "for one: {timestamp} in the command stands for its address)");
        }
        return true;
    }
    std::vector<std::wstring> args = {L"sign"};
    if (!options_.pkcs12.empty()) {
        for (const std::wstring& a : {std::wstring(L"-pkcs12"), options_.pkcs12, std::wstring(L"-readpass"),
                                      options_.passwordFile})
            args.push_back(a);
    } else {
        for (const std::wstring& a : {std::wstring(L"-pkcs11module"), options_.pkcs11Module, std::wstring(L"-key"),
                                      options_.key})
            args.push_back(a);
        args.push_back(startsWith(options_.certificate, L"pkcs11:") ? L"-pkcs11cert" : L"-certs");
        args.push_back(options_.certificate);
        args.push_back(L"-readpass");
        args.push_back(pinFile_);
    }
    args.push_back(L"-h");
    args.push_back(L"sha256");
    if (!options_.timestampUrl.empty()) {
        args.push_back(L"-ts");
        args.push_back(options_.timestampUrl);
    }
    if (!options_.description.empty()) {
        args.push_back(L"-n");
        args.push_back(options_.description);
    }
    for (const std::wstring& a : {std::wstring(L"-in"), input, std::wstring(L"-out"), output}) args.push_back(a);
    std::string said;
    uint32_t code = 0;
    if (!run(tool_, args, said, code, error)) {
        os::deleteFile(output);
        return false;
    }
    if (code == 0) return true;
    os::deleteFile(output);
    std::string reason;
    if (contains(said, "timestamping failed") || contains(said, "Failed to get data from"))
        reason = "the time-stamp server " + utf8(options_.timestampUrl) + " gave no time stamp";
    else if (contains(said, "PIN incorrect") || contains(said, "Login failed"))
        reason = "the token refused the PIN";
    else if (contains(said, "Unable to load module") || contains(said, "Unable to load PKCS#11 module"))
        reason = "the PKCS#11 module " + utf8(options_.pkcs11Module) + " could not be loaded";
    else if (contains(said, "private key was not found"))
        reason = "the key " + utf8(options_.key) + " is not in the token";
    else
        reason = lastLine(said);
    return fail(error, "osslsigncode failed with exit code " + std::to_string(code) +
                           (reason.empty() ? std::string() : ": " + reason));
}

}  // namespace brand
