// Linux half of the owning handles.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <spawn.h>

#include <cerrno>
#include <sys/types.h>
#include <sys/wait.h>

#include "os/handles.h"
#include "os/os.h"

extern char** environ;

namespace os {

// ---- Library -----------------------------------------------------------------
namespace {
std::string gLibraryError;
}  // namespace

Library Library::load(const std::wstring& path) {
    Library library;
    library.handle_ = dlopen(toUtf8(path).c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library.handle_ == nullptr) {
        const char* e = dlerror();
        gLibraryError = e ? e : "";
        errno = ENOENT;
        if (fileExists(path)) errno = ENOEXEC;
    }
    return library;
}

Library::~Library() {
    if (handle_) dlclose(handle_);
}

void* Library::symbol(const char* name) const {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr) errno = ENOENT;
    return symbol;
}

std::wstring libraryErrorText() { return fromUtf8(gLibraryError); }

// ---- Process -----------------------------------------------------------------
Process Process::start(const std::wstring& application, const std::wstring&,
                       const std::vector<std::wstring>& posixArguments, bool quiet) {
    Process process;
    std::string app = toUtf8(application);
    std::vector<std::string> args;
    args.push_back(app);
    for (const std::wstring& a : posixArguments) args.push_back(toUtf8(a));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    int failure = posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        errno = failure;  // for lastError()
        return process;
    }
    process.handle_ = static_cast<uintptr_t>(pid);
    return process;
}

// Standard input, output and error are inherited as every descriptor
// without its close-on-exec flag is.
Process Process::startSharingStandardHandles(const std::wstring& application, const std::wstring& commandLine,
                                             const std::vector<std::wstring>& posixArguments, uintptr_t) {
    return start(application, commandLine, posixArguments, false);
}

// A process id holds nothing to close; a child not waited for is reaped
// when the launcher ends.
Process::~Process() = default;

bool Process::wait(uint32_t& exitCode) {
    if (!handle_) return false;
    int status = 0;
    pid_t pid = static_cast<pid_t>(handle_);
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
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

// ---- Thread ------------------------------------------------------------------
namespace {
struct ThreadStart {
    Thread::Body body;
    void* argument;
};

void* threadEntry(void* raw) {
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    uint32_t code = start.body(start.argument);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
}
}  // namespace

Thread Thread::start(Body body, void* argument, uint32_t stackSize) {
    Thread result;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize != 0) {
        size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
        pthread_attr_setstacksize(&attr, size);
    }
    auto* start = new ThreadStart{body, argument};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, threadEntry, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete start;
        return result;
    }
    result.handle_ = static_cast<uintptr_t>(thread);
    result.started_ = true;
    return result;
}

uint32_t Thread::join() {
    if (!started_) return 0;
    void* code = nullptr;
    pthread_join(static_cast<pthread_t>(handle_), &code);
    handle_ = 0;
    started_ = false;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code));
}

void Thread::release() {
    if (started_) pthread_detach(static_cast<pthread_t>(handle_));
    handle_ = 0;
    started_ = false;
}

// ---- RegistryKey -------------------------------------------------------------
RegistryKey RegistryKey::open(Hive, const std::wstring&, View) { return RegistryKey(); }
RegistryKey::~RegistryKey() = default;
std::vector<std::wstring> RegistryKey::subkeyNames() const { return {}; }
std::wstring RegistryKey::text(const wchar_t*) const { return std::wstring(); }

}  // namespace os
