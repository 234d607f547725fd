// A static text control of a dialog turned into a web link (Windows): link
// colours, an underlined font, the hand cursor and a tool tip over the text,
// a focus rectangle, and the shell's "open" on a click, Enter or Space.
#pragma once

#include <windows.h>

#include <string>

class HyperlinkControl {
public:
    HyperlinkControl() = default;
    HyperlinkControl(const HyperlinkControl&) = delete;
    HyperlinkControl& operator=(const HyperlinkControl&) = delete;
    ~HyperlinkControl();

    // Subclasses the control and sets it up; false when subclassing fails
    // (the control then stays a plain static text).
    bool attach(HWND window);
    // The font of the text before the link font is made from it; not owned.
    void setNormalFont(HFONT font);
    bool hasNormalFont() const { return normalFont_ != nullptr; }
    // What a click opens; the label when none is set.
    void setTarget(const std::wstring& target);
    // Opens the target with the shell; true when the shell could.
    bool navigate();
    // Recomputes the link rectangle: the text's place in the control.
    void layout();

private:
    enum State : unsigned {
        kPaintLabel = 0x1,
        kVisited = 0x2,
        kLinkFontOwned = 0x4,
        kNormalFontOwned = 0x8,
        kLinkColourSet = 0x10,     // the user's settings gave the link colour
        kVisitedColourSet = 0x20,  // and the visited one
    };

    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT passOn(UINT message, WPARAM wParam, LPARAM lParam);
    void start();
    void makeLinkFont();
    void readColours();
    void addTool();
    void paint(HDC given);
    void releaseResources();
    const std::wstring& shownText() const { return label_.empty() ? target_ : label_; }
    UINT textFormat() const;
    bool overLink(LPARAM point) const;
    COLORREF textColour() const;

    HWND window_ = nullptr;
    WNDPROC staticProcedure_ = nullptr;
    std::wstring label_;
    std::wstring target_;
    HCURSOR cursor_ = nullptr;
    HFONT linkFont_ = nullptr;
    HFONT normalFont_ = nullptr;
    RECT linkRect_ = {};
    HWND toolTip_ = nullptr;
    // Without a colour of the user's settings: the system's link colour
    // (which high contrast sets; the classic blue where it would not read),
    // and purple once visited.
    COLORREF linkColour_ = 0;
    COLORREF visitedColour_ = RGB(128, 0, 128);
    unsigned state_ = kPaintLabel;
};
