// Signing a whole application folder: every Windows binary it holds, also
// those inside its jars, made as signed copies in the work folder first and
// put in place together at the end.
#include <map>

#include "brand/jar_rewrite.h"
#include "brand/signing.h"
#include "os/os.h"
#include "os/work_files.h"

namespace brand {

namespace {

const size_t kMaxLibrary = size_t{512} << 20;

std::string utf8(const std::wstring& text) { return os::toUtf8(text); }

bool endsWithNoCase(const std::string& name, const char* suffix) {
    const std::string tail(suffix);
    if (name.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = name[name.size() - tail.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

bool isWindowsBinary(const std::string& name) { return endsWithNoCase(name, ".exe") || endsWithNoCase(name, ".dll"); }

struct Found {
    std::wstring path;
    std::string relative;  // with '/' between the folders
};

// The files of the folder, depth first in name order; links are named in
// the report and not followed.
bool walk(const std::wstring& folder, const std::string& relative, const std::wstring& skip, std::vector<Found>& files,
          FolderReport& report, std::string& error) {
    std::vector<os::FolderItem> entries;
    if (!os::listFolderItems(folder, entries)) {
        error = "cannot read the folder " + utf8(folder);
        return false;
    }
    for (const os::FolderItem& e : entries) {
        const std::wstring path = folder + os::kPathSeparator + e.name;
        const std::string name = relative + utf8(e.name);
        if (path == skip) continue;
        if (e.kind == os::FolderItem::Kind::Folder && e.name.compare(0, 11, L".vornbrand-") == 0) {
            // A stopped run's work folder would be shipped with the
            // application, its half-made copies too.
            report.problems.push_back(name + ": the work folder of a signing that was stopped: remove it");
            continue;
        }
        if (e.kind == os::FolderItem::Kind::Folder) {
            if (!walk(path, name + "/", skip, files, report, error)) return false;
        } else if (e.kind == os::FolderItem::Kind::File) {
            files.push_back({path, name});
        } else if (isWindowsBinary(name) || endsWithNoCase(name, ".jar") || os::fileFacts(path).folder) {
            // What a link leads to is not looked at: a binary there would
            // stay unsigned without anyone seeing it.
            report.problems.push_back(name + ": a link or special file, not followed: sign what it points to");
        }
    }
    return true;
}

bool allowed(const SigningOptions& options, const std::string& relative) {
    for (std::wstring name : options.allowUnsigned) {
        for (wchar_t& c : name) {
            if (c == L'\\') c = L'/';
        }
        if (os::equalsNoCase(name, os::fromUtf8(relative))) return true;
    }
    return false;
}

struct Move {
    std::wstring staged, target, backup;
};

// Puts every staged file in the place of its target; on a failure every one
// moved already goes back.
bool putInPlace(Signer& signer, std::vector<Move>& moves, std::string& error) {
    for (size_t i = 0; i < moves.size(); ++i) {
        Move& m = moves[i];
        m.backup = signer.workFile(L"old");
        os::copyPermissions(m.target, m.staged);
        bool ok = os::replaceFile(m.target, m.backup);
        if (ok && !os::replaceFile(m.staged, m.target)) {
            os::replaceFile(m.backup, m.target);
            ok = false;
        }
        if (!ok) {
            error = "cannot put the signed " + utf8(m.target) + " in place (error " + std::to_string(os::lastError()) +
                    "): the folder was put back as it was";
            for (size_t j = i; j-- > 0;) os::replaceFile(moves[j].backup, moves[j].target);
            return false;
        }
    }
    return true;
}

}  // namespace

bool signFolder(Signer& signer, const std::wstring& folder, FolderReport& report, std::string& error) {
    const SigningOptions& options = signer.options();
    std::vector<Found> files;
    if (!walk(folder, "", signer.workFolder(), files, report, error)) return false;
    std::vector<Move> moves;
    for (const Found& f : files) {
        const bool binary = isWindowsBinary(f.relative);
        const bool jar = endsWithNoCase(f.relative, ".jar");
        if (!binary && !jar) continue;
        if (allowed(options, f.relative)) {
            report.leftAlone.push_back(f.relative + ": left unsigned, as --allow-unsigned says");
            continue;
        }
        if (binary) {
            if (signer.hasValidSignature(f.path)) {
                report.leftAlone.push_back(f.relative + ": left as it was: it carries a valid signature");
                continue;
            }
            const std::wstring staged = signer.workFile(L"signed");
            std::string why;
            if (!signer.signFile(f.path, staged, why)) {
                report.problems.push_back(f.relative + ": " + why);
                break;  // the token or the service failed: the rest would too
            }
            moves.push_back({staged, f.path, std::wstring()});
            report.signedFiles.push_back(f.relative);
            continue;
        }
        Bytes data;
        ZipArchive zip;
        std::string why;
        if (!os::readFile(f.path, data)) {
            report.problems.push_back(f.relative + ": cannot be read");
            continue;
        }
        if (!readZip(data, zip, why)) {
            report.problems.push_back(f.relative + ": " + why);
            continue;
        }
        std::vector<size_t> libraries;
        for (size_t i = 0; i < zip.entries.size(); ++i) {
            const std::string& name = zip.entries[i].name;
            if (isWindowsBinary(name) && name.back() != '/') libraries.push_back(i);
        }
        if (libraries.empty()) continue;
        if (isSignedJar(zip)) {
            if (options.skipSignedJars) {
                report.leftAlone.push_back(f.relative +
                                           ": a signed jar, left as it was (--skip-signed-jars); its Windows "
                                           "libraries were not looked at");
            } else {
                report.problems.push_back(f.relative +
                                          ": a signed jar holding Windows libraries: it is never rewritten "
                                          "(--skip-signed-jars leaves it as it is)");
            }
            continue;
        }
        std::map<size_t, Bytes> replacements;
        std::vector<std::string> signedHere;
        bool failed = false;
        for (size_t i : libraries) {
            const std::string inner = f.relative + "!/" + zip.entries[i].name;
            if (allowed(options, inner)) {
                report.leftAlone.push_back(inner + ": left unsigned, as --allow-unsigned says");
                continue;
            }
            Bytes content;
            if (!zipEntryContent(data, zip.entries[i], kMaxLibrary, content, why)) {
                report.problems.push_back(f.relative + ": " + why);
                failed = true;
                break;
            }
            const std::wstring extracted = signer.workFile(L"entry");
            if (!os::writePrivateFile(extracted, content)) {
                error = "cannot write into the work folder " + utf8(signer.workFolder());
                return false;
            }
            if (signer.hasValidSignature(extracted)) {
                report.leftAlone.push_back(inner + ": left as it was: it carries a valid signature");
                continue;
            }
            const std::wstring staged = signer.workFile(L"signed");
            if (!signer.signFile(extracted, staged, why) || !os::readFile(staged, replacements[i])) {
                report.problems.push_back(inner + ": " + why);
                failed = true;
                break;
            }
            signedHere.push_back(inner);
        }
        if (failed) break;
        if (replacements.empty()) continue;
        Bytes rewritten;
        if (!rewriteZip(data, zip, replacements, rewritten, why)) {
            report.problems.push_back(f.relative + ": " + why);
            continue;
        }
        const std::wstring staged = signer.workFile(L"jar");
        if (!os::writePrivateFile(staged, rewritten)) {
            error = "cannot write into the work folder " + utf8(signer.workFolder());
            return false;
        }
        moves.push_back({staged, f.path, std::wstring()});
        for (const std::string& s : signedHere) report.signedFiles.push_back(s);
    }
    if (!report.problems.empty()) {
        error = "nothing was changed in " + utf8(folder) + ": " + std::to_string(report.problems.size()) +
                (report.problems.size() == 1 ? " file stays unsigned" : " files stay unsigned");
        return false;
    }
    return putInPlace(signer, moves, error);
}

}  // namespace brand
