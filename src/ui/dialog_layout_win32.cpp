#include "ui/dialog_layout_win32.h"

#include <cstddef>

namespace {

LayoutRect fromRect(const RECT& r) {
    LayoutRect x;
    x.left = r.left;
    x.top = r.top;
    x.right = r.right;
    x.bottom = r.bottom;
    return x;
}

// A child's window rectangle in its parent's client coordinates.
bool childRect(HWND parent, HWND child, RECT& rect) {
    if (!child || !GetWindowRect(child, &rect)) return false;
    // A RECT is passed as two points, its corners. With the parent's client origin at screen (280,
    // 150), a child at screen (300, 200) comes out at (20, 50).
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return true;
}

// Adapter that lets the layout code act on a real dialog. It holds only the handle and does not
// own the window, so one can be made on the stack for each pass.
class DialogWindow : public LayoutWindow {
public:
    explicit DialogWindow(HWND dialog) : dialog_(dialog) {}
    bool controlRect(int32_t id, LayoutRect& rect) override {
        RECT r;
        // A control the dialog lacks gives false and leaves the caller's rectangle untouched.
        if (!childRect(dialog_, GetDlgItem(dialog_, id), r)) return false;
        rect = fromRect(r);
        return true;
    }
    void placeControl(int32_t id, const LayoutRect& r) override {
        SetWindowPos(GetDlgItem(dialog_, id), nullptr, r.left, r.top, r.width(), r.height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void invalidateControl(int32_t id) override { InvalidateRect(GetDlgItem(dialog_, id), nullptr, TRUE); }
    bool isChildWindow() override { return (GetWindowLongW(dialog_, GWL_STYLE) & WS_CHILD) != 0; }
    bool isVisible() override { return IsWindowVisible(dialog_) != 0; }
    void setRedraw(bool on) override { SendMessageW(dialog_, WM_SETREDRAW, on ? TRUE : FALSE, 0); }
    void redrawAll() override {
        // Windows does not repaint by itself what changed while WM_SETREDRAW was off, so
        // everything, children included, is invalidated and painted before this returns.
        RedrawWindow(dialog_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

private:
    HWND dialog_;
};

}  // namespace

bool centerDialog(HWND window) {
    const bool child = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0;
    HWND reference = child ? GetParent(window) : GetWindow(window, GW_OWNER);
    RECT area = {}, centre = {};
    if (child) {
        HWND parent = GetParent(window);
        if (!parent || !GetClientRect(parent, &area) || !GetClientRect(reference, &centre)) return false;
        MapWindowPoints(reference, parent, reinterpret_cast<POINT*>(&centre), 2);
    } else {
        // A minimised window is parked far off the screen, so its rectangle would be no use as a
        // centre.
        if (reference && (!IsWindowVisible(reference) || IsIconic(reference))) reference = nullptr;
        HMONITOR monitor = MonitorFromWindow(reference ? reference : window, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
        area = info.rcWork;
        // With the centre equal to the work area, the dialog lands in the middle of the monitor,
        // clear of the taskbar.
        if (!reference || !GetWindowRect(reference, &centre)) centre = area;
    }
    RECT own = {};
    if (!GetWindowRect(window, &own)) return false;
    const int32_t width = own.right - own.left;
    const int32_t height = own.bottom - own.top;
    const int32_t x = centredOrigin(centre.left, centre.right, width, area.left, area.right);
    const int32_t y = centredOrigin(centre.top, centre.bottom, height, area.top, area.bottom);
    return SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != 0;
}

void initLayout(HWND dialog, DialogLayout& layout, const LayoutTableEntry* table) {
    const LONG style = GetWindowLongW(dialog, GWL_STYLE);
    // Keeps the dialog's background erase from painting over its controls, which would flicker
    // while resizing.
    if (!(style & WS_CLIPCHILDREN)) SetWindowLongW(dialog, GWL_STYLE, style | WS_CLIPCHILDREN);
    const bool child = (style & WS_CHILD) != 0;
    if (!child) {
        SetWindowLongW(dialog, GWL_EXSTYLE, GetWindowLongW(dialog, GWL_EXSTYLE) | WS_EX_DLGMODALFRAME);
        if (!SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0)) SendMessageW(dialog, WM_SETICON, ICON_SMALL, 0);
    }
    HWND grip = GetDlgItem(dialog, kSizeGripId);
    // Must be tested before the entries are cleared: a leading grip entry shows that an earlier
    // call made this grip. A control with the same id that came with the dialog is kept, and then
    // hasGrip stays false.
    if (grip && !layout.entries.empty() && (layout.entries.front().flags & LAYOUT_GRIP)) {
        DestroyWindow(grip);  // set up again
        grip = nullptr;
    }
    layout.entries.clear();
    // -1 means not known yet: onLayoutMinMax leaves the system's limits alone until the sizes are
    // set below.
    layout.minTrackX = layout.minTrackY = -1;
    layout.initialClientWidth = layout.initialClientHeight = 0;

    RECT client = {};
    GetClientRect(dialog, &client);
    layout.initialClientWidth = client.right;
    layout.initialClientHeight = client.bottom;
    layout.hasGrip = false;
    if (!grip) {
        // Its alignment style puts it into the bottom-right corner of this rectangle.
        grip = CreateWindowExW(0, L"SCROLLBAR", nullptr,
                               WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEBOX | SBS_SIZEGRIP |
                                   SBS_SIZEBOXBOTTOMRIGHTALIGN,
                               client.left, client.top, client.right, client.bottom, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSizeGripId)),
                               GetModuleHandleW(nullptr), nullptr);
        RECT r;
        if (grip && childRect(dialog, grip, r)) {
            layout.hasGrip = true;
            LayoutEntry entry;
            entry.id = kSizeGripId;
            entry.flags = LAYOUT_MOVE_X | LAYOUT_MOVE_Y | LAYOUT_REPAINT | LAYOUT_GRIP;
            entry.initial = fromRect(r);
            // Goes in ahead of the table's entries, because a repeated call looks for the grip at
            // the front.
            layout.entries.push_back(entry);
        }
    }
    RECT outer = {};
    if (child) {
        outer = client;
    } else {
        // The minimum tracking size counts the frame and caption, so a top-level dialog is
        // measured by its whole window, not its client area.
        GetWindowRect(dialog, &outer);
    }
    layout.minTrackX = outer.right - outer.left;
    layout.minTrackY = outer.bottom - outer.top;
    DialogWindow window(dialog);
    addLayoutTable(layout, table, window);
}

void updateLayout(HWND dialog, DialogLayout& layout, int32_t cx, int32_t cy) {
    DialogWindow window(dialog);
    // Picks the overload that takes a LayoutWindow, so this is not a recursion.
    updateLayout(layout, window, cx, cy);
}

void onLayoutSize(HWND dialog, DialogLayout& layout, WPARAM sizeType, int32_t cx, int32_t cy) {
    HWND grip = GetDlgItem(dialog, kSizeGripId);
    if (layout.hasGrip) {
        // The grip is hidden before the pass when maximised and shown again before the pass below
        // when restored.
        if (sizeType == SIZE_MAXIMIZED) {
            ShowWindow(grip, SW_HIDE);
            updateLayout(dialog, layout, cx, cy);
        } else if (sizeType == SIZE_RESTORED) {
            ShowWindow(grip, SW_SHOW);
        }
    }
    // A minimised window has no useful client size; laying out for it would squash the controls.
    if (sizeType == SIZE_MINIMIZED) return;
    if (sizeType == SIZE_MAXIMIZED && layout.hasGrip) return;  // laid out above
    updateLayout(dialog, layout, cx, cy);
}

void onLayoutMinMax(const DialogLayout& layout, MINMAXINFO* info) {
    if (layout.minTrackX == -1 || layout.minTrackY == -1) return;
    info->ptMinTrackSize.x = layout.minTrackX;
    info->ptMinTrackSize.y = layout.minTrackY;
}

UINT windowDpi(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    const auto dpiForWindow = systemFunction<DpiForWindow>(L"user32.dll", "GetDpiForWindow");
    // A null window skips the per-window query and so yields the system's scale from the screen
    // device context.
    const UINT dpi = dpiForWindow && window ? dpiForWindow(window) : 0;
    if (dpi) return dpi;
    HDC screen = GetDC(nullptr);
    const int system = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return system > 0 ? static_cast<UINT>(system) : USER_DEFAULT_SCREEN_DPI;
}

bool messageFont(UINT dpi, LOGFONTW& font) {
    // The size systems before Vista know; later ones take it as well.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
    using ForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
    const auto forDpi = systemFunction<ForDpi>(L"user32.dll", "SystemParametersInfoForDpi");
    // This call already scales the metrics to dpi, so the height needs no conversion here.
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0, dpi)) {
        font = metrics.lfMessageFont;
        return true;
    }
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return false;
    // Given for the system's scale: brought to the one asked for.
    font = metrics.lfMessageFont;
    // For example, a height of -12 at a system scale of 96 becomes -18 for 144. The sign is kept.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(windowDpi(nullptr)));
    return true;
}

HFONT createFixedFont(UINT dpi) {
    LOGFONTW font = {};
    // Fallback of 9 points: at 96 dpi this gives -12, negative because it is the character height
    // rather than the cell height.
    if (!messageFont(dpi, font)) font.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    // Zero lets the font mapper choose a width to suit the height, instead of one meant for the
    // message font's face.
    font.lfWidth = 0;
    font.lfWeight = FW_NORMAL;
    font.lfItalic = FALSE;
    // Where the face is missing the system takes another fixed-width one.
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpynW(font.lfFaceName, L"Consolas", LF_FACESIZE);
    // The caller owns the font and releases it with DeleteObject.
    return CreateFontIndirectW(&font);
}

namespace {

// Template `id` of the executable in the system's message font; empty when
// the font cannot be had (the template's own font is taken then).
std::vector<uint16_t> templateInMessageFont(int id) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));  // RT_DIALOG
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    const auto* data = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    LOGFONTW message = {};
    const UINT systemDpi = windowDpi(nullptr);
    if (!data || !messageFont(systemDpi, message)) return std::vector<uint16_t>();
    // The template's size is in points: the dialog manager makes the
    // font again for the scale of the monitor the dialog opens on.
    const int height = message.lfHeight < 0 ? -message.lfHeight : message.lfHeight;
    DialogFont font;
    font.points = static_cast<uint16_t>(MulDiv(height, 72, static_cast<int>(systemDpi)));
    font.weight = static_cast<uint16_t>(message.lfWeight);
    font.italic = message.lfItalic ? 1 : 0;
    font.charset = message.lfCharSet;
    font.face = message.lfFaceName;
    if (font.points == 0 || font.face.empty()) return std::vector<uint16_t>();
    return templateWithFont(data, SizeofResource(instance, found), font);
}

}  // namespace

INT_PTR runDialog(int id, HWND owner, DLGPROC procedure, LPARAM parameter) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::vector<uint16_t> patched = templateInMessageFont(id);
    if (!patched.empty())
        return DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(patched.data()), owner,
                                       procedure, parameter);
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(id), owner, procedure, parameter);
}

HWND openDialog(int id, HWND owner, DLGPROC procedure, LPARAM parameter) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::vector<uint16_t> patched = templateInMessageFont(id);
    if (!patched.empty())
        return CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(patched.data()), owner,
                                          procedure, parameter);
    return CreateDialogParamW(instance, MAKEINTRESOURCEW(id), owner, procedure, parameter);
}
