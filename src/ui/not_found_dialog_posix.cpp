#include "report/report.h"
#include "ui/download_address.h"
#include "ui/fetch_view.h"
#include "ui/not_found_dialog.h"

// Linux has no runtime chooser: the message names where to get a runtime.
// A runtime the settings name for download is offered on the terminal or
// in zenity's question box; with neither, the message is all.
int askForRuntimeFolder(const std::wstring& message, const VmLibraryLookup&, std::wstring&, std::wstring&,
                        const std::wstring& downloadOffer) {
    if (!downloadOffer.empty()) {
        switch (askToFetch(message, downloadOffer)) {
            case FetchAnswer::Yes: return kRuntimeDownload;
            case FetchAnswer::No: return kRuntimeCancelled;
            case FetchAnswer::NoDialog: break;
        }
    }
    showDesktopMessage(L"Error", message + L" " + VORN_WIDEN(VORN_DOWNLOAD_ADDRESS));
    return kRuntimeNoDialog;
}
