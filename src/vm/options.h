// The VM's option list and what else the settings ask of the VM run, built
// from the settings snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/schema.h"
#include "vm/redirect.h"

struct VmOptions {
    std::vector<std::string> options;  // in the narrow form the VM reads
    uint32_t threadStackSize = 0;      // from "-Xss"; 0: the VM's default
    OutputFiles output;
    std::vector<std::wstring> extraArguments;  // "Cmd", after the command line's
};

// Appends the class path and the VM parameters to the options and fills
// the rest; environment references are expanded now. False with text 209
// shown when the class path is empty.
bool buildVmOptions(const Settings& settings, const std::wstring& executable, VmOptions& out);
