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

class FakeWindow : public LayoutWindow {
public:
    std::map<int32_t, LayoutRect> controls;
    std::vector<std::string> calls;
    bool child = false;
    bool visible = true;

    bool controlRect(int32_t id, LayoutRect& r) override {
        auto it = controls.find(id);
        if (it == controls.end()) return false;
        r = it->second;
        return true;
    }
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
    std::vector<LayoutTableEntry> rows = table;
    rows.push_back({-1, 0});
    addLayoutTable(layout, rows.data(), window);
    return layout;
}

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
        ASSERT_EQ(window.calls.size(), 1u);
    }
}

TEST(PositionControl, StartsFromTheCurrentRectangleAndSkipsWhatItCannotRead) {
    FakeWindow window;
    window.controls[7] = rect(10, 20, 50, 40);
    DialogLayout layout = layoutFor(window, {{7, LAYOUT_GROW_X}, {8, LAYOUT_MOVE_X}});
    window.controls[7] = rect(12, 25, 40, 45);  // moved since: top and bottom stay where they are now
    positionControl(layout, window, 210, 100, LayoutRect(), layout.entries[0], false, nullptr);
    EXPECT_EQ(show(window.controls[7]), show(rect(12, 25, 60, 45)));
    EXPECT_EQ(layout.entries.size(), 1u);  // control 8 does not exist: not in the layout

    // The repaint flag alone invalidates the control and sets it where it is.
    window.calls.clear();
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
    ASSERT_EQ(layout.entries.size(), 3u);
    EXPECT_EQ(layout.entries[0].flags, LAYOUT_GROW_X | LAYOUT_GROUP_BEGIN | (3u << 16));
    EXPECT_EQ(layout.entries[1].flags, static_cast<uint32_t>(LAYOUT_GROW_X));
    updateLayout(layout, window, 250, 100);
    // left = 10 + (R.left - 10) * 150 / 100, rounded to nearest.
    EXPECT_EQ(show(window.controls[2]), show(rect(85, 0, 160, 10)));
    // The member before was resized so that the gap of 10 stays: 50 + (85 - 60).
    EXPECT_EQ(show(window.controls[1]), show(rect(10, 0, 75, 10)));
    // Moving without growing keeps the width: 10 + 60 * 1.5 = 100.
    EXPECT_EQ(show(window.controls[3]), show(rect(100, 30, 120, 40)));
    EXPECT_EQ(window.calls.front(), "redraw off");
    EXPECT_EQ(window.calls[window.calls.size() - 2], "redraw on");
    EXPECT_EQ(window.calls.back(), "redraw all");
}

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
        positionControl(layout, window, c.cx, 100, rect(0, 0, 100, 10), layout.entries[1], true, nullptr);
        EXPECT_EQ(show(window.controls[2]), show(c.expected));
    }
}

TEST(UpdateLayout, ChildDialogsAreHeldAtTheirMinimumAndHiddenOnesNotFrozen) {
    FakeWindow window;
    window.child = true;
    window.visible = false;
    window.controls[4] = rect(150, 80, 190, 95);
    DialogLayout layout = layoutFor(window, {{4, LAYOUT_MOVE_X | LAYOUT_MOVE_Y}, {-1, 0x10}});
    layout.minTrackX = 200;
    layout.minTrackY = 100;
    updateLayout(layout, window, 120, 60);  // smaller than the minimum: clamped
    EXPECT_EQ(window.calls, (std::vector<std::string>{"place 4 (150,80,190,95)", "redraw all"}));
    // A top-level dialog is held by the minimum tracking size instead.
    window.child = false;
    window.calls.clear();
    updateLayout(layout, window, 120, 60);
    EXPECT_EQ(show(window.controls[4]), show(rect(70, 40, 110, 55)));
}

}  // namespace
