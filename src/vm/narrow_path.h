// Paths for the narrow text the VM and the runtime's splash library read
// (the ANSI code page on Windows). A path with characters that code page
// lacks would reach them with question marks in place of those characters
// and name nothing; its short (8.3) form names the same file in plain
// letters.
#pragma once

#include <string>

// The path itself when it converts without loss; else the short form of
// the existing file or folder; else, when it has none (a missing path, a
// volume without short names), the path as it is.
std::wstring narrowPath(const std::wstring& path);

// narrowPath of each entry of a list separated by the platform's list
// separator; empty entries and the separators stay as they are.
std::wstring narrowPathList(const std::wstring& list);
