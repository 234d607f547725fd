// Folder trees and child programs for the build-machine tool: listing,
// copying and removing trees, renaming a finished folder into place, and
// running a program with its output in a file. Windows: tree_win32.cpp,
// Linux: tree_posix.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct FolderEntry {
    std::wstring name;
    bool folder = false;      // a folder (a link to one counts as a link)
    bool link = false;        // a symbolic link (Linux) or reparse point (Windows)
    bool executable = false;  // Linux: the owner may run it
};

// The entries of a folder without "." and ".."; false when it cannot be read.
bool listFolder(const std::wstring& folder, std::vector<FolderEntry>& entries);
// Makes a folder that did not exist (Linux: mode 0755); false when the name
// is taken or the folder cannot be made.
bool makeNewFolder(const std::wstring& path);
// Writes a file that did not exist (no link followed); `executable` gives
// it mode 0755 on Linux (0644 otherwise).
bool writeNewFile(const std::wstring& path, const std::string& bytes, bool executable);
// Copies the content of `from` (a link there is followed) into a new file
// `to`, with the executable mark of the source.
bool copyToNewFile(const std::wstring& from, const std::wstring& to);
// Removes a folder with everything below it; links are removed, never
// followed. True when nothing is left at the path.
bool removeTree(const std::wstring& path);
// Renames a folder to a name that is not taken.
bool renameFolder(const std::wstring& from, const std::wstring& to);

// Runs a program with its arguments (found by its full path, never on the
// search path), the environment and current folder inherited. Standard
// output and error go into `outputFile` (made new) when one is given,
// otherwise where this process writes them. With `timeoutMs` above 0 the
// program is asked to end (Linux: SIGTERM; Windows: it is ended) when it
// runs longer and `timedOut` says so; it is killed when it does not end
// 30 s later. False when it cannot be started or waited for.
bool runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& outputFile, uint32_t timeoutMs, uint32_t& exitCode, bool& timedOut);

}  // namespace os
