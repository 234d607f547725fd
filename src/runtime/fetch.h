// A runtime fetched for this user when none fits: the application's
// settings name an archive ("Runtime Download"), its SHA-256 and its size.
// The digest is the trust anchor: an archive whose digest differs is never
// unpacked. The archive is downloaded into the user's own folder of
// runtimes, checked, unpacked into a new folder, checked again and renamed
// into place under its digest; later starts find it there.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "runtime/policy.h"
#include "runtime/tar_reader.h"

struct RuntimeDownload {
    std::wstring address;
    std::string digest;       // 32 bytes
    std::wstring digestText;  // 64 lower-case hexadecimal digits
    uint64_t size = 0;
};

// ---- settings values -----------------------------------------------------------
enum class DownloadSettings { None, Usable, Unusable };
// None when "Runtime Download" is empty (the two others are then not
// looked at); Unusable when the digest is not 64 hexadecimal digits or the
// size is not a positive decimal number of bytes.
DownloadSettings readRuntimeDownload(const std::wstring& address, const std::wstring& digest,
                                     const std::wstring& size, RuntimeDownload& out);
bool parseDigestText(const std::wstring& text, std::string& digest);
bool parseByteCount(const std::wstring& text, uint64_t& count);
// Whether the address may be fetched: https to any host (the platform
// checks the certificate), http only to this computer itself (127.0.0.0/8,
// localhost, [::1]).
bool addressAllowed(const std::wstring& address);
// The folder name of a fetched runtime in the user's folder of runtimes.
std::wstring fetchedRuntimeName(const RuntimeDownload& download);

// ---- progress ------------------------------------------------------------------
// "12.3 MB" (decimal units), and the progress line: bytes, percent, time
// left as minutes:seconds once it can be estimated.
std::wstring byteCountText(uint64_t bytes);
std::wstring progressText(uint64_t done, uint64_t total, uint64_t resumedFrom, int64_t elapsedMicroseconds);
int progressPercent(uint64_t done, uint64_t total);

// ---- unpacking -----------------------------------------------------------------
// A tar entry's name made relative and plain ("./a//b/" is "a/b"); false for
// an absolute name or one with a ".." part: it would land outside the folder;
// and for a backslash or a colon (a Windows drive or file stream).
bool normalEntryName(const std::string& name, std::string& normal);
// Whether a symbolic link at `link` (a normal name) with `target` stays
// inside the archive's top folder of the link when the system follows it:
// the target is relative, never climbs above that top folder, and passes
// only through folders the archive made itself (`folders`), never through
// another link.
bool linkStaysInside(const std::string& link, const std::string& target,
                     const std::set<std::string>& folders);

// Where the unpacked entries go (names are normal, relative to the new
// folder; parents are made before their entries). Each returns false on
// failure.
struct UnpackTarget {
    std::function<bool(const std::string& folder)> makeFolder;
    std::function<bool(const std::string& file, const char* data, uint64_t size, uint32_t mode)> writeFile;
    std::function<bool(const std::string& link, const std::string& target)> makeLink;
};
enum class UnpackResult { Done, Damaged, Outside, LinkOutside, LinkRefused, HardLink, Special, WriteFailed };
// Unpacks a tar image: folders and files in archive order, the symbolic
// links last (so nothing is written through one), each checked with
// linkStaysInside; hard links and special files are refused. `culprit`
// names the entry that stopped it.
// A target without makeLink refuses every link (Windows: a zip archive's
// runtime has none).
UnpackResult unpackTar(const std::string& image, const UnpackTarget& target, std::string& culprit);
// The same rules for the entries of a zip archive.
UnpackResult unpackZip(const std::string& image, const UnpackTarget& target, std::string& culprit);
// The same for any reader of entries (readTar, readZip).
using EntryWalk = std::function<bool(const std::function<bool(const TarEntry&)>& visit)>;
UnpackResult unpackEntries(const EntryWalk& walk, const UnpackTarget& target, std::string& culprit);

// ---- the runtime unpacked --------------------------------------------------------
enum class RuntimeCheck { Fits, NoRuntimeFolder, NoVmLibrary, WrongMachine, NoVersion, OutsideBounds };
// The one folder that the unpacked archive holds must have bin, lib and a
// release file; its VM library must be there and of this launcher's
// machine type (or of the pair product's, when one is configured); the
// release file's JAVA_VERSION must lie within the settings' bounds.
// `top` is that folder (ending in a separator); `detail` the version or
// the machine type for the message.
RuntimeCheck checkUnpackedRuntime(const std::wstring& top, const RuntimePolicy& policy,
                                  const std::wstring& pairProduct, std::wstring& detail);

// ---- platform half ---------------------------------------------------------------
// The user's folder of fetched runtimes (no separator at the end): made when
// `create` is set, each level the user's own and private (no link followed);
// empty when there is none or it is not the user's own alone.
std::wstring userRuntimesFolder(bool create);
// The one entry of an unpacking folder (a folder, not a link), or empty.
std::wstring onlyFolderIn(const std::wstring& folder);
// Unpacks the archive file into the new folder `into` (made here, private).
UnpackResult unpackArchive(const std::wstring& archive, const std::wstring& into, std::string& culprit);
// Removes a folder and everything below it, following no link.
void removeTree(const std::wstring& folder);
bool renameFolder(const std::wstring& from, const std::wstring& to);
// SHA-256 of a whole file; empty when it cannot be read.
std::string fileDigest(const std::wstring& path);

enum class DownloadEnd { Done, Cancelled, Failed, NoLibrary };
// Downloads the address into `part` (made new, or resumed where it ends
// when the server allows ranges; started again when it does not). The
// progress callback gets the bytes there are and returns false to cancel.
// `error` says why it failed.
DownloadEnd downloadFile(const std::wstring& address, const std::wstring& part, uint64_t size,
                         const std::function<bool(uint64_t done)>& progress, std::wstring& error);

// Keeps two launches from fetching the same runtime at once: the lock file
// is made new (or opened when there, never through a link) and locked; the
// lock ends with the object.
class FetchLock {
public:
    FetchLock() = default;
    ~FetchLock();
    FetchLock(const FetchLock&) = delete;
    FetchLock& operator=(const FetchLock&) = delete;
    // Waits until the lock is had; false when the file cannot be had.
    bool take(const std::wstring& path);

private:
    intptr_t handle_ = -1;
};
