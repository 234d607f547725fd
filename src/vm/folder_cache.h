// A class cache shipped in the application's folder: made by vornbrand's
// training start as cache/<program name>.aot (HotSpot 25 and later) with a
// stamp beside it (<file>.stamp) of what it was made from. It is used only
// while the runtime and the jars are still the ones of the stamp (what the
// runtime itself would check); otherwise the per-user start-up cache takes
// over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FolderCacheStamp {
    uint64_t vmSize = 0;  // the VM library's size
    struct Jar {
        uint64_t size = 0;
        int64_t modified = 0;  // in the platform's unit, as os::fileFacts gives it
        std::wstring path;     // relative to the executable's folder, "/" between names
    };
    std::vector<Jar> jars;  // in the order of the class path
};

// Lines "vm <size>" and "jar <size> <time> <path>"; false for anything else.
bool parseFolderCacheStamp(const std::string& text, FolderCacheStamp& stamp);

// Adds the options that map the folder's cache when it fits the runtime and
// the class path; false (nothing added) when there is none or it does not
// fit. The trace says which. Linux only: on Windows always false (only
// Linux folders are trained).
bool useFolderCache(const std::wstring& vmLibrary, const std::wstring& executable, std::vector<std::string>& options);
