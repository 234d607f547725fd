#include <wincodec.h>

#include "os/handles.h"
#include "report/report.h"
#include "splash/splash.h"
#include "splash/splash_window.h"
#include "text/strings.h"

namespace {

const wchar_t* const kClassName = L"SplashScreenWindow";
const int kHimetricPerInch = 2540;

// The imaging component's class, interface and pixel format, written here:
// it is reached through COM, with no import library of its own.
const GUID kImagingFactoryClass = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
const GUID kImagingFactoryInterface = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
const GUID kPremultipliedBgra = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// From this resolution on (150 %) the image is shown larger.
const UINT kLargeDpi = 144;
const UINT kBaseDpi = 96;
const DWORD kFadeMs = 150;
const UINT_PTR kFadeTimer = 1;
const UINT kFadeStepMs = 15;
// How often the splash looks for the application's first window.
const UINT_PTR kWatchTimer = 2;
const UINT kWatchMs = 50;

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

// ---- the image ------------------------------------------------------------------

namespace {

// A top-down 32-bit bitmap of the given size whose pixels the caller writes.
splash::Bitmap pixelBitmap(int width, int height, void** bits) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    *bits = nullptr;
    if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return splash::Bitmap();
    return splash::Bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
}

// Decodes the first frame of the file through the imaging component, scaled
// by numerator / denominator (smoothly), into the window's bitmap.
// An image in memory (bytes not empty) is read from there, not from path.
bool decodeImage(IWICImagingFactory* factory, const std::wstring& path, const std::string& bytes, UINT numerator,
                 UINT denominator, SplashWindow& splashWindow) {
    splash::ComRef<IWICStream> stream;
    splash::ComRef<IWICBitmapDecoder> decoder;
    splash::ComRef<IWICBitmapFrameDecode> frame;
    splash::ComRef<IWICFormatConverter> converter;
    UINT sourceWidth = 0, sourceHeight = 0;
    const bool opened =
        bytes.empty()
            ? SUCCEEDED(factory->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                           WICDecodeMetadataCacheOnDemand, decoder.out()))
            : bytes.size() <= MAXDWORD && SUCCEEDED(factory->CreateStream(stream.out())) &&
                  SUCCEEDED(stream->InitializeFromMemory(
                      reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()))) &&
                  SUCCEEDED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                             decoder.out()));
    if (!opened || FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&sourceWidth, &sourceHeight)) ||
        FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.get(), kPremultipliedBgra, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    UINT shownWidth = MulDiv(sourceWidth, numerator, denominator);
    UINT shownHeight = MulDiv(sourceHeight, numerator, denominator);
    IWICBitmapSource* source = converter.get();
    splash::ComRef<IWICBitmapScaler> scaler;
    if (shownWidth != sourceWidth || shownHeight != sourceHeight) {
        if (FAILED(factory->CreateBitmapScaler(scaler.out())) ||
            FAILED(scaler->Initialize(source, shownWidth, shownHeight, WICBitmapInterpolationModeFant)))
            return false;
        source = scaler.get();
    }
    void* bits = nullptr;
    splash::Bitmap bitmap = pixelBitmap(static_cast<int>(shownWidth), static_cast<int>(shownHeight), &bits);
    if (!bitmap || FAILED(source->CopyPixels(nullptr, shownWidth * 4, shownWidth * 4 * shownHeight,
                                             static_cast<BYTE*>(bits))))
        return false;
    splashWindow.splashBitmap = std::move(bitmap);
    splashWindow.width = static_cast<int>(shownWidth);
    splashWindow.height = static_cast<int>(shownHeight);
    return true;
}

// The effective resolution of the monitor: through the function of systems
// that know one per monitor, else the screen's.
UINT monitorDpi(HMONITOR monitor) {
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        os::Library shcore = os::Library::load(std::wstring(system, length) + L"\\shcore.dll");
        auto getDpi = shcore.function<GetDpiForMonitorFunction>("GetDpiForMonitor");
        UINT x = 0, y = 0;
        if (getDpi != nullptr && SUCCEEDED(getDpi(monitor, 0 /* effective */, &x, &y)) && y > 0) return y;
    }
    splash::ScreenDc screen;
    int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

// The image at the monitor's scale into the window's bitmap: from 150 % on
// the "@2x" image when there is one, else the image enlarged; below it the
// image at its natural size. The older picture loader takes what the
// imaging component cannot read.
void loadImage(SplashWindow& splashWindow, const std::wstring& imagePath, const std::string& imageBytes,
               UINT dpi) {
    const bool large = dpi >= kLargeDpi;
    // An image read from a jar has no "@2x" file beside it.
    std::wstring shown = imageBytes.empty() ? doubleSizeImageName(imagePath) : imagePath;
    splash::ComRef<IWICImagingFactory> factory;
    bool decoded =
        SUCCEEDED(CoCreateInstance(kImagingFactoryClass, nullptr, CLSCTX_INPROC_SERVER,
                                   kImagingFactoryInterface, reinterpret_cast<void**>(factory.out())));
    if (decoded && !(large && imageBytes.empty() && GetFileAttributesW(shown.c_str()) != INVALID_FILE_ATTRIBUTES &&
                     decodeImage(factory.get(), shown, imageBytes, dpi, 2 * kBaseDpi, splashWindow))) {
        shown = imagePath;
        decoded = decodeImage(factory.get(), imagePath, imageBytes, large ? dpi : 1, large ? kBaseDpi : 1,
                              splashWindow);
    }
    if (!decoded) {
        shown = L"the picture loader";
        SplashPicture picture;
        // A failed load leaves 0 x 0: no visible window.
        if (imageBytes.empty())
            picture.loadFromFile(imagePath);
        else
            picture.loadFromMemory(imageBytes.data(), imageBytes.size());
        splashWindow.width = picture.pixelWidth();
        splashWindow.height = picture.pixelHeight();
        makeSplashBitmap(picture, splashWindow.splashBitmap, splashWindow.width, splashWindow.height);
    }
    VORN_TRACE(L"splash: " + decimalText(splashWindow.width) + L" x " + decimalText(splashWindow.height) +
               L" pixels at " + decimalText(dpi) + L" dpi from " + shown);
}

// Whether the window fades in and out: not when the user turned animations
// off, nor over a remote session.
bool fadeWanted() {
    BOOL animate = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0)) animate = TRUE;
    return animate && !GetSystemMetrics(SM_REMOTESESSION);
}

// A visible top-level window of this process that the application made: not
// the splash, nothing it owns, and no message box or dialog of the launcher.
BOOL CALLBACK findApplicationWindow(HWND candidate, LPARAM found) {
    auto* result = reinterpret_cast<HWND*>(found);
    DWORD process = 0;
    GetWindowThreadProcessId(candidate, &process);
    RECT area = {};
    wchar_t name[8] = L"";
    if (process != GetCurrentProcessId() || candidate == *result || !IsWindowVisible(candidate) ||
        GetWindow(candidate, GW_OWNER) == *result || !GetWindowRect(candidate, &area) ||
        area.right <= area.left || area.bottom <= area.top)
        return TRUE;
    GetClassNameW(candidate, name, 8);
    if (lstrcmpW(name, L"#32770") == 0) return TRUE;
    *result = candidate;
    return FALSE;
}

}  // namespace

void makeSplashBitmap(SplashPicture& picture, splash::Bitmap& slot, int width, int height) {
    slot.reset();
    void* bits = nullptr;
    slot = pixelBitmap(width, height, &bits);
    splash::ScreenDc screen;
    splash::MemoryDc memory(screen.get());
    if (!memory.select(slot.get()) || !picture.render(memory.get(), 0, 0, width, height)) return;
    GdiFlush();
    // The picture loader leaves the alpha channel empty: every pixel opaque.
    auto* pixel = static_cast<DWORD*>(bits);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) pixel[i] |= 0xFF000000u;
}

// ---- the window ---------------------------------------------------------------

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
            // Only where the window could not be layered.
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            splash::MemoryDc memory(dc);
            if (memory.select(splashBitmap.get()))
                BitBlt(dc, 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_ERASEBKGND: return 1;  // the bitmap covers the whole window
        case WM_TIMER: onTimer(wParam); return 0;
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

bool SplashWindow::present(BYTE alpha) {
    alpha_ = alpha;
    RECT area = {};
    GetWindowRect(window, &area);
    splash::ScreenDc screen;
    splash::MemoryDc memory(screen.get());
    POINT position = {area.left, area.top};
    POINT origin = {0, 0};
    SIZE size = {width, height};
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
    return memory.select(splashBitmap.get()) &&
           UpdateLayeredWindow(window, screen.get(), &position, &size, memory.get(), &origin, 0, &blend,
                               ULW_ALPHA);
}

void SplashWindow::show(bool fade) {
    fade_ = fade;
    if (!present(fade ? 0 : 255)) {
        // No layered window here: a plain one that paints the image.
        fade_ = false;
        SetWindowLongPtrW(window, GWL_EXSTYLE, GetWindowLongPtrW(window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
    }
    // Not activated: the keyboard stays with the window the user works in.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
    VORN_TRACE(fade_ ? std::wstring(L"splash: fading in") : std::wstring(L"splash: shown without fading"));
    if (fade_) {
        fadeStart_ = GetTickCount();
        SetTimer(window, kFadeTimer, kFadeStepMs, nullptr);
    }
    SetTimer(window, kWatchTimer, kWatchMs, nullptr);
}

void SplashWindow::onTimer(WPARAM timer) {
    if (timer == kFadeTimer) {
        DWORD elapsed = GetTickCount() - fadeStart_;
        if (elapsed >= kFadeMs) KillTimer(window, kFadeTimer);
        present(static_cast<BYTE>(elapsed >= kFadeMs ? 255 : elapsed * 255 / kFadeMs));
        return;
    }
    HWND found = window;
    EnumWindows(findApplicationWindow, reinterpret_cast<LPARAM>(&found));
    if (found == window) return;
    VORN_TRACE(L"splash: closed at the application's first window");
    close();
    // The splash never had the keyboard; the application's window gets it.
    if (!(GetWindowLongPtrW(found, GWL_EXSTYLE) & (WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW)))
        SetForegroundWindow(found);
}

void SplashWindow::close() {
    if (window == nullptr) return;
    KillTimer(window, kFadeTimer);
    KillTimer(window, kWatchTimer);
    if (fade_ && IsWindowVisible(window)) {
        // From the opacity reached, down to none within the fade time.
        const BYTE from = alpha_;
        const DWORD start = GetTickCount();
        for (DWORD elapsed = 0; elapsed < kFadeMs; elapsed = GetTickCount() - start) {
            present(static_cast<BYTE>(from - from * elapsed / kFadeMs));
            Sleep(kFadeStepMs);
        }
    }
    DestroyWindow(window);
}

HWND createSplashWindow(SplashWindow& splashWindow, const std::wstring& imagePath, const std::string& imageBytes,
                        bool shadow) {
    // Some systems refuse the drop-shadow style: then once more without it.
    if (!registerClass(shadow) && !(shadow && registerClass(false))) return nullptr;
    // The monitor the user looks at: the one under the pointer.
    POINT pointer = {};
    GetCursorPos(&pointer);
    HMONITOR monitor = MonitorFromPoint(pointer, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        SetRect(&info.rcWork, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    loadImage(splashWindow, imagePath, imageBytes, monitorDpi(monitor));
    const int width = splashWindow.width, height = splashWindow.height;
    // Centred in the work area; a larger image is cut at its edges.
    int left = info.rcWork.left + (info.rcWork.right - info.rcWork.left - width) / 2;
    int top = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - height) / 2;
    // Layered for the image's transparency; a click on it does not take the
    // keyboard either.
    splashWindow.window =
        CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE, kClassName, L"", WS_POPUP, left,
                        top, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), &splashWindow);
    return splashWindow.window;
}

void runSplashThread(SplashWindow& splashWindow, const std::wstring& imagePath, const std::string& imageBytes,
                     const std::wstring& shadowText, const std::atomic<bool>& closing) {
    // The imaging component and the picture loader need COM on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND window = createSplashWindow(splashWindow, imagePath, imageBytes, shadowText == L"true");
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
    if (window != nullptr && splashWindow.width > 0 && splashWindow.height > 0)
        splashWindow.show(fadeWanted());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    setErrorBoxOwner(nullptr);
    splashWindow.close();
    if (SUCCEEDED(com)) CoUninitialize();
}
