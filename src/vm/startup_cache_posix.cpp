#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "os/os.h"
#include "report/report.h"
#include "vm/startup_cache.h"


// The user's cache folder of the desktop's base directories.
std::wstring userCacheFolder() {
    std::wstring folder;
    if (folderVariable(L"XDG_CACHE_HOME", folder)) return folder;
    if (folderVariable(L"HOME", folder)) return folder + L"/.cache";
    return std::wstring();
}

std::wstring quotedCommandLine(const std::wstring&, const std::vector<std::wstring>&) {
    return std::wstring();
}

void tellUser(const std::wstring& line) {
    const std::string text = os::toNarrow(line) + "\n";
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

void lowerPriority() {
    errno = 0;
    int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && now < 10) setpriority(PRIO_PROCESS, 0, 10);
}

void pauseMilliseconds(unsigned milliseconds) {
    struct timespec pause = {static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}
