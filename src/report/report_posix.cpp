#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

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
