// The settings of a run, read once from the settings files during init into
// plain values. Values that name environment variables are kept as written:
// they are expanded when the VM options are built.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/policy.h"

struct Settings {
    std::wstring file;  // the settings file beside the executable
    std::wstring productName;
    std::wstring productCode;
    bool isService = false;
    bool singleInstance = false;  // "Single Instance" is exactly "yes"

    RuntimePolicy runtime;
    std::wstring jrePath;  // from the per-user settings file where that applies

    std::wstring mainClass;  // as written: a binary name with full stops
    std::wstring mainJar;    // "Main Jar": the application's jar, as written
    bool failureCheck = false;
    bool overrideWorkingDir = false;
    std::wstring systemPath;
    std::wstring libraryPath;
    std::wstring pairProduct;
    bool pairReturnCode = false;

    // Read for the VM options.
    std::wstring classPath;
    bool embeddedJar = false;
    std::wstring vmParameters;  // the per-user file's value appended
    std::wstring outputFile;
    std::wstring errorFile;
    bool outputAppend = false;
    bool errorAppend = false;
    std::wstring extraArguments;  // "Cmd"
    bool startupCache = false;    // "Startup Cache": the runtime's class cache per user
    // "Installed Runtimes=no": only "JRE Path" and a runtime beside the
    // executable count (an application folder pins its own); the user is
    // asked when neither holds one.
    bool installedRuntimes = true;

    // A runtime to fetch when none fits: "Runtime Download", "Runtime
    // SHA-256", "Runtime Size" of [Java Runtime Environment], as written.
    std::wstring runtimeDownload;
    std::wstring runtimeDigest;
    std::wstring runtimeSize;

    // The splash, from the settings file alone (no built-in layer, no
    // appended sections).
    std::wstring splashImage;       // "Splash Screen"
    std::wstring splashShadow;      // "Splash Screen Shadow"
    std::wstring splashPreference;  // "Preffer Native Splash Screen" (spelled so)

    // How the process is set up for the application, and what happens when
    // it ends.
    std::wstring workingFolder;  // "Working Folder", as written
    // [Environment] of the settings file beside the executable, in file
    // order: a name and its value as written (empty: the name is removed).
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    bool readJdkJavaOptions = true;     // "Read JDK_JAVA_OPTIONS" is not "No"
    std::vector<uint32_t> restartCodes;  // "Restart Codes"
    std::wstring appUserModelId;        // "App User Model ID", or the one made of the names
};

// Reads the settings files of the executable into the snapshot; false when
// the settings file cannot be located or does not exist (text 232 shown),
// or when "Main Class" and "Main Jar" are both empty (text 210 shown).
bool readSettings(const std::wstring& executable, Settings& settings);
