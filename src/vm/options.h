// The VM's option list and what else the settings ask of the VM run, built
// from the settings snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "settings/schema.h"
#include "vm/redirect.h"

struct VmOptions {
    std::vector<std::string> options;  // in the narrow form the VM reads
    uint32_t threadStackSize = 0;      // from "-Xss"; 0: the VM's default
    OutputFiles output;
    std::vector<std::wstring> extraArguments;  // "Cmd", after the command line's
    // The application's jar as java -jar runs it ("Main Jar", or the
    // executable with "Embedded Jar"); empty when none.
    std::wstring mainJar;
    // -D properties whose value the narrow text cannot carry: set through
    // System.setProperty once the VM runs, before main (name, value).
    std::vector<std::pair<std::wstring, std::wstring>> lateProperties;
};

// The tokens of "Virtual Machine Parameters", their quotes removed, each
// "@file" replaced by the options of that argument file (a relative name
// counts from the executable's folder) and the two-word options joined.
// False, with the missing file reported, when an argument file cannot be read.
bool vmParameterTokens(const Settings& settings, const std::wstring& executable,
                       std::vector<std::wstring>& tokens);
// Takes every "-splash:<image>" out of the tokens; the last one's image, or
// empty.
std::wstring takeSplashOption(std::vector<std::wstring>& tokens);

// Whether a -D property of that name can be set after the VM started:
// not one the VM reads while it starts (java.class.path, java.home, ...).
bool settableAfterStart(const std::wstring& name);

// Appends the class path and the VM parameters to the options and fills
// the rest; environment references are expanded now. False with text 209
// shown when the class path is empty.
bool buildVmOptions(const Settings& settings, const std::wstring& executable, VmOptions& out);
// The same with the VM parameter tokens already made (vmParameterTokens).
bool buildVmOptions(const Settings& settings, const std::wstring& executable,
                    const std::vector<std::wstring>& parameters, VmOptions& out);
