#include "runtime/system_default.h"

std::vector<std::wstring> systemDefaultRuntimes() { return {}; }
