// Linux half of the runtime fetch: the user's folder of runtimes under the
// desktop's data folder, the download through the system's libcurl, the
// .tar.gz archive unpacked with openat (no link followed, every file made
// new).
//
// libcurl is loaded by its absolute path in the system's library folders,
// never by its bare name through the search path: LD_LIBRARY_PATH may name
// the application's own folders, and a library found there would see the
// download before its digest is checked.
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

#include "os/os.h"
#include "report/report.h"
#include "runtime/fetch.h"
#include "runtime/gzip_file.h"
#include "runtime/sha256.h"
#include "text/strings.h"

namespace {

// The largest unpacked archive taken in (a runtime is a few hundred MB).
constexpr size_t kMaxUnpacked = size_t(2) << 30;

std::string narrow(const std::wstring& text) { return os::toUtf8(text); }

// Made with mode 0700 unless it is there; then it must be a folder (not a
// link) of this user's that nobody else may write to.
bool privateFolder(const std::string& path, bool create) {
    // A folder that exists already is no failure here; the checks below decide whether it will do.
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // The checks and the change of mode go through one descriptor, so they concern the same folder
    // even if the path is renamed meanwhile. O_NOFOLLOW makes the open fail on a link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // Any right for group or others counts, reading too. With create the folder is closed to 0700;
    // without it a folder of mode 0755 is refused and left as it is.
    if (own && (st.st_mode & 077) != 0) own = create && ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return own;
}

// ---- libcurl, as its header declares it ------------------------------------------
using Curl = void;
using CurlInit = Curl* (*)();
using CurlSetOption = int (*)(Curl*, int, ...);
using CurlPerform = int (*)(Curl*);
using CurlCleanup = void (*)(Curl*);
using CurlGetInfo = int (*)(Curl*, int, ...);
using CurlErrorText = const char* (*)(int);
using CurlWrite = size_t (*)(char*, size_t, size_t, void*);
using CurlProgress = int (*)(void*, int64_t, int64_t, int64_t, int64_t);

// libcurl's numbers tell the type of the argument: below 10000 a long, from 10000 a data pointer,
// from 20000 a function pointer, from 30000 a 64-bit offset. The setter is variadic and converts
// nothing, so each call must pass exactly that type, hence 1L and not 1.
enum : int {
    kOptWriteData = 10001,
    kOptUrl = 10002,
    kOptErrorBuffer = 10010,
    kOptUserAgent = 10018,
    kOptLowSpeedLimit = 19,
    kOptLowSpeedTime = 20,
    kOptNoProgress = 43,
    kOptFailOnError = 45,
    kOptFollowLocation = 52,
    kOptMaxRedirects = 68,
    kOptConnectTimeout = 78,
    kOptNoSignal = 99,
    kOptSslVerifyPeer = 64,
    kOptSslVerifyHost = 81,
    kOptProtocols = 181,
    kOptRedirectProtocols = 182,
    kOptNoProxy = 10177,
    kOptWriteFunction = 20011,
    kOptProgressFunction = 20219,
    kOptProgressData = 10057,
    kOptResumeFrom = 30116,
    kInfoResponseCode = 0x200002,
};
enum : int { kCurlOk = 0, kCurlRangeError = 33, kCurlAborted = 42 };
enum : long { kProtocolHttp = 1, kProtocolHttps = 2 };

// Tried in this order, and the first that load accepts is used.
const char* const kCurlPaths[] = {
    "/usr/lib/x86_64-linux-gnu/libcurl.so.4",
    "/lib/x86_64-linux-gnu/libcurl.so.4",
    "/usr/lib64/libcurl.so.4",
    "/lib64/libcurl.so.4",
    "/usr/lib/libcurl.so.4",
    "/usr/lib/x86_64-linux-gnu/libcurl-gnutls.so.4",
};

// handle is set only while all six functions are there, which lets downloadFile use it as the test
// for a loaded library.
struct CurlLibrary {
    void* handle = nullptr;
    CurlInit init = nullptr;
    CurlSetOption set = nullptr;
    CurlPerform perform = nullptr;
    CurlCleanup cleanup = nullptr;
    CurlGetInfo info = nullptr;
    CurlErrorText errorText = nullptr;

    bool load() {
        for (const char* path : kCurlPaths) {
            struct stat st;
            // A file of the system's, not one anybody could have put there.
            if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022))
                continue;
            // RTLD_NOW makes a library with unresolved symbols fail here, where the next path can
            // still be tried, and not in the middle of a transfer. RTLD_LOCAL keeps its symbols
            // from other libraries.
            handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) continue;
            init = reinterpret_cast<CurlInit>(::dlsym(handle, "curl_easy_init"));
            set = reinterpret_cast<CurlSetOption>(::dlsym(handle, "curl_easy_setopt"));
            perform = reinterpret_cast<CurlPerform>(::dlsym(handle, "curl_easy_perform"));
            cleanup = reinterpret_cast<CurlCleanup>(::dlsym(handle, "curl_easy_cleanup"));
            info = reinterpret_cast<CurlGetInfo>(::dlsym(handle, "curl_easy_getinfo"));
            errorText = reinterpret_cast<CurlErrorText>(::dlsym(handle, "curl_easy_strerror"));
            if (init && set && perform && cleanup && info && errorText) {
                VORN_TRACE(L"runtime download: libcurl " + os::fromUtf8(path));
                return true;
            }
            ::dlclose(handle);
            handle = nullptr;
        }
        return false;
    }
};

// The state of one request, shared by downloadFile and the two callbacks. libcurl's result code
// says only that a callback stopped the transfer; the three flags say why.
struct Transfer {
    int fd = -1;
    uint64_t start = 0;  // bytes in the file before this request
    // Bytes of this request alone; start + written is the position in the file and what progress
    // is told.
    uint64_t written = 0;
    uint64_t limit = 0;  // the size the settings name
    bool tooLong = false;
    bool failedWrite = false;
    bool cancelled = false;
    const std::function<bool(uint64_t)>* progress = nullptr;
};

size_t writeBody(char* data, size_t size, size_t count, void* context) {
    Transfer& transfer = *static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    // Tested before anything is written, so the part file never grows past the size in the
    // settings, whatever the server announces. Any return other than bytes makes libcurl end the
    // transfer.
    if (transfer.start + transfer.written + bytes > transfer.limit) {
        transfer.tooLong = true;
        return 0;
    }
    // write may take less than it was given, so the rest is offered again. If it fails midway, the
    // file holds bytes that written doesn't count; the next attempt takes its start from the
    // file's real size.
    for (size_t done = 0; done < bytes;) {
        const ssize_t n = ::write(transfer.fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            transfer.failedWrite = true;
            return 0;
        }
        done += static_cast<size_t>(n);
    }
    transfer.written += bytes;
    return bytes;
}

// libcurl's own counts are ignored, since they leave out the bytes resumed from. A result other
// than 0 makes it stop with kCurlAborted.
int reportProgress(void* context, int64_t, int64_t, int64_t, int64_t) {
    Transfer& transfer = *static_cast<Transfer*>(context);
    if (!(*transfer.progress)(transfer.start + transfer.written)) {
        transfer.cancelled = true;
        return 1;
    }
    return 0;
}

// Seconds without any byte before a transfer is given up.
long stallSeconds() {
    std::wstring value;
    uint64_t seconds = 0;
    // Values from 1 to 3600 are taken. parseByteCount refuses 0, which libcurl would read as no
    // stall limit at all; 0, text and larger values give the 30 below.
    if (os::getEnvironment(L"VORN_DOWNLOAD_TIMEOUT", value) && parseByteCount(value, seconds) &&
        seconds <= 3600)
        return static_cast<long>(seconds);
    return 30;
}

// The part file as it is: opened for appending, never through a link, and
// of this user's; made new when missing. -1 on failure.
int openPart(const std::string& path, bool fresh, uint64_t& size) {
    if (fresh) ::unlink(path.c_str());
    // O_EXCL makes a new file or fails; only when the name exists is it opened without O_CREAT.
    // O_APPEND puts each write at the end, which has to match the size read below, as that becomes
    // the offset asked of the server.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    // A link count other than 1 means the file has a second name elsewhere, and writing here would
    // change that file too.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// With the flags of removeTree, a folder arrives as FTW_DP after its contents, so rmdir finds it
// empty. A link arrives as itself and is unlinked, not its target. A result other than 0 ends the
// walk.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    return type == FTW_DP ? ::rmdir(path) : ::unlink(path);
}

}  // namespace

std::wstring userRuntimesFolder(bool create) {
    std::wstring data;
    // A relative path is passed over as if unset, because it would depend on the current folder.
    // HOME is then held to the same rule.
    if (!os::getEnvironment(L"XDG_DATA_HOME", data) || data.empty() || data[0] != L'/') {
        std::wstring home;
        if (!os::getEnvironment(L"HOME", home) || home.empty() || home[0] != L'/') return std::wstring();
        if (home.back() == L'/') home.pop_back();
        // The result isn't needed: if ".local" is missing after this, making "share" below it
        // fails and ends the search.
        if (create) ::mkdir(narrow(home + L"/.local").c_str(), 0700);
        data = home + L"/.local/share";
    }
    while (data.size() > 1 && data.back() == L'/') data.pop_back();
    // Makes the last level only. If the folder above it is missing, the result is empty.
    if (create && ::mkdir(narrow(data).c_str(), 0700) != 0 && errno != EEXIST) return std::wstring();
    const std::wstring vorn = data + L"/vorn";
    const std::wstring runtimes = vorn + L"/runtimes";
    // vorn comes first, since runtimes is made inside it. The data folder above belongs to other
    // programs as well and isn't held to this rule.
    if (!privateFolder(narrow(vorn), create) || !privateFolder(narrow(runtimes), create))
        return std::wstring();
    return runtimes;
}

std::wstring onlyFolderIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const std::wstring& name : os::findFiles(folder + L"/*")) {
        if (name != L"." && name != L"..") names.push_back(name);
    }
    // An archive that unpacked to nothing, or to several entries side by side, has no single top
    // folder.
    if (names.size() != 1) return std::wstring();
    struct stat st;
    const std::wstring path = folder + L"/" + names[0];
    // lstat looks at the entry itself, so a link to a folder doesn't pass. The path comes back
    // without a separator at its end, which checkUnpackedRuntime expects its caller to add.
    if (::lstat(narrow(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::wstring();
    return path;
}

// FTW_DEPTH gives contents before their folder, and FTW_PHYS keeps the walk from following links.
// At most 16 folders are held open at once. A failure isn't reported, so part of the tree may
// remain.
void removeTree(const std::wstring& folder) {
    ::nftw(narrow(folder).c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Within one file system the rename happens in a single step, so another launch sees the whole
// folder or none. It fails across file systems and when the target is a folder with contents.
bool renameFolder(const std::wstring& from, const std::wstring& to) {
    return ::rename(narrow(from).c_str(), narrow(to).c_str()) == 0;
}

std::string fileDigest(const std::wstring& path) {
    const int fd = ::open(narrow(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string();
    Sha256 hash;
    std::vector<unsigned char> chunk(1 << 20);
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        // An error and the end of the file both leave the loop, but only the end keeps ok. An
        // empty file thus gives the digest of no bytes, not the empty text that means failure.
        if (n < 0) ok = false;
        if (n <= 0) break;
        hash.update(chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return ok ? hash.finish() : std::string();
}

UnpackResult unpackArchive(const std::wstring& archive, const std::wstring& into, std::string& culprit) {
    culprit.clear();
    std::string packed, image;
    if (!os::readFile(archive, packed) ||
        !gunzip(reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), kMaxUnpacked, image))
        return UnpackResult::Damaged;
    // Frees the packed bytes before the files are written; clear() could keep the memory. The
    // image alone may take up to 2 GB.
    std::string().swap(packed);
    // The folder has to be new: one that exists counts as a failure, so nothing is unpacked among
    // files already there.
    if (::mkdir(narrow(into).c_str(), 0700) != 0) return UnpackResult::WriteFailed;
    const int root = ::open(narrow(into).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root < 0) return UnpackResult::WriteFailed;
    // The folder that holds `name`, walked from the root one folder at a
    // time without following a link; -1 when one is not a folder.
    auto parentOf = [root](const std::string& name, std::string& leaf) {
        // A copy of root, because the loop closes each folder it leaves while root must stay open
        // for the next entry. For "jdk/lib/x" it opens jdk, then lib within it, and leaf is "x".
        // The caller closes the descriptor returned.
        int at = ::dup(root);
        size_t start = 0;
        for (size_t slash = name.find('/'); slash != std::string::npos && at >= 0;
             slash = name.find('/', start)) {
            const int next = ::openat(at, name.substr(start, slash - start).c_str(),
                                      O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(at);
            at = next;
            start = slash + 1;
        }
        leaf = name.substr(start);
        return at;
    };
    UnpackTarget target;
    target.makeFolder = [&](const std::string& folder) {
        std::string leaf;
        const int at = parentOf(folder, leaf);
        if (at < 0) return false;
        // Fails if the name exists. That suits unpackEntries, which asks for each folder once.
        const bool made = ::mkdirat(at, leaf.c_str(), 0755) == 0;
        ::close(at);
        return made;
    };
    target.writeFile = [&](const std::string& file, const char* data, uint64_t size, uint32_t mode) {
        std::string leaf;
        const int at = parentOf(file, leaf);
        if (at < 0) return false;
        // Owner bits as the archive has them; no set-id bits, nothing
        // others may write.
        const mode_t bits = static_cast<mode_t>((mode & 0755) | 0600);
        const int fd = ::openat(at, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, bits);
        ::close(at);
        if (fd < 0) return false;
        bool ok = true;
        // An empty file skips the loop and is still made. A write that takes nothing counts as
        // failure, or the loop might never end.
        for (uint64_t done = 0; done < size && ok;) {
            const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<uint64_t>(n);
        }
        // The mode given to openat was reduced by the umask; this sets it in full. An archive mode
        // of 0444 becomes 0644, and 0777 becomes 0755. The calls stand before "&& ok" so that they
        // run, and the file is closed, even after a failed write.
        ok = ::fchmod(fd, bits) == 0 && ok;
        return ::close(fd) == 0 && ok;
    };
    target.makeLink = [&](const std::string& link, const std::string& to) {
        std::string leaf;
        const int at = parentOf(link, leaf);
        if (at < 0) return false;
        // The target is stored as it stands in the archive. Whether it stays inside was settled by
        // linkStaysInside before this is called.
        const bool made = ::symlinkat(to.c_str(), at, leaf.c_str()) == 0;
        ::close(at);
        return made;
    };
    const UnpackResult result = unpackTar(image, target, culprit);
    ::close(root);
    return result;
}

// Done means that part has exactly size bytes, not that they are the right ones: the digest is the
// caller's to check with fileDigest. Cancelling, or a connection that breaks off, leaves the file
// for a later call to resume.
DownloadEnd downloadFile(const std::wstring& address, const std::wstring& part, uint64_t size,
                         const std::function<bool(uint64_t done)>& progress, std::wstring& error) {
    // Static, so the library is loaded once and kept for later downloads. A failed load leaves
    // handle null and is tried again at the next call.
    static CurlLibrary curl;
    if (curl.handle == nullptr && !curl.load()) return DownloadEnd::NoLibrary;
    const std::string url = narrow(address);
    const bool secure = url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0;
    const long seconds = stallSeconds();
    bool fresh = false;
    // A transfer cut short is resumed where the file ends, a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        Transfer transfer;
        transfer.limit = size;
        transfer.progress = &progress;
        transfer.fd = openPart(narrow(part), fresh, transfer.start);
        if (transfer.fd < 0) {
            error = os::fromUtf8(std::strerror(errno));
            return DownloadEnd::Failed;
        }
        // Longer than the archive, so it can't be the beginning of it. The next attempt deletes it
        // and starts from nothing; that costs one of the four attempts.
        if (transfer.start > size) {
            ::close(transfer.fd);
            fresh = true;
            continue;
        }
        // An earlier run got everything, so no request is made. Asking for a range that starts at
        // the end would only bring an error.
        if (transfer.start == size) {
            ::close(transfer.fd);
            return DownloadEnd::Done;
        }
        if (transfer.start > 0)
            VORN_TRACE(L"runtime download: resumed at " + unsignedDecimalText(transfer.start));
        Curl* session = curl.init();
        if (session == nullptr) {
            ::close(transfer.fd);
            error = L"libcurl";
            return DownloadEnd::Failed;
        }
        // libcurl writes its error text here and needs 256 bytes that outlive the request. Zeroed,
        // so an empty text shows that it had none, and errorText is asked below.
        char message[256] = {};
        curl.set(session, kOptUrl, url.c_str());
        curl.set(session, kOptErrorBuffer, message);
        curl.set(session, kOptUserAgent, "vorn");
        curl.set(session, kOptNoSignal, 1L);
        // Without this the page sent with a status of 400 or more would be stored as if it were
        // the archive.
        curl.set(session, kOptFailOnError, 1L);
        curl.set(session, kOptSslVerifyPeer, 1L);
        curl.set(session, kOptSslVerifyHost, 2L);
        // https stays https through redirects; http (this computer only)
        // is never redirected.
        curl.set(session, kOptProtocols, secure ? kProtocolHttps : kProtocolHttp);
        curl.set(session, kOptRedirectProtocols, kProtocolHttps);
        curl.set(session, kOptFollowLocation, secure ? 1L : 0L);
        curl.set(session, kOptMaxRedirects, 10L);
        // Requests to this computer go straight to it even when the environment names a proxy.
        curl.set(session, kOptNoProxy, "127.0.0.1,localhost,::1");
        curl.set(session, kOptConnectTimeout, seconds);
        // Together with the next option: less than 1 byte a second over the stall time ends the
        // transfer.
        curl.set(session, kOptLowSpeedLimit, 1L);
        curl.set(session, kOptLowSpeedTime, seconds);
        curl.set(session, kOptWriteFunction, static_cast<CurlWrite>(writeBody));
        curl.set(session, kOptWriteData, &transfer);
        // The progress callback is off by default; 0 turns it on, and with it the way to cancel.
        curl.set(session, kOptNoProgress, 0L);
        curl.set(session, kOptProgressFunction, static_cast<CurlProgress>(reportProgress));
        curl.set(session, kOptProgressData, &transfer);
        if (transfer.start > 0) curl.set(session, kOptResumeFrom, static_cast<int64_t>(transfer.start));
        const int code = curl.perform(session);
        curl.cleanup(session);
        // close can report a write that failed late, so its result decides about success further
        // down.
        const bool closed = ::close(transfer.fd) == 0;
        if (transfer.cancelled || code == kCurlAborted) return DownloadEnd::Cancelled;
        // Not the archive named: nothing of it is worth resuming.
        if (transfer.tooLong) {
            ::unlink(narrow(part).c_str());
            error = L"the server sends more than " + unsignedDecimalText(size) + L" bytes";
            return DownloadEnd::Failed;
        }
        if (code == kCurlOk && closed && !transfer.failedWrite) {
            // Fewer bytes from a transfer that ended normally mean the server has another file, so
            // the part file goes instead of being resumed.
            if (transfer.start + transfer.written == size) return DownloadEnd::Done;
            ::unlink(narrow(part).c_str());
            error = L"the server sent " + unsignedDecimalText(transfer.start + transfer.written) + L" of " +
                    unsignedDecimalText(size) + L" bytes";
            return DownloadEnd::Failed;
        }
        error = message[0] ? os::fromUtf8(message) : os::fromUtf8(curl.errorText(code));
        if (code == kCurlRangeError) {
            // The server cannot resume: from the start once more.
            VORN_TRACE(L"runtime download: the server does not resume (" + error + L"): from the start");
            fresh = true;
            continue;
        }
        // A transfer that moved bytes before it broke off is resumed; one
        // that moved none (no answer, refused, an error status) ends here.
        if (transfer.written == 0) return DownloadEnd::Failed;
        VORN_TRACE(L"runtime download: cut short after " +
                   unsignedDecimalText(transfer.start + transfer.written) + L" bytes (" + error + L")");
        // Clears the mark of an earlier restart; otherwise the next attempt would delete the bytes
        // just received.
        fresh = false;
    }
    return DownloadEnd::Failed;
}

// Closing the descriptor ends the lock. The file stays: if it were removed, a waiting launch could
// lock the old file while another locks a new one of the same name.
FetchLock::~FetchLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool FetchLock::take(const std::wstring& path) {
    const std::string name = narrow(path);
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Of two launches that start together one makes the file and the other arrives here, so both
    // lock the same file.
    if (fd < 0 && errno == EEXIST) fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return false;
    }
    // Blocks until the other holder is gone; a signal only interrupts the wait, which starts
    // again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return false;
        }
    }
    // Set only once the lock is held. One object takes one lock: a second take on the same path
    // would wait for its own first one without end.
    handle_ = fd;
    return true;
}
