#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "report/report.h"
#include "ui/dialog_layout_win32.h"
#include "ui/download_address.h"
#include "ui/hyperlink_win32.h"
#include "ui/not_found_dialog.h"

namespace {

// Dialog resource 201 and its controls.
const int kDialogId = 201;
const int kPathEdit = 201;
const int kBrowseButton = 202;
const int kMessageText = 203;
const int kDownloadLink = 205;
const int kRefusalText = 207;
const int kDownloadButton = 208;  // hidden unless the settings name a runtime to fetch
const int kDownloadChosen = 3;
const UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_NONEWFOLDERBUTTON;
// The longest path the folder browser may give.
const DWORD kLongPathLimit = 32768;

// How a folder pick ended.
enum PickOutcome { kPicked, kPickCancelled, kNoPicker };

// The system's folder picker of today (Vista and later): a folder of the
// file system, starting in the programs folder, where runtimes are
// installed. kNoPicker when the system has none or it cannot open.
PickOutcome pickFolder(HWND owner, const std::wstring& title, std::wstring& path) {
    IFileOpenDialog* picker = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&picker))) ||
        !picker)
        return kNoPicker;
    FILEOPENDIALOGOPTIONS options = 0;
    picker->GetOptions(&options);
    picker->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
    picker->SetTitle(title.c_str());
    using ItemFromName = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
    const auto itemFromName = systemFunction<ItemFromName>(L"shell32.dll", "SHCreateItemFromParsingName");
    wchar_t programs[MAX_PATH] = {};
    IShellItem* start = nullptr;
    if (itemFromName &&
        SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programs)) &&
        SUCCEEDED(itemFromName(programs, nullptr, IID_IShellItem, reinterpret_cast<void**>(&start))) &&
        start) {
        picker->SetFolder(start);
        start->Release();
    }
    PickOutcome outcome = kPickCancelled;
    const HRESULT shown = picker->Show(owner);
    IShellItem* item = nullptr;
    if (SUCCEEDED(shown) && SUCCEEDED(picker->GetResult(&item)) && item) {
        wchar_t* name = nullptr;
        // A path of any length.
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
            path = name;
            CoTaskMemFree(name);
        }
        item->Release();
        outcome = kPicked;
    } else if (FAILED(shown) && shown != HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        outcome = kNoPicker;
    }
    picker->Release();
    return outcome;
}

// The shell's older folder browser, for systems without the picker.
PickOutcome browseForFolder(HWND owner, const std::wstring& title, std::wstring& path) {
    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    info.ulFlags = kBrowseFlags;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item) return kPickCancelled;
    // The process is long-path aware: a folder may be longer than MAX_PATH.
    path.assign(kLongPathLimit, L'\0');
    if (!SHGetPathFromIDListEx(item, &path[0], kLongPathLimit, GPFIDL_DEFAULT)) path[0] = L'\0';
    CoTaskMemFree(item);
    path.resize(wcsnlen(path.c_str(), kLongPathLimit));
    return kPicked;
}

class RuntimeNotFoundDialog {
public:
    RuntimeNotFoundDialog(const std::wstring& message, const VmLibraryLookup& lookup, const std::wstring& offerLine)
        : message_(message), lookup_(lookup), offerLine_(offerLine) {}

    // IDOK, IDCANCEL, kDownloadChosen, or -1 when the dialog cannot be made.
    int show(HWND owner) {
        INT_PTR result = runDialog(kDialogId, owner, &dialogProcedure, reinterpret_cast<LPARAM>(this));
        return result == IDOK || result == IDCANCEL || result == kDownloadChosen ? static_cast<int>(result) : -1;
    }

    const std::wstring& chosenFolder() const { return chosenFolder_; }
    const std::wstring& vmLibraryPath() const { return vmLibraryPath_; }

private:
    static INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            reinterpret_cast<RuntimeNotFoundDialog*>(lParam)->start(dialog);
            return FALSE;  // no focus request
        }
        auto* self = reinterpret_cast<RuntimeNotFoundDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (!self || message != WM_COMMAND) return FALSE;
        switch (LOWORD(wParam)) {
            case IDOK:
                // OK can only end the dialog while the latest pick holds a VM library.
                if (!self->vmLibraryPath_.empty()) EndDialog(dialog, IDOK);
                return TRUE;
            case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
            case kBrowseButton: self->browse(dialog); return TRUE;
            case kDownloadButton:
                if (!self->offerLine_.empty()) EndDialog(dialog, kDownloadChosen);
                return TRUE;
            default: return FALSE;
        }
    }

    void start(HWND dialog) {
        showApplicationIcon(dialog);
        HWND link = GetDlgItem(dialog, kDownloadLink);
        if (!link_.hasNormalFont())
            link_.setNormalFont(reinterpret_cast<HFONT>(SendMessageW(link, WM_GETFONT, 0, 0)));
        link_.attach(link);
        SetDlgItemTextW(dialog, kMessageText, message_.c_str());
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
        if (!offerLine_.empty()) {
            // What would be fetched, on the line a refused pick uses later.
            const HWND download = GetDlgItem(dialog, kDownloadButton);
            SetWindowTextW(download, loadText(kTextFetchButton).c_str());
            ShowWindow(download, SW_SHOW);
            SetDlgItemTextW(dialog, kRefusalText, offerLine_.c_str());
        }
        centerDialog(dialog);
    }

    void browse(HWND dialog) {
        const std::wstring title = loadText(kTextBrowseTitle);
        // Both pickers run on COM.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        std::wstring path;
        PickOutcome outcome = pickFolder(dialog, title, path);
        if (outcome == kNoPicker) outcome = browseForFolder(dialog, title, path);
        if (SUCCEEDED(com)) CoUninitialize();
        if (outcome != kPicked) return;  // cancelled: the earlier pick stays

        SetDlgItemTextW(dialog, kPathEdit, path.c_str());
        chosenFolder_ = path;
        if (!chosenFolder_.empty() && chosenFolder_.back() != L'\\') chosenFolder_ += L'\\';
        // An item without a file system path holds no VM library (and must
        // not be looked up relative to the current folder).
        std::wstring refusal;
        vmLibraryPath_ = chosenFolder_.empty() ? std::wstring() : lookup_(chosenFolder_, refusal);
        SetDlgItemTextW(dialog, kRefusalText, refusal.c_str());
        const HWND ok = GetDlgItem(dialog, IDOK);
        EnableWindow(ok, !vmLibraryPath_.empty());
        // A usable pick: Enter now means OK, not Browse again.
        if (!vmLibraryPath_.empty()) SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ok), TRUE);
    }

    std::wstring message_;
    VmLibraryLookup lookup_;
    std::wstring offerLine_;
    std::wstring chosenFolder_;
    std::wstring vmLibraryPath_;
    HyperlinkControl link_;
};

}  // namespace

#define VORN_WIDEN2(text) L##text
#define VORN_WIDEN(text) VORN_WIDEN2(text)

int askForRuntimeFolder(const std::wstring& message, const VmLibraryLookup& lookup, std::wstring& folder,
                        std::wstring& vmLibrary, const std::wstring& downloadOffer) {
    if (!windowsShown()) {
        // Nobody could answer the dialog: the message goes to standard error.
        showErrorBox(message + L" " + VORN_WIDEN(VORN_DOWNLOAD_ADDRESS));
        return kRuntimeNoDialog;
    }
    std::wstring offerLine;
    if (!downloadOffer.empty()) {
        // The offer's size and address, on one line of the dialog.
        const size_t open = downloadOffer.find(L'('), close = downloadOffer.find(L')', open);
        const size_t newline = downloadOffer.rfind(L'\n');
        if (open != std::wstring::npos && close != std::wstring::npos && newline != std::wstring::npos)
            offerLine = formatText(loadText(kTextFetchOfferLine),
                                   {downloadOffer.substr(open + 1, close - open - 1), downloadOffer.substr(newline + 1)});
        else
            offerLine = downloadOffer;
    }
    RuntimeNotFoundDialog dialog(message, lookup, offerLine);
    const int result = dialog.show(GetActiveWindow());
    if (result == kDownloadChosen) return kRuntimeDownload;
    if (result != IDOK) return result == IDCANCEL ? kRuntimeCancelled : kRuntimeNoDialog;
    folder = dialog.chosenFolder();
    vmLibrary = dialog.vmLibraryPath();
    return kRuntimeChosen;
}
