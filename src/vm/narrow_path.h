// Paths for the narrow text the VM and the runtime's splash library read
// (the ANSI code page on Windows). A path with characters that code page
// lacks would reach them with question marks in place of those characters
// and name nothing; its short (8.3) form names the same file in plain
// letters.
#pragma once

#include <string>

// The path itself when it converts without loss; else the short form of
// the existing file or folder; else, when it has none, the path as it is. A
// missing path names nothing either way; an existing one without a short
// form (a volume without short names) cannot be carried: it is kept as the
// first uncarried path, for the run sequence to stop on.
//
// VORN_NO_SHORT_NAMES (non-empty) makes every path go without its short
// form, as on a volume without short names (for tests).
std::wstring narrowPath(const std::wstring& path);
// The first existing path that narrowPath could not carry; empty when none.
const std::wstring& uncarriedPath();
void forgetUncarriedPath();

// narrowPath of each entry of a list separated by the platform's list
// separator; empty entries and the separators stay as they are.
std::wstring narrowPathList(const std::wstring& list);
