// Windows half of the runtime fetch. This build fetches nothing yet: the
// runtime-not-found dialog offers no download (ui/fetch_view_win32.cpp), so
// none of these is reached, and there is no folder of fetched runtimes.
#include "runtime/fetch.h"

std::wstring userRuntimesFolder(bool) { return std::wstring(); }
std::wstring onlyFolderIn(const std::wstring&) { return std::wstring(); }
UnpackResult unpackArchive(const std::wstring&, const std::wstring&, std::string&) {
    return UnpackResult::WriteFailed;
}
void removeTree(const std::wstring&) {}
bool renameFolder(const std::wstring&, const std::wstring&) { return false; }
std::string fileDigest(const std::wstring&) { return std::string(); }
DownloadEnd downloadFile(const std::wstring&, const std::wstring&, uint64_t, const std::function<bool(uint64_t)>&,
                         std::wstring&) {
    return DownloadEnd::NoLibrary;
}
FetchLock::~FetchLock() {}
bool FetchLock::take(const std::wstring&) { return false; }
