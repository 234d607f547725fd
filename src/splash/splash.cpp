#include "splash/splash.h"

#include "os/handles.h"
#include "os/os.h"
#include "report/report.h"
#include "vm/class_path.h"
#include "vm/narrow_path.h"

namespace {

using SplashInitFunction = void (*)();
using SplashLoadFileFunction = int (*)(const char*);
using SplashSetFileJarNameFunction = void (*)(const char*, const char*);
using SplashCloseFunction = void (*)();

}  // namespace

bool splashSwitchGiven(const std::vector<std::wstring>& arguments) {
    for (const std::wstring& argument : arguments) {
        if (argument == L"-nosplash" || argument == L"/nosplash") return true;
    }
    return false;
}

std::wstring splashImagePath(const std::wstring& configured, const std::wstring& executable) {
    return pathFromExecutableFolder(configured, executable);
}

void startSplash(SplashState& splash, const Settings& settings, const std::wstring& image,
                 const std::wstring& vmLibraryPath) {
    if (image.empty()) {
        VORN_TRACE(L"splash: none (no \"Splash Screen\" image)");
        return;
    }
    if (!os::fileExists(image)) {
        VORN_TRACE(L"splash: none (the image " + image + L" does not exist)");
        return;
    }
    if (!windowsShown()) {
        VORN_TRACE(L"splash: none (no window is shown here)");
        return;
    }
    std::wstring library = findSplashLibrary(vmLibraryPath);
    const bool preferred = nativeSplashPreferred(settings.splashPreference);
    if (preferred && !library.empty()) {
        loadSplashDependencies(vmLibraryPath);
        if (startNativeSplash(splash, library, image)) {
            VORN_TRACE(L"splash: " + image + L" shown by the runtime's splash library " + library);
            return;
        }
        VORN_TRACE(L"splash: the runtime's splash library " + library + L" could not be used");
    } else if (preferred) {
        VORN_TRACE(L"splash: the runtime has no splash library " + std::wstring(kSplashLibraryName));
    }
    startOwnSplash(splash, image, settings.splashShadow);
    VORN_TRACE(splash.ownSplash ? L"splash: " + image + L" in the launcher's own window"
                                : std::wstring(L"splash: none (no window of the launcher's own)"));
}

std::wstring doubleSizeImageName(const std::wstring& imagePath) {
    size_t dot = imagePath.find_last_of(L".\\/");
    if (dot == std::wstring::npos || imagePath[dot] != L'.') dot = imagePath.size();
    return imagePath.substr(0, dot) + L"@2x" + imagePath.substr(dot);
}

std::wstring findSplashLibrary(const std::wstring& vmLibraryPath) {
    // bin\client\jvm.dll gives bin\ (lib/server/libjvm.so gives lib/).
    std::wstring folder = os::stripComponents(vmLibraryPath, 2);
    if (folder.empty()) return std::wstring();
    if (folder.back() != L'\\' && folder.back() != L'/') folder += os::kPathSeparator;
    std::wstring path = folder + kSplashLibraryName;
    return os::fileExists(path) ? path : std::wstring();
}

bool startNativeSplash(SplashState& splash, const std::wstring& libraryPath, const std::wstring& imagePath) {
    os::Library library = os::Library::load(libraryPath);
    if (!library) return false;
    // The library stays loaded for the life of the process: the runtime
    // uses the same library once the VM runs, and the close entry is kept.
    auto splashInit = library.function<SplashInitFunction>("SplashInit");
    auto loadFile = library.function<SplashLoadFileFunction>("SplashLoadFile");
    auto setFileJarName = library.function<SplashSetFileJarNameFunction>("SplashSetFileJarName");
    splash.nativeSplashClose = library.function<SplashCloseFunction>("SplashClose");
    library.keepLoaded();
    if (splashInit == nullptr || loadFile == nullptr || setFileJarName == nullptr) return false;

    std::string narrowImage = os::toNarrow(narrowPath(imagePath));
    splashInit();
    loadFile(narrowImage.c_str());  // an image it cannot show is its own business
    setFileJarName(narrowImage.c_str(), "");
    return true;
}

void closeNativeSplash(SplashState& splash) {
    if (splash.nativeSplashClose == nullptr) return;
    splash.nativeSplashClose();
    splash.nativeSplashClose = nullptr;
}
