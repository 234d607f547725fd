/*
 * Prepares the process in which the application will run and, when restart codes are set, runs the
 * loop that starts the launcher again. Launcher::init enters the working folder before it looks
 * for a runtime; Launcher::run applies the environment and reads JDK_JAVA_OPTIONS before the VM is
 * made. The supervising launcher and the one it starts share a single environment variable: any
 * non-empty value means "supervised", and the value is either the text of a notice pipe's end or
 * "-" when there is no pipe to use.
 */
#include "launcher/process_setup.h"

#include "os/handles.h"
#include "os/os.h"
#include "report/report.h"
#include "runtime/candidates.h"
#include "runtime/java_version.h"
#include "runtime/layout.h"
#include "text/strings.h"
#include "vm/environment_options.h"

// Launcher::init sets this to the executable's folder before the settings are read, so values
// expanded later can refer to it.
const wchar_t* const kExecutableFolderVariable = L"VORN_EXE_DIR";

namespace {

// Set by a supervising launcher in the environment of the launcher it
// starts, which runs the application.
const wchar_t* const kSupervisedVariable = L"VORN_RESTART_SUPERVISED";

}  // namespace

// Entries take effect in their order, and each value is expanded only when its turn comes, after
// the earlier ones were set. Launcher::run calls this after the working folder was entered, so
// "Working Folder" is expanded without these entries.
void applyEnvironment(const Settings& settings) {
    for (const auto& pair : settings.environment) {
        const std::wstring& name = pair.first;
        // A remark line of the section is no variable.
        if (name.empty() || name[0] == L';' || name[0] == L'#') continue;
        // An empty value removes an inherited variable instead of setting it to empty text.
        if (pair.second.empty()) {
            os::removeEnvironment(name);
            VORN_TRACE(L"environment: " + name + L" removed ([Environment])");
            continue;
        }
        const std::wstring value = os::expandEnvironment(pair.second);
        os::setEnvironment(name, value);
        VORN_TRACE(L"environment: " + name + L"=" + value + L" ([Environment])");
    }
}

// Only a configured folder can make this return false, and the user has then been told why. With
// neither setting the current folder stays as it was.
bool applyWorkingFolder(const Settings& settings, const std::wstring& executable) {
    const std::wstring executableFolder = os::stripComponents(executable, 1);
    std::wstring source = L"as started";
    if (!settings.workingFolder.empty()) {
        const std::wstring folder =
            os::fromFolder(executableFolder, os::expandEnvironment(settings.workingFolder));
        const os::FileFacts facts = os::fileFacts(folder);
        if (!facts.exists || !facts.folder) {
            VORN_TRACE(L"\"Working Folder\" " + settings.workingFolder + L": " + folder + L" is no folder");
            reportFormatted(kTextNoWorkingFolder, {folder});
            return false;
        }
        if (!os::setCurrentFolder(folder)) {
            // Read at once, since the calls that follow could replace the error code.
            const int32_t code = os::lastError();
            VORN_TRACE(L"\"Working Folder\" " + folder + L": cannot be entered");
            reportFormatted(kTextEnterWorkingFolder, {folder, code});
            return false;
        }
        source = L"\"Working Folder\"";
    } else if (settings.overrideWorkingDir) {
        // The root of a drive (C:\app.exe) gives "C:", that drive's current folder.
        size_t last = executable.rfind(os::kPathSeparator);
        // For a program in the root, such as /app, the last separator is at 0 and the folder is
        // left alone.
        if (last != std::wstring::npos && last >= 1) os::setCurrentFolder(executable.substr(0, last));
        source = L"Override WorkingDir";
    }
    std::wstring current;
    os::currentFolder(current);
    VORN_TRACE(L"working folder: " + current + L" (" + source + L")");
    return true;
}

// False means that a message was shown and the launch must stop; a variable that is unset or not
// read gives true. The options are replaced only on full success, otherwise they stay untouched.
bool environmentOptions(const Settings& settings, const std::wstring& vmLibrary,
                        std::vector<std::wstring>& options) {
    std::wstring text;
    if (!os::getEnvironment(L"JDK_JAVA_OPTIONS", text)) return true;
    if (!settings.readJdkJavaOptions) {
        VORN_TRACE(L"JDK_JAVA_OPTIONS: not read (\"Read JDK_JAVA_OPTIONS=No\")");
        return true;
    }
    std::wstring home = runtimeHome(vmLibrary);
    std::wstring versionText;
    JavaVersion version;
    // The java tool reads this variable from version 9 on. A runtime whose version cannot be read
    // or parsed counts as older, so its launch goes on without the options.
    if (!readReleaseVersion(home + os::kPathSeparator, versionText) || !version.parse(versionText, 0) ||
        version.major < 9) {
        VORN_TRACE(L"JDK_JAVA_OPTIONS: not read (the runtime " + home + L" is not known as 9 or later" +
                   (versionText.empty() ? std::wstring() : L": " + versionText) + L")");
        return true;
    }
    VORN_TRACE(L"JDK_JAVA_OPTIONS: " + text);
    const EnvironmentOptions read = readEnvironmentOptions(text);
    switch (read.fault) {
        case EnvironmentOptionsFault::None: break;
        case EnvironmentOptionsFault::UnmatchedQuote: reportPlain(kTextEnvironmentQuote); return false;
        case EnvironmentOptionsFault::NotAllowed:
            reportFormatted(kTextEnvironmentNotAllowed, {read.offending});
            return false;
        case EnvironmentOptionsFault::MainClass: reportPlain(kTextEnvironmentMainClass); return false;
        case EnvironmentOptionsFault::ArgumentFile:
            reportFormatted(kTextEnvironmentArgumentFile, {read.offending});
            return false;
        case EnvironmentOptionsFault::MissingValue:
            reportFormatted(kTextEnvironmentMissingValue, {read.offending});
            return false;
    }
    for (const std::wstring& left : read.leftOut)
        VORN_TRACE(L"JDK_JAVA_OPTIONS: " + left + L" left out (the class path is the settings' own)");
    for (const std::wstring& option : read.options) VORN_TRACE(L"JDK_JAVA_OPTIONS option: " + option);
    options = read.options;
    return true;
}

// Both sides are masked, so a listed code with bits outside the mask still matches.
bool isRestartCode(const Settings& settings, uint32_t code) {
    for (uint32_t wanted : settings.restartCodes)
        if ((wanted & os::kExitCodeMask) == (code & os::kExitCodeMask)) return true;
    return false;
}

bool startedBySupervisor() {
    std::wstring mark;
    return os::getEnvironment(kSupervisedVariable, mark) && !mark.empty();
}

void tellSupervisorHandedOver() {
    std::wstring mark;
    if (os::getEnvironment(kSupervisedVariable, mark) && !mark.empty()) os::sendNotice(mark);
}

// Called before the pair product is started. "-" still marks that process as supervised, so it
// does not begin a restart loop of its own, but no longer names the pipe's end.
void keepSupervisorMarkOnly() {
    if (startedBySupervisor()) os::setEnvironment(kSupervisedVariable, L"-");
}

// Must run before the VM exists: a launcher started by the application would otherwise inherit the
// mark, take itself for supervised and ignore its own restart codes.
void forgetSupervisorMark() {
    std::wstring mark;
    if (os::getEnvironment(kSupervisedVariable, mark) && !mark.empty()) os::closeNotice(mark);
    os::removeEnvironment(kSupervisedVariable);
}

int32_t superviseRestarts(const Settings& settings, const std::wstring& executable) {
    std::vector<std::wstring> arguments;
    os::nativeArguments(arguments);
    // The launcher started tells through it when it handed its arguments to
    // a running instance: such a launch is not started again.
    os::NoticePipe notice;
    const bool noticed = os::openNoticePipe(notice);
    // The starts of the last minute, oldest first.
    std::vector<int64_t> starts;
    for (;;) {
        // Set even without a pipe, because an unmarked child would become a supervisor too and
        // start yet another launcher.
        os::setEnvironment(kSupervisedVariable, noticed ? os::noticeEndText(notice) : L"-");
        os::Process process = os::Process::startSharingStandardHandles(executable, os::commandLine(), arguments,
                                                                       noticed ? notice.writeEnd : 0);
        // Kept before the variable is removed, which could change the last error.
        const int32_t error = os::lastError();
        os::removeEnvironment(kSupervisedVariable);
        if (!process) {
            VORN_TRACE(L"restart: " + executable + L" could not be started");
            reportFormatted(kTextRestartStart, {executable, error});
            return -1;
        }
        starts.push_back(os::monotonicMicroseconds());
        uint32_t code = 0;
        if (!process.wait(code)) return -1;
        // Checked before the restart codes: the running instance's answer may equal one of them,
        // yet must not cause a new start.
        if (noticed && os::noticeArrived(notice)) {
            VORN_TRACE(L"restart: the launch was handed to the running instance, which answered " +
                       decimalText(static_cast<int32_t>(code)));
            // The cast restores negative codes: 4294967295 is returned as -1.
            return static_cast<int32_t>(code);
        }
        if (!isRestartCode(settings, code)) {
            VORN_TRACE(L"restart: the application ended with " + decimalText(static_cast<int32_t>(code)));
            return static_cast<int32_t>(code);
        }
        // Starts more than 60 seconds old no longer count. If the application ran longer than
        // that, even its latest start is dropped and the count begins anew.
        const int64_t now = os::monotonicMicroseconds();
        while (!starts.empty() && now - starts.front() > 60 * 1000000LL) starts.erase(starts.begin());
        // The list holds the first start as well as the restarts, hence "greater than": with a
        // limit of 3, a restart code after four starts within the minute ends the loop.
        if (starts.size() > static_cast<size_t>(kMaxRestarts)) {
            VORN_TRACE(L"restart: exit code " + decimalText(static_cast<int32_t>(code)) + L" again, after " +
                       decimalText(kMaxRestarts) + L" restarts within a minute: not started again");
            reportFormatted(kTextRestartLimit, {decimalText(kMaxRestarts)});
            return static_cast<int32_t>(code);
        }
        VORN_TRACE(L"restart: exit code " + decimalText(static_cast<int32_t>(code)) +
                   L" is a restart code: the application is started again");
    }
}
