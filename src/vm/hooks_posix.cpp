#include "vm/hooks.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os.h"

namespace {

std::atomic<bool> gCreating{false};
std::atomic<bool> gWatching{false};

// Standard output or error while the VM is created: a file of its own, so
// that the VM's words are known should it give up (it writes most of them
// to standard output); the real one is kept aside.
struct Capture {
    int fd;
    FILE* file = nullptr;
    int saved = -1;
};
Capture gCaptures[] = {{STDOUT_FILENO}, {STDERR_FILENO}};

void startCapture(Capture& c) {
    c.file = std::tmpfile();
    if (c.file == nullptr) return;
    c.saved = dup(c.fd);
    if (c.saved < 0 || dup2(fileno(c.file), c.fd) < 0) {
        if (c.saved >= 0) close(c.saved);
        c.saved = -1;
        std::fclose(c.file);
        c.file = nullptr;
    }
}

// Puts the stream back and gives what was written meanwhile; with `replay`
// it also goes where it was meant to, so nothing is lost.
std::string stopCapture(Capture& c, bool replay) {
    std::string words;
    if (c.file == nullptr) return words;
    dup2(c.saved, c.fd);
    close(c.saved);
    c.saved = -1;
    std::rewind(c.file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), c.file)) > 0) words.append(buffer, n);
    std::fclose(c.file);
    c.file = nullptr;
    for (size_t done = 0; replay && done < words.size();) {
        ssize_t written = write(c.fd, words.data() + done, words.size() - done);
        if (written <= 0) break;
        done += static_cast<size_t>(written);
    }
    return words;
}

std::wstring stopCaptures(bool replay) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::string words;
    for (Capture& c : gCaptures) words += stopCapture(c, replay);
    return os::fromNarrow(words);
}

// The C library calls this with the code the process ends with, whoever
// ends it: the VM giving up while it starts, the application, the launcher.
void processEnding(int status, void*) {
    if (gCreating.exchange(false)) {
        vmEndedWhileStarting(stopCaptures(false));
        _exit(255);
    }
    if (gWatching) vmEndsProcess(status);
}

}  // namespace

// The VM that gives up while it starts ends the process through _exit, which
// runs no on_exit handler. The executable's own _exit (exported, so that it
// comes before the C library's for the VM library) looks first; any other
// caller ends the process as the C library's would.
extern "C" __attribute__((visibility("default"), noreturn)) void _exit(int status) {
    if (gCreating.exchange(false)) {
        vmEndedWhileStarting(stopCaptures(false));
        status = 255;
    }
    for (;;) syscall(SYS_exit_group, status);
}

namespace {

const char* gDropped = nullptr;

// The VM's text goes to the stream it meant at once, unless it holds the
// dropped text.
jint JNICALL vfprintfHook(FILE* stream, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[1024];
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return n;
    std::string text;
    if (static_cast<size_t>(n) < sizeof(small)) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    if (gDropped != nullptr && text.find(gDropped) != std::string::npos) return n;
    // The stream is the VM's own (a log file, standard output): of the same
    // C library.
    std::fwrite(text.data(), 1, text.size(), stream);
    if (stream == stdout || stream == stderr) std::fflush(stream);
    return n;
}

}  // namespace

void dropVmOutputHolding(const char* text) { gDropped = text; }

std::vector<JavaVMOption> vmHookOptions() {
    if (gDropped == nullptr) return {};
    JavaVMOption hook;
    hook.optionString = const_cast<char*>("vfprintf");
    hook.extraInfo = reinterpret_cast<void*>(&vfprintfHook);
    return {hook};
}

void beginVmCreation() {
    static bool registered = on_exit(processEnding, nullptr) == 0;
    (void)registered;
    std::fflush(stdout);
    std::fflush(stderr);
    for (Capture& c : gCaptures) startCapture(c);
    gCreating = true;
}

std::wstring endVmCreation(bool created) {
    gCreating = false;
    gWatching = created;
    return stopCaptures(created);
}

void endVmWatch() { gWatching = false; }
