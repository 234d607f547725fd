#include <windows.h>

#include <atomic>

#include "report/report.h"

std::wstring loadText(int id) {
    const wchar_t* text = nullptr;
    // With a zero buffer size the platform gives a pointer to the stored
    // text and its full length.
    int length =
        LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return std::wstring();
    return std::wstring(text, static_cast<size_t>(length));
}

namespace {
// Boxes may be shown from any thread; the owner is set from the one that
// owns the window.
std::atomic<HWND> gOwner{nullptr};
}  // namespace

void setErrorBoxOwner(void* window) { gOwner = static_cast<HWND>(window); }

void showErrorBox(const std::wstring& text) {
    HWND owner = gOwner;
    MessageBoxW(owner, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
}
