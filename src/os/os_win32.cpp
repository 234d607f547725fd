// Windows half of the platform layer.
#include <windows.h>

#include <algorithm>

#include "os/os.h"

namespace os {

// Windows implementation of the platform layer: text conversion, process facts, paths,
// environment, files, profile files and time, each done by a thin call to the wide-character
// system functions. Text stays UTF-16 up to the system call and becomes bytes only through the two
// code page helpers. Functions that return text of unknown length mostly ask for the size,
// allocate, then call again and check the second result. Failure shows as false, an empty string
// or zero; lastError gives the thread's last system code, so it has to be read before another
// system call replaces it.
const wchar_t kPathSeparator = L'\\';
const wchar_t kListSeparator = L';';
const wchar_t* const kSearchPathVariable = L"Path";
// createFolder returns raw system codes, and this is the one it gives when the name is already
// taken, so callers can compare without knowing the platform.
const int32_t kAlreadyExists = ERROR_ALREADY_EXISTS;

// ---- text ------------------------------------------------------------------
namespace {
std::string toCodePage(const std::wstring& text, UINT codePage) {
    // The conversion functions refuse a length of 0, so empty text is answered here.
    if (text.empty()) return std::string();
    // Never a look-alike (D:\Łódź as D:\Lodz, another folder): a character
    // the code page lacks becomes its default character. UTF-8 refuses the flag.
    const bool ansi = codePage == CP_ACP && GetACP() != CP_UTF8;
    const DWORD flags = ansi ? WC_NO_BEST_FIT_CHARS : 0;
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // and a NUL inside the text survives. A failed call gives 0, which ends as an empty string.
    int n = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                        nullptr);
    return out;
}

std::wstring fromCodePage(const std::string& text, UINT codePage) {
    if (text.empty()) return std::wstring();
    // With flags of 0, malformed bytes are replaced instead of making the call fail, so a caller
    // cannot tell from the result that the input was damaged.
    int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}
}  // namespace

std::string toUtf8(const std::wstring& text) { return toCodePage(text, CP_UTF8); }

std::wstring fromUtf8(const std::string& text) { return fromCodePage(text, CP_UTF8); }

std::string toNarrow(const std::wstring& text) { return toCodePage(text, CP_ACP); }

std::wstring fromNarrow(const std::string& text) { return fromCodePage(text, CP_ACP); }

bool fitsNarrow(const std::wstring& text) {
    if (text.empty()) return true;
    // UTF-8 as the ANSI code page carries everything, and refuses the
    // flag and the used-default question.
    if (GetACP() == CP_UTF8) return true;
    // Best fit has to be off here as well, or a look-alike would pass as a true match. With code
    // page 1252, "Łódź" has its "ó", but "Ł" needs the default character, so the flag is set and
    // the answer is false. No output buffer is given, because only the count and the flag matter.
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                nullptr, 0, nullptr, &usedDefault);
    return n > 0 && !usedDefault;
}

bool vmOptionFits(const std::wstring& text) { return fitsNarrow(text); }

int32_t lastError() { return static_cast<int32_t>(GetLastError()); }

// ---- process ---------------------------------------------------------------
bool modulePath(std::wstring& path) {
    // A path of MAX_PATH characters or more is refused with its own code:
    // the profile-string functions cannot read a settings file beside it,
    // which would only show up later as a missing main class.
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (n == 0) return false;
    // A path that does not fit is cut and the buffer size comes back as the count. With 260
    // characters of room the longest accepted path has 259, plus its terminator.
    if (n >= MAX_PATH) {
        // Set by hand so that a caller that asks lastError after the false result gets this
        // reason.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    path.assign(buffer, n);
    return true;
}

std::wstring commandLine() { return GetCommandLineW(); }

uint32_t processId() { return GetCurrentProcessId(); }

int64_t monotonicMicroseconds() {
    LARGE_INTEGER frequency, counter;
    if (!QueryPerformanceFrequency(&frequency) || !QueryPerformanceCounter(&counter) || frequency.QuadPart <= 0)
        return static_cast<int64_t>(GetTickCount64()) * 1000;
    // Whole seconds and the rest apart, so that the product cannot overflow.
    int64_t seconds = counter.QuadPart / frequency.QuadPart;
    int64_t rest = counter.QuadPart % frequency.QuadPart;
    // The rest is smaller than the frequency, which keeps its product with a million small. At
    // 10,000,000 ticks a second, a counter of 123,456,789 gives 12 seconds and a rest of
    // 3,456,789, which makes 12,000,000 + 345,678 = 12,345,678 microseconds.
    return seconds * 1000000 + rest * 1000000 / frequency.QuadPart;
}

// No argument list is kept on this platform: setProgramArguments drops what it gets. False leaves
// the caller's vector untouched, and commandLine supplies the unsplit text instead.
bool nativeArguments(std::vector<std::wstring>&) { return false; }

void setProgramArguments(int, char**) {}

// ---- paths -----------------------------------------------------------------
bool isAbsolutePath(const std::wstring& path) {
    auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // Two forms pass: a colon as the second character, as in C:\jdk, or two leading separators of
    // either kind, as in \\server\share. A single leading separator is not enough, since such a
    // path still depends on the current drive.
    return path.size() >= 2 && (path[1] == L':' || (separator(path[0]) && separator(path[1])));
}

std::wstring shortPath(const std::wstring& path) {
    // The measuring call counts the terminator and the filling call does not. A second result that
    // reaches the buffer size therefore means the path grew in between, and it is given up as an
    // empty string. The path has to exist, or the first call already returns 0.
    DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return std::wstring();
    std::vector<wchar_t> buffer(n + 1);
    DWORD m = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (m == 0 || m >= buffer.size()) return std::wstring();
    return std::wstring(buffer.data(), m);
}

// ---- environment -----------------------------------------------------------
bool getEnvironment(const std::wstring& name, std::wstring& value) {
    std::vector<wchar_t> buffer(260);
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            value.clear();
            return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        }
        if (n < buffer.size()) {
            value.assign(buffer.data(), n);
            return true;
        }
        // When the buffer is too small, n is the size needed, terminator included. The loop asks
        // again because another thread may have lengthened the value meanwhile.
        buffer.resize(n + 1);
    }
}

void setEnvironment(const std::wstring& name, const std::wstring& value) {
    SetEnvironmentVariableW(name.c_str(), value.c_str());
}

// A null value deletes the variable, whereas setEnvironment with an empty string passes a real,
// empty value.
void removeEnvironment(const std::wstring& name) { SetEnvironmentVariableW(name.c_str(), nullptr); }

std::wstring expandEnvironment(const std::wstring& text) {
    DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return text;
    std::vector<wchar_t> buffer(n + 1);
    DWORD m = ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // This function counts the terminator in its result, so m equal to the buffer size is still a
    // full success; hence ">" where the path functions use ">=". The string is then built up to
    // the terminator and not from m, which would take the NUL in. On failure the text comes back
    // unexpanded.
    if (m == 0 || m > buffer.size()) return text;
    return std::wstring(buffer.data());
}

// ---- files -----------------------------------------------------------------
bool fileExists(const std::wstring& path) {
    // This is a directory search, so a path with wildcards counts as existing when at least one
    // entry matches. The search handle needs FindClose, not CloseHandle.
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(path.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return false;
    FindClose(h);
    return true;
}

// The folder replaces one set earlier and affects library loads made after this call, so it has to
// be set before the library that needs it is loaded.
void setLibrarySearchFolder(const std::wstring& folder) { SetDllDirectoryW(folder.c_str()); }

namespace {
bool fileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // An access of 0 asks for metadata only, so a file that others hold open can still be
    // identified. The backup flag is what lets a folder be opened at all.
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BOOL ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    return ok != FALSE;
}
}  // namespace

// Two spellings name the same file when volume serial number and file index agree, whatever the
// case, links or relative parts. The order of the tests matters: the structures are filled only
// once both lookups have succeeded.
bool sameFile(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    return fileIdentity(a, first) && fileIdentity(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// The system does the matching and returns bare names without the folder, in no promised order. A
// mask of "*" also brings in "." and "..", which the Linux half leaves out.
std::vector<std::wstring> findFiles(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    // The opening call has already delivered the first entry, so it is stored before the next is
    // asked for.
    do {
        names.push_back(data.cFileName);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return names;
}

int32_t createFolder(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr)) return 0;
    return static_cast<int32_t>(GetLastError());
}

bool removeFolder(const std::wstring& path) { return RemoveDirectoryW(path.c_str()) != 0; }

bool setCurrentFolder(const std::wstring& path) { return SetCurrentDirectoryW(path.c_str()) != 0; }

bool currentFolder(std::wstring& path) {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return false;
    std::vector<wchar_t> buffer(n + 1);
    DWORD m = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (m == 0 || m >= buffer.size()) return false;
    path.assign(buffer.data(), m);
    return true;
}

// Reads at most maxBytes, so a longer file is cut and still counts as success. Sharing allows
// other readers only: a file that someone has open for writing is refused. After a read error the
// result is false, but bytes keeps what came before it.
bool readFile(const std::wstring& path, std::string& bytes, size_t maxBytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char chunk[65536];
    DWORD got = 0;
    bool ok = true;
    while (bytes.size() < maxBytes) {
        DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof(chunk), maxBytes - bytes.size()));
        ok = ReadFile(h, chunk, want, &got, nullptr) != 0;
        // A successful read of zero bytes is the end of the file, and ok stays true.
        if (!ok || got == 0) break;
        bytes.append(chunk, got);
    }
    CloseHandle(h);
    return ok;
}

int32_t readFileStart(const std::wstring& path, unsigned char* buffer, size_t size) {
    // A share mode of 0 asks for the file alone, so the open fails with a sharing violation while
    // another handle is reading or writing it. The number of bytes read is not reported: a short
    // file gives 0, and the rest of the buffer stays as the caller left it.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return static_cast<int32_t>(GetLastError());
    DWORD got = 0;
    int32_t result = 0;
    if (!ReadFile(h, buffer, static_cast<DWORD>(size), &got, nullptr))
        result = static_cast<int32_t>(GetLastError());
    CloseHandle(h);
    return result;
}

bool readFileAt(const std::wstring& path, uint64_t offset, size_t size, std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bytes.assign(size, '\0');
    size_t done = 0;
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (SetFilePointerEx(h, position, nullptr, FILE_BEGIN)) {
        while (done < size) {
            DWORD got = 0;
            // One read takes at most 1 MiB, which keeps the 64-bit size within the DWORD the call
            // accepts. If the file ends early, done stays below size and the function returns
            // false.
            DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
            if (!ReadFile(h, &bytes[done], want, &got, nullptr) || got == 0) break;
            done += got;
        }
    }
    CloseHandle(h);
    return done == size;
}

// Links are not resolved here and the path need not exist, whereas the Linux half follows links
// and returns an empty string for a missing file.
std::wstring realPath(const std::wstring& path) { return fullPath(path); }

std::wstring fullPath(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::wstring();
    std::vector<wchar_t> buffer(n + 1);
    DWORD m = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (m == 0 || m >= buffer.size()) return std::wstring();
    return std::wstring(buffer.data(), m);
}

bool deleteFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

FileFacts fileFacts(const std::wstring& path) {
    FileFacts facts;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return facts;
    facts.exists = true;
    facts.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. A high
    // part of 1 and a low part of 5 give 4,294,967,301 bytes.
    facts.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // Counts steps of 100 nanoseconds from 1601, while the Linux half counts nanoseconds from
    // 1970. The value is good for comparing files on one platform, not across both.
    facts.modified = static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                          data.ftLastWriteTime.dwLowDateTime);
    return facts;
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
    // An existing file is emptied at once, so a write that fails afterwards leaves it incomplete
    // and the old content is gone.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() ||
              (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
               written == bytes.size());
    // The close stands first so that it also runs when the write has failed.
    return CloseHandle(h) && ok;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
    // A runtime may write its archives read-only; the old one is replaced all the same.
    DWORD attributes = GetFileAttributesW(to.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // Without the flag that allows copying, a move to another volume fails, so both paths have to
    // be on the same one.
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// ---- profile files ---------------------------------------------------------
std::wstring readProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                               size_t bufferSize, size_t& length) {
    // At least one element is allocated, so the buffer pointer is valid even for a size of 0.
    std::vector<wchar_t> buffer(bufferSize > 0 ? bufferSize : 1, L'\0');
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buffer.data(),
                                       static_cast<DWORD>(bufferSize), file.c_str());
    // A value that does not fit is cut to bufferSize - 1 characters, so a length of exactly that
    // tells the caller to try again with more room. A missing key gives length 0, just as an empty
    // value does.
    length = n;
    return std::wstring(buffer.data(), n);
}

bool writeProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value) {
    // A file the profile functions make themselves is in the ANSI code page,
    // where a folder such as C:\Программы comes back as question marks. A
    // new file starts as UTF-16 with its byte-order mark: the functions then
    // keep writing it in Unicode. An existing file is left as it is.
    HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CREATE_NEW succeeds only when the file was not there, so the mark cannot overwrite existing
    // settings. The handle shares nothing and has to be closed before the profile function opens
    // the file.
    if (created != INVALID_HANDLE_VALUE) {
        static const unsigned char kByteOrderMark[] = {0xFF, 0xFE};
        DWORD written = 0;
        WriteFile(created, kByteOrderMark, sizeof(kByteOrderMark), &written, nullptr);
        CloseHandle(created);
    }
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

std::vector<std::wstring> profileSectionNames(const std::wstring& file) {
    std::vector<std::wstring> names;
    std::vector<wchar_t> buffer(256);
    DWORD n;
    for (;;) {
        n = GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
        // A list that is cut short reports the buffer size less two, 254 for the first buffer of
        // 256. The size then doubles until the list fits.
        if (n != buffer.size() - 2) break;
        buffer.resize(buffer.size() * 2);
    }
    size_t start = 0;
    // Names are separated by NULs. For "ab", NUL, "c", NUL with n = 5, the NUL at 2 ends "ab" and
    // moves start to 3, and the one at 4 ends "c". Empty pieces are skipped.
    for (size_t i = 0; i < n; ++i) {
        if (buffer[i] == L'\0') {
            if (i > start) names.emplace_back(buffer.data() + start, i - start);
            start = i + 1;
        }
    }
    // Catches a last name whose NUL is not part of the count.
    if (start < n) names.emplace_back(buffer.data() + start, n - start);
    return names;
}

// ---- threads ---------------------------------------------------------------
void sleepForever() {
    for (;;) Sleep(INFINITE);
}

// ---- memory and time -------------------------------------------------------
uint64_t totalPhysicalMemory() {
    MEMORYSTATUSEX status = {};
    // The call fails unless the structure states its own size first.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return status.ullTotalPhys;
}

uint64_t availableVirtualMemory() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return 0;
    // This is the address space the process has not yet reserved, not free RAM, so it can be far
    // larger than totalPhysicalMemory.
    return status.ullAvailVirtual;
}

LocalTime localTime() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    // Months run from 1 and weekdays from 0 for Sunday; the Linux half adjusts its month and year
    // to match.
    return LocalTime{st.wYear, st.wMonth,  st.wDay,    st.wDayOfWeek,
                     st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

namespace {
SYSTEMTIME toSystemTime(const LocalTime& t) {
    SYSTEMTIME st = {};
    st.wYear = static_cast<WORD>(t.year);
    st.wMonth = static_cast<WORD>(t.month);
    st.wDay = static_cast<WORD>(t.day);
    st.wDayOfWeek = static_cast<WORD>(t.dayOfWeek);
    st.wHour = static_cast<WORD>(t.hour);
    st.wMinute = static_cast<WORD>(t.minute);
    st.wSecond = static_cast<WORD>(t.second);
    st.wMilliseconds = static_cast<WORD>(t.millisecond);
    return st;
}
}  // namespace

std::wstring formatTimePicture(const std::wstring& picture, const LocalTime& time) {
    SYSTEMTIME st = toSystemTime(time);
    wchar_t buffer[260];
    // Month, day and marker texts follow the user's locale. The 260 characters include the
    // terminator; a longer result or a time out of range makes the call return 0, which becomes an
    // empty string.
    int n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, picture.c_str(), buffer, 260);
    if (n <= 0) return std::wstring();
    return std::wstring(buffer);
}

std::wstring formatDatePicture(const std::wstring& picture, const LocalTime& time) {
    SYSTEMTIME st = toSystemTime(time);
    wchar_t buffer[260];
    int n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, picture.c_str(), buffer, 260);
    if (n <= 0) return std::wstring();
    return std::wstring(buffer);
}

}  // namespace os
