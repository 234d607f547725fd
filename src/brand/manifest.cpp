/*
 * Finds the value of the level attribute in a manifest by plain text search, without an XML
 * parser, and reads or replaces just those bytes. Reading and rewriting share findLevel, so both
 * agree on which attribute counts. setExecutionLevel checks the requested level before it looks at
 * the resources, so a refused level changes nothing.
 */
#include "brand/manifest.h"

namespace brand {

namespace {

// Where the value of the level attribute of requestedExecutionLevel lies
// (after its opening quote, and its length); false when there is none.
bool findLevel(const Bytes& manifest, size_t& start, size_t& length) {
    const size_t element = manifest.find("<requestedExecutionLevel");
    if (element == Bytes::npos) return false;
    const size_t end = manifest.find('>', element);
    size_t at = manifest.find("level=", element);
    // Not uiAccess= nor an attribute of a later element.
    while (at != Bytes::npos && at < end && manifest[at - 1] != ' ' && manifest[at - 1] != '\t' &&
           manifest[at - 1] != '\n' && manifest[at - 1] != '\r')
        at = manifest.find("level=", at + 1);
    // level= is six characters long, so the quote is at at + 6 and the value begins at at + 7; the
    // quote must still lie before the closing bracket.
    if (at == Bytes::npos || end == Bytes::npos || at > end || at + 7 > end) return false;
    const char quote = manifest[at + 6];
    if (quote != '"' && quote != '\'') return false;
    const size_t close = manifest.find(quote, at + 7);
    if (close == Bytes::npos || close > end) return false;
    start = at + 7;
    length = close - start;
    return true;
}

}  // namespace

bool isExecutionLevel(const std::wstring& level) {
    return level == L"asInvoker" || level == L"highestAvailable" || level == L"requireAdministrator";
}

std::string executionLevelOf(const Bytes& manifest) {
    size_t start = 0, length = 0;
    return findLevel(manifest, start, length) ? manifest.substr(start, length) : std::string();
}

bool setExecutionLevel(std::vector<Resource>& resources, const std::wstring& level, std::string& error) {
    if (!isExecutionLevel(level)) {
        error = "--execution-level takes asInvoker, highestAvailable or requireAdministrator";
        return false;
    }
    for (Resource& r : resources) {
        if (!(r.type == ResourceKey::of(kTypeManifest))) continue;
        size_t start = 0, length = 0;
        // The first manifest resource decides: without a level there, later ones are not tried.
        if (!findLevel(r.data, start, length)) break;
        // The accepted levels are plain ASCII, so narrowing each character loses nothing. The data
        // may grow or shrink.
        r.data.replace(start, length, std::string(level.begin(), level.end()));
        return true;
    }
    error = "the launcher's manifest asks for no execution level";
    return false;
}

}  // namespace brand
