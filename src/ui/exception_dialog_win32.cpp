#include <windows.h>

#include "report/report.h"
#include "ui/dialog_layout_win32.h"
#include "ui/exception_dialog.h"
#include "ui/exception_dialog_texts.h"

namespace {

// Dialog resource 231 and its controls.
const int kDialogId = 231;
const int kTraceEdit = 208;
const int kGroupBox = 209;

// How the controls follow the dialog's size.
const LayoutTableEntry kExceptionLayout[] = {
    {209, LAYOUT_GROW_X | LAYOUT_GROW_Y},  // group box "Uncaught Exception"
    {210, LAYOUT_GROW_X},                  // "The java process has thrown ..."
    {212, LAYOUT_GROW_X | LAYOUT_MOVE_Y},  // "WARNING: ..."
    {211, LAYOUT_GROW_X | LAYOUT_MOVE_Y},  // "Press Ignore ..."
    {208, LAYOUT_GROW_X | LAYOUT_GROW_Y},  // the trace
    {IDOK, LAYOUT_MOVE_X | LAYOUT_MOVE_Y},
    {IDCANCEL, LAYOUT_MOVE_X | LAYOUT_MOVE_Y},
    {-1, 0},
};

class ExceptionDialog {
public:
    explicit ExceptionDialog(const std::wstring& text) : text_(text) {}

    // IDOK (Ignore), IDCANCEL (Stop, Escape, the close box), or -1 when the
    // dialog cannot be made.
    int show(HWND owner) {
        INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialogId), owner,
                                         &dialogProcedure, reinterpret_cast<LPARAM>(this));
        return result == IDOK || result == IDCANCEL ? static_cast<int>(result) : -1;
    }

private:
    static INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            reinterpret_cast<ExceptionDialog*>(lParam)->start(dialog);
            return TRUE;
        }
        auto* self = reinterpret_cast<ExceptionDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (!self) return FALSE;
        switch (message) {
            case WM_SIZE:
                onLayoutSize(dialog, self->layout_, wParam, static_cast<short>(LOWORD(lParam)),
                             static_cast<short>(HIWORD(lParam)));
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
                return TRUE;
            case WM_GETMINMAXINFO:
                onLayoutMinMax(self->layout_, reinterpret_cast<MINMAXINFO*>(lParam));
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
                return TRUE;
            case WM_COMMAND:
                if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                    EndDialog(dialog, LOWORD(wParam));
                    return TRUE;
                }
                return FALSE;
            default: return FALSE;
        }
    }

    void start(HWND dialog) {
        showApplicationIcon(dialog);
        SetDlgItemTextW(dialog, kTraceEdit, text_.c_str());
        SendDlgItemMessageW(dialog, kTraceEdit, EM_SETREADONLY, TRUE, 0);
        // The layout clips the children out of the dialog's painting; the group
        // box, which paints only its frame, stays out of that clipping so that
        // the dialog's background shows inside it.
        HWND group = GetDlgItem(dialog, kGroupBox);
        SetWindowLongW(group, GWL_EXSTYLE, GetWindowLongW(group, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
        centerDialog(dialog);
        initLayout(dialog, layout_, kExceptionLayout);
    }

    std::wstring text_;
    DialogLayout layout_;
};

}  // namespace

#define VORN_WIDEN2(text) L##text
#define VORN_WIDEN(text) VORN_WIDEN2(text)

ExceptionChoice askAboutException(JNIEnv*, const std::wstring& trace) {
    if (!windowsShown()) {
        // Nobody could answer the dialog: the report goes to standard error.
        showErrorBox(VORN_WIDEN(VORN_EXCEPTION_CAPTION) L": " VORN_WIDEN(VORN_EXCEPTION_INTRO) L"\r\n" + trace);
        return ExceptionChoice::NoDialog;
    }
    ExceptionDialog dialog(trace);
    switch (dialog.show(GetActiveWindow())) {
        case IDOK: return ExceptionChoice::Ignore;
        case IDCANCEL: return ExceptionChoice::Stop;
        default: return ExceptionChoice::NoDialog;
    }
}
