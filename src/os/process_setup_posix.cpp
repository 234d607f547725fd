// The process set up for the application, Linux half.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/os.h"
#include "text/strings.h"

namespace os {

const uint32_t kExitCodeMask = 0xFFu;

// Linux executables carry no version resource, and the desktop groups
// windows by their class, which the runtime's toolkit sets.
std::wstring executableCompany() { return std::wstring(); }
bool setAppUserModelId(const std::wstring&) { return false; }

bool openNoticePipe(NoticePipe& pipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    // The writing end is inherited; the reading end stays here.
    ::fcntl(ends[1], F_SETFD, 0);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    pipe.readEnd = static_cast<uintptr_t>(ends[0]);
    pipe.writeEnd = static_cast<uintptr_t>(ends[1]);
    return true;
}

std::wstring noticeEndText(const NoticePipe& pipe) { return decimalText(static_cast<int64_t>(pipe.writeEnd)); }

bool noticeArrived(const NoticePipe& pipe) {
    char bytes[16];
    bool arrived = false;
    while (::read(static_cast<int>(pipe.readEnd), bytes, sizeof bytes) > 0) arrived = true;
    return arrived;
}

namespace {

// The descriptor the text names, when it is a pipe.
int noticeEnd(const std::wstring& text) {
    int value = 0;
    if (text.empty() || text.size() > 9) return -1;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return -1;
        value = value * 10 + (c - L'0');
    }
    struct stat facts;
    return ::fstat(value, &facts) == 0 && S_ISFIFO(facts.st_mode) ? value : -1;
}

}  // namespace

void sendNotice(const std::wstring& endText) {
    const int end = noticeEnd(endText);
    if (end >= 0 && ::write(end, "s", 1) < 0) return;
}

void closeNotice(const std::wstring& endText) {
    const int end = noticeEnd(endText);
    if (end > STDERR_FILENO) ::close(end);
}

}  // namespace os
