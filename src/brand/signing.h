// Signing Windows binaries from the build machine: with a key in a PKCS#11
// module (a token, an HSM, a service's PKCS#11 library), a PKCS#12 file, or
// a signing command of the user's; with an RFC 3161 time stamp; one file
// or a whole application folder, all or nothing.
//
// The entry points for the other commands of vornbrand: takeSigningOption
// and checkSigningOptions read the options, Signer::prepare checks the tools
// and inputs, Signer::signFile signs one file into a new one, signFolder
// signs every Windows binary of a folder in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "brand/bytes.h"

namespace brand {

struct SigningOptions {
    std::wstring pkcs12, passwordFile;              // --sign, --password-file
    std::wstring pkcs11Module, key, certificate;   // --pkcs11-module, --key, --certificate
    std::wstring pinFile, pinVariable;             // --pin-file, --pin-variable
    std::wstring signCommand;                       // --sign-command
    std::wstring timestampUrl;                      // --timestamp
    std::wstring caFile;                            // --ca-file: trusted when signatures are checked
    std::wstring folder;                            // --sign-folder
    std::vector<std::wstring> allowUnsigned;        // --allow-unsigned (repeated)
    bool skipSignedJars = false;                    // --skip-signed-jars
    bool keepUnsigned = false;                      // --keep-unsigned
    uint32_t timeoutSeconds = 300;                  // --sign-timeout: for one file
    std::wstring description;                       // the signature's description (the product name)

    // Whether any way of signing is asked for.
    bool signs() const { return !pkcs12.empty() || !pkcs11Module.empty() || !signCommand.empty(); }
};

// The help lines of the signing options.
extern const char kSigningUsage[];

enum class OptionTaken { No, Yes, Bad };
// Takes args[i] (and its value, i moved past it) when it is a signing
// option; Bad with the reason when its value is missing.
OptionTaken takeSigningOption(const std::vector<std::wstring>& args, size_t& i, SigningOptions& options,
                              std::string& error);
// Whether the options go together (one way of signing, its parts complete).
bool checkSigningOptions(const SigningOptions& options, std::string& error);

class Signer {
public:
    Signer() = default;
    ~Signer();
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    // Checks the tools and inputs (osslsigncode found, the module a PKCS#11
    // library, the PIN file there, the command's program found) and makes
    // the private work folder `workFolder` (a new folder, next to what is
    // signed, removed when the Signer goes). False with a one-line reason.
    bool prepare(const SigningOptions& options, const std::wstring& workFolder, std::string& error);

    // Signs a copy of `input` into the new file `output` (time-stamped when
    // asked). False with the reason; `output` is then not there.
    bool signFile(const std::wstring& input, const std::wstring& output, std::string& error);
    // Whether the file carries a valid signature (its digest, its chain to a
    // trusted certificate, its time stamp), with a time stamp when asked.
    bool hasValidSignature(const std::wstring& path, bool withTimeStamp = false);

    // A new file name in the work folder.
    std::wstring workFile(const std::wstring& tag);
    const std::wstring& workFolder() const { return folder_; }
    const SigningOptions& options() const { return options_; }

private:
    // Runs the program with its output caught; false with the reason when
    // it cannot be started or is still running after the time limit.
    bool run(const std::wstring& program, const std::vector<std::wstring>& arguments, std::string& output,
             uint32_t& code, std::string& error);

    SigningOptions options_;
    std::wstring tool_;     // osslsigncode
    std::wstring program_;  // the signing command's program
    std::vector<std::wstring> commandArguments_;
    std::wstring folder_;
    std::wstring pinFile_;  // what -readpass reads
    unsigned counter_ = 0;
};

// The absolute path of a program: as given when absolute, else the first
// match in the absolute folders of the search path; empty when not found.
std::wstring findProgram(const std::wstring& name);

// Splits a signing command into its program and arguments (the launcher's
// command-line rule: only spaces separate, a double quote groups at the
// start of an argument); every "{file}" is where the file's path goes, every
// "{timestamp}" where the time-stamp server's address goes.
bool splitSignCommand(const std::wstring& command, std::vector<std::wstring>& words, std::string& error);

struct FolderReport {
    std::vector<std::string> signedFiles;  // relative paths ("lib/app.jar!/x.dll" inside jars)
    std::vector<std::string> leftAlone;    // "path: why"
    std::vector<std::string> problems;     // "path: why": each fails the command
};

// Signs every Windows binary of the folder in place: the .exe and .dll
// files and the .dll and .exe entries of its jars (the jar rewritten with
// the signed library). Files with a valid signature stay as they are; a
// signed jar is never rewritten. All signed copies are made first and put
// in place together at the end: on any problem the folder stays as it was.
bool signFolder(Signer& signer, const std::wstring& folder, FolderReport& report, std::string& error);

}  // namespace brand
