// Linux half of the private files and the captured run.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "os/os.h"
#include "os/work_files.h"

extern char** environ;

namespace os {

namespace {

int openNew(const std::wstring& path) {
    return open(toUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

bool createPrivateFolder(const std::wstring& path) { return mkdir(toUtf8(path).c_str(), 0700) == 0; }

bool writePrivateFile(const std::wstring& path, const std::string& bytes) {
    const int fd = openNew(path);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0;
}

bool copyPermissions(const std::wstring& from, const std::wstring& to) {
    struct stat st;
    if (lstat(toUtf8(from).c_str(), &st) != 0) return false;
    return chmod(toUtf8(to).c_str(), st.st_mode & 07777) == 0;
}

bool listFolderItems(const std::wstring& path, std::vector<FolderItem>& entries) {
    entries.clear();
    const std::string folder = toUtf8(path);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        FolderItem entry;
        entry.name = fromUtf8(name);
        struct stat st;
        if (lstat((folder + "/" + name).c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode)) entry.kind = FolderItem::Kind::File;
            else if (S_ISDIR(st.st_mode)) entry.kind = FolderItem::Kind::Folder;
        }
        entries.push_back(entry);
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
    return true;
}

bool runCaptured(const std::wstring& program, const std::vector<std::wstring>& arguments,
                 const std::wstring& outputFile, uint32_t timeoutMilliseconds, uint32_t& exitCode,
                 bool& timedOut) {
    timedOut = false;
    const int out = openNew(outputFile);
    if (out < 0) return false;
    const std::string app = toUtf8(program);
    std::vector<std::string> args = {app};
    for (const std::wstring& a : arguments) args.push_back(toUtf8(a));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out);
    if (failure != 0) {
        errno = failure;
        return false;
    }
    int status = 0;
    const int64_t deadline = monotonicMicroseconds() + int64_t{timeoutMilliseconds} * 1000;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return false;
        if (!timedOut && monotonicMicroseconds() >= deadline) {
            timedOut = true;
            kill(pid, SIGKILL);
        }
        usleep(20000);
    }
    exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status))
                                 : 128u + static_cast<uint32_t>(WTERMSIG(status));
    return true;
}

}  // namespace os
