// Windows half of the runtime fetch: the user's folder of runtimes under the
// local application-data folder, the download through the system's HTTP
// stack (WinHTTP, which checks certificates as the system does), the digest
// through the system's hashing (CNG), the .zip archive unpacked with the
// launcher's own reader. winhttp.dll and bcrypt.dll are no KnownDLLs: an
// import of them would be looked for beside the executable first, so they
// are loaded from the system folder alone (LOAD_LIBRARY_SEARCH_SYSTEM32).
// clang-format off: the system's headers need windows.h first.
#include <windows.h>
#include <bcrypt.h>
#include <winhttp.h>
// clang-format on

#include <string>
#include <vector>

#include "os/handles.h"
#include "os/os.h"
#include "report/report.h"
#include "runtime/fetch.h"
#include "text/strings.h"

namespace {

// A folder (not a link or junction) that is there or was just made.
bool plainFolder(const std::wstring& path, bool create) {
    // An existing name is accepted here whatever it is, even a file; the attribute test below
    // decides. CreateDirectoryW makes only the last part of the path, so the parent has to be
    // there.
    if (create && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    // The attributes are those of the name itself, not of a link's target, so a junction shows its
    // reparse flag and is turned down.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Turns a UTF-8 archive name into a Windows path piece: "bin/x.dll" becomes "bin\x.dll".
std::wstring native(const std::string& name) {
    std::wstring path = os::fromUtf8(name);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    return path;
}

template <typename Function>
Function entry(HMODULE module, const char* name) {
    // The step through a plain function pointer type keeps compilers from warning about mismatched
    // function types. A name the module lacks comes out as null, which callers have to test.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The module is not freed again here, so the entry points taken from it stay valid.
HMODULE systemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The entry points of the system's HTTP stack.
struct WinHttp {
    // decltype only borrows the signature from the header; it does not refer to the function at
    // link time, so no import of winhttp.dll arises.
    decltype(&WinHttpCrackUrl) crackUrl = nullptr;
    decltype(&WinHttpOpen) open = nullptr;
    decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
    decltype(&WinHttpConnect) connect = nullptr;
    decltype(&WinHttpOpenRequest) openRequest = nullptr;
    decltype(&WinHttpSetOption) setOption = nullptr;
    decltype(&WinHttpSendRequest) sendRequest = nullptr;
    decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
    decltype(&WinHttpQueryHeaders) queryHeaders = nullptr;
    decltype(&WinHttpReadData) readData = nullptr;
    decltype(&WinHttpCloseHandle) closeHandle = nullptr;

    // downloadFile calls this before it starts a worker, so the worker only reads the table.
    bool load() {
        if (closeHandle) return true;
        HMODULE m = systemLibrary(L"winhttp.dll");
        if (!m) return false;
        crackUrl = entry<decltype(crackUrl)>(m, "WinHttpCrackUrl");
        open = entry<decltype(open)>(m, "WinHttpOpen");
        setTimeouts = entry<decltype(setTimeouts)>(m, "WinHttpSetTimeouts");
        connect = entry<decltype(connect)>(m, "WinHttpConnect");
        openRequest = entry<decltype(openRequest)>(m, "WinHttpOpenRequest");
        setOption = entry<decltype(setOption)>(m, "WinHttpSetOption");
        sendRequest = entry<decltype(sendRequest)>(m, "WinHttpSendRequest");
        receiveResponse = entry<decltype(receiveResponse)>(m, "WinHttpReceiveResponse");
        queryHeaders = entry<decltype(queryHeaders)>(m, "WinHttpQueryHeaders");
        readData = entry<decltype(readData)>(m, "WinHttpReadData");
        closeHandle = entry<decltype(closeHandle)>(m, "WinHttpCloseHandle");
        return crackUrl && open && setTimeouts && connect && openRequest && setOption && sendRequest &&
               receiveResponse && queryHeaders && readData && closeHandle;
    }
};
WinHttp gHttp;
HMODULE gCng = nullptr;  // bcrypt.dll, once loaded

// A WinHTTP handle; closed once, by its end or by the stall watch of
// another thread (a call blocked on it then returns).
class Internet {
public:
    explicit Internet(HINTERNET handle = nullptr) : handle_(handle) {}
    ~Internet() { close(); }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // The exchange hands the handle to one caller only; a second close, the destructor's included,
    // finds null and does nothing.
    void close() {
        HINTERNET handle = InterlockedExchangePointer(&handle_, nullptr);
        if (handle) gHttp.closeHandle(handle);
    }

private:
    HINTERNET volatile handle_;
};

std::wstring httpErrorText(DWORD code) {
    wchar_t* text = nullptr;
    // WinHTTP's messages are in winhttp.dll's own table, the others in the system's, hence both
    // sources. Inserts are ignored because no arguments are passed. The buffer is allocated by the
    // call and goes back through LocalFree.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                            FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        GetModuleHandleW(L"winhttp.dll"), code, 0,
                                        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring result = length && text ? std::wstring(text, length) : std::wstring();
    if (text) LocalFree(text);
    // System messages end in a full stop and a line break; these go so that the code can follow:
    // "Access is denied.\r\n" with code 5 becomes "Access is denied (5)".
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L'.'))
        result.pop_back();
    if (code == ERROR_WINHTTP_TIMEOUT && result.empty()) result = L"the server did not answer in time";
    return (result.empty() ? std::wstring(L"error") : result) + L" (" + decimalText(code) + L")";
}

// Seconds without any byte before a transfer is given up.
DWORD stallMilliseconds() {
    std::wstring value;
    uint64_t seconds = 0;
    // The value counts in seconds: 60 gives 60000. One above 3600 is not clamped but falls back to
    // the 30 seconds below; the limit also keeps the product within DWORD and the int that WinHTTP
    // takes.
    if (os::getEnvironment(L"VORN_DOWNLOAD_TIMEOUT", value) && parseByteCount(value, seconds) &&
        seconds <= 3600)
        return static_cast<DWORD>(seconds * 1000);
    return 30000;
}

// The part file for appending: made new, or the one there when it is a
// plain file (not a link); INVALID_HANDLE_VALUE on failure.
HANDLE openPart(const std::wstring& path, bool fresh, uint64_t& size) {
    // Without the deletion the old bytes would be found again below and the transfer would resume
    // instead of starting over.
    if (fresh) DeleteFileW(path.c_str());
    // Others may delete it while it is open: a transfer given up holds it
    // until the process ends.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW never opens what is already there. The second open takes a link itself rather
    // than its target, so the check below can see and refuse it.
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    BY_HANDLE_FILE_INFORMATION facts;
    LARGE_INTEGER end = {};
    // A link count other than 1 means the same data has another name elsewhere, which appending
    // would change too. Moving by zero from the end leaves the file position ready for appending
    // and returns the current size in end.
    if (!GetFileInformationByHandle(file, &facts) ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || facts.nNumberOfLinks != 1 ||
        !SetFilePointerEx(file, end, &end, FILE_END)) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    size = static_cast<uint64_t>(end.QuadPart);
    return file;
}

}  // namespace

// Gives an empty string when a level is missing or is not a plain folder. With create false
// nothing is made; the local application-data folder itself is never made.
std::wstring userRuntimesFolder(bool create) {
    std::wstring data;
    if (!os::getEnvironment(L"LOCALAPPDATA", data) || data.empty() || !os::isAbsolutePath(data))
        return std::wstring();
    while (!data.empty() && data.back() == L'\\') data.pop_back();
    const std::wstring vorn = data + L"\\vorn";
    // The levels are checked from the outside in, and the first failure stops the chain, so
    // nothing is created beneath a junction.
    const std::wstring runtimes = vorn + L"\\runtimes";
    // The folders inherit the profile's access: the user's own.
    if (!plainFolder(data, false) || !plainFolder(vorn, create) || !plainFolder(runtimes, create))
        return std::wstring();
    return runtimes;
}

std::wstring onlyFolderIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const std::wstring& name : os::findFiles(folder + L"\\*")) {
        if (name != L"." && name != L"..") names.push_back(name);
    }
    // A stray file beside the folder already makes two entries and gives an empty result, as does
    // an empty folder.
    if (names.size() != 1) return std::wstring();
    const std::wstring path = folder + L"\\" + names[0];
    return plainFolder(path, false) ? path : std::wstring();
}

// Works as far as it can and reports nothing: a file in use stays, and so do the folders above it.
// A caller that needs the name free has to check for itself.
void removeTree(const std::wstring& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A link or junction is removed itself, never what it leads to.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const std::wstring& name : os::findFiles(folder + L"\\*")) {
            if (name != L"." && name != L"..") removeTree(folder + L"\\" + name);
        }
    }
    // RemoveDirectoryW takes only empty folders, which is why the contents went first. For a
    // junction it removes the junction alone.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(folder.c_str());
    } else {
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(folder.c_str());
    }
}

bool renameFolder(const std::wstring& from, const std::wstring& to) {
    // With no flags the move fails if the target exists and does not fall back to copying to
    // another volume, so a folder never replaces or mixes with one already there.
    return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

// Returns the SHA-256 as 32 raw bytes, not as hex text, or an empty string on any failure. Callers
// must not take the empty string for a digest.
std::string fileDigest(const std::wstring& path) {
    // Sharing for reading only keeps writers out while the file is hashed. It also makes the open
    // fail while a transfer that was given up still holds the part file for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    if (!gCng) gCng = systemLibrary(L"bcrypt.dll");
    const HMODULE cng = gCng;
    const auto openAlgorithm =
        entry<decltype(&BCryptOpenAlgorithmProvider)>(cng, "BCryptOpenAlgorithmProvider");
    const auto createHash = entry<decltype(&BCryptCreateHash)>(cng, "BCryptCreateHash");
    const auto hashData = entry<decltype(&BCryptHashData)>(cng, "BCryptHashData");
    const auto finishHash = entry<decltype(&BCryptFinishHash)>(cng, "BCryptFinishHash");
    const auto destroyHash = entry<decltype(&BCryptDestroyHash)>(cng, "BCryptDestroyHash");
    const auto closeAlgorithm =
        entry<decltype(&BCryptCloseAlgorithmProvider)>(cng, "BCryptCloseAlgorithmProvider");
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string digest(32, '\0');
    // The order matters: every pointer is tested before the first call through one. CNG returns a
    // status that is negative on failure, hence the comparisons with zero.
    bool ok = cng && openAlgorithm && createHash && hashData && finishHash && destroyHash && closeAlgorithm &&
              openAlgorithm(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
              createHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) >= 0;
    std::vector<unsigned char> chunk(1 << 20);
    // Reads up to 1 MiB at a time until a read gives zero bytes: a file of 2.5 MiB takes pieces of
    // 1048576, 1048576 and 524288 bytes, then the empty read. An empty file skips hashData and
    // still gets a digest.
    while (ok) {
        DWORD read = 0;
        if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr)) ok = false;
        if (!ok || read == 0) break;
        ok = hashData(hash, chunk.data(), read, 0) >= 0;
    }
    ok = ok && finishHash(hash, reinterpret_cast<PUCHAR>(&digest[0]), 32, 0) >= 0;
    // Reached on failure too, so each handle is tested; the hash goes before the algorithm it was
    // made from.
    if (hash) destroyHash(hash);
    if (algorithm) closeAlgorithm(algorithm, 0);
    CloseHandle(file);
    return ok ? digest : std::string();
}

UnpackResult unpackArchive(const std::wstring& archive, const std::wstring& into, std::string& culprit) {
    // Cleared first so that the early returns below don't leave a name from an earlier call.
    culprit.clear();
    std::string image;
    if (!os::readFile(archive, image)) return UnpackResult::Damaged;
    // The target folder must not exist yet, so files of an earlier attempt can't mix with these.
    // Nothing is removed here on failure; a half-filled folder is left to the caller.
    if (!CreateDirectoryW(into.c_str(), nullptr)) return UnpackResult::WriteFailed;
    UnpackTarget target;
    target.makeFolder = [&](const std::string& folder) {
        // Fails for a folder that already exists as well as for one whose parent is missing.
        return CreateDirectoryW((into + L"\\" + native(folder)).c_str(), nullptr) != 0;
    };
    target.writeFile = [&](const std::string& file, const char* data, uint64_t size, uint32_t) {
        // CREATE_NEW turns a name that comes twice into a failure instead of overwriting the first
        // file, also when the two differ only in case on a volume that ignores case.
        HANDLE out = CreateFileW((into + L"\\" + native(file)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) return false;
        bool ok = true;
        for (uint64_t done = 0; done < size && ok;) {
            // WriteFile takes a 32-bit length, so large files go out in pieces of at most 1 GiB:
            // 2.5 GiB takes three writes.
            const DWORD piece = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
            DWORD written = 0;
            ok = WriteFile(out, data + done, piece, &written, nullptr) && written == piece;
            done += written;
        }
        // CloseHandle stands first so that the file is closed even when a write failed.
        return CloseHandle(out) && ok;
    };
    // No makeLink: a link in a runtime archive for Windows is refused.
    return unpackZip(image, target, culprit);
}

namespace {

// One download on a thread of its own: the launcher's thread keeps the
// progress window alive, and gives the transfer up when no byte came for
// the stall time (a blocked WinHTTP call is not always ended by the
// system's own timeouts, nor by closing its handle).
struct Job {
    std::wstring address, part;
    uint64_t size = 0;
    // Written by the worker and read by the waiting thread, through interlocked calls on both
    // sides, so that a 32-bit build can't see half of a new value.
    volatile LONG64 done = 0;
    // Set by the waiting thread and never cleared; the worker sees it at its next report.
    volatile LONG cancel = 0;
    // This and error are plain fields: the waiting thread may read them only after the worker has
    // ended.
    DownloadEnd result = DownloadEnd::Failed;
    std::wstring error;
    HANDLE finished = nullptr;

    bool report(uint64_t bytes) {
        InterlockedExchange64(&done, static_cast<LONG64>(bytes));
        // An OR with zero is an atomic read; false tells the transfer to stop.
        return InterlockedOr(&cancel, 0) == 0;
    }
};

// Brings the part file up to exactly size bytes, resuming from what it holds, in at most four
// attempts. Done speaks only of the length; the content is not checked here.
DownloadEnd transfer(Job& job) {
    const std::wstring& address = job.address;
    const std::wstring& part = job.part;
    const uint64_t size = job.size;
    std::wstring& error = job.error;
    auto progress = [&job](uint64_t bytes) { return job.report(bytes); };
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof parts;
    // A length of -1 asks for pointers into address instead of copies. They are not
    // null-terminated, so the strings below are built with their lengths.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!gHttp.crackUrl(address.c_str(), 0, 0, &parts)) {
        error = httpErrorText(GetLastError());
        return DownloadEnd::Failed;
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    const std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                                std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    const DWORD stall = stallMilliseconds();
    bool fresh = false;
    // A restart from zero uses up an attempt too, so a server or file that keeps forcing one can't
    // loop forever.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint64_t start = 0;
        HANDLE file = openPart(part, fresh, start);
        if (file == INVALID_HANDLE_VALUE) {
            error = httpErrorText(GetLastError());
            return DownloadEnd::Failed;
        }
        // Closes the file at every way out of an attempt, continue included, before the next
        // openPart.
        struct Closer {
            HANDLE h;
            ~Closer() { CloseHandle(h); }
        } closer{file};
        // A file longer than expected can't be the beginning of the right one, so it is dropped
        // and fetched anew.
        if (start > size) {
            fresh = true;
            continue;
        }
        // An earlier run may have fetched everything already; no request is sent then.
        if (start == size) return DownloadEnd::Done;
        if (start > 0) VORN_TRACE(L"runtime download: resumed at " + unsignedDecimalText(start));
        Internet session(gHttp.open(L"vorn", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session) {
            error = httpErrorText(GetLastError());
            return DownloadEnd::Failed;
        }
        gHttp.setTimeouts(session.get(), static_cast<int>(stall), static_cast<int>(stall),
                          static_cast<int>(stall), static_cast<int>(stall));
        Internet connection(gHttp.connect(session.get(), host.c_str(), parts.nPort, 0));
        // A failed connect leaves request null as well, so the one test below covers both. The
        // three handles close in reverse order: request, connection, session.
        Internet request(connection ? gHttp.openRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                        secure ? WINHTTP_FLAG_SECURE : 0)
                                    : nullptr);
        if (!request) {
            error = httpErrorText(GetLastError());
            return DownloadEnd::Failed;
        }
        gHttp.setTimeouts(request.get(), static_cast<int>(stall), static_cast<int>(stall),
                          static_cast<int>(stall), static_cast<int>(stall));
        // Plain http (this computer only) is never redirected; https only
        // to https, the system's default.
        if (!secure) {
            DWORD feature = WINHTTP_DISABLE_REDIRECTS;
            gHttp.setOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &feature, sizeof feature);
        }
        auto failure = [] { return httpErrorText(GetLastError()); };
        std::wstring headers;
        // With 1000 bytes held, numbered 0 to 999, the header reads "Range: bytes=1000-" and asks
        // for the rest.
        if (start > 0) headers = L"Range: bytes=" + unsignedDecimalText(start) + L"-\r\n";
        DWORD status = 0, statusSize = sizeof status;
        // The chain stops at the first call that fails, so the error read afterwards belongs to
        // that call.
        if (!gHttp.sendRequest(
                request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !gHttp.receiveResponse(request.get(), nullptr) ||
            !gHttp.queryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                                WINHTTP_NO_HEADER_INDEX)) {
            error = failure();
            if (start == 0) return DownloadEnd::Failed;
            continue;  // resumed once more where it is
        }
        // A 200 here carries the whole file from its first byte; appended to the part it would
        // repeat the beginning.
        if (start > 0 && status == 200) {
            VORN_TRACE(L"runtime download: the server does not resume (HTTP 200): from the start");
            fresh = true;
            continue;
        }
        // A resumed request must be answered with 206, a new one with 200. On refusal the bytes
        // already held are kept; only a part file that was still empty is deleted, which sharing
        // for deletion allows while it is open.
        if (status != (start > 0 ? 206u : 200u)) {
            error = L"HTTP " + decimalText(status);
            if (start == 0) DeleteFileW(part.c_str());
            return DownloadEnd::Failed;
        }
        std::vector<char> buffer(1 << 16);
        uint64_t done = start;
        bool broke = false;
        while (true) {
            // The first report comes before any read, so a resumed transfer shows its starting
            // count at once. Cancelling leaves the part file for a later resume.
            if (!progress(done)) return DownloadEnd::Cancelled;
            DWORD read = 0;
            if (!gHttp.readData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
                error = failure();
                broke = true;
                break;
            }
            if (read == 0) break;
            // Checked before writing, so the file never grows past size: with 65536 of 100000
            // bytes done, a read of 40000 would reach 105536 and ends the transfer.
            if (done + read > size) {
                CloseHandle(file);
                // closer still runs at the return; the old handle value could by then belong to
                // something another thread opened.
                closer.h = INVALID_HANDLE_VALUE;
                DeleteFileW(part.c_str());
                error = L"the server sends more than " + unsignedDecimalText(size) + L" bytes";
                return DownloadEnd::Failed;
            }
            DWORD written = 0;
            if (!WriteFile(file, buffer.data(), read, &written, nullptr) || written != read) {
                error = failure();
                return DownloadEnd::Failed;
            }
            done += read;
        }
        if (!progress(done)) return DownloadEnd::Cancelled;
        if (done == size) return DownloadEnd::Done;
        if (!broke) {
            // The answer ended early: resumed where it stopped.
            error = L"the server sent " + unsignedDecimalText(done) + L" of " + unsignedDecimalText(size) +
                    L" bytes";
        }
        VORN_TRACE(L"runtime download: cut short after " + unsignedDecimalText(done) + L" bytes (" + error +
                   L")");
        // Compared with this attempt's start, not with zero: a cut after 400 of 1000 bytes goes on
        // at 400, but an attempt that adds nothing ends the transfer.
        if (done == start) return DownloadEnd::Failed;  // nothing moved: no use trying again
        // After a restart from zero the flag is still set; left so, the next openPart would delete
        // what was just received.
        fresh = false;
    }
    return DownloadEnd::Failed;
}

uint32_t jobBody(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    job.result = transfer(job);
    // Signalled last, once the result is stored; the worker doesn't touch the job after this.
    SetEvent(job.finished);
    return 0;
}

}  // namespace

DownloadEnd downloadFile(const std::wstring& address, const std::wstring& part, uint64_t size,
                         const std::function<bool(uint64_t done)>& progress, std::wstring& error) {
    if (!gHttp.load()) {
        error = httpErrorText(GetLastError());
        return DownloadEnd::Failed;
    }
    // Left to the thread when it is given up: the process ends soon after.
    Job* job = new Job;
    job->address = address;
    job->part = part;
    job->size = size;
    // A manual-reset event stays signalled after a wait has seen it.
    job->finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    os::Thread worker = job->finished ? os::Thread::start(&jobBody, job, 256 * 1024) : os::Thread();
    // Without a thread the transfer runs to its end right here, bounded by WinHTTP's timeouts
    // alone, and the job can be freed at once.
    if (!worker) {
        job->result = transfer(*job);
        const DownloadEnd result = job->result;
        error = job->error;
        if (job->finished) CloseHandle(job->finished);
        delete job;
        return result;
    }
    const DWORD stall = stallMilliseconds();
    ULONGLONG lastMove = GetTickCount64();
    // No real count is -1, so the first poll always starts the stall clock.
    LONG64 lastDone = -1;
    // Wakes about ten times a second, so progress is called even while no bytes arrive.
    while (WaitForSingleObject(job->finished, 100) == WAIT_TIMEOUT) {
        const LONG64 done = InterlockedOr64(&job->done, 0);
        const ULONGLONG now = GetTickCount64();
        if (done != lastDone) {
            lastDone = done;
            lastMove = now;
        }
        if (!progress(static_cast<uint64_t>(done))) {
            InterlockedExchange(&job->cancel, 1);
            // A transfer that moves ends at its next piece.
            if (WaitForSingleObject(job->finished, 5000) == WAIT_OBJECT_0) break;
            // The worker may still be stuck in a call and using the job, so neither the job nor
            // its event is freed on this path or on the stall path below.
            return DownloadEnd::Cancelled;
        }
        // The two extra seconds let WinHTTP's own timeout report first; with the default the watch
        // steps in after 32000 ms without a new byte.
        if (now - lastMove > stall + 2000) {
            // Should the blocked call return later, the worker stops at its next report instead of
            // fetching on.
            InterlockedExchange(&job->cancel, 1);
            error = httpErrorText(ERROR_WINHTTP_TIMEOUT);
            return DownloadEnd::Failed;
        }
    }
    // Only after the join may result and error be read and the job deleted.
    worker.join();
    progress(static_cast<uint64_t>(InterlockedOr64(&job->done, 0)));
    // A cancel wins even if the last byte came in meanwhile; the complete part file is then found
    // by the next call.
    const DownloadEnd result = InterlockedOr(&job->cancel, 0) ? DownloadEnd::Cancelled : job->result;
    error = job->error;
    CloseHandle(job->finished);
    delete job;
    return result;
}

FetchLock::~FetchLock() {
    // -1 stands for no lock held. Closing the handle gives up the lock; the lock file itself stays
    // on disk.
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool FetchLock::take(const std::wstring& path) {
    // Reading and writing are shared so that a second process can open the file and wait at the
    // lock rather than fail here.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
        file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at = {};
    // Without the fail-immediately flag this waits, with no time limit, until the present holder
    // lets go. The locked range is the one byte at offset 0, which may lie past the end, so the
    // file can stay empty.
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        CloseHandle(file);
        return false;
    }
    // Stored only once the lock is held, so the destructor releases just what was gained.
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
}
