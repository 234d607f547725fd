// The platform-free parts of the dialogs: the link colour values, the
// targets a link opens and the placement arithmetic of a centred dialog.
#include <gtest/gtest.h>

#include <cstdint>
#include <cwchar>
#include <string>

#include "ui/dialog_layout.h"
#include "ui/hyperlink.h"

namespace {

TEST(LinkColour, AcceptedValuesGiveRedGreenBlue) {
    const struct {
        const wchar_t* text;
        uint32_t colour;  // 0x00BBGGRR
    } cases[] = {
        {L"0,128,255", 0xFF8000},    // red, green, blue
        {L"0,0,255", 0xFF0000},      // blue
        {L"255,0,0", 0x0000FF},      // red
        {L" 1, 2, 3", 0x030201},     // leading blanks
        {L"+1,-0,\t3", 0x030001},    // signs and a tab
        {L"256,257,511", 0xFF0100},  // the low 8 bits of each number
        {L"-2,0,0", 0x0000FE},       // a negative number other than -1
        {L"12a,34x,5y", 0x05220C},   // reading stops at the first other character
        {L"1,2,3,4", 0x030201},      // the rest after the second comma is read as far as it goes
        {L",,7", 0x070000},          // empty first and second numbers read as 0
        {L"1,2,x", 0x000201},        // a third part without digits reads as 0
        {L"00,000,0000", 0},         // 11 characters: the longest value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << std::string(c.text, c.text + wcslen(c.text)));
        uint32_t colour = 0xDEADBEEF;
        ASSERT_TRUE(parseLinkColour(c.text, colour));
        EXPECT_EQ(colour, c.colour);
    }
}

TEST(LinkColour, RefusedValuesLeaveTheColour) {
    const wchar_t* const cases[] = {
        L"0,128",         // two numbers
        L"0,128,",        // nothing after the second comma
        L"-1,0,0",        // a number that reads as -1
        L"0,-1,0",        // in any place
        L"0,0,-1",        // the third
        L"0,0,-1x",       // reads as -1
        L"000,000,0000",  // 12 characters or more
        L"0, 128, 255 ",  // 12 with blanks
        L"",              // empty
        L"0",             // one number
        L"blue",          // a name
    };
    for (const wchar_t* text : cases) {
        SCOPED_TRACE(::testing::Message() << "value " << std::string(text, text + wcslen(text)));
        uint32_t colour = 0xDEADBEEF;
        EXPECT_FALSE(parseLinkColour(text, colour));
        EXPECT_EQ(colour, 0xDEADBEEFu);
    }
}

TEST(LinkTarget, OnlyWebAddressesAreOpened) {
    const struct {
        const wchar_t* target;
        bool opened;
    } cases[] = {
        {L"https://jdk.java.net/", true},
        {L"http://example.com/a?b=1&c=2", true},
        {L"HTTPS://EXAMPLE.COM", true},  // any letter case
        {L"https://", false},            // nothing after the scheme
        {L"file:///C:/Windows/notepad.exe", false},
        {L"C:\\Windows\\system32\\calc.exe", false},
        {L"javascript:alert(1)", false},
        {L"mailto:someone@example.com", false},
        {L" https://example.com", false},  // not at the start
        {L"httpsx://example.com", false},
        {L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "target " << std::string(c.target, c.target + wcslen(c.target)));
        EXPECT_EQ(isWebAddress(c.target), c.opened);
    }
}

TEST(CentredOrigin, CentresThenPushesBackIntoTheArea) {
    const struct {
        const char* name;
        int32_t centreLow, centreHigh, size, areaLow, areaHigh, origin;
    } cases[] = {
        {"middle of the work area", 0, 1280, 400, 0, 1280, 440},
        {"odd sizes truncate each half", 0, 1279, 401, 0, 1279, 439},
        {"over an owner inside the area", 100, 500, 200, 0, 1280, 200},
        {"owner off the far edge: far edge first", 1200, 1600, 300, 0, 1280, 980},
        {"owner off the near edge", -500, -100, 300, 0, 1280, 0},
        {"wider than the area: near edge wins", 0, 800, 1000, 0, 800, 0},
        {"a work area that does not start at 0", 0, 0, 100, 40, 1024, 40},
        {"negative coordinates truncate toward zero", -301, -100, 101, -2000, 2000, -250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(centredOrigin(c.centreLow, c.centreHigh, c.size, c.areaLow, c.areaHigh), c.origin);
    }
}

}  // namespace
