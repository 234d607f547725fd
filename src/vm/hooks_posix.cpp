#include "vm/hooks.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "os/os.h"

namespace {

std::atomic<bool> gCreating{false};
std::atomic<bool> gWatching{false};
// Standard error while the VM is created: a file of its own, so that the
// VM's words are known should it give up; the real one is kept aside.
FILE* gCapture = nullptr;
int gSavedError = -1;

// Puts standard error back and gives what was written meanwhile; with
// `replay` it also goes to the real standard error, so nothing is lost.
std::string stopCapture(bool replay) {
    std::string words;
    if (gCapture == nullptr) return words;
    std::fflush(stderr);
    dup2(gSavedError, STDERR_FILENO);
    close(gSavedError);
    gSavedError = -1;
    std::rewind(gCapture);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), gCapture)) > 0) words.append(buffer, n);
    std::fclose(gCapture);
    gCapture = nullptr;
    if (replay && !words.empty()) {
        ssize_t ignored = write(STDERR_FILENO, words.data(), words.size());
        (void)ignored;
    }
    return words;
}

// The C library calls this with the code the process ends with, whoever
// ends it: the VM giving up while it starts, the application, the launcher.
void processEnding(int status, void*) {
    if (gCreating.exchange(false)) {
        vmEndedWhileStarting(os::fromNarrow(stopCapture(false)));
        _exit(255);
    }
    if (gWatching) vmEndsProcess(status);
}

}  // namespace

std::vector<JavaVMOption> vmHookOptions() { return {}; }

void beginVmCreation() {
    static bool registered = on_exit(processEnding, nullptr) == 0;
    (void)registered;
    std::fflush(stderr);
    gCapture = std::tmpfile();
    if (gCapture != nullptr) {
        gSavedError = dup(STDERR_FILENO);
        if (gSavedError < 0 || dup2(fileno(gCapture), STDERR_FILENO) < 0) {
            if (gSavedError >= 0) close(gSavedError);
            gSavedError = -1;
            std::fclose(gCapture);
            gCapture = nullptr;
        }
    }
    gCreating = true;
}

std::wstring endVmCreation(bool created) {
    gCreating = false;
    gWatching = created;
    return os::fromNarrow(stopCapture(created));
}

void endVmWatch() { gWatching = false; }
