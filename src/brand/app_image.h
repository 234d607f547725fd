// A whole application in one folder: the branded launcher, its settings
// file, the application's jars under lib, a runtime under runtime (given,
// or made with jlink from the modules the jars need), for Linux a desktop
// entry and PNG icons, and on request a class cache made by one start.
// The folder is made beside the target under a name of its own, checked,
// and renamed into place only when whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brand/brand.h"

namespace brand {

enum class Target { None, WindowsX64, WindowsX86, LinuxX64 };

struct AppImageOptions {
    std::wstring folder;    // the folder to write; must not exist
    Target target = Target::None;
    std::wstring name;      // the launcher's name without extension (default: the folder's name)
    std::wstring launcher;  // the launcher to brand (default: beside vornbrand)
    std::wstring mainJar, mainClass;
    std::vector<std::wstring> classPath;  // further jars
    std::wstring runtime;   // an existing runtime of the target's platform
    std::wstring jmods;     // the target JDK's jmods folder, for jlink
    std::wstring modules;   // comma-separated; empty: found with jdeps
    std::wstring jdk;       // the build machine's JDK (jlink, jdeps, jar)
    std::wstring vmParameters;
    std::vector<std::wstring> settings;  // "Section:Key=Value", written as given
    std::vector<std::wstring> pngs;      // icon pictures for Linux, besides the icon file's
    std::wstring installFolder;          // where the desktop entry expects the folder
    bool hasCheckArguments = false;
    std::wstring checkArguments;         // arguments of the check start (Linux)
    bool train = false;
    std::wstring trainArguments;         // arguments of the training start
    uint32_t trainSeconds = 0;           // then the application is asked to end; 0: it ends itself
    bool dropJava = false;               // no bin/java in the runtime
    bool startupCache = true;
    bool installedRuntimes = false;      // "Installed Runtimes=no" unless the user allows them
    std::wstring jar;                    // embedded into the launcher ("Embedded Jar")
    std::wstring icon;                   // icon file path (Windows resource, Linux PNGs)
    BrandRequest request;                // the branding (icon and jar bytes are read here)
    // Signs every Windows binary of the finished folder before it is put in
    // place (the signing options given with the folder); false ends the
    // build and nothing is left.
    std::function<bool(const std::wstring& stage)> signStage;
};

// Reads "windows-x64", "windows-x86" or "linux-x64".
Target parseTarget(const std::wstring& text);

// Builds the folder. Messages go to standard error with the tool's prefix;
// the modules found are printed on standard output. Exit codes as the
// tool's: 0 done, 1 a step failed (a tool, a file written), 2 bad input.
int buildAppImage(AppImageOptions options);

}  // namespace brand
