/*
 * Takes over the window procedure of a dialog's control and makes it act as a web link. attach
 * ties the object to the window by a property and calls start, which prepares fonts, tool tip,
 * target and colours. From then on windowProcedure finds the object through that property, and
 * handle answers a message or leaves it to the control's former procedure. layout computes
 * linkRect_, which painting, hit tests and the tool tip share, so it must run again when the shown
 * text, font or size changes.
 */
#include "ui/hyperlink_win32.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <windowsx.h>

#include <cstdint>

#include "ui/hyperlink.h"

namespace {

const wchar_t kObjectProperty[] = L"VornHyperlinkControl";
const UINT_PTR kToolId = 1;
// The least difference in brightness at which a link reads on its face.
const int kReadableDifference = 64;

// Where the browser settings keep the link colours of the user.
const wchar_t kColourKey[] = L"Software\\Microsoft\\Internet Explorer\\Settings";

// Reads a link colour value; false when it is missing, of another type, too
// long or malformed.
bool readColourValue(HKEY key, const wchar_t* name, COLORREF& colour) {
    wchar_t buffer[12] = {};
    DWORD type = 0;
    DWORD size = sizeof buffer;
    // The size is in bytes. A value too long for the buffer makes the query fail instead of being
    // cut short.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    if (size < sizeof(wchar_t) || size % sizeof(wchar_t) != 0) return false;
    const size_t length = size / sizeof(wchar_t);
    // The registry can hold a string without its end mark, so the mark is checked before the
    // buffer is read as text.
    if (buffer[length - 1] != L'\0') return false;
    uint32_t value = 0;
    if (!parseLinkColour(std::wstring(buffer, wcsnlen(buffer, length)), value)) return false;
    // Written only on success, so a caller's default colour survives a missing or malformed value.
    colour = static_cast<COLORREF>(value);
    return true;
}

// Brightness of a colour, 0 to 255.
int brightness(COLORREF c) { return (299 * GetRValue(c) + 587 * GetGValue(c) + 114 * GetBValue(c)) / 1000; }

// The system's link colour; the classic blue where a colour scheme gives
// one that can hardly be told from the dialog's face.
COLORREF systemLinkColour() {
    const COLORREF link = GetSysColor(COLOR_HOTLIGHT);
    const int difference = brightness(link) - brightness(GetSysColor(COLOR_BTNFACE));
    // Compares brightness, not hue: a link at 83 on a face at 240 differs by -157 and is kept,
    // while one at 200 differs by -40 and gives way to blue, whose brightness is 29.
    return difference > -kReadableDifference && difference < kReadableDifference ? RGB(0, 0, 255) : link;
}

}  // namespace

HyperlinkControl::~HyperlinkControl() {
    // The old procedure goes back only while this class's own is still the current one; otherwise
    // the assignment would cut out a subclass installed later. window_ is already null if the
    // window was destroyed first.
    if (window_ && IsWindow(window_) &&
        GetWindowLongPtrW(window_, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&windowProcedure)) {
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(staticProcedure_));
        RemovePropW(window_, kObjectProperty);
    }
    releaseResources();
}

bool HyperlinkControl::attach(HWND window) {
    if (!window || window_) return false;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TAB_CLASSES};  // the tool tip class
    InitCommonControlsEx(&controls);
    // The property comes before the new procedure, because windowProcedure can find the object
    // only through it.
    if (!SetPropW(window, kObjectProperty, this)) return false;
    LONG_PTR previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProcedure));
    if (!previous) {
        RemovePropW(window, kObjectProperty);
        return false;
    }
    // Both fields must be set before start: reading the window's text there sends a message back
    // through windowProcedure, and passOn needs the window and its former procedure.
    window_ = window;
    staticProcedure_ = reinterpret_cast<WNDPROC>(previous);
    start();
    return true;
}

void HyperlinkControl::setNormalFont(HFONT font) {
    // Only a font created in start is deleted here; a font handed in stays with its giver, so the
    // ownership flag is cleared for the new one.
    if (normalFont_ && (state_ & kNormalFontOwned)) DeleteObject(normalFont_);
    normalFont_ = font;
    state_ &= ~kNormalFontOwned;
}

void HyperlinkControl::start() {
    wchar_t className[8] = {};
    GetClassNameW(window_, className, 8);
    if (_wcsicmp(className, L"static") == 0) {
        LONG style = GetWindowLongW(window_, GWL_STYLE);
        // Without SS_NOTIFY a static control is transparent to the mouse, and clicks and moves
        // would go to the dialog.
        if (!(style & SS_NOTIFY)) SetWindowLongW(window_, GWL_STYLE, style | SS_NOTIFY);
        const int kind = style & 0xFF;
        // Icons, rectangles, frames, owner-drawn, bitmaps and metafiles paint themselves.
        if ((kind >= 3 && kind <= 9) || (kind >= 13 && kind <= 15)) state_ &= ~kPaintLabel;
    }
    cursor_ = LoadCursorW(nullptr, IDC_HAND);
    if (state_ & kPaintLabel) {
        // A font given before attach is kept; otherwise the system's icon title font serves, and
        // the flag makes this object delete it later.
        if (!normalFont_) {
            LOGFONTW description = {};
            if (SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof description, &description, 0)) {
                normalFont_ = CreateFontIndirectW(&description);
                if (normalFont_) state_ |= kNormalFontOwned;
            }
        }
        if (!linkFont_) makeLinkFont();
    }
    toolTip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (label_.empty()) {
        int length = GetWindowTextLengthW(window_);
        if (length > 0) {
            std::wstring text(static_cast<size_t>(length) + 1, L'\0');
            // The reported length can exceed the real one, so the string is cut to the number of
            // characters actually copied, which also drops the end mark.
            text.resize(static_cast<size_t>(GetWindowTextW(window_, &text[0], length + 1)));
            label_ = text;
        }
    }
    // Runs before the tool is added, since addTool takes its rectangle from linkRect_.
    layout();
    if (!target_.empty()) {
        addTool();
    } else if (!label_.empty()) {
        // A label without a separate target is its own address. setTarget also adds the tool, so
        // both branches end with one.
        setTarget(label_);
    }
    if (state_ & kPaintLabel) readColours();
}

void HyperlinkControl::makeLinkFont() {
    if (linkFont_ && (state_ & kLinkFontOwned)) DeleteObject(linkFont_);
    linkFont_ = nullptr;
    state_ &= ~kLinkFontOwned;
    // The link font is the normal font with an underline, or the system font underlined when there
    // is none. If creation fails, linkFont_ stays null and paint falls back to the normal font.
    HGDIOBJ base = normalFont_ ? static_cast<HGDIOBJ>(normalFont_) : GetStockObject(SYSTEM_FONT);
    LOGFONTW description = {};
    if (!GetObjectW(base, sizeof description, &description)) return;
    description.lfUnderline = TRUE;
    linkFont_ = CreateFontIndirectW(&description);
    if (linkFont_) state_ |= kLinkFontOwned;
}

void HyperlinkControl::readColours() {
    HKEY key = nullptr;
    // Reading two values needs no more than read access.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kColourKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Each flag is set only when its value was read. textColour relies on this to tell a user's
    // choice from the built-in default.
    if (readColourValue(key, L"Anchor Color", linkColour_)) state_ |= kLinkColourSet;
    if (readColourValue(key, L"Anchor Color Visited", visitedColour_)) state_ |= kVisitedColourSet;
    RegCloseKey(key);
}

void HyperlinkControl::setTarget(const std::wstring& target) {
    target_ = target;
    // The target is the shown text only when there is no label, so only then does the link's place
    // change. Before attach this merely stores the target, and start adds the tool later.
    if (label_.empty()) layout();
    if (toolTip_) addTool();
}

void HyperlinkControl::addTool() {
    SendMessageW(toolTip_, TTM_ACTIVATE, TRUE, 0);
    TTTOOLINFOW tool = {};
    // The shorter structure size is accepted by older common controls too, which reject the full
    // one.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = window_;
    tool.uId = kToolId;
    // A tool is identified by its window and id, so removing the earlier one lets repeated calls
    // replace the text and rectangle without piling up tools.
    SendMessageW(toolTip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    tool.rect = linkRect_;
    tool.hinst = GetModuleHandleW(nullptr);
    tool.lpszText = const_cast<wchar_t*>(target_.c_str());
    SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Shared by layout and paint, so that the text is wrapped and aligned in drawing just as it was
// measured.
UINT HyperlinkControl::textFormat() const {
    const LONG kind = GetWindowLongW(window_, GWL_STYLE) & SS_TYPEMASK;
    // An ampersand in an address is a character, not a mnemonic.
    UINT format = DT_WORDBREAK | DT_NOPREFIX;
    if (kind == SS_CENTER) format |= DT_CENTER;
    if (kind == SS_RIGHT) format |= DT_RIGHT;
    return format;
}

void HyperlinkControl::layout() {
    if (!window_ || (label_.empty() && target_.empty())) return;
    RECT client = {};
    GetClientRect(window_, &client);
    // The whole client area is the link when the control paints itself or no device context can be
    // had.
    linkRect_ = client;
    if (!(state_ & kPaintLabel)) return;
    HDC dc = GetDC(window_);
    if (!dc) return;
    HGDIOBJ oldFont = linkFont_ ? SelectObject(dc, linkFont_) : nullptr;
    RECT measured = client;
    const UINT format = textFormat();
    DrawTextW(dc, shownText().c_str(), -1, &measured, format | DT_CALCRECT);
    if (oldFont) SelectObject(dc, oldFont);
    ReleaseDC(window_, dc);
    // Measuring yields a box at the left edge, so it is moved to match the alignment. With a
    // client width of 200 and text 80 wide, 120 is free: centred text shifts by 60 to 60..140,
    // right-aligned text by 120 to 120..200.
    const LONG freeWidth = client.right - measured.right;
    LONG shift = 0;
    if (format & DT_CENTER) shift = freeWidth / 2;
    if (format & DT_RIGHT) shift = freeWidth;
    OffsetRect(&measured, shift, 0);
    linkRect_ = measured;
    if (toolTip_ && !target_.empty()) {
        // The tool follows the text when the control is laid out again.
        TTTOOLINFOW tool = {};
        tool.cbSize = TTTOOLINFOW_V2_SIZE;
        tool.hwnd = window_;
        tool.uId = kToolId;
        tool.rect = linkRect_;
        SendMessageW(toolTip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

bool HyperlinkControl::navigate() {
    // Only a web address: never a program or a document named by the text.
    if (!isWebAddress(target_)) return false;
    // The shell's handlers may use COM on this (the dialog's) thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE result = ShellExecuteW(window_, L"open", target_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Balances only a successful initialization, which includes COM being already set up in the
    // same mode. A thread in another mode gives a failure that must not be undone.
    if (SUCCEEDED(com)) CoUninitialize();
    // ShellExecuteW reports success by a value above 32. Only then does the link count as visited
    // and get repainted.
    if (reinterpret_cast<INT_PTR>(result) <= 32) return false;
    state_ |= kVisited;
    InvalidateRect(window_, nullptr, TRUE);
    return true;
}

void HyperlinkControl::paint(HDC given) {
    PAINTSTRUCT paintInfo = {};
    // WM_PRINTCLIENT brings its own device context; WM_PAINT passes zero and needs BeginPaint,
    // which the matching test at the end pairs with EndPaint.
    HDC dc = given ? given : BeginPaint(window_, &paintInfo);
    if (!dc) return;
    RECT client = {};
    GetClientRect(window_, &client);
    // The parent supplies the background brush, and this fill replaces the erasing that handle
    // suppresses. The parent may also change the context's colours, so the link's text colour is
    // set afterwards.
    HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(window_), WM_CTLCOLORSTATIC,
                                                         reinterpret_cast<WPARAM>(dc),
                                                         reinterpret_cast<LPARAM>(window_)));
    if (brush) FillRect(dc, &client, brush);
    SetBkMode(dc, TRANSPARENT);
    COLORREF oldColour = SetTextColor(dc, textColour());
    HFONT font = linkFont_ ? linkFont_ : normalFont_;
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    RECT place = linkRect_;
    DrawTextW(dc, shownText().c_str(), -1, &place, textFormat());
    if (GetFocus() == window_) DrawFocusRect(dc, &linkRect_);
    SetTextColor(dc, oldColour);
    if (oldFont) SelectObject(dc, oldFont);
    if (!given) EndPaint(window_, &paintInfo);
}

COLORREF HyperlinkControl::textColour() const {
    if (!IsWindowEnabled(window_)) return GetSysColor(COLOR_GRAYTEXT);
    // Read at each painting: a change of the system's colours shows at once.
    const COLORREF system = systemLinkColour();
    // Disabled comes first, then visited or not. In both of those states a colour from the user's
    // settings wins, even over high contrast; the system's colour or purple is only the fallback.
    if (!(state_ & kVisited)) return (state_ & kLinkColourSet) ? linkColour_ : system;
    if (state_ & kVisitedColourSet) return visitedColour_;
    // In high contrast the purple could be unreadable: the system's colour then.
    HIGHCONTRASTW contrast = {};
    contrast.cbSize = sizeof contrast;
    const bool high = SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
                      (contrast.dwFlags & HCF_HIGHCONTRASTON);
    return high ? system : visitedColour_;
}

bool HyperlinkControl::overLink(LPARAM point) const {
    // Coordinates are signed: with the mouse captured, a point 5 pixels left of the control
    // arrives as -5, which an unsigned reading would turn into 65531.
    POINT at = {GET_X_LPARAM(point), GET_Y_LPARAM(point)};
    return PtInRect(&linkRect_, at) != 0;
}

// Can run several times for one object, at WM_DESTROY, at WM_NCDESTROY and in the destructor, so
// handles are cleared once released. The ownership flags go last because the lines before them
// still test them.
void HyperlinkControl::releaseResources() {
    if (toolTip_) {
        DestroyWindow(toolTip_);
        toolTip_ = nullptr;
    }
    if (linkFont_ && (state_ & kLinkFontOwned)) DeleteObject(linkFont_);
    if (normalFont_ && (state_ & kNormalFontOwned)) DeleteObject(normalFont_);
    if (state_ & kLinkFontOwned) linkFont_ = nullptr;
    if (state_ & kNormalFontOwned) normalFont_ = nullptr;
    state_ &= ~(kLinkFontOwned | kNormalFontOwned);
}

LRESULT HyperlinkControl::passOn(UINT message, WPARAM wParam, LPARAM lParam) {
    // A former procedure may be a special handle instead of a plain function address, so it has to
    // be called through CallWindowProcW.
    return CallWindowProcW(staticProcedure_, window_, message, wParam, lParam);
}

LRESULT CALLBACK HyperlinkControl::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<HyperlinkControl*>(GetPropW(window, kObjectProperty));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // The window goes away: give it back its own procedure.
        WNDPROC own = self->staticProcedure_;
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        RemovePropW(window, kObjectProperty);
        self->releaseResources();
        // Keeps the destructor away from the dead window and lets attach accept another one. The
        // final message still goes to the control's own procedure.
        self->window_ = nullptr;
        return CallWindowProcW(own, window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT HyperlinkControl::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // The tool tip does not watch the control by itself, so mouse messages are relayed to it here,
    // ahead of the cases below that return early.
    if (message >= WM_MOUSEFIRST && message <= 0x20D && toolTip_) {
        MSG relayed = {window_, message, wParam, lParam, 0, {0, 0}};
        SendMessageW(toolTip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
    }
    const bool painting = (state_ & kPaintLabel) != 0;
    switch (message) {
        case WM_CREATE: start(); return 0;
        case WM_DESTROY: releaseResources(); break;
        case WM_MOUSEMOVE:
            if (!target_.empty() && overLink(lParam)) {
                SetCursor(cursor_);
                return 0;
            }
            break;
        case WM_SETCURSOR: {
            // WM_SETCURSOR carries no position, so the pointer's is asked for. Returning TRUE
            // keeps the cursor from being set back to the default.
            POINT at = {};
            GetCursorPos(&at);
            ScreenToClient(window_, &at);
            if (!target_.empty() && PtInRect(&linkRect_, at)) return TRUE;
            break;
        }
        case WM_LBUTTONDOWN:
            if (overLink(lParam)) {
                SetFocus(window_);
                // Capture brings the button's release here even when the pointer has left the
                // control.
                SetCapture(window_);
            }
            return 0;
        case WM_LBUTTONUP:
            // Holding the capture shows that the press began on the link. Releasing outside
            // linkRect_ gives up the click without opening anything.
            if (GetCapture() == window_) {
                ReleaseCapture();
                if (overLink(lParam)) navigate();
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_SPACE) {
                navigate();
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == 13 || wParam == 32) return 0;  // opened on the key itself
            break;
        case WM_GETDLGCODE: {
            // Enter on the focused link is the link's, not the default button's.
            const MSG* key = reinterpret_cast<const MSG*>(lParam);
            // lParam is null when the dialog asks in general and not about one key. Tab and the
            // arrow keys are not claimed, so they still move between controls.
            if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
                return DLGC_WANTCHARS | DLGC_WANTMESSAGE;
            return DLGC_WANTCHARS;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (!painting) break;
            InvalidateRect(window_, nullptr, TRUE);
            return 0;
        case WM_PAINT:
        case WM_PRINTCLIENT:
            if (!painting) break;
            paint(reinterpret_cast<HDC>(wParam));
            return 0;
        // Reports the background as erased, since paint fills it; erasing first would flicker.
        case WM_ERASEBKGND: return 1;
        case WM_ENABLE:
            InvalidateRect(window_, nullptr, TRUE);
            UpdateWindow(window_);
            return 0;
        case WM_SIZE:
            layout();
            InvalidateRect(window_, nullptr, TRUE);
            return 0;
        case WM_SETFONT:
            setNormalFont(reinterpret_cast<HFONT>(wParam));
            // The underlined font derives from the normal one, so it is remade before layout
            // measures the text with it.
            if (state_ & kLinkFontOwned) makeLinkFont();
            layout();
            if (LOWORD(lParam)) {
                InvalidateRect(window_, nullptr, TRUE);
                UpdateWindow(window_);
            }
            return 0;
        // WM_SETFONT is not passed on, so the former procedure does not know the current font and
        // the answer must come from here.
        case WM_GETFONT: return reinterpret_cast<LRESULT>(normalFont_);
        // Nothing drawn here depends on the cue state: ampersands are plain characters, and paint
        // shows the focus rectangle whenever the control has the focus.
        case WM_UPDATEUISTATE: return 0;
        default: break;
    }
    return passOn(message, wParam, lParam);
}
