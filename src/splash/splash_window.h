// The launcher's own splash window (Windows): a borderless layered window in
// the middle of the work area of the monitor under the pointer, showing the
// image with its transparency, on a thread of its own. Only the Windows half
// of the splash includes this.
#pragma once

#include <olectl.h>
#include <windows.h>

#include <ole2.h>
#include <atomic>
#include <string>
#include <utility>

namespace splash {

// ---- owners of the GDI and COM objects the window code holds ---------------
class Bitmap {
public:
    Bitmap() = default;
    explicit Bitmap(HBITMAP bitmap) : bitmap_(bitmap) {}
    Bitmap(Bitmap&& other) noexcept : bitmap_(std::exchange(other.bitmap_, nullptr)) {}
    Bitmap& operator=(Bitmap&& other) noexcept {
        if (this != &other) {
            reset();
            bitmap_ = std::exchange(other.bitmap_, nullptr);
        }
        return *this;
    }
    ~Bitmap() { reset(); }
    void reset() {
        if (bitmap_ != nullptr) DeleteObject(bitmap_);
        bitmap_ = nullptr;
    }
    HBITMAP get() const { return bitmap_; }
    explicit operator bool() const { return bitmap_ != nullptr; }

private:
    HBITMAP bitmap_ = nullptr;
};

// A memory device context with one bitmap selected into it; the earlier
// selection is restored before the context is deleted.
class MemoryDc {
public:
    explicit MemoryDc(HDC compatibleWith) : dc_(CreateCompatibleDC(compatibleWith)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (dc_ == nullptr) return;
        if (previous_ != nullptr) SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    bool select(HBITMAP bitmap) {
        if (dc_ == nullptr || bitmap == nullptr) return false;
        HGDIOBJ old = SelectObject(dc_, bitmap);
        if (old == nullptr || old == HGDI_ERROR) return false;
        if (previous_ == nullptr) previous_ = old;
        return true;
    }
    HDC get() const { return dc_; }
    explicit operator bool() const { return dc_ != nullptr; }

private:
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

// The screen's device context, released again.
class ScreenDc {
public:
    ScreenDc() : dc_(GetDC(nullptr)) {}
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    ~ScreenDc() {
        if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// One reference to a COM object.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }
    void reset() {
        if (object_ != nullptr) object_->Release();
        object_ = nullptr;
    }
    T** out() {
        reset();
        return &object_;
    }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T* object_ = nullptr;
};

}  // namespace splash

// The older image loader: decodes a file through the platform's OLE picture
// loader (bitmap, JPEG, GIF, icon and metafile formats) and renders it. Used
// where the imaging component cannot read the file (metafiles) or is missing.
class SplashPicture {
public:
    SplashPicture() = default;
    SplashPicture(const SplashPicture&) = delete;
    SplashPicture& operator=(const SplashPicture&) = delete;
    virtual ~SplashPicture() = default;
    virtual bool loadFromFile(const std::wstring& path);
    virtual bool loadFromMemory(const void* bytes, size_t count);
    virtual bool isLoaded() const { return static_cast<bool>(picture_); }
    virtual int pixelWidth() const { return pixelWidth_; }
    virtual int pixelHeight() const { return pixelHeight_; }
    // Draws the whole picture at x, y with the given size.
    virtual bool render(HDC target, int x, int y, int width, int height);

private:
    void drop();

    splash::ComRef<IPicture> picture_;
    OLE_XSIZE_HIMETRIC himetricWidth_ = 0;
    OLE_YSIZE_HIMETRIC himetricHeight_ = 0;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
};

// The window object: routes the window's messages to its own handler.
class SplashWindow {
public:
    SplashWindow() = default;
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;
    virtual LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual ~SplashWindow() = default;  // the bitmap goes with splashBitmap

    // Shows the window without activating it, fading in when fade is set,
    // and starts watching for the application's first window.
    void show(bool fade);
    // Fades the window out (when it faded in) and destroys it.
    void close();

    HWND window = nullptr;
    // The image at its shown size: 32 bits per pixel, premultiplied alpha.
    splash::Bitmap splashBitmap;
    int width = 0;
    int height = 0;

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // Puts the bitmap on the screen with the given overall opacity.
    bool present(BYTE alpha);
    void onTimer(WPARAM timer);

    BYTE alpha_ = 0;
    bool fade_ = false;
    DWORD fadeStart_ = 0;
};

// Registers the class, loads and renders the image once and creates the
// window centred in the work area of the monitor under the pointer; null
// when no window was made. An image in memory (imageBytes not empty, read
// from the jar imagePath) is decoded from there.
HWND createSplashWindow(SplashWindow& splashWindow, const std::wstring& imagePath, const std::string& imageBytes,
                        bool shadow);
// Replaces the bitmap in the slot with the picture rendered at width x
// height, opaque, in the window's pixel format.
void makeSplashBitmap(SplashPicture& picture, splash::Bitmap& slot, int width, int height);
// Body of the splash thread: the window, shown without taking the keyboard,
// until the quit message; nothing is shown once closing is set.
void runSplashThread(SplashWindow& splashWindow, const std::wstring& imagePath, const std::string& imageBytes,
                     const std::wstring& shadowText, const std::atomic<bool>& closing);
