/*
 * Finds the runtime that the settings name for download in the user's folder of runtimes, or
 * downloads, checks and places it there. The functions share no state in memory: each entry point
 * parses the settings again, and what links one start to the next is the files on disk, whose
 * names come from fetchedRuntimeName. fetchRuntime goes from download through size, digest,
 * unpacking and runtime check to a rename, so the final name appears only after these checks have
 * passed. It then finds its own result with fetchedVmLibrary, the lookup that a later start uses.
 */
#include "launcher/runtime_fetch.h"

#include "os/os.h"
#include "report/report.h"
#include "runtime/candidates.h"
#include "runtime/selection.h"
#include "text/strings.h"
#include "ui/fetch_view.h"

namespace {

// Folds "none named" and "unusable" into false; downloadOffer has to tell the two apart and so
// calls readRuntimeDownload itself.
bool readDownload(const Settings& settings, RuntimeDownload& download) {
    return readRuntimeDownload(settings.runtimeDownload, settings.runtimeDigest, settings.runtimeSize,
                               download) == DownloadSettings::Usable;
}

// Adds no final separator: a caller that needs a folder prefix, such as the home in
// fetchedVmLibrary, appends it.
std::wstring folderPath(const std::wstring& folder, const std::wstring& name) {
    return folder + os::kPathSeparator + name;
}

// WriteFailed has to be handled by the caller: here it would fall to the default and read as a
// damaged archive.
std::wstring unpackReason(UnpackResult result, const std::string& culprit) {
    const std::wstring name = os::fromUtf8(culprit);
    switch (result) {
        case UnpackResult::Outside: return formatText(loadText(kTextFetchEntryOutside), {name});
        case UnpackResult::LinkOutside: return formatText(loadText(kTextFetchLinkOutside), {name});
        case UnpackResult::LinkRefused: return formatText(loadText(kTextFetchLinkRefused), {name});
        case UnpackResult::HardLink:
        case UnpackResult::Special: return formatText(loadText(kTextFetchHardLink), {name});
        default: return loadText(kTextFetchDamaged);
    }
}

// Only for a check that failed: Fits would reach the default too and be worded as a version
// outside the bounds.
std::wstring checkReason(RuntimeCheck check, const std::wstring& detail, const RuntimePolicy& policy) {
    switch (check) {
        case RuntimeCheck::NoRuntimeFolder: return loadText(kTextFetchNoRuntime);
        case RuntimeCheck::NoVmLibrary: return loadText(kTextFetchNoVmLibrary);
        case RuntimeCheck::WrongMachine: return formatText(loadText(kTextFetchWrongMachine), {detail});
        case RuntimeCheck::NoVersion: return loadText(kTextFetchNoVersion);
        default: return formatText(loadText(kTextFetchOutsideBounds), {detail, requirementText(policy)});
    }
}

}  // namespace

std::wstring fetchedVmLibrary(const Settings& settings) {
    RuntimeDownload download;
    if (!readDownload(settings, download)) return std::wstring();
    const std::wstring folder = userRuntimesFolder(false);
    if (folder.empty()) return std::wstring();
    const std::wstring home = folderPath(folder, fetchedRuntimeName(download)) + os::kPathSeparator;
    std::wstring library = findVmLibrary(home, settings.runtime.jvmType);
    // A library that is there but does not run here counts as none, so fetchRuntime goes on to
    // replace its folder.
    if (!library.empty() && !runsHere(settings.pairProduct, library)) library.clear();
    VORN_TRACE(L"runtime of this user's " + home + (library.empty() ? L": none" : L": " + library));
    return library;
}

bool downloadOffer(const Settings& settings, std::wstring& offer) {
    offer.clear();
    RuntimeDownload download;
    const DownloadSettings named =
        readRuntimeDownload(settings.runtimeDownload, settings.runtimeDigest, settings.runtimeSize, download);
    // Asked before Unusable, so a service gets true and an empty offer even when its download
    // settings cannot be used, and nothing is reported.
    if (named == DownloadSettings::None || settings.isService) return true;
    if (named == DownloadSettings::Unusable) {
        reportPlain(kTextFetchSettingsUnusable);
        return false;
    }
    // Tested before the offer is worded, so that the user is not asked about an address that would
    // be refused.
    if (!addressAllowed(download.address)) {
        reportFormatted(kTextFetchAddressRefused, {download.address});
        return false;
    }
    offer = formatText(loadText(kTextFetchOffer), {byteCountText(download.size), download.address});
    return true;
}

// A false return is silent when no usable download is named, when the user cancelled, and when the
// last lookup finds nothing; the other failures are reported first. From the lookup under the lock
// on, vmLibrary is empty unless the result is true.
bool fetchRuntime(const Settings& settings, std::wstring& vmLibrary) {
    RuntimeDownload download;
    if (!readDownload(settings, download)) return false;
    const std::wstring folder = userRuntimesFolder(true);
    if (folder.empty()) {
        reportFormatted(kTextFetchNoFolder, {userRuntimesFolder(false)});
        return false;
    }
    const std::wstring name = fetchedRuntimeName(download);
    FetchLock lock;
    // The lock is a local of the whole function, so cleaning up, downloading, unpacking and
    // renaming all happen while it is held.
    if (!lock.take(folderPath(folder, name + L".lock"))) {
        reportFormatted(kTextFetchNoFolder, {folder});
        return false;
    }
    // Another launch may have put it in place while this one waited.
    vmLibrary = fetchedVmLibrary(settings);
    if (!vmLibrary.empty()) {
        VORN_TRACE(L"runtime download: fetched meanwhile by another launch");
        return true;
    }
    // What a launch that ended early left behind (the lock is held).
    const std::wstring unpackFolder = folderPath(folder, name + L".unpack");
    // The final folder can still exist when no usable library was found in it, and it must be gone
    // before the rename. The ".part" file is left alone, since the download can resume from it.
    removeTree(unpackFolder);
    removeTree(folderPath(folder, name));
    const std::wstring part = folderPath(folder, name + L".part");
    VORN_TRACE(L"runtime download: " + download.address + L" into " + part);

    FetchProgressView view;
    view.begin();
    const int64_t started = os::monotonicMicroseconds();
    // UINT64_MAX marks "not known yet"; the first progress call replaces it with its own count. If
    // that call reports 40 MB and a later one 70 MB, progressText gets both and can tell the 30 MB
    // of this run from what was there before.
    uint64_t resumedFrom = UINT64_MAX;
    std::wstring error;
    const DownloadEnd end = downloadFile(
        download.address, part, download.size,
        [&](uint64_t done) {
            if (resumedFrom == UINT64_MAX) resumedFrom = done;
            return view.update(
                progressText(done, download.size, resumedFrom, os::monotonicMicroseconds() - started),
                progressPercent(done, download.size));
        },
        error);
    // Unlike a failed download, a cancelled one gives up its partial file, so a later fetch begins
    // from nothing.
    if (end == DownloadEnd::Cancelled) {
        view.end();
        os::deleteFile(part);
        VORN_TRACE(L"runtime download: cancelled; nothing kept");
        return false;
    }
    if (end == DownloadEnd::NoLibrary) {
        view.end();
        reportPlain(kTextFetchNoLibrary);
        return false;
    }
    if (end == DownloadEnd::Failed) {
        view.end();
        // What came is kept for the next start to resume.
        if (os::fileFacts(part).size == 0) os::deleteFile(part);
        VORN_TRACE(L"runtime download: failed (" + error + L")");
        reportFormatted(kTextFetchFailed, {download.address, error});
        return false;
    }
    view.stage(loadText(kTextFetchChecking));
    const os::FileFacts facts = os::fileFacts(part);
    // The size is compared first because it costs no reading of the file and has a message of its
    // own. On either mismatch the part is deleted, or the next start would resume from bytes known
    // to be wrong.
    if (facts.size != download.size) {
        view.end();
        os::deleteFile(part);
        reportFormatted(kTextFetchSizeDiffers, {download.address, unsignedDecimalText(facts.size)});
        return false;
    }
    // Has to come before unpackArchive: no entry of the archive is written to disk until the
    // digest matches.
    if (fileDigest(part) != download.digest) {
        view.end();
        os::deleteFile(part);
        VORN_TRACE(L"runtime download: the SHA-256 differs from " + download.digestText);
        reportFormatted(kTextFetchDigestDiffers, {download.address});
        return false;
    }
    std::string culprit;
    const UnpackResult unpacked = unpackArchive(part, unpackFolder, culprit);
    // From here a failure fills this text instead of returning, so that the cleanup below runs
    // once for every outcome; empty means success.
    std::wstring reason;
    std::wstring top;
    if (unpacked != UnpackResult::Done) {
        reason = unpacked == UnpackResult::WriteFailed ? formatText(loadText(kTextFetchNotPlaced), {folder})
                                                       : unpackReason(unpacked, culprit);
    } else if ((top = onlyFolderIn(unpackFolder)).empty()) {
        reason = loadText(kTextFetchNoRuntime);
    } else {
        std::wstring detail;
        const RuntimeCheck check =
            checkUnpackedRuntime(top + os::kPathSeparator, settings.runtime, settings.pairProduct, detail);
        if (check != RuntimeCheck::Fits) {
            reason = checkReason(check, detail, settings.runtime);
        } else if (!renameFolder(top, folderPath(folder, name))) {
            reason = formatText(loadText(kTextFetchNotPlaced), {folder});
        }
    }
    // After a successful rename the runtime has already left this folder and only the shell goes;
    // after a failure the whole unpacked tree does.
    removeTree(unpackFolder);
    os::deleteFile(part);
    view.end();
    if (!reason.empty()) {
        VORN_TRACE(L"runtime download: refused: " + reason);
        reportFormatted(kTextFetchBadArchive, {download.address, reason});
        return false;
    }
    VORN_TRACE(L"runtime download: checked and put in place as " + folderPath(folder, name));
    // Looked up again because the library's path now lies under the final name. The result can
    // still be empty, and then the launch counts as failed.
    vmLibrary = fetchedVmLibrary(settings);
    return !vmLibrary.empty();
}
