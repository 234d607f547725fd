// Placement of the launcher's dialogs (Windows).
#pragma once

#include <windows.h>

// Moves a dialog over the middle of its owner (a child window: of its
// parent's client area), or into the middle of the nearest monitor's work
// area when it has no owner or the owner is hidden or minimised, and keeps
// it inside that area. Size, z-order and activation stay. Returns whether
// the window was moved.
bool centerDialog(HWND window);
