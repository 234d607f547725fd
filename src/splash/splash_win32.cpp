#include <windows.h>

#include "os/os.h"
#include "report/report.h"
#include "splash/splash.h"
#include "splash/splash_window.h"

namespace {

// Owner of a thread handle.
class ThreadHandle {
public:
    ThreadHandle() = default;
    ThreadHandle(const ThreadHandle&) = delete;
    ThreadHandle& operator=(const ThreadHandle&) = delete;
    ~ThreadHandle() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    void reset(HANDLE handle) {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace

// The own splash while it is up: the window object and the thread that runs
// it. The thread ends before the object is destroyed.
struct OwnSplash {
    SplashWindow splashWindowObject;
    std::wstring imagePath;
    std::string imageBytes;  // an image read from a jar, else empty
    std::wstring shadowText;
    ThreadHandle splashThread;
    DWORD splashThreadId = 0;
    std::atomic<bool> closing{false};
};

namespace {

DWORD WINAPI splashThreadMain(void* raw) {
    auto* own = static_cast<OwnSplash*>(raw);
    runSplashThread(own->splashWindowObject, own->imagePath, own->imageBytes, own->shadowText, own->closing);
    return 0;
}

}  // namespace

const wchar_t* const kSplashLibraryName = L"splashscreen.dll";

namespace {
// How long the end of the splash thread is waited for, posting its quit
// message every kSplashPostMs.
constexpr DWORD kSplashEndWaitMs = 5000;
constexpr DWORD kSplashPostMs = 20;
}  // namespace

SplashState::SplashState() = default;
SplashState::~SplashState() { closeOwnSplash(*this); }

bool nativeSplashPreferred(const std::wstring& preference) { return os::equalsNoCase(preference, L"Yes"); }

// The runtime's splash library on Windows needs nothing loaded before it.
void loadSplashDependencies(const std::wstring&) {}

// The window station decides (windowsShown), not a variable.
bool splashDisplayAvailable(std::wstring&) { return true; }

void startOwnSplash(SplashState& splash, const SplashImage& image, const std::wstring& shadowText) {
    auto own = std::make_unique<OwnSplash>();
    own->imagePath = image.path;
    own->imageBytes = image.bytes;
    own->shadowText = shadowText;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, splashThreadMain, own.get(), 0, &id);
    if (thread == nullptr) return;  // no splash; the start goes on
    own->splashThread.reset(thread);
    own->splashThreadId = id;
    splash.ownSplash = std::move(own);
}

void closeOwnSplash(SplashState& splash) {
    if (!splash.ownSplash) return;
    OwnSplash& own = *splash.ownSplash;
    own.closing = true;
    // The quit message is lost when the thread has no message queue yet:
    // post it again until the thread has ended, for a while. A thread still
    // loading its picture after that (a file on a share that does not
    // answer) keeps its objects and shows nothing; the exit does not wait.
    DWORD waited = 0;
    bool ended = false;
    while (!ended && waited < kSplashEndWaitMs) {
        PostThreadMessageW(own.splashThreadId, WM_QUIT, 0, 0);
        ended = WaitForSingleObject(own.splashThread.get(), kSplashPostMs) != WAIT_TIMEOUT;
        waited += kSplashPostMs;
    }
    if (ended)
        splash.ownSplash.reset();
    else
        static_cast<void>(splash.ownSplash.release());  // the thread still uses it
    setErrorBoxOwner(nullptr);
}
