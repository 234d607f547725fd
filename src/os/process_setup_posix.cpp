// The process set up for the application, Linux half.
#include "os/os.h"

namespace os {

const uint32_t kExitCodeMask = 0xFFu;

// Linux executables carry no version resource, and the desktop groups
// windows by their class, which the runtime's toolkit sets.
std::wstring executableCompany() { return std::wstring(); }
bool setAppUserModelId(const std::wstring&) { return false; }

}  // namespace os
