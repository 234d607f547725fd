#include <windows.h>

#include "launcher/launcher.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetThreadLocale(GetSystemDefaultLCID());
    DefWindowProcW(nullptr, 0, 0, 0);
    return launcherMain();
}
