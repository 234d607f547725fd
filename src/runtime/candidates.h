// The runtimes on the machine and the VM library inside each.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "runtime/java_version.h"

struct JavaRuntimeCandidate {
    JavaVersion version;
    std::wstring home;  // ends in a path separator
    bool hasServerVm = false;
    bool preferred = false;
};

using CandidateList = std::vector<JavaRuntimeCandidate>;

// Default view of installed runtimes, or the other machine type's view
// (the 64-bit registry view in vorn.exe, the 32-bit view in vorn64.exe).
enum class RegistryView { Default, Other };

// Full path of the VM library under a runtime folder (ending in a path
// separator) for the JVM type; empty when there is none.
std::wstring findVmLibrary(const std::wstring& folder, JvmType type, bool* serverMark = nullptr);
bool hasRuntimeLibrary(const std::wstring& folder);
// The folder of a runtime beside the executable; false when there is none.
bool findLocalRuntime(std::wstring& folder);
// Appends the candidates of one installed-runtime root.
void collectRegistryCandidates(const Launcher& launcher, int root, RegistryView view,
                               CandidateList& list);
// Clears runPairProduct, then sets it when a pair product is configured and
// the VM library is of another machine type than this executable.
void needsPairProduct(Launcher& launcher, const std::wstring& vmLibrary);
