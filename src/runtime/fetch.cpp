/*
 * Turns the three download settings into a RuntimeDownload, words the progress of its transfer,
 * unpacks the archive and judges the runtime that comes out. readRuntimeDownload parses digest and
 * size; fetchedRuntimeName then derives the folder name from that digest. unpackTar and unpackZip
 * differ only in the reader they hand to unpackEntries, which vets names with normalEntryName,
 * writes through the callbacks of an UnpackTarget and makes the links in a second pass, once the
 * set of real folders is complete. checkUnpackedRuntime needs the finished tree, since it looks
 * for files in it and resolves real paths.
 */
#include "runtime/fetch.h"

#include <vector>

#include "os/os.h"
#include "runtime/candidates.h"
#include "runtime/java_version.h"
#include "runtime/tar_reader.h"
#include "runtime/zip_reader.h"
#include "text/strings.h"

namespace {

// Gives 0 to 15 for a digit of either case and -1 for anything else, so a caller has to test the
// sign before it shifts the value.
int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool startsWithNoCase(const std::wstring& text, const std::wstring& start) {
    return text.size() >= start.size() && os::equalsNoCase(text.substr(0, start.size()), start);
}

// The host of an address after its scheme: up to the first "/", "?" or
// "#", without user information and port ("[::1]" keeps its brackets).
std::wstring hostOf(const std::wstring& rest) {
    // The cut at the path comes before the search for "@", so an "@" in a path or query can't move
    // the host. The last "@" counts: "localhost@other" is the host "other", not this computer.
    size_t end = rest.find_first_of(L"/?#");
    std::wstring authority = rest.substr(0, end);
    size_t at = authority.rfind(L'@');
    if (at != std::wstring::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == L'[') {
        size_t close = authority.find(L']');
        // A bracket that never closes gives an empty host, which both branches of addressAllowed
        // refuse.
        return close == std::wstring::npos ? std::wstring() : authority.substr(0, close + 1);
    }
    size_t colon = authority.find(L':');
    return authority.substr(0, colon);
}

// Decides on the text alone, without a name lookup. Short forms such as "127.1" are refused
// because they don't have four parts, and the IPv6 loopback is known only in its shortest
// spelling.
bool isLoopbackHost(const std::wstring& host) {
    if (os::equalsNoCase(host, L"localhost") || host == L"[::1]") return true;
    // 127.a.b.c in dotted decimal, four parts of 0 to 255.
    std::vector<std::wstring> parts = splitText(host, L".");
    if (parts.size() != 4 || parts[0] != L"127") return false;
    for (const std::wstring& part : parts) {
        // At most three digits a part keeps value at 999 or less, so the sum below can't overflow
        // before it is compared with 255.
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (wchar_t c : part) {
            if (c < L'0' || c > L'9') return false;
            value = value * 10 + (c - L'0');
        }
        if (value > 255) return false;
    }
    return true;
}

// Keeps empty parts: "a//b/" gives "a", "", "b", "". Even an empty name gives one part, so
// linkStaysInside can drop the last part without a test. The loop runs while start equals the size
// to catch the empty part after a trailing slash.
std::vector<std::string> splitName(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        parts.push_back(name.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The largest entry of a zip archive decoded (a runtime's modules file is
// a few hundred MB).
constexpr size_t kMaxZipEntry = size_t(1) << 30;

std::wstring twoDigits(int64_t value) { return (value < 10 ? L"0" : L"") + decimalText(value); }

}  // namespace

// Each pair of digits makes one byte, the high half first: "a7" is 10 << 4 | 7 = 167. On failure
// digest may hold a partly filled value, so only a true result makes it usable.
bool parseDigestText(const std::wstring& text, std::string& digest) {
    if (text.size() != 64) return false;
    digest.assign(32, '\0');
    for (size_t i = 0; i < 32; ++i) {
        const int high = hexValue(text[2 * i]), low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<char>(high << 4 | low);
    }
    return true;
}

// Takes plain digits only, with no sign, blank or unit. The limit of 15 digits also keeps the sum
// far from the end of 64 bits, and a value of zero is refused at the end, however many zeros spell
// it.
bool parseByteCount(const std::wstring& text, uint64_t& count) {
    count = 0;
    if (text.empty() || text.size() > 15) return false;  // below a petabyte
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        count = count * 10 + static_cast<uint64_t>(c - L'0');
    }
    return count > 0;
}

bool addressAllowed(const std::wstring& address) {
    for (wchar_t c : address) {
        if (c <= L' ' || c == 0x7F) return false;  // no blanks or control characters
    }
    // The 8 and the 7 below are the lengths of the two schemes, which are compared without regard
    // to case. Any other scheme falls through to false.
    if (startsWithNoCase(address, L"https://")) return !hostOf(address.substr(8)).empty();
    if (startsWithNoCase(address, L"http://")) return isLoopbackHost(hostOf(address.substr(7)));
    return false;
}

DownloadSettings readRuntimeDownload(const std::wstring& address, const std::wstring& digest,
                                     const std::wstring& size, RuntimeDownload& out) {
    // Reset first, so nothing of an earlier call survives. An Unusable result still carries the
    // address, and perhaps the digest bytes, but digestText is filled for a Usable one only.
    out = RuntimeDownload();
    if (address.empty()) return DownloadSettings::None;
    out.address = address;
    if (!parseDigestText(digest, out.digest) || !parseByteCount(size, out.size))
        return DownloadSettings::Unusable;
    static const wchar_t kHex[] = L"0123456789abcdef";
    // The text is written again from the bytes rather than copied from the setting: a digest given
    // in capitals then leads to the same folder name. The unsigned type matters, as a byte of 0x80
    // or more would otherwise give a negative index.
    for (unsigned char byte : out.digest) {
        out.digestText += kHex[byte >> 4];
        out.digestText += kHex[byte & 15];
    }
    return DownloadSettings::Usable;
}

std::wstring fetchedRuntimeName(const RuntimeDownload& download) { return L"sha256-" + download.digestText; }

std::wstring byteCountText(uint64_t bytes) {
    if (bytes < 1000) return unsignedDecimalText(bytes) + L" bytes";
    const wchar_t* const units[] = {L" kB", L" MB", L" GB", L" TB"};
    uint64_t scale = 1000;
    int unit = 0;
    // Picks the largest unit that leaves at least 1 before the point, stopping at TB. For 12345678
    // bytes scale ends at 1000000 and unit at 1; tenths is (123456780 + 500000) / 1000000 = 123,
    // shown as "12.3 MB".
    while (unit < 3 && bytes >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    const uint64_t tenths = (bytes * 10 + scale / 2) / scale;
    return unsignedDecimalText(tenths / 10) + L"." + unsignedDecimalText(tenths % 10) + units[unit];
}

// Rounds down, so 999 of 1000 is 99, and 100 appears only when all bytes are there. An unknown
// total of zero gives 0 instead of a division by zero.
int progressPercent(uint64_t done, uint64_t total) {
    if (total == 0) return 0;
    if (done >= total) return 100;
    const int percent = static_cast<int>(double(done) * 100.0 / double(total));
    return percent > 99 ? 99 : percent;
}

std::wstring progressText(uint64_t done, uint64_t total, uint64_t resumedFrom, int64_t elapsedMicroseconds) {
    std::wstring line = byteCountText(done) + L" of " + byteCountText(total) + L" (" +
                        decimalText(progressPercent(done, total)) + L"%)";
    // The rate of this run alone: the bytes resumed from came earlier.
    const uint64_t moved = done > resumedFrom ? done - resumedFrom : 0;
    // No estimate in the first half second, where the rate means little, nor before a byte has
    // moved, which would divide by zero. Resumed at 20 MB, now at 50 of 110 MB after 10 seconds:
    // 30 MB moved, 60 MB remain, so "0:20 left".
    if (moved > 0 && elapsedMicroseconds >= 500000 && done < total) {
        double seconds = double(total - done) * double(elapsedMicroseconds) / 1e6 / double(moved);
        // The cap also keeps the conversion to an integer in range when hardly a byte has moved.
        if (seconds > 359999) seconds = 359999;  // 99 hours and more: never
        const int64_t left = static_cast<int64_t>(seconds + 0.5);
        line += L", " + decimalText(left / 60) + L":" + twoDigits(left % 60) + L" left";
    }
    return line;
}

bool normalEntryName(const std::string& name, std::string& normal) {
    normal.clear();
    // The leading slash has to be tested here: splitName would turn it into an empty part, which
    // the loop skips, and "/a" would pass as "a".
    if (name.empty() || name[0] == '/' || name.find_first_of("\\:") != std::string::npos) return false;
    for (const std::string& part : splitName(name)) {
        if (part.empty() || part == ".") continue;
        // Refused even where the path would come back inside, as in "a/../b". normal may then hold
        // the parts before it and must not be used.
        if (part == "..") return false;
        if (!normal.empty()) normal += '/';
        normal += part;
    }
    return !normal.empty();
}

bool linkStaysInside(const std::string& link, const std::string& target,
                     const std::set<std::string>& folders) {
    if (target.empty() || target[0] == '/' || target.find('\\') != std::string::npos) return false;
    // Follows the target step by step on a list of parts. For the link "jdk/lib/x" and the target
    // "../legal/y", at goes from jdk, lib to jdk, then to jdk, legal, which must be in folders,
    // and ends at y. The target "../../z" fails at its second "..", where only jdk is left.
    std::vector<std::string> at = splitName(link);
    at.pop_back();                 // the folder that holds the link
    if (at.empty()) return false;  // a link beside the top folder: the archive has only that folder
    const std::vector<std::string> steps = splitName(target);
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            if (at.size() <= 1) return false;  // above the top folder
            at.pop_back();
            continue;
        }
        at.push_back(step);
        bool last = true;
        // The last real step may name a file, another link or nothing at all, so it isn't looked
        // up in folders. Empty and "." parts after it don't count as steps, but a ".." does, and
        // then this step must be a folder.
        for (size_t j = i + 1; j < steps.size(); ++j) last = last && (steps[j].empty() || steps[j] == ".");
        if (last) break;
        // Passed through: it must be a folder of the archive, not a link.
        std::string path;
        for (const std::string& part : at) path += (path.empty() ? "" : "/") + part;
        if (folders.count(path) == 0) return false;
    }
    return true;
}

UnpackResult unpackTar(const std::string& image, const UnpackTarget& target, std::string& culprit) {
    return unpackEntries(
        [&image](const std::function<bool(const TarEntry&)>& visit) {
            return readTar(image.data(), image.size(), visit);
        },
        target, culprit);
}

UnpackResult unpackZip(const std::string& image, const UnpackTarget& target, std::string& culprit) {
    return unpackEntries(
        [&image](const std::function<bool(const TarEntry&)>& visit) {
            return readZip(image, kMaxZipEntry, visit);
        },
        target, culprit);
}

UnpackResult unpackEntries(const EntryWalk& walk, const UnpackTarget& target, std::string& culprit) {
    // Both sets hold normal names. files also takes the names of links, so that makeParents and
    // the duplicate test treat a link like a file: nothing can be placed below it or over it.
    std::set<std::string> folders, files;
    std::vector<std::pair<std::string, std::string>> links;
    UnpackResult result = UnpackResult::Done;
    // Parents are made on the way; a name that is a file already is no
    // folder (an archive that names a file twice, or as a folder, is damaged).
    auto makeParents = [&](const std::string& name) {
        // For "a/b/c" this makes "a" and then "a/b"; the name itself is left to the caller. A
        // failed makeFolder leaves result at Done, which the callers turn into WriteFailed.
        for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
            const std::string parent = name.substr(0, slash);
            if (files.count(parent)) {
                result = UnpackResult::Damaged;
                return false;
            }
            if (folders.insert(parent).second && !target.makeFolder(parent)) return false;
        }
        return true;
    };
    const bool read = walk([&](const TarEntry& entry) {
        // The raw name is kept until the normal one is known, so a refused name is reported as the
        // archive spells it.
        culprit = entry.name;
        std::string name;
        if (!normalEntryName(entry.name, name)) {
            // "./" alone names the archive's root: nothing to make.
            std::string rest = entry.name;
            while (rest.size() >= 2 && rest.compare(0, 2, "./") == 0) rest.erase(0, 2);
            if (entry.type == TarType::Folder && (rest.empty() || rest == ".")) return true;
            result = UnpackResult::Outside;
            return false;
        }
        culprit = name;
        // A link already made at a parent would be written through: links
        // come last, and a name under one is refused.
        for (const auto& link : links) {
            // The slash belongs to the comparison: with a link "jdk/lib", the name "jdk/lib/x" is
            // refused but "jdk/lib2" is not.
            if (name == link.first || name.compare(0, link.first.size() + 1, link.first + "/") == 0) {
                result = UnpackResult::LinkOutside;
                return false;
            }
        }
        if (files.count(name)) {
            result = UnpackResult::Damaged;
            return false;
        }
        switch (entry.type) {
            case TarType::Folder:
                // An archive may list a folder after a file in it, or list it twice. The insert
                // reports such a folder as known and makeFolder isn't called again.
                if (!makeParents(name) || (folders.insert(name).second && !target.makeFolder(name))) {
                    if (result == UnpackResult::Done) result = UnpackResult::WriteFailed;
                    return false;
                }
                return true;
            case TarType::File:
                if (folders.count(name)) {
                    result = UnpackResult::Damaged;
                    return false;
                }
                files.insert(name);
                if (!makeParents(name) || !target.writeFile(name, entry.data, entry.size, entry.mode)) {
                    if (result == UnpackResult::Done) result = UnpackResult::WriteFailed;
                    return false;
                }
                return true;
            case TarType::SymbolicLink:
                if (!target.makeLink) {
                    result = UnpackResult::LinkRefused;
                    return false;
                }
                // Named once: a later entry of the same name is refused.
                files.insert(name);
                // Only noted here, without making its parents. The target can't be judged yet,
                // because folders it passes through may come later in the archive.
                links.emplace_back(name, entry.linkTarget);
                return true;
            case TarType::HardLink: result = UnpackResult::HardLink; return false;
            default: result = UnpackResult::Special; return false;
        }
    });
    // A walk that failed is reported as damage before result is looked at.
    if (!read) return UnpackResult::Damaged;
    if (result != UnpackResult::Done) return result;
    for (const auto& link : links) {
        culprit = link.first + " -> " + link.second;
        // A link whose name became a folder, because other entries lie below it, is refused as
        // well. By now folders has the folders of all file and folder entries, whatever their
        // order in the archive.
        if (folders.count(link.first) || !linkStaysInside(link.first, link.second, folders))
            return UnpackResult::LinkOutside;
        if (!makeParents(link.first))
            return result == UnpackResult::Done ? UnpackResult::WriteFailed : result;
        if (!target.makeLink(link.first, link.second)) return UnpackResult::WriteFailed;
    }
    culprit.clear();
    return UnpackResult::Done;
}

RuntimeCheck checkUnpackedRuntime(const std::wstring& top, const RuntimePolicy& policy,
                                  const std::wstring& pairProduct, std::wstring& detail) {
    detail.clear();
    if (!os::fileFacts(top + L"bin").folder || !os::fileFacts(top + L"lib").folder ||
        !os::fileFacts(top + L"release").exists)
        return RuntimeCheck::NoRuntimeFolder;
    const std::wstring library = findVmLibrary(top, policy.jvmType);
    if (library.empty()) return RuntimeCheck::NoVmLibrary;
    // The library itself, not a link out of the folder.
    const std::wstring realTop = os::realPath(top);
    const std::wstring realLibrary = os::realPath(library);
    // Both paths are resolved before they are compared, so a library reached through a link counts
    // by where it really lies. An empty realTop has to be caught first, as every path begins with
    // the empty text.
    if (realTop.empty() || realLibrary.compare(0, realTop.size(), realTop) != 0)
        return RuntimeCheck::NoVmLibrary;
    if (!runsHere(pairProduct, library)) {
        detail = machineName(library);
        return RuntimeCheck::WrongMachine;
    }
    std::wstring versionText;
    JavaVersion version;
    if (!readReleaseVersion(top, versionText) || !version.parse(versionText, 0))
        return RuntimeCheck::NoVersion;
    // Set before the bounds are tested, so that OutsideBounds can name the version it turned down.
    detail = versionText;
    const JavaVersion open{};
    if (JavaVersion::compare(version, policy.minVersion) < 0) return RuntimeCheck::OutsideBounds;
    // A maxVersion equal to a default JavaVersion stands for no upper bound. Both bounds are
    // inclusive.
    if (!JavaVersion::equals(policy.maxVersion, open) && JavaVersion::compare(version, policy.maxVersion) > 0)
        return RuntimeCheck::OutsideBounds;
    return RuntimeCheck::Fits;
}
