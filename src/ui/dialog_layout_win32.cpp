#include "ui/dialog_layout_win32.h"

#include "ui/dialog_layout.h"

bool centerDialog(HWND window) {
    const bool child = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0;
    HWND reference = child ? GetParent(window) : GetWindow(window, GW_OWNER);
    RECT area = {}, centre = {};
    if (child) {
        HWND parent = GetParent(window);
        if (!parent || !GetClientRect(parent, &area) || !GetClientRect(reference, &centre))
            return false;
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
