// What the packaging tool needs of the file system besides os/tree.h: a
// whole tree listed with sizes and link targets, a private scratch folder,
// and the folders, files and links of a package staged with fixed modes
// (0755 or 0644 whatever the umask), never following a link. Linux:
// staging_posix.cpp, Windows: staging_win32.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct TreeEntry {
    enum class Kind { File, Folder, Link };
    std::wstring relative;  // from the root, '/' between the names
    Kind kind = Kind::File;
    bool executable = false;  // Linux: the owner may run it
    uint64_t size = 0;
    std::wstring linkTarget;  // of a link, as stored
};

// Every entry below the root, each folder before what it holds, names in
// byte order; links are listed, not followed. False when a folder cannot be
// read.
bool listTree(const std::wstring& root, std::vector<TreeEntry>& entries);

// A new folder that only this user may enter, beside `near` (its name is
// near's with a suffix). False with lastError() set.
bool makePrivateFolder(const std::wstring& near, std::wstring& folder);

// A new folder of a package: 0755 whatever the umask (Windows: a plain
// folder).
bool makePackageFolder(const std::wstring& path);

// A new file of a package (never an existing one, no link followed) with
// the bytes, or a copy of `from`: 0755 when executable, else 0644, whatever
// the umask.
bool writePackageFile(const std::wstring& path, const std::string& bytes, bool executable);
bool copyToPackageFile(const std::wstring& from, const std::wstring& to, bool executable);

// A symbolic link at `path` holding `target` (Linux; false on Windows).
bool makeSymbolicLink(const std::wstring& target, const std::wstring& path);

}  // namespace os
