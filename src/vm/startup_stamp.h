// The stamp beside a start-up cache file: what the cache was made from and
// what the starts with it have shown. The next start compares what it was
// made from with what is there now; a cache of other files is never used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class CacheState {
    Recorded,  // the cache file is there and may be used
    Renew,     // a start with it failed: the next one records anew
    Off,       // starts with it fail where starts without it do not
    Unusable,  // the runtime recorded nothing usable
};

struct CacheStamp {
    CacheState state = CacheState::Recorded;
    int32_t exitCode = 0;     // the recording start's
    uint32_t failures = 0;    // failed starts with the cache since it was first recorded
    std::string archive;      // the cache file's facts when it was recorded
    std::string reason;       // Off, Unusable: why, for the trace
    std::string depends;      // what the cache was made from, one "kind<tab>..." line each
};

// The stamp as written; parseCacheStamp reads back what cacheStampText wrote.
std::string cacheStampText(const CacheStamp& stamp);
// False for anything not written by cacheStampText (a damaged or foreign file).
bool parseCacheStamp(const std::string& text, CacheStamp& stamp);

// A manifest's "Class-Path" value: the relative addresses it names,
// separated by spaces, with their escapes ("%20") decoded; absolute ones
// and those of another scheme (with a ':') are left out.
std::vector<std::string> manifestClassPathEntries(const std::string& value);
