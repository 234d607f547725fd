// The one object of the process, and the run sequence that drives every
// subsystem. Its members are grouped by subsystem; each subsystem is handed
// its own part and never includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instance/channel.h"
#include "settings/schema.h"
#include "splash/splash.h"
#include "vm/vm.h"

// The runtime chosen during init.
struct RuntimeChoice {
    std::wstring vmLibraryPath;   // full path of the VM library
    bool runPairProduct = false;  // the runtime is of the other machine type
};

struct Launcher {
    std::wstring executable;                 // full path of this executable
    std::vector<std::wstring> argumentList;  // the command line, without the program
    Settings settings;                       // read once during init
    RuntimeChoice runtime;
    // Started by a launcher as its pair product: this process hands over to
    // no other, so two launchers that name each other cannot bounce.
    bool startedAsPair = false;
    VmState vm;
    InstanceChannel instance;  // the single-instance channel
    int32_t exitCode = -1;     // the run's result, for launches still waiting
    SplashState splash;        // sets the owner of error boxes while its window exists
    // "Restart Codes": this process starts the launcher that runs the
    // application, again on a restart code, and hosts no VM itself.
    bool superviseRestarts = false;

    Launcher() = default;
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;
    ~Launcher();

    bool init();
    int32_t run();
};

// The whole process: construct, init, run, destroy; returns the exit code.
int32_t launcherMain();
