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

// What the runtime-not-found dialog offers to fetch, for people (empty: no
// download is named, or this is a service). False when the settings name
// one that cannot be fetched (reported): the start ends.
bool downloadOffer(const Settings& settings, std::wstring& offer);

// Downloads, checks, unpacks and puts the runtime in place once the user
// chose it; false when cancelled or failed (reported).
bool fetchRuntime(const Settings& settings, std::wstring& vmLibrary);
