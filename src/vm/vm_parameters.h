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

// The options of an argument file ("@file"), split as the java tool splits
// them: at blanks and line ends; single or double quotes group (a backslash
// in them escapes the next character, and ends a line that goes on after the
// next line's leading blanks); "#" outside a token starts a remark that runs
// to the line's end.
std::vector<std::wstring> splitArgumentFile(const std::wstring& text);
// "--add-opens a=b" as the java tool takes it becomes the one option
// "--add-opens=a=b" that the VM reads; the same for the other options
// written as two words ("-p" gives "--module-path=").
void joinTwoWordOptions(std::vector<std::wstring>& tokens);
