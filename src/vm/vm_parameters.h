// The "Virtual Machine Parameters" value: its tokens and their quotes,
// memory shares and the thread stack size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::wstring> splitVmParameters(const std::wstring& value);
size_t findTokenEnd(const std::wstring& value, size_t start);
void stripQuotes(std::wstring& token);
// The numbers of a memory or stack figure ("50:64:512") and where they begin.
std::vector<uint32_t> parseNumberList(const std::wstring& text, size_t& start);
// Rewrites -Xmx50P and the like into kilobytes of the machine's memory.
void applyMemoryShare(std::wstring& token);
// With the machine's figures given: "P" takes a share of physicalBytes, "T"
// of addressSpaceBytes; the result is held at the largest kilobyte figure a
// VM can take.
void applyMemoryShare(std::wstring& token, uint64_t physicalBytes, uint64_t addressSpaceBytes);
// What "T" takes a share of: the available address space, and in a 64-bit
// process no more than the physical memory.
uint64_t addressSpaceShareBase(uint64_t physicalBytes, uint64_t availableVirtualBytes, unsigned processBits);
uint32_t parseStackSize(const std::wstring& text);
