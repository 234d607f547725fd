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
    // -D properties whose value the narrow text cannot carry: set through
    // System.setProperty once the VM runs, before main (name, value).
    std::vector<std::pair<std::wstring, std::wstring>> lateProperties;
};

// Whether a -D property of that name can be set after the VM started:
// not one the VM reads while it starts (java.class.path, java.home, ...).
bool settableAfterStart(const std::wstring& name);

// Appends the class path and the VM parameters to the options and fills
// the rest; environment references are expanded now. False with text 209
// shown when the class path is empty.
bool buildVmOptions(const Settings& settings, const std::wstring& executable, VmOptions& out);
