// Splash screen control: whether a splash is shown, which kind, and when it
// is closed. Two kinds exist: the runtime's own splash library (found beside
// the VM library) and the launcher's own splash window, which runs on a
// thread of its own (Windows; see splash_window.h). On Linux the runtime's
// library is the only kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/schema.h"

// The own splash window and its thread; defined by the platform half.
struct OwnSplash;

struct SplashState {
    std::unique_ptr<OwnSplash> ownSplash;   // the own window while it is up
    void (*nativeSplashClose)() = nullptr;  // "SplashClose" of the runtime's library

    SplashState();
    SplashState(const SplashState&) = delete;
    SplashState& operator=(const SplashState&) = delete;
    ~SplashState();  // closes the own window if it is still up
};

// True when an argument is exactly "-nosplash" or "/nosplash".
bool splashSwitchGiven(const std::vector<std::wstring>& arguments);

// The picture a splash shows: a file, or an entry of the application's jar
// read into memory (the manifest's "SplashScreen-Image").
struct SplashImage {
    std::wstring path;   // the file, or the jar the entry comes from
    std::string entry;   // the entry's name in the jar; empty for a file
    std::string bytes;   // the entry's bytes
};

// Starts the splash that the "Display" settings ask for: none without an
// image; the runtime's splash library when it is preferred and usable;
// otherwise the own splash window.
// image: the full path of the image (splashImagePath); a missing file shows
// nothing. Without one, the image that the manifest of applicationJar names
// (empty: no jar).
void startSplash(SplashState& splash, const Settings& settings, const std::wstring& image,
                 const std::wstring& applicationJar, const std::wstring& vmLibraryPath);
// The image that the jar's manifest names as "SplashScreen-Image", read from
// the jar; false when it names none or the entry cannot be read.
bool jarSplashImage(const std::wstring& jar, SplashImage& image);
// The image file of a "Splash Screen" value: a relative one counts from the
// executable's folder, like a class path entry; empty stays empty.
std::wstring splashImagePath(const std::wstring& configured, const std::wstring& executable);

// The image the own splash window shows at a display scale of 150 % or more
// when it exists: "name@2x.ext" beside "name.ext" ("name@2x" without an
// extension).
std::wstring doubleSizeImageName(const std::wstring& imagePath);

// The runtime's splash library beside the VM library: two components cut
// from the VM library path, then the library's file name. Empty when there
// is no such file.
std::wstring findSplashLibrary(const std::wstring& vmLibraryPath);

// Loads the runtime's splash library and shows the image through it.
bool startNativeSplash(SplashState& splash, const std::wstring& libraryPath, const SplashImage& image);

// Closes the own splash window, if one is up; waits for its thread.
void closeOwnSplash(SplashState& splash);
// Calls and clears the runtime library's close entry, if one is stored.
void closeNativeSplash(SplashState& splash);

// ---- platform half (splash_win32.cpp / splash_posix.cpp) -------------------
// File name of the runtime's splash library.
extern const wchar_t* const kSplashLibraryName;
// Whether the runtime's library is used for the value of "Preffer Native
// Splash Screen".
bool nativeSplashPreferred(const std::wstring& preference);
// Starts the own splash window on its thread (nothing where there is none).
// The shadow is drawn when shadowText is exactly "true".
void startOwnSplash(SplashState& splash, const SplashImage& image, const std::wstring& shadowText);
// Loads what the runtime's splash library needs before it can be loaded
// itself (Linux: the VM library, which it links against by name).
void loadSplashDependencies(const std::wstring& vmLibraryPath);
// Whether a splash window could appear at all; false with the reason for
// the trace when not (Linux: neither DISPLAY nor WAYLAND_DISPLAY is set).
bool splashDisplayAvailable(std::wstring& why);
