#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "os/os.h"
#include "report/report.h"

namespace {

struct Text {
    int id;
    const char* text;
};

const Text kTexts[] = {
#define VORN_TEXT(number, name, text) {number, text},
#include "report/texts.def"
#undef VORN_TEXT
};

}  // namespace

std::wstring loadText(int id) {
    for (const Text& t : kTexts) {
        if (t.id == id) return os::fromUtf8(t.text);
    }
    return std::wstring();
}

// Linux has no message box: the text goes to standard error.
void showErrorBox(const std::wstring& text) {
    std::string bytes = os::toUtf8(text);
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

void showApplicationIcon(void*) {}

// The absolute path of an executable file `name` in a folder of PATH; empty
// when there is none. Relative and empty entries (the current folder) are
// skipped: the program started is one the system installed.
std::string findSystemProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::string();
    const std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

namespace {

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
}

// Runs `arguments` (the program's absolute path first) without a shell,
// `input` on its standard input, its output thrown away, and waits for it.
// False when it could not be started.
bool runAndWait(const std::vector<std::string>& arguments, const std::string& input) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), ::environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    if (failed == 0) {
        for (size_t done = 0; done < input.size();) {
            const ssize_t n = ::write(pipeEnds[1], input.data() + done, input.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;  // the program does not read: it shows what it has
            done += static_cast<size_t>(n);
        }
    }
    ::close(pipeEnds[1]);
    if (failed != 0) return false;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

// Standard error first, always: a log keeps it. A start from a desktop menu
// has no terminal to read it on, so the message also comes up in a desktop
// dialog when one of the usual programs is installed. Each takes the text
// as plain text: zenity without markup, kdialog (whose labels read text as
// rich text only when it begins with a tag, which these texts never do),
// xmessage from its standard input, so that no argument is read as an option.
void showDesktopMessage(const std::wstring& title, const std::wstring& text) {
    showErrorBox(text);
    if (::isatty(STDERR_FILENO) || environmentSet("VORN_NO_DESKTOP_DIALOG")) return;
    const bool x11 = environmentSet("DISPLAY");
    if (!x11 && !environmentSet("WAYLAND_DISPLAY")) return;
    std::string body = os::toUtf8(text);
    while (!body.empty() && body.back() == '\n') body.pop_back();
    const std::string caption = os::toUtf8(title);
    std::string program = findSystemProgram("zenity");
    if (!program.empty() &&
        runAndWait({program, "--error", "--no-markup", "--title=" + caption, "--text=" + body},
                   std::string())) {
        return;
    }
    program = findSystemProgram("kdialog");
    if (!program.empty() && runAndWait({program, "--title", caption, "--error", body}, std::string())) return;
    program = x11 ? findSystemProgram("xmessage") : std::string();
    if (!program.empty()) {
        runAndWait(
            {program, "-title", caption, "-center", "-buttons", "OK:0", "-default", "OK", "-file", "-"},
            body + "\n");
    }
}

// A line on standard error does not wait for anybody.
void showErrorBoxAside(const std::wstring& text) { showErrorBox(text); }

// Standard error has no owner window.
void setErrorBoxOwner(void*) {}

bool windowsShown() { return true; }
void setServiceRun() {}

namespace {
int gTraceFile = -1;

void writeTrace(const std::wstring& line) {
    std::string bytes = os::toUtf8(traceRecord(line)) + "\n";
    // One write per line: lines of several threads or processes do not mix.
    ssize_t written = ::write(gTraceFile, bytes.data(), bytes.size());
    (void)written;
}
}  // namespace

void startTrace() {
    std::wstring value;
    if (!os::getEnvironment(L"VORN_TRACE", value) || value.empty()) return;
    if (value == L"1") {
        gTraceFile = STDERR_FILENO;
    } else {
        // Not inherited by the VM's child processes. A new file is the
        // user's alone: the VM options in it may carry secrets.
        gTraceFile = ::open(os::toUtf8(value).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (gTraceFile < 0) return;
    }
    setTraceSink(writeTrace);
}
