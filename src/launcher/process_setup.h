// The process as the application finds it: the environment of
// [Environment], the working folder, the options of JDK_JAVA_OPTIONS, and
// the start again on a restart code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/schema.h"

// The variable that names the executable's folder, set at every start.
extern const wchar_t* const kExecutableFolderVariable;

// Sets and removes the variables of [Environment] in their order, each
// value's %NAME% references expanded against the environment as it is then
// (so PATH=%VORN_EXE_DIR%\tools;%PATH% puts a folder in front).
void applyEnvironment(const Settings& settings);
// Makes "Working Folder" (relative: from the executable's folder; %NAME%
// expanded) or, with "Override WorkingDir", the executable's folder the
// current one, and traces the working folder of the start. False, shown,
// when "Working Folder" names no folder that can be entered.
bool applyWorkingFolder(const Settings& settings, const std::wstring& executable);
// The options of JDK_JAVA_OPTIONS for a runtime of the VM library (9 and
// later, and unless "Read JDK_JAVA_OPTIONS=No"), to go before the settings'
// own. False, shown as java shows it, when the variable holds what it may
// not.
bool environmentOptions(const Settings& settings, const std::wstring& vmLibrary,
                        std::vector<std::wstring>& options);

// Whether the code is one of "Restart Codes".
bool isRestartCode(const Settings& settings, uint32_t code);
// The run of a launcher with "Restart Codes": it starts the launcher again
// as a process of its own, with the same command line, and waits for it;
// on a restart code it starts it once more, at most kMaxRestarts times
// within a minute. Gives the last process's exit code.
int32_t superviseRestarts(const Settings& settings, const std::wstring& executable);
// Whether this process was started by superviseRestarts (and so runs the
// application itself). The mark stays in the environment for a start of
// the launcher once more (Linux, "Library Path") and for the pair product,
// which run the application in its place.
bool startedBySupervisor();
// A launch started by superviseRestarts that handed its arguments to a
// running instance tells it so: it is not started again, whatever the answer.
void tellSupervisorHandedOver();
// For the pair product: it runs the application in this one's place (it
// supervises nothing), but gets no pipe handle it would not hold.
void keepSupervisorMarkOnly();
// Takes the mark out of the environment: the VM and the programs of the
// application do not inherit it (nor the supervisor's pipe).
void forgetSupervisorMark();
constexpr int kMaxRestarts = 5;
