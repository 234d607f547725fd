// Files in a folder that only the user may write: what a cache or a lock
// of the launcher keeps between starts. Nothing of another user is taken
// (a folder or file of someone else, a link, a reparse point), and every
// file is made new, so that a name planted in advance cannot redirect it.
// Platform halves: private_files_posix.cpp, private_files_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// What the file system says of a path itself (a link is not followed).
struct OwnFacts {
    bool exists = false;
    bool folder = false;
    bool regular = false;
    bool link = false;          // a symbolic link or a reparse point
    bool own = false;           // owned by the user running the launcher
    bool othersWrite = false;   // the group or others may write it
    uint64_t device = 0;        // volume
    uint64_t inode = 0;         // file number on the volume
    uint64_t size = 0;
    int64_t modified = 0;
    int64_t changed = 0;        // status change (Linux); creation (Windows)
};
OwnFacts ownFacts(const std::wstring& path);

// A folder (not a link) owned by the user that nobody else may write to.
bool isPrivateFolder(const std::wstring& path);
// Creates the folder (mode 0700) unless it exists; an existing folder of the
// user's own is set to 0700; then checks it. A link, a file or another
// user's folder is left alone and gives false.
bool makePrivateFolder(const std::wstring& path);
// A regular file (not a link) owned by the user.
bool isOwnFile(const std::wstring& path);
// Creates the file new (nothing of that name may exist, a dangling link
// included), mode 0600, with the bytes; false when any step fails, and
// then nothing of it stays.
bool writeNewFile(const std::wstring& path, const std::string& bytes);
// Whether a process of that id runs now (a process of another user counts).
bool processRuns(uint32_t id);
// Bytes the user may still write on the volume of the folder; UINT64_MAX
// when that cannot be known.
uint64_t freeBytes(const std::wstring& folder);

#ifndef _WIN32
// The same checks for a narrow path and a given user.
bool isPrivateFolder(const std::string& path, unsigned uid);
bool makePrivateFolder(const std::string& path, unsigned uid);
#endif

}  // namespace os
