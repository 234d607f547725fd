#include <windows.h>

#include "launcher/error.h"
#include "launcher/launcher.h"

std::wstring loadText(int id) {
    const wchar_t* text = nullptr;
    // With a zero buffer size the platform gives a pointer to the stored
    // text and its full length.
    int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id),
                             reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return std::wstring();
    return std::wstring(text, static_cast<size_t>(length));
}

void showErrorBox(const std::wstring& text) {
    Launcher* launcher = currentLauncher();
    HWND owner = launcher ? static_cast<HWND>(launcher->splashWindowHandle) : nullptr;
    MessageBoxW(owner, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}
