// Files and folders made for one user only, the entries of a folder as they
// are (links not followed), and a program run with its output caught in a
// file. Used by the build-machine tools; the launcher needs none of it.
// Linux: work_files_posix.cpp, Windows: work_files_win32.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

// Creates a new folder that only the current user can read, write and enter
// (mode 0700 on Linux; on Windows an access list that lets the owner in and
// no one else, inherited by what is made inside).
// False with lastError() set when it exists already or cannot be made.
bool createPrivateFolder(const std::wstring& path);

// Writes the bytes as a new file that only the current user can read and
// write; false when anything, even a link, is already at the path.
bool writePrivateFile(const std::wstring& path, const std::string& bytes);

// Gives `to` the permission bits of `from` (Linux; Windows: nothing to do).
bool copyPermissions(const std::wstring& from, const std::wstring& to);

struct FolderItem {
    enum class Kind { File, Folder, Other };  // Other: a link, a device, ...
    std::wstring name;
    Kind kind = Kind::Other;
};
// The entries of a folder ("." and ".." left out) in name order; links are
// reported as Other, never followed. False when the folder cannot be read.
bool listFolderItems(const std::wstring& path, std::vector<FolderItem>& entries);

// Runs the program (a full path) with the arguments, no shell between, its
// standard input empty and its standard output and error written to the new
// file `outputFile` (made as writePrivateFile makes it). A program still running
// after `timeoutMilliseconds` is killed (`timedOut` true). False when it
// cannot be started; the exit code otherwise.
bool runCaptured(const std::wstring& program, const std::vector<std::wstring>& arguments,
                 const std::wstring& outputFile, uint32_t timeoutMilliseconds, uint32_t& exitCode,
                 bool& timedOut);

}  // namespace os
