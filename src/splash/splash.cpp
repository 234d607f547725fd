#include "splash/splash.h"

#include "os/handles.h"
#include "os/os.h"
#include "report/report.h"
#include "vm/class_path.h"
#include "vm/jar_file.h"
#include "vm/narrow_path.h"

namespace {

using SplashInitFunction = void (*)();
using SplashLoadFileFunction = int (*)(const char*);
using SplashLoadMemoryFunction = int (*)(void*, int);
using SplashSetFileJarNameFunction = void (*)(const char*, const char*);
using SplashCloseFunction = void (*)();

}  // namespace

bool splashSwitchGiven(const std::vector<std::wstring>& arguments) {
    for (const std::wstring& argument : arguments) {
        // Whole arguments are compared, case included, so "-NoSplash" does not count.
        if (argument == L"-nosplash" || argument == L"/nosplash") return true;
    }
    return false;
}

std::wstring splashImagePath(const std::wstring& configured, const std::wstring& executable) {
    return pathFromExecutableFolder(configured, executable);
}

namespace {

// A splash image larger than this is not read from a jar.
constexpr size_t kMaxJarImage = 64u << 20;

void showSplash(SplashState& splash, const Settings& settings, const SplashImage& image,
                const std::wstring& vmLibraryPath) {
    // For traces only: entry "img/a.png" of app.jar reads "app.jar!/img/a.png".
    const std::wstring shown = image.entry.empty() ? image.path : image.path + L"!/" + os::fromUtf8(image.entry);
    std::wstring library = findSplashLibrary(vmLibraryPath);
    const bool preferred = nativeSplashPreferred(settings.splashPreference);
    if (preferred && !library.empty()) {
        // Must come before startNativeSplash, because on Linux the splash library finds the VM
        // library by name only once that is loaded.
        loadSplashDependencies(vmLibraryPath);
        if (startNativeSplash(splash, library, image)) {
            VORN_TRACE(L"splash: " + shown + L" shown by the runtime's splash library " + library);
            return;
        }
        VORN_TRACE(L"splash: the runtime's splash library " + library + L" could not be used");
    } else if (preferred) {
        VORN_TRACE(L"splash: the runtime has no splash library " + std::wstring(kSplashLibraryName));
    }
    startOwnSplash(splash, image, settings.splashShadow);
    // A set ownSplash means that the thread was started, not that the picture was decoded;
    // decoding happens later on that thread.
    VORN_TRACE(splash.ownSplash ? L"splash: " + shown + L" in the launcher's own window"
                                : std::wstring(L"splash: none (no window of the launcher's own)"));
}

}  // namespace

void startSplash(SplashState& splash, const Settings& settings, const std::wstring& image,
                 const std::wstring& applicationJar, const std::wstring& vmLibraryPath) {
    // Where nothing would be shown, no image is looked for (nor a jar read).
    if (!windowsShown()) {
        VORN_TRACE(L"splash: none (no window is shown here)");
        return;
    }
    std::wstring noDisplay;
    if (!splashDisplayAvailable(noDisplay)) {
        VORN_TRACE(L"splash: none (" + noDisplay + L")");
        return;
    }
    SplashImage picture;
    if (!image.empty()) {
        if (!os::fileExists(image)) {
            VORN_TRACE(L"splash: none (the image " + image + L" does not exist)");
            return;
        }
        picture.path = image;
    } else if (applicationJar.empty() || !jarSplashImage(applicationJar, picture)) {
        VORN_TRACE(L"splash: none (no \"Splash Screen\" image)");
        return;
    }
    showSplash(splash, settings, picture, vmLibraryPath);
}

bool jarSplashImage(const std::wstring& jar, SplashImage& image) {
    JarFile file;
    std::string manifest;
    // The manifest is read with a limit of 1 MiB (1u << 20 = 1,048,576 bytes), far below the one
    // for images.
    if (!file.open(jar) || !file.read("META-INF/MANIFEST.MF", 1u << 20, manifest)) return false;
    std::string entry = manifestAttribute(manifest, "SplashScreen-Image");
    if (entry.empty()) return false;
    if (!file.read(entry, kMaxJarImage, image.bytes)) {
        VORN_TRACE(L"splash: none (the manifest's image " + os::fromUtf8(entry) + L" cannot be read from " + jar +
                   L")");
        return false;
    }
    // Path and entry are set only once the bytes have been read, so after a failure the entry does
    // not name an image that was never loaded.
    image.path = jar;
    image.entry = entry;
    return true;
}

std::wstring doubleSizeImageName(const std::wstring& imagePath) {
    size_t dot = imagePath.find_last_of(L".\\/");
    if (dot == std::wstring::npos || imagePath[dot] != L'.') dot = imagePath.size();
    return imagePath.substr(0, dot) + L"@2x" + imagePath.substr(dot);
}

std::wstring findSplashLibrary(const std::wstring& vmLibraryPath) {
    // bin\client\jvm.dll gives bin\ (lib/server/libjvm.so gives lib/).
    std::wstring folder = os::stripComponents(vmLibraryPath, 2);
    // Also guards the next line, since back() must not be called on an empty string.
    if (folder.empty()) return std::wstring();
    if (folder.back() != L'\\' && folder.back() != L'/') folder += os::kPathSeparator;
    std::wstring path = folder + kSplashLibraryName;
    return os::fileExists(path) ? path : std::wstring();
}

// False makes showSplash fall back to the own window. True means only that the library was usable
// and the calls were made; the result of loading the image is not checked.
bool startNativeSplash(SplashState& splash, const std::wstring& libraryPath, const SplashImage& image) {
    os::Library library = os::Library::load(libraryPath);
    if (!library) return false;
    // The library stays loaded for the life of the process: the runtime
    // uses the same library once the VM runs, and the close entry is kept.
    auto splashInit = library.function<SplashInitFunction>("SplashInit");
    auto loadFile = library.function<SplashLoadFileFunction>("SplashLoadFile");
    auto loadMemory = library.function<SplashLoadMemoryFunction>("SplashLoadMemory");
    auto setFileJarName = library.function<SplashSetFileJarNameFunction>("SplashSetFileJarName");
    splash.nativeSplashClose = library.function<SplashCloseFunction>("SplashClose");
    // Comes before the early return because nativeSplashClose already points into the library.
    library.keepLoaded();
    // The memory loader is required only for a jar entry, so a library without it can still show a
    // plain file.
    if (splashInit == nullptr || loadFile == nullptr || setFileJarName == nullptr ||
        (!image.entry.empty() && loadMemory == nullptr))
        return false;

    // An image it cannot show is its own business.
    std::string narrowPathText = os::toNarrow(narrowPath(image.path));
    // The library has to be initialised before it is given an image.
    splashInit();
    if (image.entry.empty()) {
        loadFile(narrowPathText.c_str());
        setFileJarName(narrowPathText.c_str(), "");
    } else {
        // The library decodes the picture before it returns; it asks for a
        // pointer it may write through, so it gets a copy. The application
        // sees the image as the jar's entry (SplashScreen.getImageURL).
        std::string bytes = image.bytes;
        // The cast to int cannot overflow for an image from jarSplashImage, whose limit of 64 MiB
        // is well below the largest int.
        loadMemory(&bytes[0], static_cast<int>(bytes.size()));
        setFileJarName(image.entry.c_str(), narrowPathText.c_str());
    }
    return true;
}

// Clearing the pointer makes a second call do nothing. Neither platform's SplashState destructor
// calls this, so the owner has to.
void closeNativeSplash(SplashState& splash) {
    if (splash.nativeSplashClose == nullptr) return;
    splash.nativeSplashClose();
    splash.nativeSplashClose = nullptr;
}
