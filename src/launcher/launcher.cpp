#include "launcher/launcher.h"

#include "launcher/command_line.h"
#include "os/os.h"
#include "runtime/candidates.h"
#include "runtime/not_found.h"
#include "runtime/selection.h"
#include "settings/schema.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "vm/options.h"
#include "vm/vm.h"

namespace {
Launcher* gCurrent = nullptr;
const wchar_t* const kRuntimeSection = L"Java Runtime Environment";
}  // namespace

Launcher* currentLauncher() { return gCurrent; }
void setCurrentLauncher(Launcher* launcher) { gCurrent = launcher; }

void readCommandLine(Launcher& launcher) {
    std::vector<std::wstring> arguments;
    if (os::nativeArguments(arguments)) {
        // Linux hands the arguments over already split.
        launcher.argumentList = arguments;
        return;
    }
    launcher.argumentList = splitCommandLine(trimSpace(os::commandLine()));
    if (!launcher.argumentList.empty()) launcher.argumentList.erase(launcher.argumentList.begin());
}

void setWorkingFolder(Launcher&) {
    std::wstring module;
    if (!getModulePath(module)) return;
    size_t last = module.rfind(os::kPathSeparator);
    if (last != std::wstring::npos && last >= 1) os::setCurrentFolder(module.substr(0, last));
}

bool Launcher::init() {
    readCommandLine(*this);
    if (!readSettings(*this)) return false;
    // The single-instance channel is not opened in this build: every launch
    // is a first instance of its own.
    if (singleInstance && !firstInstance) return true;
    if (overrideWorkingDir) setWorkingFolder(*this);
    return locateRuntime(*this);
}

bool locateRuntime(Launcher& launcher) {
    // 1. The configured folder, as written.
    if (!launcher.jrePath.empty()) {
        std::wstring folder = launcher.jrePath;
        if (folder.back() != os::kPathSeparator) folder += os::kPathSeparator;
        launcher.vmLibraryPath = findVmLibrary(folder, launcher.jvmType);
        if (!launcher.vmLibraryPath.empty()) {
            needsPairProduct(launcher, launcher.vmLibraryPath);
            return true;
        }
    }
    // 2. A runtime beside the executable.
    std::wstring local;
    if (findLocalRuntime(local)) {
        launcher.vmLibraryPath = findVmLibrary(local, launcher.jvmType);
        if (!launcher.vmLibraryPath.empty()) return true;
    }
    // 3. Installed runtimes of this machine type; 4. of the other one.
    std::wstring home;
    bool chosen = searchRegistry(launcher, RegistryView::Default, home);
    if (!chosen && !launcher.pairProduct.empty()) chosen = searchRegistry(launcher, RegistryView::Other, home);
    if (chosen) {
        launcher.vmLibraryPath = findVmLibrary(home, launcher.jvmType);
        if (!launcher.vmLibraryPath.empty()) return true;
    }
    // 5. Ask the user.
    std::wstring folder, vmLibrary;
    if (!askForRuntime(launcher, runtimeNotFoundMessage(launcher), folder, vmLibrary)) return false;
    launcher.vmLibraryPath = vmLibrary;
    needsPairProduct(launcher, launcher.vmLibraryPath);
    storeChosenRuntime(launcher, folder);
    return true;
}

void storeChosenRuntime(Launcher& launcher, const std::wstring& folder) {
    std::wstring settingsFile;
    if (!locateSettingsFile(settingsFile)) return;
    if (isWindowsNt() && !launcher.isService) {
        std::wstring module;
        if (getModulePath(module)) {
            os::writeProfileString(perUserSettingsPath(module, true, launcher), kRuntimeSection,
                                   L"JRE Path", folder);
        }
        if (!launcher.pairProduct.empty()) {
            os::writeProfileString(perUserSettingsPath(launcher.pairProduct, true, launcher),
                                   kRuntimeSection, L"JRE Path", folder);
        }
        return;
    }
    os::writeProfileString(settingsFile, kRuntimeSection, L"JRE Path", folder);
    std::wstring pairSettings;
    if (!launcher.pairProduct.empty() && settingsPathFor(launcher.pairProduct, pairSettings))
        os::writeProfileString(pairSettings, kRuntimeSection, L"JRE Path", folder);
}

int32_t startPairProduct(Launcher& launcher) {
    std::vector<std::wstring> arguments;
    os::nativeArguments(arguments);
    uintptr_t process = os::startProcess(launcher.pairProduct, os::commandLine(), arguments);
    int32_t result = 0;
    if (launcher.pairReturnCode && process != 0) {
        uint32_t code = 0;
        if (os::waitProcess(process, code)) result = static_cast<int32_t>(code);
    }
    os::closeProcess(process);
    return result;
}

int32_t Launcher::run() {
    if (runPairProduct) return startPairProduct(*this);
    prepareNativePaths(*this);
    // The splash screen is not shown in this build; "-nosplash" and
    // "/nosplash" reach the main method like any other argument.
    if (!loadVmLibrary(*this)) return -1;
    if (!buildVmOptions(*this)) return -1;
    if (runVmThread(*this) == 0) return 0;
    if (nativeSplashClose) {
        nativeSplashClose();
        nativeSplashClose = nullptr;
    }
    return -1;
}

Launcher::~Launcher() {
    destroyVm(*this);
    if (nativeSplashClose) {
        nativeSplashClose();
        nativeSplashClose = nullptr;
    }
}

int32_t launcherMain() {
    Launcher launcher;
    setCurrentLauncher(&launcher);
    int32_t exitCode = -1;
    if (launcher.init()) exitCode = launcher.run();
    setCurrentLauncher(nullptr);
    return exitCode;
}
