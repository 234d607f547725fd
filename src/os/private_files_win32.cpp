#include <windows.h>
#include <aclapi.h>

#include "os/os.h"
#include "os/private_files.h"

namespace os {

namespace {

// Whether the owner of the object behind the handle is the user of this
// process. Without the answer, it is not the user's.
bool ownedByUser(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool own = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        union {
            TOKEN_USER user;
            unsigned char bytes[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
        } info;
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, &info, sizeof(info), &size))
            own = EqualSid(owner, info.user.User.Sid) != 0;
        // A file made by an administrator's elevated process belongs to the
        // administrators' group: still the user's own.
        if (!own) {
            union {
                TOKEN_OWNER owner;
                unsigned char bytes[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_OWNER)];
            } defaultOwner;
            if (GetTokenInformation(token, TokenOwner, &defaultOwner, sizeof(defaultOwner), &size))
                own = EqualSid(owner, defaultOwner.owner.Owner) != 0;
        }
        CloseHandle(token);
    }
    LocalFree(descriptor);
    return own;
}

}  // namespace

OwnFacts ownFacts(const std::wstring& path) {
    OwnFacts facts;
    // The link or reparse point itself, never what it points to.
    HANDLE h = CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return facts;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        facts.exists = true;
        facts.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        facts.folder = !facts.link && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        facts.regular = !facts.link && !facts.folder;
        facts.own = ownedByUser(h);
        facts.device = info.dwVolumeSerialNumber;
        facts.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        facts.modified = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                              info.ftLastWriteTime.dwLowDateTime);
        facts.changed = static_cast<int64_t>((static_cast<uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                                             info.ftCreationTime.dwLowDateTime);
    }
    CloseHandle(h);
    return facts;
}

// The folders below the local application data folder inherit the user's
// own access list; what is checked is that each is a real folder that
// this user owns.
bool isPrivateFolder(const std::wstring& path) {
    OwnFacts facts = ownFacts(path);
    return facts.folder && facts.own;
}

bool makePrivateFolder(const std::wstring& path) {
    CreateDirectoryW(path.c_str(), nullptr);
    return isPrivateFolder(path);
}

bool isOwnFile(const std::wstring& path) {
    OwnFacts facts = ownFacts(path);
    return facts.regular && facts.own;
}

bool writeNewFile(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = bytes.empty() || (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                                written == bytes.size());
    if (!CloseHandle(h)) ok = false;
    if (!ok) DeleteFileW(path.c_str());
    return ok;
}

bool processRuns(uint32_t id) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return runs;
}

uint64_t freeBytes(const std::wstring& folder) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
    return available.QuadPart;
}

}  // namespace os
