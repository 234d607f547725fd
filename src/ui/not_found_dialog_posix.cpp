#include "report/report.h"
#include "ui/download_address.h"
#include "ui/not_found_dialog.h"

// Linux has no runtime chooser: the message names where to get a runtime.
int askForRuntimeFolder(const std::wstring& message, const VmLibraryLookup&, std::wstring&, std::wstring&) {
    showDesktopMessage(L"Error", message + L" " + VORN_WIDEN(VORN_DOWNLOAD_ADDRESS));
    return kRuntimeNoDialog;
}
