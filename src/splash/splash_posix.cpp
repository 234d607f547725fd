// Linux: the runtime's own splash library is the splash of this platform, so
// it is used whatever "Preffer Native Splash Screen" says, and there is no
// window of the launcher's own. Without the library (a runtime image without
// the desktop module) or without a display there is no splash.
#include "os/handles.h"
#include "os/os.h"
#include "splash/splash.h"

struct OwnSplash {};

const wchar_t* const kSplashLibraryName = L"libsplashscreen.so";

SplashState::SplashState() = default;
SplashState::~SplashState() = default;

bool nativeSplashPreferred(const std::wstring&) { return true; }

void startOwnSplash(SplashState&, const SplashImage&, const std::wstring&) {}

void closeOwnSplash(SplashState& splash) { splash.ownSplash.reset(); }

// The runtime's splash library needs the VM library (through the runtime's
// own libjava.so), which is found by name only once it is loaded. Loading it
// here by its full path is what the VM loading step later finds again.
void loadSplashDependencies(const std::wstring& vmLibraryPath) {
    os::Library::load(vmLibraryPath).keepLoaded();
}

// Without a display the splash library shows nothing: neither its image is
// read (a jar's image may be large) nor the library loaded.
bool splashDisplayAvailable(std::wstring& why) {
    std::wstring value;
    for (const wchar_t* name : {L"DISPLAY", L"WAYLAND_DISPLAY"}) {
        if (os::getEnvironment(name, value) && !value.empty()) return true;
    }
    why = L"no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
}
