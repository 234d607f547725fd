// Placement, font, display scale and resizable layout of the launcher's
// dialogs (Windows).
#pragma once

#include <windows.h>

#include "ui/dialog_layout.h"

// Moves a dialog over the middle of its owner (a child window: of its
// parent's client area), or into the middle of the nearest monitor's work
// area when it has no owner or the owner is hidden or minimised, and keeps
// it inside that area. Size, z-order and activation stay. Returns whether
// the window was moved.
bool centerDialog(HWND window);

// The id of the size grip that initLayout makes.
const int kSizeGripId = 0xE801;

// Sets up the layout of a dialog from its table ({-1, 0} ends it): the size
// grip in the bottom-right corner, the controls' rectangles, and the
// dialog's opening size as its smallest size. Called once the dialog has
// been centred.
void initLayout(HWND dialog, DialogLayout& layout, const LayoutTableEntry* table);
// The dialog's WM_SIZE (size type, new client width and height).
void onLayoutSize(HWND dialog, DialogLayout& layout, WPARAM sizeType, int32_t cx, int32_t cy);
// The dialog's WM_GETMINMAXINFO.
void onLayoutMinMax(const DialogLayout& layout, MINMAXINFO* info);
// A layout pass over the dialog's window.
void updateLayout(HWND dialog, DialogLayout& layout, int32_t cx, int32_t cy);

// A function of a system library that older systems lack; nullptr there.
template <typename Function>
Function systemFunction(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)))
                  : nullptr;
}

// A window's display scale in dots per inch (96 is 100 %).
UINT windowDpi(HWND window);
// The system's message font (the font of its message boxes) for a display
// scale; false when the system cannot say.
bool messageFont(UINT dpi, LOGFONTW& font);
// The message font as a fixed-width one, at the same size.
HFONT createFixedFont(UINT dpi);
// Runs dialog `id` of the executable's resources modally in the system's
// message font, its dialog units following that font; in the template's
// own font when the message font cannot be had.
INT_PTR runDialog(int id, HWND owner, DLGPROC procedure, LPARAM parameter);
// The same dialog without a modal loop of its own (the caller pumps its
// messages); nullptr when it cannot be made.
HWND openDialog(int id, HWND owner, DLGPROC procedure, LPARAM parameter);
