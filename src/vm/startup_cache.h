// The start-up cache: a file per user and per pair of runtime and
// application in which the runtime keeps the classes the application
// loaded, so that the next start maps them in place of loading them again.
// The runtime's own class-data sharing does the work; this part chooses
// its options, keeps the file's place and name, and replaces a file that
// no longer fits before the runtime could trip over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The runtime, as its release file describes it.
struct RuntimeFacts {
    std::wstring version;  // JAVA_VERSION as written
    int feature = 0;       // 8 for 1.8.0_392, 17 for 17.0.9; 0 when unknown
    bool openJ9 = false;   // Eclipse OpenJ9 (IBM Semeru) in place of HotSpot
};

// The kind of class cache a runtime can keep for one application.
enum class CacheKind {
    None,            // too old, or of an unknown VM
    AotCache,        // HotSpot 25 and later: ahead-of-time cache
    AutoArchive,     // HotSpot 19 to 24: dynamic archive the runtime renews itself
    DynamicArchive,  // HotSpot 13 to 18: dynamic archive written at exit
    SharedClasses,   // OpenJ9: named shared classes cache
};

// Reads the release file of the runtime that holds the VM library; false
// when it has none or it names no version.
bool readRuntimeFacts(const std::wstring& vmLibrary, RuntimeFacts& facts);
CacheKind cacheKindFor(const RuntimeFacts& facts);
// The file name's stem: a hash of the VM library's full path, the
// runtime's version and the class path option as the VM gets it.
std::wstring cacheFileStem(const std::wstring& vmLibrary, const std::wstring& version,
                           const std::string& classPathOption);
// Whether the user's options already choose how the VM shares classes.
bool userChoosesSharing(const std::vector<std::string>& options);

struct StartupCacheInputs {
    std::wstring vmLibrary;
    std::wstring executable;  // names the folder when the product has no name or code
    std::wstring productName;
    std::wstring productCode;
};

// Puts the cache options into the VM's option list, right after the class
// path option; traces what was chosen and why. Nothing is added when the
// runtime or the class path cannot be cached, the user chose already, or
// the cache folder cannot be made or written.
void prepareStartupCache(const StartupCacheInputs& in, std::vector<std::string>& options);
// Once the VM has ended (its exit hook or after it was destroyed) with the
// process's exit code. After a recording start: puts the recorded file in
// place under its own name and remembers what it was made from and the
// exit code. After a start with the cache: an exit code other than the
// recording start's marks the cache for renewal, or turns it off. Runs
// once; nothing to do otherwise.
void finishStartupCache(int32_t exitCode);
// The VM could not be created (the options, the runtime): this start says
// nothing about the cache; what it made for it goes.
void abandonStartupCache();

// The launcher's own folder in the user's cache folder; the product's
// folders are below it.
extern const wchar_t* const kLauncherCacheFolder;
// The ahead-of-time cache is assembled after the recording start by the
// launcher's executable in a process of its own, at a lower priority: the
// environment variable VORN_STARTUP_CACHE_ASSEMBLY says so ("1": the
// process that puts the cache in place; "vm": the VM it starts to
// assemble). Nothing else is done in such a process.
bool startupCacheAssemblyRequested(std::wstring& mode);
int32_t runStartupCacheAssembly(const std::wstring& mode);

// Platform half: the per-user folder of caches (no separator at the end);
// empty when there is none.
std::wstring userCacheFolder();
// The process goes on at a lower priority than the user's own programs.
void lowerPriority();
void pauseMilliseconds(unsigned milliseconds);
// A line for the user on standard error, where there is one.
void tellUser(const std::wstring& line);
// The command line of a program and its arguments, quoted as the runtime's
// launcher reads it (Windows; Linux hands the arguments over as they are).
std::wstring quotedCommandLine(const std::wstring& program, const std::vector<std::wstring>& arguments);
