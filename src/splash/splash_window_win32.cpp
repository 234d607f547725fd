#include "report/report.h"
#include "splash/splash_window.h"

namespace {

const wchar_t* const kClassName = L"SplashScreenWindow";
const int kHimetricPerInch = 2540;

// The screen's logical resolution, per axis.
void screenDpi(int& x, int& y) {
    splash::ScreenDc screen;
    x = GetDeviceCaps(screen.get(), LOGPIXELSX);
    y = GetDeviceCaps(screen.get(), LOGPIXELSY);
}

bool registerClass(bool shadow) {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_SAVEBITS | CS_DBLCLKS | (shadow ? CS_DROPSHADOW : 0);
    windowClass.lpfnWndProc = SplashWindow::windowProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    if (RegisterClassExW(&windowClass) != 0) return true;
    // Registered once per process: a second splash finds it there.
    return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// ---- SplashPicture -----------------------------------------------------------

void SplashPicture::drop() {
    picture_.reset();
    himetricWidth_ = himetricHeight_ = 0;
    pixelWidth_ = pixelHeight_ = 0;
}

bool SplashPicture::loadFromFile(const std::wstring& path) {
    drop();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool loaded = false;
    LARGE_INTEGER size = {};
    // One read of the whole file; images beyond 4 GiB are no splash.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < MAXDWORD) {
        std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
        DWORD read = 0;
        if (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read > 0)
            loaded = loadFromMemory(bytes.data(), read);
    }
    CloseHandle(file);
    return loaded;
}

bool SplashPicture::loadFromMemory(const void* bytes, size_t count) {
    drop();
    if (count == 0 || count > MAXLONG) return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, count);
    if (block == nullptr) return false;
    void* target = GlobalLock(block);
    if (target == nullptr) {
        GlobalFree(block);
        return false;
    }
    memcpy(target, bytes, count);
    GlobalUnlock(block);
    // The stream owns the block from here on and frees it when released.
    splash::ComRef<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, stream.out())) || !stream) {
        GlobalFree(block);
        return false;
    }
    if (FAILED(OleLoadPicture(stream.get(), static_cast<LONG>(count), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(picture_.out()))) ||
        !picture_) {
        picture_.reset();
        return false;
    }
    picture_->get_Width(&himetricWidth_);
    picture_->get_Height(&himetricHeight_);
    int dpiX = 96, dpiY = 96;
    screenDpi(dpiX, dpiY);
    pixelWidth_ = MulDiv(dpiX, himetricWidth_, kHimetricPerInch);
    pixelHeight_ = MulDiv(dpiY, himetricHeight_, kHimetricPerInch);
    return true;
}

bool SplashPicture::render(HDC target, int x, int y, int width, int height) {
    if (!picture_) return false;
    splash::Bitmap bitmap(CreateCompatibleBitmap(target, width, height));
    splash::MemoryDc memory(target);
    if (!bitmap || !memory || !memory.select(bitmap.get())) return false;
    int dpiX = 96, dpiY = 96;
    screenDpi(dpiX, dpiY);
    // HIMETRIC source coordinates run bottom-up.
    OLE_XSIZE_HIMETRIC sourceWidth = MulDiv(pixelWidth_, kHimetricPerInch, dpiX);
    OLE_YSIZE_HIMETRIC sourceHeight = MulDiv(pixelHeight_, kHimetricPerInch, dpiY);
    if (FAILED(picture_->Render(memory.get(), 0, 0, width, height, 0, sourceHeight, sourceWidth,
                                -sourceHeight, nullptr)))
        return false;
    BitBlt(target, x, y, width, height, memory.get(), 0, 0, SRCCOPY);
    return true;
}

// ---- the window ---------------------------------------------------------------

void makeSplashBitmap(SplashPicture& picture, splash::Bitmap& slot, int width, int height) {
    slot.reset();
    splash::ScreenDc screen;
    // A zero size gives the platform's minimal bitmap; nothing is drawn.
    slot = splash::Bitmap(CreateCompatibleBitmap(screen.get(), width, height));
    splash::MemoryDc memory(screen.get());
    if (memory.select(slot.get())) picture.render(memory.get(), 0, 0, width, height);
}

LRESULT CALLBACK SplashWindow::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SplashWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return self->handleMessage(window, message, wParam, lParam);
}

LRESULT SplashWindow::handleMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            splash::MemoryDc memory(dc);
            BITMAP size = {};
            if (memory.select(splashBitmap.get()) && GetObjectW(splashBitmap.get(), sizeof size, &size) != 0)
                BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, memory.get(), 0, 0, SRCCOPY);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // the bitmap covers the whole window
        // Alt+F4 and the like: the splash stays until the launcher closes it.
        case WM_CLOSE: return 0;
        case WM_NCDESTROY:
            // Error boxes must not stay owned by a window that is gone.
            setErrorBoxOwner(nullptr);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            window = nullptr;
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND createSplashWindow(SplashWindow& splashWindow, const std::wstring& imagePath, bool shadow) {
    // Some systems refuse the drop-shadow style: then once more without it.
    if (!registerClass(shadow) && !(shadow && registerClass(false))) return nullptr;
    int width = 0, height = 0;
    {
        SplashPicture picture;
        picture.loadFromFile(imagePath);  // a failed load leaves 0 x 0: no visible window
        width = picture.pixelWidth();
        height = picture.pixelHeight();
        makeSplashBitmap(picture, splashWindow.splashBitmap, width, height);
    }
    // The full primary display, not the work area; a larger image is cut.
    int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    splashWindow.window = CreateWindowExW(WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, left, top, width,
                                          height, nullptr, nullptr, GetModuleHandleW(nullptr), &splashWindow);
    return splashWindow.window;
}

void runSplashThread(SplashWindow& splashWindow, const std::wstring& imagePath,
                     const std::wstring& shadowText, const std::atomic<bool>& closing) {
    // The picture loader may need COM on this thread (JPEG and GIF decoders).
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND window = createSplashWindow(splashWindow, imagePath, shadowText == L"true");
    // A picture that took longer to load than the launcher waited for its
    // splash: the window is never shown.
    if (closing) {
        if (window != nullptr) DestroyWindow(window);
        if (SUCCEEDED(com)) CoUninitialize();
        return;
    }
    setErrorBoxOwner(window);
    // An image that did not load leaves a window of no size: it stays hidden
    // (it still owns error boxes), so that nothing of it is listed or seen.
    RECT area = {};
    if (window != nullptr && GetWindowRect(window, &area) && area.right > area.left && area.bottom > area.top) {
        // Not activated: the keyboard stays with the window the user works in.
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    setErrorBoxOwner(nullptr);
    if (window != nullptr) DestroyWindow(window);
    if (SUCCEEDED(com)) CoUninitialize();
}
