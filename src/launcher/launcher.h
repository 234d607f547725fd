// The one object of the process: every setting and all run-time state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/java_version.h"

enum class JvmType : int32_t { Default = 0, Server = 1, FavorServer = 2 };

using StringList = std::vector<std::wstring>;

struct Launcher {
    uintptr_t splashThread = 0;
    uint32_t splashThreadId = 0;
    std::wstring splashImagePath;
    std::wstring splashShadowText;
    JvmType jvmType = JvmType::Default;
    std::wstring vmLibraryPath;
    void* javaVm = nullptr;  // JavaVM*
    void* jniEnv = nullptr;  // JNIEnv* of the VM thread
    std::wstring mainClass;
    JavaVersion minVersion;
    JavaVersion maxVersion;
    StringList argumentList;
    void* splashWindowObject = nullptr;  // the own splash window, while it exists
    void* splashWindowHandle = nullptr;
    bool isService = false;
    bool wantJdk = false;
    bool wantJre = false;
    bool favorWanted = true;
    bool allowJRockit = false;
    bool allowSun = true;
    bool allowIbm = false;
    bool preferJRockit = false;
    bool preferSun = true;
    bool preferIbm = false;
    std::wstring productName;
    std::wstring productCode;
    std::vector<std::string> vmOptions;
    StringList preferredVersions;
    std::wstring jrePath;
    std::wstring libraryPath;
    void* channelBlock = nullptr;
    uintptr_t channelMapping = 0;
    uintptr_t receiverThread = 0;
    bool firstInstance = false;
    bool singleInstance = false;
    std::wstring outputFile;
    std::wstring errorFile;
    bool outputAppend = false;
    bool errorAppend = false;
    std::wstring systemPath;
    std::wstring extraArguments;
    std::wstring pairProduct;
    bool pairReturnCode = false;
    bool failureCheck = false;
    bool overrideWorkingDir = false;
    uint32_t vmThreadStackSize = 0;
    void (*nativeSplashClose)() = nullptr;
    uintptr_t readyEvent = 0;
    bool runPairProduct = false;
    void* createJavaVmEntry = nullptr;
    void* getDefaultArgsEntry = nullptr;
    void* findBootClassEntry = nullptr;

    Launcher() = default;
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;
    ~Launcher();

    bool init();
    int32_t run();
};

// The launcher whose splash window owns error boxes; set by the entry point.
Launcher* currentLauncher();
void setCurrentLauncher(Launcher* launcher);

// Steps of init and run that live beside the launcher.
void readCommandLine(Launcher& launcher);
void setWorkingFolder(Launcher& launcher);
bool locateRuntime(Launcher& launcher);
void storeChosenRuntime(Launcher& launcher, const std::wstring& folder);
int32_t startPairProduct(Launcher& launcher);
// The whole process: construct, init, run, destroy; returns the exit code.
int32_t launcherMain();
