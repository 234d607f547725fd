// The download's progress on Windows: a small window of its own (dialog
// 232) with the progress line, a progress bar and Cancel, its messages
// pumped between two pieces of the download.
// clang-format off: commctrl.h needs windows.h first.
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "os/os.h"
#include "report/report.h"
#include "ui/dialog_layout_win32.h"
#include "ui/fetch_view.h"

namespace {

const int kProgressDialog = 232;
const int kProgressText = 101;
const int kProgressBar = 102;

bool gCancelled = false;

INT_PTR CALLBACK progressProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        showApplicationIcon(dialog);
        SetWindowTextW(dialog, loadText(kTextFetchTitle).c_str());
        SendDlgItemMessageW(dialog, kProgressBar, PBM_SETRANGE32, 0, 100);
        centerDialog(dialog);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        gCancelled = true;  // the Cancel button, Esc and the close box
        return TRUE;
    }
    return FALSE;
}

void pump(HWND dialog) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace

FetchProgressView::~FetchProgressView() { end(); }

void FetchProgressView::begin() {
    if (open_) return;
    open_ = true;
    gCancelled = false;
    HWND dialog = openDialog(kProgressDialog, GetActiveWindow(), &progressProcedure, 0);
    child_ = 0;
    pipe_ = -1;
    if (dialog) {
        ShowWindow(dialog, SW_SHOW);
        handle_ = reinterpret_cast<intptr_t>(dialog);
        pump(dialog);
    }
}

bool FetchProgressView::update(const std::wstring& line, int percent) {
    HWND dialog = reinterpret_cast<HWND>(handle_);
    if (dialog) pump(dialog);
    if (gCancelled) return false;
    const int64_t now = os::monotonicMicroseconds();
    if (percent < 100 && now - shownAt_ < 200000) return true;
    shownAt_ = now;
    if (dialog) {
        SetDlgItemTextW(dialog, kProgressText, formatText(loadText(kTextFetchProgress), {line}).c_str());
        SendDlgItemMessageW(dialog, kProgressBar, PBM_SETPOS, percent, 0);
        pump(dialog);
    }
    return !gCancelled;
}

void FetchProgressView::stage(const std::wstring& line) {
    HWND dialog = reinterpret_cast<HWND>(handle_);
    if (!dialog) return;
    SetDlgItemTextW(dialog, kProgressText, line.c_str());
    EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
    pump(dialog);
}

void FetchProgressView::end() {
    if (!open_) return;
    open_ = false;
    HWND dialog = reinterpret_cast<HWND>(handle_);
    if (dialog) DestroyWindow(dialog);
    handle_ = 0;
}
