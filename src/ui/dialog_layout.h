// Dialog placement and the anchoring of controls in resizable dialogs: the
// platform-free arithmetic. The window operations it needs come through
// LayoutWindow, which the Windows dialogs implement over their windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The left (or top) edge of a window of width (height) `size` centred on
// the span from `centreLow` to `centreHigh`, then pushed back into the area
// from `areaLow` to `areaHigh`: first so that its far edge fits, then so
// that its near edge does. Halves are truncated toward zero.
int32_t centredOrigin(int32_t centreLow, int32_t centreHigh, int32_t size, int32_t areaLow, int32_t areaHigh);

// How a control follows the dialog's size.
enum LayoutFlag : uint32_t {
    LAYOUT_GROW_X = 0x1,     // its width follows the dialog's width change
    LAYOUT_GROW_Y = 0x2,     // its height follows the dialog's height change
    LAYOUT_MOVE_X = 0x4,     // it moves right by the dialog's width change
    LAYOUT_MOVE_Y = 0x8,     // it moves down by the dialog's height change
    LAYOUT_REPAINT = 0x10,   // it is invalidated on every layout pass
    LAYOUT_CENTER_X = 0x20,  // it stays centred horizontally (before grow and move)
    LAYOUT_CENTER_Y = 0x40,  // it stays centred vertically (before grow and move)
    LAYOUT_GROUP_BEGIN = 0x1000,
    LAYOUT_GROUP_END = 0x2000,
    LAYOUT_GRIP = 0x4000,  // the size grip the layout made
};
const uint32_t kLayoutPlacing = 0x7F;   // the flags that move or size a control
const int kLayoutGroupCountShift = 16;  // bits 16-23: members of a group, in its first member
const uint32_t kLayoutGroupCountMask = 0xFF0000;

struct LayoutRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const LayoutRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

// One row of a dialog's layout table; the table ends with {-1, 0}. Rows with
// id -1 open (LAYOUT_GROUP_BEGIN) or close (LAYOUT_GROUP_END) a group.
struct LayoutTableEntry {
    int32_t id;
    uint32_t flags;
};

// A control under the layout, with its rectangle when the layout was set up.
struct LayoutEntry {
    int32_t id = 0;
    uint32_t flags = 0;
    LayoutRect initial;
};

struct DialogLayout {
    std::vector<LayoutEntry> entries;  // in table order, the size grip first
    int32_t initialClientWidth = 0;
    int32_t initialClientHeight = 0;
    int32_t minTrackX = -1;  // the smallest size the dialog may be given; -1: none
    int32_t minTrackY = -1;
    bool hasGrip = false;
};

// What the layout asks of the dialog's window.
class LayoutWindow {
public:
    virtual ~LayoutWindow() = default;
    // A control's rectangle in the dialog's client coordinates.
    virtual bool controlRect(int32_t id, LayoutRect& rect) = 0;
    // Moves and sizes a control, keeping its z-order and activation.
    virtual void placeControl(int32_t id, const LayoutRect& rect) = 0;
    virtual void invalidateControl(int32_t id) = 0;  // with erase
    virtual bool isChildWindow() = 0;
    virtual bool isVisible() = 0;
    virtual void setRedraw(bool on) = 0;
    virtual void redrawAll() = 0;  // at once, with erase and all children
};

// Multiply, then divide, rounded to nearest (halves away from zero).
int32_t mulDivRounded(int32_t a, int32_t b, int32_t c);

// Appends the controls of a layout table ({-1, 0} ends it), with their
// current rectangles and the group marks, to the layout.
void addLayoutTable(DialogLayout& layout, const LayoutTableEntry* table, LayoutWindow& window);
// Lays the controls out for a client area of cx by cy.
void updateLayout(DialogLayout& layout, LayoutWindow& window, int32_t cx, int32_t cy);
// One control of the pass: alone, or in a group whose initial rectangles
// span `group`, after `previous` (nullptr for the group's first member).
void positionControl(const DialogLayout& layout, LayoutWindow& window, int32_t cx, int32_t cy,
                     const LayoutRect& group, const LayoutEntry& entry, bool inGroup,
                     const LayoutEntry* previous);

// Scales a layout set up at one display scale (dots per inch) to another:
// the controls' opening rectangles and the opening client size. The
// smallest size is the caller's, who knows the new frame.
void scaleLayout(DialogLayout& layout, int32_t fromDpi, int32_t toDpi);

// The font a dialog template names.
struct DialogFont {
    uint16_t points = 0;
    uint16_t weight = 0;
    uint8_t italic = 0;
    uint8_t charset = 0;
    std::wstring face;  // UTF-16 units
};

// An extended dialog template as the resources store it, with its font
// replaced by `font`; the dialog's size and its controls stay as they are,
// so dialog units follow the new font. Empty when the data is not an
// extended template with a font, or is cut short.
std::vector<uint16_t> templateWithFont(const uint8_t* data, size_t size, const DialogFont& font);
