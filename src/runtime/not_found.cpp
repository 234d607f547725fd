#include "runtime/not_found.h"

#include "report/report.h"

// Until the runtime chooser exists, the message names where to get a runtime.
bool askForRuntime(const std::wstring& message, std::wstring&, std::wstring&) {
    showErrorBox(message + L" " + kRuntimeDownloadAddress);
    return false;
}
