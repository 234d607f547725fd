// Folder trees for the packaging tool: a private scratch folder, the files
// of a tree with their kind and executable bit, new files made without
// following links, and the removal of a whole tree. Linux: tree_posix.cpp,
// Windows: tree_win32.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct TreeEntry {
    enum class Kind { File, Folder, Link };
    std::wstring relative;  // from the root, '/' between the names
    Kind kind = Kind::File;
    bool executable = false;  // a file anyone may run (Linux); .exe on Windows counts as not
    uint64_t size = 0;
    std::wstring linkTarget;  // of a link, as stored
};

// Every entry below the root, folders before what they hold, names in
// byte order; links are listed, not followed. False when a folder cannot be
// read.
bool listTree(const std::wstring& root, std::vector<TreeEntry>& entries);

// A new folder that only this user may enter, beside `near` (a path whose
// folder receives it; its name starts with near's file name). False with
// lastError() set.
bool makePrivateFolder(const std::wstring& near, std::wstring& folder);

// A new folder readable by everyone (0755 whatever the umask; Windows: a
// plain folder).
bool makeFolder(const std::wstring& path);

// A new file (never an existing one, no link followed) holding the bytes,
// readable by everyone, and executable when asked (0755 or 0644 whatever the
// umask).
bool writeNewFile(const std::wstring& path, const std::string& bytes, bool executable);

// Copies a file into a new one as writeNewFile does.
bool copyToNewFile(const std::wstring& from, const std::wstring& to, bool executable);

// A symbolic link at `path` holding `target` (Linux; false on Windows).
bool makeSymbolicLink(const std::wstring& target, const std::wstring& path);

// Removes the folder and everything in it; links are removed, never
// followed. True when nothing is left.
bool removeTree(const std::wstring& path);

// The process's folder for temporary files: TMPDIR when it is absolute,
// else /tmp (Linux); GetTempPathW (Windows). No final separator.
std::wstring temporaryFolder();

}  // namespace os
