// Windows half of the private files and the captured run.
#include <windows.h>

#include <sddl.h>

#include <algorithm>

#include "os/os.h"
#include "os/work_files.h"
#include "text/command_line.h"

namespace os {

bool createPrivateFolder(const std::wstring& path) {
    // Only the folder's owner (the creator) gets in: no access inherited
    // from the parent, full access for the owner, for what is made inside too.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;OW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    const BOOL made = CreateDirectoryW(path.c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made != 0;
}

bool writePrivateFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written > 0;
        done += written;
    }
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return ok;
}

bool copyPermissions(const std::wstring&, const std::wstring&) { return true; }

bool listFolderItems(const std::wstring& path, std::vector<FolderItem>& entries) {
    entries.clear();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        FolderItem entry;
        entry.name = name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) entry.kind = FolderItem::Kind::Other;
        else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) entry.kind = FolderItem::Kind::Folder;
        else entry.kind = FolderItem::Kind::File;
        entries.push_back(entry);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(entries.begin(), entries.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    return true;
}

bool runCaptured(const std::wstring& program, const std::vector<std::wstring>& arguments,
                 const std::wstring& outputFile, uint32_t timeoutMilliseconds, uint32_t& exitCode,
                 bool& timedOut) {
    timedOut = false;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
    std::wstring line = quoteArgument(program);
    for (const std::wstring& a : arguments) line += L" " + quoteArgument(a);
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in == INVALID_HANDLE_VALUE ? nullptr : in;
    startup.hStdOutput = startup.hStdError = out;
    PROCESS_INFORMATION info = {};
    // No console at all (no console host that would hold the output file
    // open after the program ended).
    const BOOL started = CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                                        nullptr, nullptr, &startup, &info);
    const DWORD error = GetLastError();
    CloseHandle(out);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!started) {
        SetLastError(error);
        return false;
    }
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, timeoutMilliseconds) == WAIT_TIMEOUT) {
        timedOut = true;
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
    }
    DWORD code = 0;
    const BOOL read = GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    exitCode = code;
    return read != 0;
}

}  // namespace os
