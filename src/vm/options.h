// The VM's option list, the native paths and the extra arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Launcher;

void prepareNativePaths(Launcher& launcher);
bool buildVmOptions(Launcher& launcher);

// Removes the text from the last path separator on, n times.
std::wstring stripComponents(const std::wstring& path, int count);
// Whether a class path entry is absolute.
bool isAbsolutePath(const std::wstring& entry);
// Appends what a relative or wildcard class path entry names to the class path.
void resolveClassPathEntry(const std::wstring& entry, const std::wstring& executableFolder,
                           std::wstring& classPath);
std::vector<std::wstring> splitVmParameters(const std::wstring& value);
size_t findTokenEnd(const std::wstring& value, size_t start);
void stripQuotes(std::wstring& token);
// The numbers of a memory or stack figure ("50:64:512") and where they begin.
std::vector<uint32_t> parseNumberList(const std::wstring& text, size_t& start);
// Rewrites -Xmx50P and the like into kilobytes of the machine's memory.
void applyMemoryShare(std::wstring& token);
void applyMemoryShare(std::wstring& token, uint64_t physicalBytes, uint64_t virtualBytes);
uint32_t parseStackSize(const std::wstring& text);
