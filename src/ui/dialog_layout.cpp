/*
 * Works out where dialog controls go when the client area changes size, and rebuilds a dialog
 * template around another font. addLayoutTable records the controls' rectangles first;
 * updateLayout then walks those entries on each resize, finds the span of each group and hands
 * every control to positionControl, which computes both axes and places it through LayoutWindow.
 * The recorded rectangles and client size are the base for the arithmetic, so they must describe
 * the same moment and scale; scaleLayout converts them together. The template code shares no state
 * with the layout.
 */
#include "ui/dialog_layout.h"

#include <algorithm>

int32_t centredOrigin(int32_t centreLow, int32_t centreHigh, int32_t size, int32_t areaLow,
                      int32_t areaHigh) {
    int32_t origin = (centreLow + centreHigh) / 2 - size / 2;
    // A window of 300 centred on 0 to 1000 starts at 350; if the area ends at 600 it is pulled
    // back to 300. The near edge is checked last, so it wins when the window is larger than the
    // area.
    if (origin + size > areaHigh) origin = areaHigh - size;
    if (origin < areaLow) origin = areaLow;
    return origin;
}

int32_t mulDivRounded(int32_t a, int32_t b, int32_t c) {
    // A zero divisor gives -1, which can't be told from a real result of -1; placeAxis and
    // scaleLayout rule out zero before they call.
    if (c == 0) return -1;
    int64_t product = static_cast<int64_t>(a) * b;
    int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
    bool negative = (product < 0) != (c < 0);
    // Half the divisor is added to the magnitude and the sign put back afterwards, so both signs
    // round alike: 7 * 3 / 2 gives (21 + 1) / 2 = 11, and -7 * 3 / 2 gives -11.
    int64_t magnitude = (product < 0 ? -product : product) + half;
    int64_t quotient = magnitude / (c < 0 ? -static_cast<int64_t>(c) : c);
    return static_cast<int32_t>(negative ? -quotient : quotient);
}

void addLayoutTable(DialogLayout& layout, const LayoutTableEntry* table, LayoutWindow& window) {
    bool groupOpen = false;
    size_t groupStart = 0;
    for (const LayoutTableEntry* row = table; !(row->id == -1 && row->flags == 0); ++row) {
        if (row->id == -1) {
            if (row->flags == LAYOUT_GROUP_BEGIN) {
                groupOpen = true;
                groupStart = layout.entries.size();
            } else if (row->flags == LAYOUT_GROUP_END && groupOpen) {
                // Only controls that were found are counted, so a group of three rows with one
                // control absent gets a count of 2. A group in which none was found leaves no
                // mark.
                if (groupStart < layout.entries.size()) {
                    uint32_t count = static_cast<uint32_t>(layout.entries.size() - groupStart);
                    uint32_t& flags = layout.entries[groupStart].flags;
                    flags = (flags & ~kLayoutGroupCountMask) |
                            ((count << kLayoutGroupCountShift) & kLayoutGroupCountMask);
                }
                groupOpen = false;
            }
            continue;
        }
        LayoutEntry entry;
        entry.id = row->id;
        entry.flags = row->flags;
        // A control the window doesn't have is left out, which lets one table serve dialogs that
        // lack some of its controls.
        if (!window.controlRect(row->id, entry.initial)) continue;
        // The mark goes on the first control actually added, not on the first row, because
        // updateLayout looks for it there together with the count.
        if (groupOpen && layout.entries.size() == groupStart) entry.flags |= LAYOUT_GROUP_BEGIN;
        layout.entries.push_back(entry);
    }
}

namespace {

struct Axis {
    uint32_t center, grow, move;
};

// One axis of positionControl: `low`/`high` are the current coordinates,
// changed in place; the rest are the same axis of the other inputs.
void placeAxis(const Axis& axis, uint32_t flags, int32_t size, int32_t delta, int32_t groupLow,
               int32_t groupHigh, int32_t initialLow, int32_t initialHigh, bool inGroup, int32_t& low,
               int32_t& high) {
    const int32_t initialSize = initialHigh - initialLow;
    // Centring wins over growing and moving. Without any of these flags the axis keeps the current
    // coordinates passed in.
    if (flags & axis.center) {
        low =
            inGroup ? groupLow + (groupHigh + delta - groupLow - initialSize) / 2 : (size - initialSize) / 2;
        high = low + initialSize;
    } else if (flags & (axis.grow | axis.move)) {
        if (!inGroup) {
            // Outside a group the far edge follows the change in either case. With grow alone the
            // near edge stays where it is now; with move it shifts as well, so move wins when both
            // flags are set.
            high = initialHigh + delta;
            if (flags & axis.move) low = initialLow + delta;
            return;
        }
        const int32_t groupSize = groupHigh - groupLow;
        if (groupSize == 0) return;  // nothing to scale by: the control stays
        // Offsets from the group's near edge are scaled by its new size over its old one. In a
        // group from 10 to 110 with a delta of 50, a control from 60 to 110 starts at 10 + 50 *
        // 150 / 100 = 85; it ends at 160 if it grows, at 135 if it only moves.
        low = groupLow + mulDivRounded(initialLow - groupLow, groupSize + delta, groupSize);
        high = (flags & axis.grow)
                   ? groupLow + mulDivRounded(initialHigh - groupLow, groupSize + delta, groupSize)
                   : low + initialSize;
    }
}

}  // namespace

void positionControl(const DialogLayout& layout, LayoutWindow& window, int32_t cx, int32_t cy,
                     const LayoutRect& group, const LayoutEntry& entry, bool inGroup,
                     const LayoutEntry* previous) {
    LayoutRect rect;
    if (!window.controlRect(entry.id, rect)) return;
    const LayoutRect& r = entry.initial;
    // Measured from the recorded client size, not from the last pass, so rounding doesn't build up
    // over many resizes.
    const int32_t dx = cx - layout.initialClientWidth;
    const int32_t dy = cy - layout.initialClientHeight;
    placeAxis({LAYOUT_CENTER_X, LAYOUT_GROW_X, LAYOUT_MOVE_X}, entry.flags, cx, dx, group.left, group.right,
              r.left, r.right, inGroup, rect.left, rect.right);
    placeAxis({LAYOUT_CENTER_Y, LAYOUT_GROW_Y, LAYOUT_MOVE_Y}, entry.flags, cy, dy, group.top, group.bottom,
              r.top, r.bottom, inGroup, rect.top, rect.bottom);
    if (inGroup && previous) {
        // The member before keeps its initial gap to this one: it is resized, not moved.
        LayoutRect before;
        bool changed = false;
        // The member before was placed by its own call just earlier, so the rectangle read here is
        // its new one and only the far edge is replaced. This depends on updateLayout going
        // through a group in order.
        if (window.controlRect(previous->id, before)) {
            if ((entry.flags & LAYOUT_GROW_X) && !(entry.flags & LAYOUT_CENTER_X) && group.width() != 0) {
                // If the member before ended at 50 and this one began at 60 and now begins at 85,
                // the earlier one ends at 75 and the gap stays 10. In a group of zero width
                // placeAxis scales nothing, so its neighbour is left alone too.
                before.right = previous->initial.right + (rect.left - r.left);
                changed = true;
            }
            if ((entry.flags & LAYOUT_GROW_Y) && !(entry.flags & LAYOUT_CENTER_Y) && group.height() != 0) {
                before.bottom = previous->initial.bottom + (rect.top - r.top);
                changed = true;
            }
            if (changed) window.placeControl(previous->id, before);
        }
    }
    if (entry.flags & LAYOUT_REPAINT) window.invalidateControl(entry.id);
    // kLayoutPlacing includes the LAYOUT_REPAINT bit, so a control with that flag alone is placed
    // again at its current rectangle.
    if (entry.flags & kLayoutPlacing) window.placeControl(entry.id, rect);
}

void updateLayout(DialogLayout& layout, LayoutWindow& window, int32_t cx, int32_t cy) {
    // The minimum applies to a child window only when both dimensions are set; a smaller client
    // area is then laid out as if it had the minimum size.
    if (window.isChildWindow() && layout.minTrackX != -1 && layout.minTrackY != -1) {
        cx = std::max(cx, layout.minTrackX);
        cy = std::max(cy, layout.minTrackY);
    }
    const bool redrawOff = window.isVisible();
    // Redrawing is held off while controls move one by one, and only for a visible window; the
    // same saved answer decides whether it is turned on again.
    if (redrawOff) window.setRedraw(false);
    const size_t count = layout.entries.size();
    for (size_t i = 0; i < count;) {
        const LayoutEntry& first = layout.entries[i];
        if (!(first.flags & LAYOUT_GROUP_BEGIN)) {
            positionControl(layout, window, cx, cy, LayoutRect(), first, false, nullptr);
            ++i;
            continue;
        }
        size_t members = (first.flags & kLayoutGroupCountMask) >> kLayoutGroupCountShift;
        // An unclosed group has a count of 0. At least one member is taken so that the loop
        // advances, and no more than there are entries left.
        members = std::max<size_t>(1, std::min(members, count - i));
        LayoutRect group = first.initial;
        // The span must be complete before the first member is placed, since every member is
        // scaled against it.
        for (size_t m = i; m < i + members; ++m) {
            const LayoutRect& r = layout.entries[m].initial;
            group.left = std::min(group.left, r.left);
            group.top = std::min(group.top, r.top);
            group.right = std::max(group.right, r.right);
            group.bottom = std::max(group.bottom, r.bottom);
        }
        for (size_t m = i; m < i + members; ++m) {
            positionControl(layout, window, cx, cy, group, layout.entries[m], true,
                            m == i ? nullptr : &layout.entries[m - 1]);
        }
        i += members;
    }
    if (redrawOff) window.setRedraw(true);
    window.redrawAll();
}

void scaleLayout(DialogLayout& layout, int32_t fromDpi, int32_t toDpi) {
    if (fromDpi <= 0 || toDpi <= 0 || fromDpi == toDpi) return;
    // Edges are scaled rather than widths, so two controls that share an edge still share it after
    // rounding. From 96 to 144, an edge at 101 becomes 151.5, rounded to 152.
    auto scale = [fromDpi, toDpi](int32_t& value) { value = mulDivRounded(value, toDpi, fromDpi); };
    for (LayoutEntry& entry : layout.entries) {
        scale(entry.initial.left);
        scale(entry.initial.top);
        scale(entry.initial.right);
        scale(entry.initial.bottom);
    }
    scale(layout.initialClientWidth);
    scale(layout.initialClientHeight);
}

namespace {

const uint32_t kDialogSetFont = 0x40;    // DS_SETFONT: the template names a font
const size_t kTemplateHeaderBytes = 26;  // up to the menu

bool readUnit(const uint8_t* data, size_t size, size_t at, uint16_t& unit) {
    // Fails without touching the output when fewer than two bytes remain. Units are put together
    // low byte first, whatever the machine's byte order or the data's alignment.
    if (at + 2 > size) return false;
    unit = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
    return true;
}

// Steps over a zero-ended text, or (where allowed) 0xFFFF and an ordinal.
bool skipText(const uint8_t* data, size_t size, size_t& at, bool ordinal) {
    uint16_t unit = 0;
    if (!readUnit(data, size, at, unit)) return false;
    if (ordinal && unit == 0xFFFF) {
        // Two bytes for the 0xFFFF mark and two for the ordinal. An absent menu or class is a
        // single zero unit, which the loop below steps over.
        at += 4;
        return at <= size;
    }
    for (;;) {
        if (!readUnit(data, size, at, unit)) return false;
        at += 2;
        if (unit == 0) return true;
    }
}

}  // namespace

std::vector<uint16_t> templateWithFont(const uint8_t* data, size_t size, const DialogFont& font) {
    std::vector<uint16_t> result;
    uint16_t version = 0, signature = 0, styleLow = 0, styleHigh = 0;
    if (!readUnit(data, size, 0, version) || !readUnit(data, size, 2, signature) || version != 1 ||
        signature != 0xFFFF || !readUnit(data, size, 12, styleLow) || !readUnit(data, size, 14, styleHigh))
        return result;
    // The style is a 32-bit value at offset 12, read in two halves. A template without a font has
    // no font block to replace, so the result is empty.
    if (!((styleLow | (uint32_t(styleHigh) << 16)) & kDialogSetFont) || size < kTemplateHeaderBytes)
        return result;
    size_t at = kTemplateHeaderBytes;
    // Menu, window class, caption; then the font: size, weight, italic and
    // character set, face.
    if (!skipText(data, size, at, true) || !skipText(data, size, at, true) ||
        !skipText(data, size, at, false))
        return result;
    const size_t fontAt = at;
    // Three units come before the face name: size, weight, and the one that holds italic and
    // character set.
    at += 6;
    if (!skipText(data, size, at, false)) return result;
    // The controls begin at the next 4-byte boundary.
    const size_t controlsAt = std::min(size, (at + 3) & ~size_t(3));

    // Everything before the font is copied unchanged. The header and each skipped text have even
    // lengths, so fontAt is even and no pair of bytes is split.
    for (size_t i = 0; i < fontAt; i += 2)
        result.push_back(static_cast<uint16_t>(data[i] | (data[i + 1] << 8)));
    result.push_back(font.points);
    result.push_back(font.weight);
    // Italic takes the low byte and the character set the high one: 1 and 2 give 0x0201.
    result.push_back(static_cast<uint16_t>(font.italic | (font.charset << 8)));
    for (wchar_t unit : font.face) result.push_back(static_cast<uint16_t>(unit));
    result.push_back(0);
    // An even number of 16-bit units ends on a 4-byte boundary, where the controls must begin. A
    // new face name of another length can change the padding: 27 units, or 54 bytes, get one more
    // to reach 56.
    if (result.size() % 2) result.push_back(0);
    // Source and result both start the controls at a multiple of 4, so the alignment inside them
    // holds. An odd last byte is completed with zero.
    for (size_t i = controlsAt; i < size; i += 2)
        result.push_back(static_cast<uint16_t>(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0)));
    return result;
}
