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
const int kErrorIcon = 204;
const int kIconPoints = 32;  // the error icon's side at 96 dots per inch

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
    ExceptionDialog(const ExceptionDialog&) = delete;
    ExceptionDialog& operator=(const ExceptionDialog&) = delete;
    ~ExceptionDialog() {
        // The dialog and its controls are gone by now.
        if (font_) DeleteObject(font_);
        if (traceFont_) DeleteObject(traceFont_);
        if (icon_) DestroyIcon(icon_);
    }

    // IDOK (Ignore), IDCANCEL (Stop, Escape, the close box), or -1 when the
    // dialog cannot be made.
    int show(HWND owner) {
        INT_PTR result = runDialog(kDialogId, owner, &dialogProcedure, reinterpret_cast<LPARAM>(this));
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
            case WM_DPICHANGED:
                // Moved to a monitor of another scale.
                if (lParam) self->rescale(dialog, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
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
        // A trace reads best with its columns aligned.
        dpi_ = windowDpi(dialog);
        traceFont_ = createFixedFont(dpi_);
        if (traceFont_)
            SendDlgItemMessageW(dialog, kTraceEdit, WM_SETFONT, reinterpret_cast<WPARAM>(traceFont_), FALSE);
        // The layout clips the children out of the dialog's painting; the group
        // box, which paints only its frame, stays out of that clipping so that
        // the dialog's background shows inside it.
        HWND group = GetDlgItem(dialog, kGroupBox);
        SetWindowLongW(group, GWL_EXSTYLE, GetWindowLongW(group, GWL_EXSTYLE) | WS_EX_TRANSPARENT);
        centerDialog(dialog);
        initLayout(dialog, layout_, kExceptionLayout);
    }

    // The same dialog at another display scale: fonts made for it, every
    // control where it would have opened there, the smallest size scaled
    // alike, then the suggested rectangle and a layout pass.
    void rescale(HWND dialog, UINT dpi, const RECT& suggested) {
        if (!dpi || dpi == dpi_) return;
        const UINT before = dpi_;
        dpi_ = dpi;
        LOGFONTW description = {};
        HFONT font = messageFont(dpi, description) ? CreateFontIndirectW(&description) : nullptr;
        HFONT traceFont = createFixedFont(dpi);
        scaleLayout(layout_, static_cast<int32_t>(before), static_cast<int32_t>(dpi));
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            const int id = GetDlgCtrlID(child);
            HFONT childFont = id == kTraceEdit ? traceFont : font;
            if (childFont && id != kSizeGripId)
                SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(childFont), FALSE);
            RECT r = {};
            GetWindowRect(child, &r);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
            LayoutRect place;
            place.left = MulDiv(r.left, dpi, before);
            place.top = MulDiv(r.top, dpi, before);
            place.right = MulDiv(r.right, dpi, before);
            place.bottom = MulDiv(r.bottom, dpi, before);
            for (const LayoutEntry& entry : layout_.entries)
                if (entry.id == id) place = entry.initial;
            SetWindowPos(child, nullptr, place.left, place.top, place.width(), place.height(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // The error icon in the size of the new scale (it sizes its control).
        using LoadScaled = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
        const auto loadScaled = systemFunction<LoadScaled>(L"comctl32.dll", "LoadIconWithScaleDown");
        const int side = MulDiv(kIconPoints, dpi, USER_DEFAULT_SCREEN_DPI);
        HICON icon = nullptr;
        if (loadScaled && SUCCEEDED(loadScaled(nullptr, IDI_ERROR, side, side, &icon)) && icon) {
            SendDlgItemMessageW(dialog, kErrorIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
            if (icon_) DestroyIcon(icon_);
            icon_ = icon;
        }
        if (font) {
            if (font_) DeleteObject(font_);
            font_ = font;
        }
        if (traceFont) {
            if (traceFont_) DeleteObject(traceFont_);
            traceFont_ = traceFont;
        }
        // The smallest size: the opening client area of this scale in the frame of this scale.
        RECT outer = {}, client = {};
        GetWindowRect(dialog, &outer);
        GetClientRect(dialog, &client);
        layout_.minTrackX = layout_.initialClientWidth + (outer.right - outer.left) - client.right;
        layout_.minTrackY = layout_.initialClientHeight + (outer.bottom - outer.top) - client.bottom;
        SetWindowPos(dialog, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(dialog, &client);
        updateLayout(dialog, layout_, client.right, client.bottom);
    }

    std::wstring text_;
    DialogLayout layout_;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    HFONT font_ = nullptr;       // the controls' font after a change of scale
    HFONT traceFont_ = nullptr;  // the trace's fixed-width font
    HICON icon_ = nullptr;       // the error icon after a change of scale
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
