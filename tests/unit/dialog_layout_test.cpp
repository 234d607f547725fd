// The anchoring arithmetic of resizable dialogs, against a fake of the
// dialog's window: each control's rectangle, the placements and repaints
// the layout asks for, and the redraw switch.
#include "ui/dialog_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

LayoutRect rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    LayoutRect x;
    x.left = l;
    x.top = t;
    x.right = r;
    x.bottom = b;
    return x;
}

std::string show(const LayoutRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Stands in for the dialog's window: it holds the control rectangles and logs the calls that
// change or repaint something. Reading a rectangle leaves no log entry, so a test that counts or
// compares calls sees placements and repaints but not look-ups.
class FakeWindow : public LayoutWindow {
public:
    std::map<int32_t, LayoutRect> controls;
    std::vector<std::string> calls;
    // The defaults describe a visible top-level dialog, the case in which updateLayout switches
    // redrawing off and on again around its placements.
    bool child = false;
    bool visible = true;

    // Returns false for an unknown id and leaves r untouched. This is how a test stands for a
    // control that the dialog does not have.
    bool controlRect(int32_t id, LayoutRect& r) override {
        auto it = controls.find(id);
        if (it == controls.end()) return false;
        r = it->second;
        return true;
    }
    // Stores the rectangle as well as logging it, so a later controlRect call returns the new
    // place. Tests that lay out the same window twice depend on this.
    void placeControl(int32_t id, const LayoutRect& r) override {
        controls[id] = r;
        calls.push_back("place " + std::to_string(id) + " " + show(r));
    }
    void invalidateControl(int32_t id) override { calls.push_back("invalidate " + std::to_string(id)); }
    bool isChildWindow() override { return child; }
    bool isVisible() override { return visible; }
    void setRedraw(bool on) override { calls.push_back(on ? "redraw on" : "redraw off"); }
    void redrawAll() override { calls.push_back("redraw all"); }
};

// A layout set up for a 200 x 100 client area.
DialogLayout layoutFor(FakeWindow& window, const std::vector<LayoutTableEntry>& table) {
    DialogLayout layout;
    layout.initialClientWidth = 200;
    layout.initialClientHeight = 100;
    // The table is copied because it needs an end row. That row is id -1 with no flags; group
    // markers also have id -1 but carry a flag, so the flags tell the two apart.
    std::vector<LayoutTableEntry> rows = table;
    rows.push_back({-1, 0});
    // Reads the rectangles from the window at this moment as the initial ones. The controls must
    // therefore be in the fake before layoutFor is called; an id not found there gets no entry.
    addLayoutTable(layout, rows.data(), window);
    return layout;
}

// The deltas are cx - 200 and cy - 100. Growing shifts the right or bottom edge by the delta,
// moving shifts both edges. With both flags the result is that of moving alone: for a delta of 50,
// 10..50 becomes 60..100. Centring ignores the delta and uses the whole client: (301 - 40) / 2 =
// 130, with the fraction dropped.
TEST(PositionControl, AloneEachFlagAndTheCentrePrecedence) {
    const struct {
        const char* name;
        uint32_t flags;
        int32_t cx, cy;
        LayoutRect expected;
    } cases[] = {
        {"grow x", LAYOUT_GROW_X, 300, 100, rect(10, 20, 150, 40)},
        {"grow y", LAYOUT_GROW_Y, 200, 150, rect(10, 20, 50, 90)},
        {"move x", LAYOUT_MOVE_X, 300, 100, rect(110, 20, 150, 40)},
        {"move y", LAYOUT_MOVE_Y, 200, 150, rect(10, 70, 50, 90)},
        {"grow and move in both", LAYOUT_GROW_X | LAYOUT_MOVE_X | LAYOUT_GROW_Y | LAYOUT_MOVE_Y, 250, 130,
         rect(60, 50, 100, 70)},
        {"centre x before grow and move", LAYOUT_CENTER_X | LAYOUT_GROW_X | LAYOUT_MOVE_X, 301, 100,
         rect(130, 20, 170, 40)},
        {"centre y before grow", LAYOUT_CENTER_Y | LAYOUT_GROW_Y, 200, 151, rect(10, 65, 50, 85)},
        {"negative delta: smaller than it opened", LAYOUT_GROW_X | LAYOUT_MOVE_Y, 150, 80,
         rect(10, 0, 0, 20)},
        {"centre with a negative half truncates toward zero", LAYOUT_CENTER_X, 37, 100, rect(-1, 20, 39, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        window.controls[7] = rect(10, 20, 50, 40);
        DialogLayout layout = layoutFor(window, {{7, c.flags}});
        positionControl(layout, window, c.cx, c.cy, LayoutRect(), layout.entries[0], false, nullptr);
        EXPECT_EQ(show(window.controls[7]), show(c.expected));
        // One call means one placement and no separate invalidation, since none of the cases has
        // the repaint flag.
        ASSERT_EQ(window.calls.size(), 1u);
    }
}

// Two sources are mixed here: an edge that a flag changes is computed from the initial rectangle,
// an edge without a flag is taken from the window as it is now.
TEST(PositionControl, StartsFromTheCurrentRectangleAndSkipsWhatItCannotRead) {
    FakeWindow window;
    window.controls[7] = rect(10, 20, 50, 40);
    DialogLayout layout = layoutFor(window, {{7, LAYOUT_GROW_X}, {8, LAYOUT_MOVE_X}});
    window.controls[7] = rect(12, 25, 40, 45);  // moved since: top and bottom stay where they are now
    positionControl(layout, window, 210, 100, LayoutRect(), layout.entries[0], false, nullptr);
    // The right edge is the initial 50 plus the delta of 10. Taking the current 40 as the base
    // would give 50, and repeated resizing would then add up its own results.
    EXPECT_EQ(show(window.controls[7]), show(rect(12, 25, 60, 45)));
    EXPECT_EQ(layout.entries.size(), 1u);  // control 8 does not exist: not in the layout

    // The repaint flag alone invalidates the control and sets it where it is.
    window.calls.clear();
    // The size of 500 x 500 must have no effect here, and the rectangle placed is the window's,
    // with right edge 60, not the entry's with 40. The invalidation comes before the placement.
    LayoutEntry still{7, LAYOUT_REPAINT, rect(12, 25, 40, 45)};
    positionControl(layout, window, 500, 500, LayoutRect(), still, false, nullptr);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"invalidate 7", "place 7 (12,25,60,45)"}));
    // Without any flag the control is left alone.
    window.calls.clear();
    LayoutEntry none{7, 0, rect(12, 25, 40, 45)};
    positionControl(layout, window, 500, 500, LayoutRect(), none, false, nullptr);
    EXPECT_TRUE(window.calls.empty());
}

TEST(PositionControl, InAGroupMembersScaleAndKeepTheirGap) {
    // Two controls side by side in a group spanning 10..110; the dialog grows by 50.
    FakeWindow window;
    window.controls[1] = rect(10, 0, 50, 10);
    window.controls[2] = rect(60, 0, 110, 10);
    window.controls[3] = rect(70, 30, 90, 40);
    DialogLayout layout = layoutFor(window, {{-1, LAYOUT_GROUP_BEGIN},
                                             {1, LAYOUT_GROW_X},
                                             {2, LAYOUT_GROW_X},
                                             {3, LAYOUT_MOVE_X},
                                             {-1, LAYOUT_GROUP_END}});
    // Five rows give three entries: the group markers are not entries themselves. What they say is
    // folded into the first member's flags, with the begin flag and, from bit 16 up, the number of
    // members.
    ASSERT_EQ(layout.entries.size(), 3u);
    EXPECT_EQ(layout.entries[0].flags, LAYOUT_GROW_X | LAYOUT_GROUP_BEGIN | (3u << 16));
    EXPECT_EQ(layout.entries[1].flags, static_cast<uint32_t>(LAYOUT_GROW_X));
    // The group is 100 wide and becomes 150. By its own scaling control 1 would end at 10 + 40 *
    // 1.5 = 70, leaving a gap of 15 to control 2 at 85; it is placed at 75 instead.
    updateLayout(layout, window, 250, 100);
    // left = 10 + (R.left - 10) * 150 / 100, rounded to nearest.
    EXPECT_EQ(show(window.controls[2]), show(rect(85, 0, 160, 10)));
    // The member before was resized so that the gap of 10 stays: 50 + (85 - 60).
    EXPECT_EQ(show(window.controls[1]), show(rect(10, 0, 75, 10)));
    // Moving without growing keeps the width: 10 + 60 * 1.5 = 100.
    EXPECT_EQ(show(window.controls[3]), show(rect(100, 30, 120, 40)));
    // The window is visible, so the placements happen with redrawing off. Redrawing has to be on
    // again before the final full repaint.
    EXPECT_EQ(window.calls.front(), "redraw off");
    EXPECT_EQ(window.calls[window.calls.size() - 2], "redraw on");
    EXPECT_EQ(window.calls.back(), "redraw all");
}

// Calls positionControl directly with a group rectangle given by hand, so the horizontal
// arithmetic is tested without updateLayout working out the group first. Without a vertical flag,
// top and bottom stay at 0 and 10.
TEST(PositionControl, InAGroupCentringAndShrinking) {
    const struct {
        const char* name;
        uint32_t flags;
        int32_t cx;
        LayoutRect expected;
    } cases[] = {
        // G = 0..100 (with a second member), R = 40..60: left = 0 + (100 + 20 - 0 - 20) / 2.
        {"centre x in the group", LAYOUT_CENTER_X | LAYOUT_GROW_X, 220, rect(50, 0, 70, 10)},
        // Shrinking by 50: 40 * 50 / 100 = 20, 60 * 50 / 100 = 30.
        {"grow with a negative delta", LAYOUT_GROW_X, 150, rect(20, 0, 30, 10)},
        // 40 * 133 / 100 = 53.2 -> 53; 60 * 133 / 100 = 79.8 -> 80.
        {"rounded to nearest", LAYOUT_GROW_X, 233, rect(53, 0, 80, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        window.controls[1] = rect(0, 0, 100, 5);
        window.controls[2] = rect(40, 0, 60, 10);
        DialogLayout layout =
            layoutFor(window, {{-1, LAYOUT_GROUP_BEGIN}, {1, 0}, {2, c.flags}, {-1, LAYOUT_GROUP_END}});
        // Entry 1 is control 2: control 1 has no flags but still takes up an entry as a member of
        // the group.
        positionControl(layout, window, c.cx, 100, rect(0, 0, 100, 10), layout.entries[1], true, nullptr);
        EXPECT_EQ(show(window.controls[2]), show(c.expected));
    }
}

// The minimum is applied to the client size before the deltas are taken, and for child dialogs
// alone. For a hidden window the redraw switch is left out, but the full repaint at the end still
// comes.
TEST(UpdateLayout, ChildDialogsAreHeldAtTheirMinimumAndHiddenOnesNotFrozen) {
    FakeWindow window;
    window.child = true;
    window.visible = false;
    window.controls[4] = rect(150, 80, 190, 95);
    DialogLayout layout = layoutFor(window, {{4, LAYOUT_MOVE_X | LAYOUT_MOVE_Y}, {-1, 0x10}});
    layout.minTrackX = 200;
    layout.minTrackY = 100;
    updateLayout(layout, window, 120, 60);  // smaller than the minimum: clamped
    // Clamping 120 x 60 to 200 x 100 makes both deltas zero. The control is still placed, at the
    // rectangle it already has.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"place 4 (150,80,190,95)", "redraw all"}));
    // A top-level dialog is held by the minimum tracking size instead.
    window.child = false;
    window.calls.clear();
    updateLayout(layout, window, 120, 60);
    // Without the clamp the deltas are -80 and -40, so 150..190 becomes 70..110 and 80..95 becomes
    // 40..55.
    EXPECT_EQ(show(window.controls[4]), show(rect(70, 40, 110, 55)));
}

// Scaling rewrites the initial rectangles and the opening client size together. Both are the base
// of the deltas, so changing one without the other would shift controls at the next resize.
TEST(ScaleLayout, RectanglesAndTheOpeningClientFollowTheNewScale) {
    FakeWindow window;
    window.controls[1] = rect(10, 21, 50, 41);
    window.controls[2] = rect(-3, 0, 7, 5);
    DialogLayout layout = layoutFor(window, {{1, LAYOUT_GROW_X}, {2, LAYOUT_MOVE_Y}});
    layout.minTrackX = 230;
    layout.minTrackY = 130;
    // The factor is 144 / 96 = 1.5. For the second control -3 gives -4.5 and so -5, and 7 gives
    // 10.5 and so 11.
    scaleLayout(layout, 96, 144);
    EXPECT_EQ(show(layout.entries[0].initial), show(rect(15, 32, 75, 62)));  // 31.5 -> 32, 61.5 -> 62
    EXPECT_EQ(show(layout.entries[1].initial), show(rect(-5, 0, 11, 8)));    // halves away from zero
    EXPECT_EQ(layout.initialClientWidth, 300);
    EXPECT_EQ(layout.initialClientHeight, 150);
    EXPECT_EQ(layout.minTrackX, 230);  // the caller's, with the new frame
    EXPECT_EQ(layout.entries[0].flags, static_cast<uint32_t>(LAYOUT_GROW_X));
    // Back again, and nothing for an unknown or unchanged scale.
    scaleLayout(layout, 144, 96);
    // The rounding does not build up here: 32 * 96 / 144 = 21.3 gives 21 again, and 62 gives 41.3
    // and so 41.
    EXPECT_EQ(show(layout.entries[0].initial), show(rect(10, 21, 50, 41)));
    // An old scale of 0 gives no ratio to scale by, and equal scales change nothing; the width
    // stays at the 200 restored above.
    scaleLayout(layout, 0, 144);
    scaleLayout(layout, 120, 120);
    EXPECT_EQ(layout.initialClientWidth, 200);
}

// An extended dialog template: header, no menu, the default class, a
// caption, the font, then `controls` (raw bytes, 4-byte aligned already).
std::vector<uint8_t> dialogTemplate(uint32_t style, const std::u16string& face,
                                    const std::vector<uint8_t>& controls) {
    std::vector<uint8_t> t;
    // Appends one 16-bit unit, low byte first, and drops higher bits. A 32-bit field therefore
    // goes in as two units, the low half first, as with the style below.
    auto unit = [&t](uint32_t u) {
        t.push_back(static_cast<uint8_t>(u));
        t.push_back(static_cast<uint8_t>(u >> 8));
    };
    auto text = [&unit](const std::u16string& s) {
        for (char16_t c : s) unit(c);
        unit(0);
    };
    // Version 1 and then 0xFFFF mark the extended form of the template. The header up to the menu
    // is 13 units, or 26 bytes, a length the font test counts on.
    unit(1);
    unit(0xFFFF);
    unit(0), unit(0);                         // help id
    unit(0), unit(0);                         // extended style
    unit(style & 0xFFFF), unit(style >> 16);  // style
    unit(2);                                  // controls
    unit(0), unit(0), unit(219), unit(145);   // x, y, cx, cy
    unit(0);                                  // no menu
    unit(0xFFFF), unit(0x8002);               // a class by ordinal
    // 13 letters and the ending zero make 14 units. A different caption moves the font, and fontAt
    // in the test below has to change with it.
    text(u"JRE Not Found");
    unit(8), unit(400), unit(0x0100);  // 8 points, weight 400, not italic, character set 1
    text(face);
    while (t.size() % 4) t.push_back(0);
    // The face has a variable length, so padding brings the controls to a multiple of 4. "Tahom"
    // ends at byte 78 and gets two bytes; "MS Shell Dlg" ends at 92 and gets none.
    t.insert(t.end(), controls.begin(), controls.end());
    return t;
}

TEST(TemplateWithFont, ReplacesTheFontAndKeepsTheRestInPlace) {
    const std::vector<uint8_t> controls = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Bit 0x40 is the one that says a font follows; 0x8 without it counts as no font, as the next
    // test shows.
    const uint32_t setFont = 0x40 | 0x8;
    // Faces of odd and even lengths move the controls by 2 bytes, or not.
    for (const std::u16string& before : {std::u16string(u"MS Shell Dlg"), std::u16string(u"Tahom")}) {
        for (const std::wstring& after :
             {std::wstring(L"Segoe UI"), std::wstring(L"Segoe"), std::wstring()}) {
            SCOPED_TRACE(std::string(after.begin(), after.end()) + " over " + std::to_string(before.size()));
            const std::vector<uint8_t> original = dialogTemplate(setFont, before, controls);
            DialogFont font;
            font.points = 9;
            font.weight = 700;
            font.italic = 1;
            font.charset = 0xEE;
            font.face = after;
            // The result is in 16-bit units while the input is in bytes, hence the factors of 2 in
            // the checks. An empty result would mean that the template could not be read.
            const std::vector<uint16_t> replaced = templateWithFont(original.data(), original.size(), font);
            ASSERT_FALSE(replaced.empty());
            // Up to the font the same units.
            const size_t fontAt = (26 + 2 + 4 + 2 * 14) / 2;
            for (size_t i = 0; i < fontAt; ++i)
                ASSERT_EQ(replaced[i], original[2 * i] | (original[2 * i + 1] << 8));
            EXPECT_EQ(replaced[fontAt], 9);
            EXPECT_EQ(replaced[fontAt + 1], 700);
            // Two byte fields share this unit: italic 1 is the low byte, the character set 0xEE
            // the high one.
            EXPECT_EQ(replaced[fontAt + 2], 0xEE01);
            EXPECT_EQ(
                std::wstring(replaced.begin() + fontAt + 3, replaced.begin() + fontAt + 3 + after.size()),
                after);
            EXPECT_EQ(replaced[fontAt + 3 + after.size()], 0);
            // The controls follow at a 4-byte boundary, unchanged.
            const size_t controlsAt = (2 * (fontAt + 4 + after.size()) + 3) / 4 * 4;
            // The total must end exactly with the controls. It is an assertion because the loop
            // below indexes up to that size.
            ASSERT_EQ(replaced.size() * 2, controlsAt + controls.size());
            for (size_t i = 0; i < controls.size(); ++i)
                EXPECT_EQ((replaced[(controlsAt + i) / 2] >> (8 * (i % 2))) & 0xFF, controls[i]) << i;
        }
    }
}

TEST(TemplateWithFont, LeavesWhatItCannotReadAlone) {
    DialogFont font;
    font.points = 9;
    font.face = L"Segoe UI";
    const std::vector<uint8_t> good = dialogTemplate(0x48, u"MS Shell Dlg", {0, 0, 0, 0});
    // The uncut template has to work first; otherwise the empty results below could come from a
    // fault common to all the cases.
    EXPECT_FALSE(templateWithFont(good.data(), good.size(), font).empty());
    // The builder writes the font fields even so. The style alone says that there is no font to
    // replace.
    std::vector<uint8_t> noFont = dialogTemplate(0x08, u"MS Shell Dlg", {});
    std::vector<uint8_t> classic = good;
    classic[2] = classic[3] = 0;  // no 0xFFFF signature: a classic template
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"no font named", noFont},
        {"not an extended template", classic},
        {"cut in the caption", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"cut in the face", std::vector<uint8_t>(good.begin(), good.begin() + 70)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(templateWithFont(c.data.data(), c.data.size(), font).empty());
    }
}

}  // namespace
