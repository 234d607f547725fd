// Windows half of the folder's class cache: vornbrand trains Linux folders
// only (the training start runs the application on the build machine, and
// no Windows runtime runs there), so a Windows folder never holds one and
// the per-user start-up cache does the work.
#include "vm/folder_cache.h"

bool useFolderCache(const std::wstring&, const std::wstring&, std::vector<std::string>&) { return false; }
