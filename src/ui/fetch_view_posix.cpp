#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "os/os.h"
#include "report/report.h"
#include "ui/download_address.h"
#include "ui/fetch_view.h"

namespace {

enum class Place { None, Terminal, Desktop };
Place gPlace = Place::None;
std::string gZenity;
volatile sig_atomic_t gInterrupted = 0;
struct sigaction gOldInterrupt, gOldPipe;

void onInterrupt(int) { gInterrupted = 1; }

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != 0;
}

void writeError(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Starts the program (an absolute path first) without a shell; `input`
// receives the write end of a pipe on its standard input when asked for.
pid_t start(const std::vector<std::string>& arguments, int* input) {
    int ends[2] = {-1, -1};
    if (input != nullptr && ::pipe2(ends, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input != nullptr)
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), ::environ);
    posix_spawn_file_actions_destroy(&actions);
    if (input != nullptr) {
        ::close(ends[0]);
        if (failed == 0)
            *input = ends[1];
        else
            ::close(ends[1]);
    }
    return failed == 0 ? child : -1;
}

int waitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pango markup of zenity's progress text: the address may hold "&".
std::string escapeMarkup(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c != '\n' && c != '\r')
            out += c;
        else
            out += ' ';
    }
    return out;
}

}  // namespace

FetchAnswer askToFetch(const std::wstring& message, const std::wstring& offer) {
    // Where a runtime can be had by hand, as without a download, then the offer.
    const std::string text = os::toUtf8(message) + " " + VORN_DOWNLOAD_ADDRESS + "\n\n" + os::toUtf8(offer);
    const std::string question = os::toUtf8(loadText(kTextFetchQuestion));
    if (::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO)) {
        gPlace = Place::Terminal;
        writeError(text + "\n" + question + " [y/N] ");
        std::string answer;
        char c;
        while (true) {
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR) break;  // Ctrl+C: no
            if (n <= 0 || c == '\n') break;
            if (answer.size() < 16) answer += c;
        }
        if (answer.empty() || answer.back() != '\n') writeError("\n");
        const bool yes =
            answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
        return yes ? FetchAnswer::Yes : FetchAnswer::No;
    }
    if (environmentSet("VORN_NO_DESKTOP_DIALOG") ||
        (!environmentSet("DISPLAY") && !environmentSet("WAYLAND_DISPLAY")))
        return FetchAnswer::NoDialog;
    gZenity = findSystemProgram("zenity");
    if (gZenity.empty()) return FetchAnswer::NoDialog;
    gPlace = Place::Desktop;
    const pid_t child =
        start({gZenity, "--question", "--no-markup", "--title=" + os::toUtf8(loadText(kTextFetchTitle)),
               "--text=" + text + "\n\n" + question, "--ok-label=" + os::toUtf8(loadText(kTextFetchButton)),
               "--cancel-label=Cancel"},
              nullptr);
    if (child < 0) return FetchAnswer::NoDialog;
    return waitFor(child) == 0 ? FetchAnswer::Yes : FetchAnswer::No;
}

FetchProgressView::~FetchProgressView() { end(); }

void FetchProgressView::begin() {
    if (open_) return;
    open_ = true;
    handle_ = 0;  // no window of its own: a line or zenity's box
    gInterrupted = 0;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &gOldInterrupt);
    // A closed progress box must not end the launcher through its pipe.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &gOldPipe);
    if (gPlace == Place::Desktop) {
        child_ = start({gZenity, "--progress", "--title=" + os::toUtf8(loadText(kTextFetchTitle)),
                        "--text=" + escapeMarkup(os::toUtf8(loadText(kTextFetchTitle))), "--percentage=0",
                        "--auto-close", "--width=480"},
                       &pipe_);
    }
}

bool FetchProgressView::update(const std::wstring& line, int percent) {
    if (gInterrupted) return false;
    if (child_ > 0) {
        int status = 0;
        if (::waitpid(child_, &status, WNOHANG) == child_) {
            // The box is gone before the end: its Cancel or its close box.
            child_ = -1;
            gInterrupted = 1;
            return false;
        }
    }
    const int64_t now = os::monotonicMicroseconds();
    if (percent < 100 && now - shownAt_ < 200000) return true;
    shownAt_ = now;
    const std::string text = os::toUtf8(formatText(loadText(kTextFetchProgress), {line}));
    if (gPlace == Place::Terminal) writeError("\r" + text + "\x1b[K");
    if (pipe_ >= 0) {
        const std::string lines =
            std::to_string(percent < 100 ? percent : 99) + "\n#" + escapeMarkup(text) + "\n";
        if (::write(pipe_, lines.data(), lines.size()) < 0 && errno == EPIPE) {
            gInterrupted = 1;
            return false;
        }
    }
    return true;
}

void FetchProgressView::stage(const std::wstring& line) {
    const std::string text = os::toUtf8(line);
    if (gPlace == Place::Terminal) writeError("\r" + text + "\x1b[K");
    if (pipe_ >= 0) {
        const std::string lines = "99\n#" + escapeMarkup(text) + "\n";
        ssize_t written = ::write(pipe_, lines.data(), lines.size());
        (void)written;
    }
}

void FetchProgressView::end() {
    if (!open_) return;
    open_ = false;
    if (gPlace == Place::Terminal) writeError("\n");
    if (pipe_ >= 0) {
        ::close(pipe_);
        pipe_ = -1;
    }
    if (child_ > 0) {
        ::kill(child_, SIGTERM);
        waitFor(child_);
        child_ = -1;
    }
    ::sigaction(SIGINT, &gOldInterrupt, nullptr);
    ::sigaction(SIGPIPE, &gOldPipe, nullptr);
}
