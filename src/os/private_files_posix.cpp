#include "os/private_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "os/os.h"

namespace os {

bool isPrivateFolder(const std::string& path, unsigned uid) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool makePrivateFolder(const std::string& path, unsigned uid) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // An existing folder of the user's own is set to 0700; a link, a file or
    // another user's folder is left alone.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool own = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
    if (own && (st.st_mode & 07777) != 0700) own = fchmod(fd, 0700) == 0;
    close(fd);
    return own && isPrivateFolder(path, uid);
}

OwnFacts ownFacts(const std::wstring& path) {
    OwnFacts facts;
    struct stat st;
    if (lstat(toUtf8(path).c_str(), &st) != 0) return facts;
    facts.exists = true;
    facts.folder = S_ISDIR(st.st_mode);
    facts.regular = S_ISREG(st.st_mode);
    facts.link = S_ISLNK(st.st_mode);
    facts.own = st.st_uid == geteuid();
    facts.othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    facts.device = static_cast<uint64_t>(st.st_dev);
    facts.inode = static_cast<uint64_t>(st.st_ino);
    facts.size = static_cast<uint64_t>(st.st_size);
    facts.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    facts.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return facts;
}

bool isPrivateFolder(const std::wstring& path) { return isPrivateFolder(toUtf8(path), geteuid()); }

bool makePrivateFolder(const std::wstring& path) { return makePrivateFolder(toUtf8(path), geteuid()); }

bool isOwnFile(const std::wstring& path) {
    OwnFacts facts = ownFacts(path);
    return facts.regular && facts.own;
}

bool writeNewFile(const std::wstring& path, const std::string& bytes) {
    const std::string name = toUtf8(path);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    if (!ok) unlink(name.c_str());
    return ok;
}

bool processRuns(uint32_t id) {
    if (id == 0 || id > static_cast<uint32_t>(INT32_MAX)) return false;
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

uint64_t freeBytes(const std::wstring& folder) {
    struct statvfs st;
    if (statvfs(toUtf8(folder).c_str(), &st) != 0) return UINT64_MAX;
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace os
