// The run sequence: the only code that knows every subsystem.
#include "launcher/launcher.h"

#include "launcher/process_setup.h"
#include "launcher/runtime_fetch.h"

#include "os/handles.h"
#include "os/os.h"
#include "report/console.h"
#include "report/report.h"
#include "runtime/candidates.h"
#include "runtime/selection.h"
#include "settings/sections.h"
#include "settings/settings_file.h"
#include "text/command_line.h"
#include "text/strings.h"
#include "ui/not_found_dialog.h"
#include "vm/class_path.h"
#include "vm/folder_cache.h"
#include "vm/invoke.h"
#include "vm/narrow_path.h"
#include "vm/native_paths.h"
#include "vm/options.h"
#include "vm/startup_cache.h"

namespace {

// Set by a launcher in the environment of the pair product it starts.
const wchar_t* const kStartedAsPairVariable = L"VORN_STARTED_AS_PAIR";

// The pair product this process may hand over to; empty when none is
// configured or this process was started as one.
std::wstring handOverTarget(const Launcher& launcher) {
    return launcher.startedAsPair ? std::wstring() : launcher.settings.pairProduct;
}

std::vector<std::wstring> readCommandLine() {
    std::vector<std::wstring> arguments;
    if (os::nativeArguments(arguments)) return arguments;  // Linux hands them over already split
    arguments = splitCommandLine(trimSpace(os::commandLine()));
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

// The runtime taken, and why.
void traceRuntime(const RuntimeChoice& choice, const std::wstring& source) {
    VORN_TRACE(L"VM library: " + choice.vmLibraryPath + L" (" + source + L")" +
               (choice.runPairProduct ? L", of the other machine type: the pair product runs it" : L""));
}

// Keeps the folder of the runtime the user chose for the next launches.
void storeChosenRuntime(const Launcher& launcher, const std::wstring& folder) {
    const Settings& settings = launcher.settings;
    if (usesPerUserSettings() && !settings.isService) {
        // No per-user file without a folder of the user's (its variable unset or relative).
        const std::wstring own =
            perUserSettingsPath(launcher.executable, true, settings.productName, settings.productCode);
        if (!own.empty()) os::writeProfileString(own, kRuntimeSection, L"JRE Path", folder);
        if (!settings.pairProduct.empty()) {
            const std::wstring pair =
                perUserSettingsPath(settings.pairProduct, true, settings.productName, settings.productCode);
            if (!pair.empty()) os::writeProfileString(pair, kRuntimeSection, L"JRE Path", folder);
        }
        return;
    }
    os::writeProfileString(settings.file, kRuntimeSection, L"JRE Path", folder);
    std::wstring pairSettings;
    if (!settings.pairProduct.empty() && settingsPathFor(settings.pairProduct, pairSettings))
        os::writeProfileString(pairSettings, kRuntimeSection, L"JRE Path", folder);
}

// Chooses the runtime: the configured folder, one beside the executable,
// an installed one of this machine type, then of the other, then the
// user's choice.
bool locateRuntime(Launcher& launcher) {
    const Settings& settings = launcher.settings;
    const RuntimePolicy& policy = settings.runtime;
    RuntimeChoice& choice = launcher.runtime;
    // 1. The configured folder. A relative one counts from the executable's
    // folder, never from the current one (a document's folder, a shortcut's
    // "Start in"): the library checked and loaded is always the one beside
    // the application.
    if (!settings.jrePath.empty()) {
        std::wstring folder = os::fromFolder(os::stripComponents(launcher.executable, 1), settings.jrePath);
        if (!os::isAbsolutePath(settings.jrePath))
            VORN_TRACE(L"\"JRE Path\" " + settings.jrePath + L" counts from the executable's folder: " +
                       folder);
        if (!folder.empty() && folder.back() != os::kPathSeparator) folder += os::kPathSeparator;
        choice.vmLibraryPath = folder.empty() ? folder : findVmLibrary(folder, policy.jvmType);
        // (A launcher started as the pair product keeps the configured one in
        // mind here: it never hands over, and says plainly what fails.)
        if (!choice.vmLibraryPath.empty() && !runsHere(settings.pairProduct, choice.vmLibraryPath)) {
            // Not a load failure at every start: the search goes on, and
            // the user is asked when nothing else fits.
            VORN_TRACE(L"\"JRE Path\" " + settings.jrePath + L": passed over, a " +
                       machineName(choice.vmLibraryPath) + L" VM library that this launcher cannot run");
            choice.vmLibraryPath.clear();
        } else if (!choice.vmLibraryPath.empty()) {
            choice.runPairProduct = needsPairProduct(handOverTarget(launcher), choice.vmLibraryPath);
            traceRuntime(choice, L"\"JRE Path\"");
            return true;
        } else {
            VORN_TRACE(L"\"JRE Path\" " + settings.jrePath + L": no VM library there");
        }
    }
    // 2. A runtime beside the executable.
    std::wstring local;
    if (findLocalRuntime(launcher.executable, local)) {
        choice.vmLibraryPath = findVmLibrary(local, policy.jvmType);
        if (!choice.vmLibraryPath.empty()) {
            traceRuntime(choice, L"the runtime beside the executable");
            return true;
        }
        VORN_TRACE(L"runtime beside the executable " + local + L": no VM library there");
    }
    // 3. Installed runtimes of this machine type; 4. of the other one, run
    // by the pair product; unless the settings pin the application's own.
    std::wstring home;
    bool chosen = false;
    if (!settings.installedRuntimes)
        VORN_TRACE(L"installed runtimes: not searched (\"Installed Runtimes=no\")");
    else
        chosen = findInstalledRuntime(policy, Machine::Own, home);
    if (!chosen && settings.installedRuntimes && !handOverTarget(launcher).empty()) {
        chosen = findInstalledRuntime(policy, Machine::Other, home);
        if (chosen) choice.runPairProduct = true;
    }
    if (chosen) {
        choice.vmLibraryPath = findVmLibrary(home, policy.jvmType);
        if (!choice.vmLibraryPath.empty()) {
            traceRuntime(choice, L"an installed runtime");
            return true;
        }
        VORN_TRACE(L"installed runtime " + home + L": no VM library there");
    }
    // 5. The runtime fetched for this user by an earlier start, when the
    // settings name one to download.
    if (!settings.runtimeDownload.empty()) {
        choice.vmLibraryPath = fetchedVmLibrary(settings);
        if (!choice.vmLibraryPath.empty()) {
            choice.runPairProduct = needsPairProduct(handOverTarget(launcher), choice.vmLibraryPath);
            traceRuntime(choice, L"a runtime of this user's, fetched from " + settings.runtimeDownload);
            return true;
        }
    }
    // 6. Ask the user: a folder, or the download the settings name.
    std::wstring offer;
    if (!downloadOffer(settings, offer)) return false;
    VORN_TRACE(L"no runtime fits: the user is asked for one");
    std::wstring folder, vmLibrary;
    const JvmType type = policy.jvmType;
    const std::wstring pairProduct = settings.pairProduct;
    auto lookup = [type, pairProduct](const std::wstring& picked, std::wstring& refusal) {
        std::wstring library = findVmLibrary(picked, type);
        if (!library.empty() && !runsHere(pairProduct, library)) {
            refusal = formatText(loadText(kTextRuntimeMachine), {machineName(library)});
            library.clear();
        }
        return library;
    };
    const int answer = askForRuntimeFolder(runtimeNotFoundMessage(policy), lookup, folder, vmLibrary, offer);
    if (answer == kRuntimeDownload) {
        if (!offer.empty()) VORN_TRACE(L"runtime download: chosen");
        if (!fetchRuntime(settings, choice.vmLibraryPath)) return false;
        choice.runPairProduct = needsPairProduct(handOverTarget(launcher), choice.vmLibraryPath);
        traceRuntime(choice, L"a runtime of this user's, fetched now from " + settings.runtimeDownload);
        return true;
    }
    if (answer != kRuntimeChosen) {
        if (!offer.empty() && answer == kRuntimeCancelled) VORN_TRACE(L"runtime download: declined");
        if (!offer.empty() && answer == kRuntimeNoDialog) VORN_TRACE(L"runtime download: nobody to ask");
        VORN_TRACE(L"the user chose no runtime");
        return false;
    }
    choice.vmLibraryPath = vmLibrary;
    choice.runPairProduct = needsPairProduct(handOverTarget(launcher), choice.vmLibraryPath);
    traceRuntime(choice, L"chosen by the user, stored as \"JRE Path\" " + folder);
    storeChosenRuntime(launcher, folder);
    return true;
}

// Opens the single-instance channel when the settings ask for it; a second
// launch hands its arguments over here. False when that failed.
bool openChannel(Launcher& launcher) {
    const Settings& settings = launcher.settings;
    HandOffTarget target;
    target.mainClass = jniClassName(settings.mainClass);
    bool wanted = settings.singleInstance && !settings.isService;
    if (!openInstanceChannel(launcher.instance, wanted, launcher.executable, launcher.argumentList, target)) {
        VORN_TRACE(L"single instance: the arguments could not be handed to the running instance");
        return false;
    }
    if (!launcher.instance.singleInstance)
        VORN_TRACE(settings.singleInstance && settings.isService ? L"single instance: off (a service)"
                   : settings.singleInstance ? L"single instance: off (the channel could not be made)"
                                             : L"single instance: off");
    else if (launcher.instance.firstInstance)
        VORN_TRACE(L"single instance: the first instance; later launches hand their arguments to it");
    else
        VORN_TRACE(L"single instance: another instance runs; the arguments are handed to it");
    if (launcher.instance.firstInstance) {
        setVmExitObserver(instanceProcessExiting);
        InstanceChannel* channel = &launcher.instance;
        const VmState* state = &launcher.vm;
        launcher.vm.mainStarting = [channel, state](JavaVM* vm) {
            signalInstanceReady(*channel, vm, state->vmIsIbm);
        };
    }
    return true;
}

// The process as tools see it (jps, jcmd) and as applications that restart
// themselves read it: sun.java.command names the main class, or the jar of
// an application run as java -jar runs it, then the arguments, as java sets
// it: after the user's options, so that, as with java, these are the values.
void describeCommand(const Settings& settings, VmState& vm) {
    std::wstring command = vm.mainClass;
    if (!settings.mainJar.empty() || command.empty()) command = vm.mainJar;
    for (const std::wstring& argument : vm.arguments) command += L" " + argument;
    const std::string options[] = {os::toNarrow(L"-Dsun.java.command=" + command),
                                   "-Dsun.java.launcher=SUN_STANDARD"};
    vm.options.options.insert(vm.options.options.end(), std::begin(options), std::end(options));
}

// A relative "Pair Product" names a program beside the executable, never
// one of the current folder (a document's folder, a shortcut's "Start in").
std::wstring besideExecutable(const std::wstring& executable, const std::wstring& path) {
    std::wstring native = os::nativeSeparators(path);
    if (native.empty() || os::isAbsolutePath(native) || native[0] == os::kPathSeparator) return native;
    return executable.substr(0, executable.rfind(os::kPathSeparator) + 1) + native;
}

int32_t startPairProduct(const Settings& settings) {
    std::vector<std::wstring> arguments;
    os::nativeArguments(arguments);
    os::setEnvironment(kStartedAsPairVariable, L"1");
    keepSupervisorMarkOnly();
    os::Process process = os::Process::start(settings.pairProduct, os::commandLine(), arguments);
    if (!process) {
        const int32_t code = os::lastError();
        VORN_TRACE(L"pair product: " + settings.pairProduct + L" could not be started");
        reportFormatted(kTextStartPairProduct, {settings.pairProduct, code});
        return -1;
    }
    int32_t result = 0;
    if (settings.pairReturnCode && process) {
        uint32_t code = 0;
        if (process.wait(code)) result = static_cast<int32_t>(code);
    }
    return result;
}

// What is set up for the whole process once the settings are read: the
// taskbar identity before any window, and whether this process only starts
// and watches the one that runs the application ("Restart Codes").
void startProcessSetUp(Launcher& launcher) {
    const Settings& settings = launcher.settings;
    if (!settings.isService) useParentConsole(!settings.outputFile.empty());
    if (!settings.appUserModelId.empty()) {
        const bool set = os::setAppUserModelId(settings.appUserModelId);
        VORN_TRACE(L"app user model ID: " + settings.appUserModelId + (set ? L"" : L" (not set)"));
    }
    const bool supervised = startedBySupervisor();
    launcher.superviseRestarts = !settings.restartCodes.empty() && !supervised;
    if (launcher.superviseRestarts)
        VORN_TRACE(L"restart codes: this process starts the application and starts it again on a restart code");
}

}  // namespace

bool Launcher::init() {
    // The mark is for this process alone: the VM and the programs that the
    // application starts do not inherit it.
    std::wstring mark;
    startedAsPair = os::getEnvironment(kStartedAsPairVariable, mark) && !mark.empty();
    os::removeEnvironment(kStartedAsPairVariable);
    argumentList = readCommandLine();
    if (!getModulePath(executable)) return false;
    VORN_TRACE(L"executable: " + executable);
    os::setEnvironment(kExecutableFolderVariable, os::stripComponents(executable, 1));
    if (traceOn()) {
        for (const std::wstring& argument : argumentList) traceLine(L"argument: " + argument);
    }
    if (!readSettings(executable, settings)) return false;
    if (settings.isService) setServiceRun();
    startProcessSetUp(*this);
    // The launcher that runs the application opens the single-instance
    // channel (and is the first instance); this one only watches it.
    if (superviseRestarts) return true;
    startWithLibraryPath(settings.libraryPath, executable);
    settings.pairProduct = besideExecutable(executable, settings.pairProduct);
    if (!openChannel(*this)) return false;
    // A second launch only waits for the first instance's answer.
    if (instance.singleInstance && !instance.firstInstance) {
        tellSupervisorHandedOver();
        return true;
    }
    if (!applyWorkingFolder(settings, executable)) return false;
    if (!locateRuntime(*this)) return false;
    // The pair product runs the VM, so it is the instance later launches
    // must meet (through its own channel), not this one.
    if (runtime.runPairProduct && instance.firstInstance) {
        closeInstanceChannel(instance, -1);
        instance.singleInstance = instance.firstInstance = false;
        VORN_TRACE(L"single instance: left to the pair product");
    }
    return true;
}

int32_t Launcher::run() {
    if (superviseRestarts) {
        // The process that runs the application is the pair product this
        // one was started as.
        if (startedAsPair) os::setEnvironment(kStartedAsPairVariable, L"1");
        return ::superviseRestarts(settings, executable);
    }
    if (runtime.runPairProduct) {
        VORN_TRACE(L"pair product: " + settings.pairProduct + L" is started and runs the application");
        return startPairProduct(settings);
    }
    if (instance.singleInstance && !instance.firstInstance) {
        bool refused = false;
        const int32_t code = waitForReply(instance, refused);
        // The launch that was refused is the one whose user is told.
        if (refused) showDesktopMessage(L"Error", loadText(kTextNoFurtherLaunches));
        return code;
    }
    std::string libraryPathOption =
        prepareNativePaths(runtime.vmLibraryPath, executable, settings.libraryPath, settings.systemPath);
    if (!libraryPathOption.empty()) vm.options.options.push_back(libraryPathOption);
    // The process as the application finds it, before the VM is made: the
    // VM and every program it starts see it.
    forgetSupervisorMark();
    applyEnvironment(settings);
    // As java does, the options of JDK_JAVA_OPTIONS go before the settings' own.
    std::vector<std::wstring> parameters;
    if (!environmentOptions(settings, runtime.vmLibraryPath, parameters)) return -1;
    std::vector<std::wstring> ownParameters;
    if (!vmParameterTokens(settings, executable, ownParameters)) return -1;
    parameters.insert(parameters.end(), ownParameters.begin(), ownParameters.end());
    // "-splash:" is the java tool's option, not the VM's: it names the
    // image when "Splash Screen" does not.
    std::wstring optionSplash = takeSplashOption(parameters);
    std::wstring image = splashImagePath(settings.splashImage, executable);
    if (image.empty()) image = optionSplash;
    // Without either, the application's jar may name one in its manifest.
    std::wstring applicationJar = !settings.mainJar.empty() ? resolveMainJar(settings.mainJar, executable)
                                  : settings.embeddedJar    ? executable
                                                            : std::wstring();
    // The switches stay in the arguments for the main method.
    if (!splashSwitchGiven(argumentList))
        startSplash(splash, settings, image, applicationJar, runtime.vmLibraryPath);
    else
        VORN_TRACE(L"splash: none (-nosplash or /nosplash given)");
    if (!loadVmLibrary(runtime.vmLibraryPath, vm.entry)) return -1;
    if (!buildVmOptions(settings, executable, parameters, vm.options)) return -1;
    // A path the VM must read (class path, library path, splash image) that
    // its narrow text cannot carry would reach it under another name.
    if (!uncarriedPath().empty()) {
        reportFormatted(kTextPathNotCarried, {uncarriedPath()});
        return -1;
    }
    // A cache shipped in the application's folder comes first while it fits.
    if (settings.startupCache && !useFolderCache(runtime.vmLibraryPath, executable, vm.options.options))
        prepareStartupCache({runtime.vmLibraryPath, executable, settings.productName, settings.productCode},
                            vm.options.options);
    vm.mainClass = settings.mainClass;
    vm.mainJar = vm.options.mainJar;
    if (!vm.mainClass.empty()) VORN_TRACE(L"main class: " + vm.mainClass);
    if (!vm.mainJar.empty()) VORN_TRACE(L"main jar: " + vm.mainJar);
    vm.arguments = argumentList;
    vm.arguments.insert(vm.arguments.end(), vm.options.extraArguments.begin(),
                        vm.options.extraArguments.end());
    if (traceOn()) {
        for (const std::wstring& argument : vm.arguments) traceLine(L"main argument: " + argument);
    }
    describeCommand(settings, vm);
    vm.ibmAllowed = settings.runtime.allowIbm || settings.runtime.preferIbm;
    vm.failureCheck = settings.failureCheck;
    vm.mainEnded = [this] { closeOwnSplash(splash); };
    if (runVmThread(vm) == 0) return vm.mainFailed ? 1 : 0;
    closeNativeSplash(splash);
    return -1;
}

Launcher::~Launcher() {
    closeOwnSplash(splash);
    destroyVm(vm);
    closeInstanceChannel(instance, exitCode);
    closeNativeSplash(splash);
}

int32_t launcherMain() {
    startTrace();
    std::wstring assembly;
    if (startupCacheAssemblyRequested(assembly)) return runStartupCacheAssembly(assembly);
    int32_t exitCode = -1;
    {
        // Its end destroys the VM, which waits for the application's last
        // threads: the exit code is traced after that.
        Launcher launcher;
        if (launcher.init()) exitCode = launcher.run();
        launcher.exitCode = exitCode;
    }
    VORN_TRACE(L"exit code: " + decimalText(exitCode));
    return exitCode;
}
