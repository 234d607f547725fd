#include "ui/dialog_layout_win32.h"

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
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return true;
}

class DialogWindow : public LayoutWindow {
public:
    explicit DialogWindow(HWND dialog) : dialog_(dialog) {}
    bool controlRect(int32_t id, LayoutRect& rect) override {
        RECT r;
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
        if (reference && (!IsWindowVisible(reference) || IsIconic(reference))) reference = nullptr;
        HMONITOR monitor = MonitorFromWindow(reference ? reference : window, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info = {};
        info.cbSize = sizeof info;
        if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
        area = info.rcWork;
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
    if (!(style & WS_CLIPCHILDREN)) SetWindowLongW(dialog, GWL_STYLE, style | WS_CLIPCHILDREN);
    const bool child = (style & WS_CHILD) != 0;
    if (!child) {
        SetWindowLongW(dialog, GWL_EXSTYLE, GetWindowLongW(dialog, GWL_EXSTYLE) | WS_EX_DLGMODALFRAME);
        if (!SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0)) SendMessageW(dialog, WM_SETICON, ICON_SMALL, 0);
    }
    HWND grip = GetDlgItem(dialog, kSizeGripId);
    if (grip && !layout.entries.empty() && (layout.entries.front().flags & LAYOUT_GRIP)) {
        DestroyWindow(grip);  // set up again
        grip = nullptr;
    }
    layout.entries.clear();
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
            layout.entries.push_back(entry);
        }
    }
    RECT outer = {};
    if (child) {
        outer = client;
    } else {
        GetWindowRect(dialog, &outer);
    }
    layout.minTrackX = outer.right - outer.left;
    layout.minTrackY = outer.bottom - outer.top;
    DialogWindow window(dialog);
    addLayoutTable(layout, table, window);
}

void updateLayout(HWND dialog, DialogLayout& layout, int32_t cx, int32_t cy) {
    DialogWindow window(dialog);
    updateLayout(layout, window, cx, cy);
}

void onLayoutSize(HWND dialog, DialogLayout& layout, WPARAM sizeType, int32_t cx, int32_t cy) {
    HWND grip = GetDlgItem(dialog, kSizeGripId);
    if (layout.hasGrip) {
        if (sizeType == SIZE_MAXIMIZED) {
            ShowWindow(grip, SW_HIDE);
            updateLayout(dialog, layout, cx, cy);
        } else if (sizeType == SIZE_RESTORED) {
            ShowWindow(grip, SW_SHOW);
        }
    }
    if (sizeType == SIZE_MINIMIZED) return;
    if (sizeType == SIZE_MAXIMIZED && layout.hasGrip) return;  // laid out above
    updateLayout(dialog, layout, cx, cy);
}

void onLayoutMinMax(const DialogLayout& layout, MINMAXINFO* info) {
    if (layout.minTrackX == -1 || layout.minTrackY == -1) return;
    info->ptMinTrackSize.x = layout.minTrackX;
    info->ptMinTrackSize.y = layout.minTrackY;
}
