// The runtime an application's settings name for download: found where an
// earlier start put it, or fetched for this user when none fits.
#pragma once

#include <string>

#include "runtime/fetch.h"
#include "settings/schema.h"

// The VM library of the runtime fetched earlier for these settings, in the
// user's folder of runtimes; empty when there is none (or no download is
// named).
std::wstring fetchedVmLibrary(const Settings& settings);

enum class FetchOutcome {
    NotOffered,  // nobody could be asked: the launcher goes on as without a download
    Installed,   // `vmLibrary` is the VM library of the runtime now in place
    Stopped,     // declined, cancelled or failed (reported): the start ends
};
// Asks the user, then downloads, checks, unpacks and puts the runtime in
// place; `message` is the runtime-not-found message.
FetchOutcome fetchRuntime(const Settings& settings, const std::wstring& message, std::wstring& vmLibrary);
