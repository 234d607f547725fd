// Windows half of the folder trees and child programs.
#include <windows.h>

#include "os/os.h"
#include "os/tree.h"
#include "text/command_line.h"

namespace os {

bool listFolder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    entries.clear();
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderEntry entry;
        entry.name = name;
        entry.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entry.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back(entry);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

bool makeNewFolder(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

bool writeNewFile(const std::wstring& path, const std::string& bytes, bool) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(bytes.size() - done > 0x10000000 ? 0x10000000 : bytes.size() - done);
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    return CloseHandle(file) && ok;
}

bool copyToNewFile(const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), TRUE) != 0;
}

bool removeTree(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != 0;
    // A junction or folder link is removed as a name; its target stays.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::vector<FolderEntry> entries;
        listFolder(path, entries);
        for (const FolderEntry& e : entries) removeTree(path + L"\\" + e.name);
    }
    return RemoveDirectoryW(path.c_str()) != 0;
}

bool renameFolder(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), 0) != 0;
}

bool runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& outputFile, uint32_t timeoutMs, uint32_t& exitCode, bool& timedOut) {
    timedOut = false;
    if (!isAbsolutePath(program)) return false;
    std::wstring line = quoteArgument(program);
    for (const std::wstring& a : arguments) line += L" " + quoteArgument(a);
    std::vector<wchar_t> text(line.begin(), line.end());
    text.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return false;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = startup.hStdError = output;
    }
    PROCESS_INFORMATION info = {};
    const BOOL started = CreateProcessW(program.c_str(), text.data(), nullptr, nullptr,
                                        output != INVALID_HANDLE_VALUE, 0, nullptr, nullptr, &startup, &info);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!started) return false;
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, timeoutMs > 0 ? timeoutMs : INFINITE) == WAIT_TIMEOUT) {
        timedOut = true;
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 30000);
    }
    DWORD code = 0;
    const bool read = GetExitCodeProcess(info.hProcess, &code) != 0;
    CloseHandle(info.hProcess);
    exitCode = code;
    return read;
}

}  // namespace os
