// The thin platform layer. Everything the launcher asks of the operating
// system goes through these functions; the portable code never meets a
// platform type. Windows: os_win32.cpp, Linux: os_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace os {

// Separator of path components, and the text a folder path ends with.
extern const wchar_t kPathSeparator;
// Separator of entries in the VM's class path and library path options.
extern const wchar_t kListSeparator;
// Name of the process search path variable ("Path" on Windows, "PATH" on Linux).
extern const wchar_t* const kSearchPathVariable;

// ---- text ------------------------------------------------------------------
std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);
// The narrow form the VM reads its options in: the ANSI code page on
// Windows, UTF-8 on Linux.
std::string toNarrow(const std::wstring& text);
std::wstring fromNarrow(const std::string& text);
// Whether every character of the text survives toNarrow as itself (none
// replaced by the default character or a look-alike). Always on Linux.
bool fitsNarrow(const std::wstring& text);
// Whether the VM reads the text of an option as written: fitsNarrow on
// Windows; on Linux, ASCII or a locale whose character set is UTF-8 (the VM
// decodes its options in the locale's character set).
bool vmOptionFits(const std::wstring& text);
// UTF-16 code units of the text (surrogate pairs for characters outside
// the Basic Multilingual Plane where wchar_t is 32 bits wide).
std::vector<uint16_t> toUtf16(const std::wstring& text);
// Equal when only the letter case of A to Z differs, in every locale.
bool equalsNoCase(const std::wstring& a, const std::wstring& b);

// ---- errors ----------------------------------------------------------------
// The platform's last-error code of the calling thread (GetLastError / errno).
int32_t lastError();

// ---- process ---------------------------------------------------------------
uint32_t processId();
// Microseconds from a fixed point of a clock that never goes back (for
// elapsed times only).
int64_t monotonicMicroseconds();
// Full path of the running executable; false with lastError() set when the
// platform cannot give it.
bool modulePath(std::wstring& path);
// The process command line as the launcher received it: GetCommandLineW on
// Windows; on Linux the arguments (program path first), each quoted.
std::wstring commandLine();
// Linux only: the arguments without the program path, decoded from UTF-8.
// Windows returns false and the caller splits commandLine().
bool nativeArguments(std::vector<std::wstring>& args);
void setProgramArguments(int argc, char** argv);  // Linux entry point only
// Linux only: replaces the process image with the running executable,
// started with the same arguments and the current environment; returns
// (false, lastError() set) only when that failed.
bool executeSelfAgain();

// ---- environment -----------------------------------------------------------
bool getEnvironment(const std::wstring& name, std::wstring& value);
void setEnvironment(const std::wstring& name, const std::wstring& value);
void removeEnvironment(const std::wstring& name);
// %NAME% replaced by the environment's value; unset names stay as written.
std::wstring expandEnvironment(const std::wstring& text);

// ---- paths -----------------------------------------------------------------
// Whether a path is absolute: "/..." on Linux; "X:..." or "\\\\..." on Windows
// ("//..." as well: Windows takes both separators).
bool isAbsolutePath(const std::wstring& path);
// Removes the text from the last path separator on, count times.
std::wstring stripComponents(const std::wstring& path, int count);
// A path of the settings, written in the Windows form, with the platform's
// own separator in place of each backslash and each forward slash (Windows
// takes both).
std::wstring nativeSeparators(std::wstring path);
// An absolute path of the settings with the platform's separator in place
// of each forward slash: C:/Shared is C:\Shared on Windows; a Linux path
// stays as written.
std::wstring absoluteSeparators(std::wstring path);
// A path of the settings with the platform's separators; a relative one
// (with or without a leading separator: \lib and lib are the same) counts
// from the folder (given without a final separator), an absolute one stays.
std::wstring fromFolder(const std::wstring& folder, const std::wstring& path);
// The short (8.3) form of an existing file or folder (Windows); the empty
// text when there is none: a missing path, a volume without short names,
// or Linux.
std::wstring shortPath(const std::wstring& path);

// ---- libraries ---------------------------------------------------------------
// Windows: the folder searched for the dependencies of the libraries loaded
// from now on, in place of the current folder (SetDllDirectoryW). Linux:
// nothing (a runtime's libraries find each other through their own search
// paths).
void setLibrarySearchFolder(const std::wstring& folder);

// ---- files -----------------------------------------------------------------
bool fileExists(const std::wstring& path);  // a directory search finds it
// Whether two existing paths name one file (links and letter case resolved
// as the file system does); false when either cannot be opened.
bool sameFile(const std::wstring& a, const std::wstring& b);
// Names (not paths) that a search pattern with wildcards matches, in the
// order the file system gives them.
std::vector<std::wstring> findFiles(const std::wstring& pattern);
// 0 on success, kAlreadyExists when the folder exists, otherwise the error.
int32_t createFolder(const std::wstring& path);
extern const int32_t kAlreadyExists;
bool removeFolder(const std::wstring& path);
bool setCurrentFolder(const std::wstring& path);
bool currentFolder(std::wstring& path);
// The file, or at most its first maxBytes bytes; false when it cannot be read.
bool readFile(const std::wstring& path, std::string& bytes, size_t maxBytes = SIZE_MAX);
// Opens the file for reading without sharing it (Windows; Linux has no
// sharing modes), reads up to `size` bytes into the buffer and closes it;
// 0, or the platform's error code of the open or the read.
int32_t readFileStart(const std::wstring& path, unsigned char* buffer, size_t size);
// Exactly `size` bytes of the file from `offset` on; false when the file
// cannot be read there or ends before them.
bool readFileAt(const std::wstring& path, uint64_t offset, size_t size, std::string& bytes);
// Real path of a folder (symbolic links resolved); empty on failure.
std::wstring realPath(const std::wstring& path);
// The path made absolute against the current folder, as written otherwise
// (no links resolved, a final separator kept); empty on failure.
std::wstring fullPath(const std::wstring& path);

// ---- profile (INI) files -----------------------------------------------------
// The platform's profile-string reader: the value of key in section of the
// file, at most bufferSize - 1 characters, with the length that the
// platform reports (bufferSize - 1 when the value was cut).
std::wstring readProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                               size_t bufferSize, size_t& length);
bool writeProfileString(const std::wstring& file, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value);

// ---- threads ----------------------------------------------------------------
// Owning handles (libraries, processes, threads, registry keys): os/handles.h.
[[noreturn]] void sleepForever();

// ---- memory and time -------------------------------------------------------
// Total physical memory and the process's available virtual address
// space, in bytes.
uint64_t totalPhysicalMemory();
uint64_t availableVirtualMemory();

struct LocalTime {
    int year, month, day, dayOfWeek;  // month 1..12, dayOfWeek 0 = Sunday
    int hour, minute, second, millisecond;
};
LocalTime localTime();
// The platform's time formatting, then its date formatting, of a picture.
std::wstring formatTimePicture(const std::wstring& picture, const LocalTime& time);
std::wstring formatDatePicture(const std::wstring& picture, const LocalTime& time);

// Section names of an INI file, empty names dropped.
std::vector<std::wstring> profileSectionNames(const std::wstring& file);
bool deleteFile(const std::wstring& path);
// Writes the bytes as the whole content of a new file, or of the file that is
// there; false with lastError() set on failure.
bool writeFile(const std::wstring& path, const std::string& bytes);
// Puts the file `from` in the place of `to` in one step (a file already at
// `to` is replaced).
bool replaceFile(const std::wstring& from, const std::wstring& to);

// Size and last-write time of a file or folder; `exists` false when it
// cannot be seen. The time is in the platform's own unit: compared, never
// shown.
struct FileFacts {
    bool exists = false;
    bool folder = false;
    uint64_t size = 0;
    int64_t modified = 0;
};
FileFacts fileFacts(const std::wstring& path);
// Creates or empties the file and writes the bytes; false when any step fails.
bool writeFile(const std::wstring& path, const std::string& bytes);
// Renames a file over another in one step (a reader sees the old file or
// the new one, never a part); a read-only target is replaced too.
bool replaceFile(const std::wstring& from, const std::wstring& to);

// ---- the process set up for the application ---------------------------------
// The pairs of a section of an INI file in the order they stand, as the
// profile-string reader reads them (names and values trimmed, one pair of
// enclosing quotes removed from a value); lines without "=" are left out.
std::vector<std::pair<std::wstring, std::wstring>> profileSectionPairs(const std::wstring& file,
                                                                       const std::wstring& section);
// The bits of an exit code that the parent process sees (all on Windows,
// the low eight on Linux).
extern const uint32_t kExitCodeMask;
// The "CompanyName" of the running executable's version resource
// (Windows); empty when there is none, and on Linux.
std::wstring executableCompany();
// The process's explicit application user model ID, which groups its
// windows in the taskbar (Windows, through shell32 of the system folder);
// false when it could not be set, always on Linux.
bool setAppUserModelId(const std::wstring& id);
// A byte a started process sends back to the process that started it: the
// reading end stays here, the writing end is inherited by the processes
// started from now on (named to them by a decimal text).
struct NoticePipe {
    uintptr_t readEnd = 0;
    uintptr_t writeEnd = 0;
};
bool openNoticePipe(NoticePipe& pipe);
std::wstring noticeEndText(const NoticePipe& pipe);
// Whether a byte has arrived since the last look (without waiting).
bool noticeArrived(const NoticePipe& pipe);
// In the started process: sends the byte through the writing end the text
// names; closeNotice closes that end (the programs this process starts do
// not inherit it then).
void sendNotice(const std::wstring& endText);
void closeNotice(const std::wstring& endText);

}  // namespace os
