#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "os/os.h"
#include "os/staging.h"

namespace os {

namespace {

std::string narrow(const std::wstring& path) { return toUtf8(path); }

bool listBelow(const std::string& root, const std::string& relative, std::vector<TreeEntry>& entries) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string inner = relative.empty() ? name : relative + "/" + name;
        const std::string full = root + "/" + inner;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) return false;
        TreeEntry e;
        e.relative = fromUtf8(inner);
        if (S_ISLNK(st.st_mode)) {
            e.kind = TreeEntry::Kind::Link;
            std::string target(4096, '\0');
            const ssize_t n = readlink(full.c_str(), &target[0], target.size());
            if (n < 0) return false;
            target.resize(static_cast<size_t>(n));
            e.linkTarget = fromUtf8(target);
            entries.push_back(e);
        } else if (S_ISDIR(st.st_mode)) {
            e.kind = TreeEntry::Kind::Folder;
            entries.push_back(e);
            if (!listBelow(root, inner, entries)) return false;
        } else if (S_ISREG(st.st_mode)) {
            e.executable = (st.st_mode & S_IXUSR) != 0;
            e.size = static_cast<uint64_t>(st.st_size);
            entries.push_back(e);
        }
        // Sockets, pipes and devices are no part of an application.
    }
    return true;
}

bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int openNew(const std::wstring& path, bool executable) {
    const mode_t mode = executable ? 0755 : 0644;
    const int fd = open(narrow(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 && fchmod(fd, mode) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool listTree(const std::wstring& root, std::vector<TreeEntry>& entries) {
    entries.clear();
    return listBelow(narrow(root), std::string(), entries);
}

bool makePrivateFolder(const std::wstring& near, std::wstring& folder) {
    std::string pattern = narrow(near) + ".XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    folder = fromUtf8(pattern);
    return true;
}

bool makePackageFolder(const std::wstring& path) {
    const std::string p = narrow(path);
    return mkdir(p.c_str(), 0755) == 0 && chmod(p.c_str(), 0755) == 0;
}

bool writePackageFile(const std::wstring& path, const std::string& bytes, bool executable) {
    const int fd = openNew(path, executable);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    return close(fd) == 0 && written;
}

bool copyToPackageFile(const std::wstring& from, const std::wstring& to, bool executable) {
    const int in = open(narrow(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = openNew(to, executable);
    if (out < 0) {
        close(in);
        return false;
    }
    bool good = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) good = false;
        if (n <= 0) break;
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            good = false;
            break;
        }
    }
    close(in);
    return close(out) == 0 && good;
}

bool makeSymbolicLink(const std::wstring& target, const std::wstring& path) {
    return symlink(narrow(target).c_str(), narrow(path).c_str()) == 0;
}

}  // namespace os
