// Linux half of the platform layer.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>

#include "os/os.h"
#include "os/picture.h"

extern char** environ;

namespace os {

const wchar_t kPathSeparator = L'/';
const wchar_t kListSeparator = L':';
const wchar_t* const kSearchPathVariable = L"PATH";
const int32_t kAlreadyExists = EEXIST;

namespace {
std::vector<std::string> gArguments;
}  // namespace

// ---- text ------------------------------------------------------------------
std::string toUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0xDC80 && c <= 0xDCFF) {
            // A byte of a system name that is no UTF-8, kept as it was.
            out += static_cast<char>(c & 0xFF);
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are
// not characters. Each maximal ill-formed piece becomes one U+FFFD, so that
// no invalid input can decode to a separator such as a line feed. With
// keepBytes (names the system gives: paths, arguments, the environment)
// each byte that is no UTF-8 becomes U+DC80 + its value instead, which
// toUtf8 turns back into that byte: such a name still finds its file.
std::wstring decodeUtf8(const std::string& text, bool keepBytes) {
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    auto byteAt = [&text](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        const unsigned char b = byteAt(i);
        if (b < 0x80) {
            out += static_cast<wchar_t>(b);
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        uint32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
            if (b == 0xE0) low = 0xA0;   // no overlong forms
            if (b == 0xED) high = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
            if (b == 0xF0) low = 0x90;   // no overlong forms
            if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            out += static_cast<wchar_t>(keepBytes ? 0xDC00 | b : 0xFFFD);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k <= extra && i + k < n; ++k) {
            const unsigned char next = byteAt(i + k);
            const unsigned char lo = k == 1 ? low : 0x80;
            const unsigned char hi = k == 1 ? high : 0xBF;
            if (next < lo || next > hi) break;
            c = (c << 6) | (next & 0x3F);
        }
        if (k <= extra) {
            // The valid start of a sequence ends early: one replacement for
            // what was read, and the byte that broke it is read again.
            if (keepBytes) {
                out += static_cast<wchar_t>(0xDC00 | b);
                ++i;
                continue;
            }
            out += static_cast<wchar_t>(0xFFFD);
            i += k;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

std::wstring fromSystemBytes(const std::string& text) { return decodeUtf8(text, true); }

}  // namespace

std::wstring fromUtf8(const std::string& text) { return decodeUtf8(text, false); }

std::string toNarrow(const std::wstring& text) { return toUtf8(text); }

std::wstring fromNarrow(const std::string& text) { return fromUtf8(text); }

bool fitsNarrow(const std::wstring&) { return true; }

bool vmOptionFits(const std::wstring& text) {
    bool ascii = true;
    for (wchar_t c : text) ascii = ascii && static_cast<uint32_t>(c) < 0x80;
    if (ascii) return true;
    // The character set of the user's locale, as the VM will take it; the
    // launcher's own locale is left as it was.
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    if (!setlocale(LC_CTYPE, "")) return false;
    const std::string codeset = nl_langinfo(CODESET);
    setlocale(LC_CTYPE, saved.c_str());
    return codeset == "UTF-8" || codeset == "utf8";
}

std::wstring shortPath(const std::wstring&) { return std::wstring(); }

int32_t lastError() { return errno; }

// ---- process ---------------------------------------------------------------
void setProgramArguments(int argc, char** argv) { gArguments.assign(argv, argv + argc); }

bool executeSelfAgain() {
    std::vector<char*> argv;
    for (std::string& argument : gArguments) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    return false;
}

uint32_t processId() { return static_cast<uint32_t>(getpid()); }

int64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool modulePath(std::wstring& path) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return false;
        if (static_cast<size_t>(n) < buffer.size()) {
            path = fromSystemBytes(std::string(buffer.data(), static_cast<size_t>(n)));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring commandLine() {
    std::wstring line;
    for (size_t i = 0; i < gArguments.size(); ++i) {
        if (i > 0) line += L' ';
        line += L'"';
        line += fromSystemBytes(gArguments[i]);
        line += L'"';
    }
    return line;
}

bool nativeArguments(std::vector<std::wstring>& args) {
    args.clear();
    for (size_t i = 1; i < gArguments.size(); ++i) args.push_back(fromSystemBytes(gArguments[i]));
    return true;
}

// ---- paths -----------------------------------------------------------------
bool isAbsolutePath(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }

// ---- environment -----------------------------------------------------------
bool getEnvironment(const std::wstring& name, std::wstring& value) {
    const char* v = std::getenv(toUtf8(name).c_str());
    if (v == nullptr) return false;
    value = fromSystemBytes(v);
    return true;
}

void setEnvironment(const std::wstring& name, const std::wstring& value) {
    setenv(toUtf8(name).c_str(), toUtf8(value).c_str(), 1);
}

void removeEnvironment(const std::wstring& name) { unsetenv(toUtf8(name).c_str()); }

std::wstring expandEnvironment(const std::wstring& text) {
    std::wstring out;
    size_t p = 0;
    while (p < text.size()) {
        size_t open = text.find(L'%', p);
        if (open == std::wstring::npos) break;
        size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos) break;
        std::wstring name = text.substr(open + 1, close - open - 1);
        std::wstring value;
        out += text.substr(p, open - p);
        // A name with a NUL or "=" cannot be a variable's name (the C
        // library would look up only a part of it): it stays as written.
        const bool validName =
            !name.empty() && name.find_first_of(std::wstring(L"=\0", 2)) == std::wstring::npos;
        if (validName && getEnvironment(name, value)) {
            out += value;
            p = close + 1;
        } else {
            // An unset name stays as written, with both marks, and the text
            // goes on after the closing one (as the Windows expansion does).
            out += text.substr(open, close - open + 1);
            p = close + 1;
        }
    }
    out += text.substr(p);
    return out;
}

// ---- files -----------------------------------------------------------------
bool fileExists(const std::wstring& path) {
    struct stat st;
    return stat(toUtf8(path).c_str(), &st) == 0;
}

bool sameFile(const std::wstring& a, const std::wstring& b) {
    struct stat first, second;
    return stat(toUtf8(a).c_str(), &first) == 0 && stat(toUtf8(b).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

namespace {
// The wildcards of the Windows file search: "*" any run of characters, "?"
// one character; every other character (also "[" and "\\") stands for
// itself. A leading full stop is matched only by a full stop, so that "*"
// does not bring in hidden files, "." and "..".
bool matchesWildcard(const char* mask, const char* name) {
    if (name[0] == '.' && mask[0] != '.') return false;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*mask == '*') {
            star = mask++;
            resume = name;
        } else if (*mask == '?' || *mask == *name) {
            ++mask;
            ++name;
        } else if (star != nullptr) {
            mask = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*mask == '*') ++mask;
    return *mask == '\0';
}
}  // namespace

void setLibrarySearchFolder(const std::wstring&) {}

std::vector<std::wstring> findFiles(const std::wstring& pattern) {
    std::vector<std::wstring> names;
    std::string p = toUtf8(pattern);
    size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "." : p.substr(0, slash);
    std::string mask = slash == std::string::npos ? p : p.substr(slash + 1);
    if (folder.empty()) folder = "/";
    if (mask.find_first_of("*?") == std::string::npos) {
        // A plain name is looked up directly: reading a large folder for
        // each class path entry would cost a second per thousand entries.
        struct stat st;
        if (!mask.empty() && stat(p.c_str(), &st) == 0) names.push_back(fromSystemBytes(mask));
        return names;
    }
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        if (matchesWildcard(mask.c_str(), entry->d_name)) names.push_back(fromSystemBytes(entry->d_name));
    }
    closedir(dir);
    return names;
}

int32_t createFolder(const std::wstring& path) {
    if (mkdir(toUtf8(path).c_str(), 0777) == 0) return 0;
    return errno;
}

bool removeFolder(const std::wstring& path) { return rmdir(toUtf8(path).c_str()) == 0; }

bool setCurrentFolder(const std::wstring& path) { return chdir(toUtf8(path).c_str()) == 0; }

bool currentFolder(std::wstring& path) {
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return false;
    path = fromSystemBytes(cwd);
    std::free(cwd);
    return true;
}

bool readFile(const std::wstring& path, std::string& bytes, size_t maxBytes) {
    std::ifstream in(toUtf8(path), std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char chunk[65536];
    while (bytes.size() < maxBytes && in) {
        size_t want = std::min(sizeof(chunk), maxBytes - bytes.size());
        in.read(chunk, static_cast<std::streamsize>(want));
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    return !in.bad();
}

std::wstring realPath(const std::wstring& path) {
    char* resolved = realpath(toUtf8(path).c_str(), nullptr);
    if (resolved == nullptr) return std::wstring();
    std::wstring result = fromSystemBytes(resolved);
    std::free(resolved);
    return result;
}

int32_t readFileStart(const std::wstring& path, unsigned char* buffer, size_t size) {
    int fd = open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int32_t result = 0;
    if (read(fd, buffer, size) < 0) result = errno;
    close(fd);
    return result;
}

bool readFileAt(const std::wstring& path, uint64_t offset, size_t size, std::string& bytes) {
    int fd = open(toUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.assign(size, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t got = pread(fd, &bytes[done], size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    return done == size;
}

std::wstring fullPath(const std::wstring& path) {
    if (!path.empty() && path[0] == L'/') return path;
    std::wstring folder;
    if (!currentFolder(folder)) return std::wstring();
    if (folder.empty() || folder.back() != L'/') folder += L'/';
    return folder + path;
}

bool deleteFile(const std::wstring& path) { return unlink(toUtf8(path).c_str()) == 0; }

FileFacts fileFacts(const std::wstring& path) {
    FileFacts facts;
    struct stat st;
    if (stat(toUtf8(path).c_str(), &st) != 0) return facts;
    facts.exists = true;
    facts.folder = S_ISDIR(st.st_mode);
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return facts;
}

bool writeFile(const std::wstring& path, const std::string& bytes) {
    int fd = open(toUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
    return rename(toUtf8(from).c_str(), toUtf8(to).c_str()) == 0;
}

// ---- threads ---------------------------------------------------------------
void sleepForever() {
    for (;;) pause();
}

// ---- memory and time -------------------------------------------------------
uint64_t totalPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0) return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

uint64_t availableVirtualMemory() {
    // The user address space of an x86-64 process (128 TiB) less what the
    // address-space limit takes away.
    uint64_t space = uint64_t(1) << 47;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        space = static_cast<uint64_t>(limit.rlim_cur);
    return space;
}

LocalTime localTime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm t;
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &t);
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday,
                     t.tm_hour,        t.tm_min,     t.tm_sec,  static_cast<int>(tv.tv_usec / 1000)};
}

std::wstring formatTimePicture(const std::wstring& picture, const LocalTime& time) {
    return formatPicture(picture, time, PicturePass::Time);
}

std::wstring formatDatePicture(const std::wstring& picture, const LocalTime& time) {
    return formatPicture(picture, time, PicturePass::Date);
}

}  // namespace os
