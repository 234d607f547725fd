#include <windows.h>

#include <algorithm>

#include "os/os.h"
#include "os/staging.h"

namespace os {

namespace {

bool listBelow(const std::wstring& root, const std::wstring& relative, std::vector<TreeEntry>& entries) {
    const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    std::vector<WIN32_FIND_DATAW> found;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") found.push_back(data);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(found.begin(), found.end(), [](const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b) {
        return toUtf8(a.cFileName) < toUtf8(b.cFileName);
    });
    for (const WIN32_FIND_DATAW& f : found) {
        const std::wstring inner =
            relative.empty() ? std::wstring(f.cFileName) : relative + L"/" + f.cFileName;
        TreeEntry e;
        e.relative = inner;
        if (f.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            e.kind = TreeEntry::Kind::Link;
            entries.push_back(e);
        } else if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            e.kind = TreeEntry::Kind::Folder;
            entries.push_back(e);
            std::wstring nested = inner;
            std::replace(nested.begin(), nested.end(), L'/', L'\\');
            if (!listBelow(root, nested, entries)) return false;
        } else {
            e.size = (static_cast<uint64_t>(f.nFileSizeHigh) << 32) | f.nFileSizeLow;
            entries.push_back(e);
        }
    }
    return true;
}

bool writeAll(HANDLE file, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1 << 20));
        if (!WriteFile(file, data + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

HANDLE openNew(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

bool listTree(const std::wstring& root, std::vector<TreeEntry>& entries) {
    entries.clear();
    return listBelow(root, std::wstring(), entries);
}

bool makePrivateFolder(const std::wstring& near, std::wstring& folder) {
    // A folder made new under the user's own, which keeps its owner's
    // access list.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::wstring candidate = near + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(GetTickCount() + attempt);
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            folder = candidate;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

bool makePackageFolder(const std::wstring& path) { return CreateDirectoryW(path.c_str(), nullptr) != 0; }

bool writePackageFile(const std::wstring& path, const std::string& bytes, bool) {
    HANDLE file = openNew(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = writeAll(file, bytes.data(), bytes.size());
    return CloseHandle(file) && written;
}

bool copyToPackageFile(const std::wstring& from, const std::wstring& to, bool) {
    HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out = openNew(to);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return false;
    }
    bool good = true;
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(in, buffer, sizeof buffer, &n, nullptr)) good = false;
        if (!good || n == 0) break;
        if (!writeAll(out, buffer, n)) {
            good = false;
            break;
        }
    }
    CloseHandle(in);
    return CloseHandle(out) && good;
}

bool makeSymbolicLink(const std::wstring&, const std::wstring&) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

}  // namespace os
