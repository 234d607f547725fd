// Linux half of the folder trees and child programs.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "os/os.h"
#include "os/tree.h"

extern char** environ;

namespace os {

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int openNew(const std::wstring& path, bool executable) {
    return open(toUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                executable ? 0755 : 0644);
}

void pause(long milliseconds) {
    timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool listFolder(const std::wstring& folder, std::vector<FolderEntry>& entries) {
    const std::string base = toUtf8(folder);
    DIR* dir = opendir(base.c_str());
    if (dir == nullptr) return false;
    entries.clear();
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (lstat((base + "/" + name).c_str(), &st) != 0) continue;
        FolderEntry entry;
        entry.name = fromUtf8(name);
        entry.link = S_ISLNK(st.st_mode);
        entry.folder = S_ISDIR(st.st_mode);
        if (entry.link) {
            struct stat target;
            if (stat((base + "/" + name).c_str(), &target) == 0) st = target;
        }
        entry.executable = (st.st_mode & S_IXUSR) != 0;
        entries.push_back(entry);
    }
    closedir(dir);
    return true;
}

bool makeNewFolder(const std::wstring& path) { return mkdir(toUtf8(path).c_str(), 0755) == 0; }

bool writeNewFile(const std::wstring& path, const std::string& bytes, bool executable) {
    int fd = openNew(path, executable);
    if (fd < 0) return false;
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    return close(fd) == 0 && written;
}

bool copyToNewFile(const std::wstring& from, const std::wstring& to) {
    int in = open(toUtf8(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        return false;
    }
    int out = openNew(to, (st.st_mode & S_IXUSR) != 0);
    if (out < 0) {
        close(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    return close(out) == 0 && ok;
}

bool removeTree(const std::wstring& path) {
    const std::string p = toUtf8(path);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlink(p.c_str()) == 0;
    // A folder of the tool's own may have been left without write access
    // (a runtime's read-only archive files sit in writable folders).
    chmod(p.c_str(), 0700);
    std::vector<FolderEntry> entries;
    listFolder(path, entries);
    for (const FolderEntry& e : entries) removeTree(path + L"/" + e.name);
    return rmdir(p.c_str()) == 0;
}

bool renameFolder(const std::wstring& from, const std::wstring& to) {
    struct stat st;
    if (lstat(toUtf8(to).c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(toUtf8(from).c_str(), toUtf8(to).c_str()) == 0;
}

bool runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                const std::wstring& outputFile, uint32_t timeoutMs, uint32_t& exitCode, bool& timedOut) {
    timedOut = false;
    const std::string app = toUtf8(program);
    if (app.empty() || app[0] != '/') return false;
    std::vector<std::string> args = {app};
    for (const std::wstring& a : arguments) args.push_back(toUtf8(a));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int output = -1;
    if (!outputFile.empty()) {
        output = openNew(outputFile, false);
        if (output < 0) return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, 1);
        posix_spawn_file_actions_adddup2(&actions, output, 2);
    }
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output >= 0) close(output);
    if (failure != 0) {
        errno = failure;
        return false;
    }
    int status = 0;
    long waited = 0;
    bool asked = false;
    for (;;) {
        const pid_t done = waitpid(pid, &status, timeoutMs > 0 ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return false;
        if (done == 0) {
            pause(50);
            waited += 50;
            if (!asked && waited >= static_cast<long>(timeoutMs)) {
                kill(pid, SIGTERM);
                asked = true;
                timedOut = true;
            } else if (asked && waited >= static_cast<long>(timeoutMs) + 30000) {
                kill(pid, SIGKILL);
            }
        }
    }
    if (WIFEXITED(status)) {
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
        return true;
    }
    if (WIFSIGNALED(status)) {
        exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
        return true;
    }
    return false;
}

}  // namespace os
