// The single-instance channel's portable rules: the argument text in the
// shared block and the names derived from the executable's path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "instance/channel.h"
#include "unit_files.h"

namespace {

using Block = std::vector<uint8_t>;

// A block whose bytes all hold a mark, so that what the writer leaves alone shows.
Block markedBlock(uint8_t mark = 0xEE) { return Block(kChannelBlockSize, mark); }

std::string show(const StringList& list) {
    std::string text = "[";
    for (size_t i = 0; i < list.size(); ++i) text += (i ? ", \"" : "\"") + unit::show(list[i]) + "\"";
    return text + "]";
}

// A block holding the given UTF-16 units from offset 12, zero elsewhere.
Block rawBlock(const std::vector<uint16_t>& units) {
    Block block(kChannelBlockSize, 0);
    for (size_t i = 0; i < units.size() && kArgumentTextOffset + 2 * i + 1 < block.size(); ++i) {
        block[kArgumentTextOffset + 2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
        block[kArgumentTextOffset + 2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return block;
}

// 258 * (2 + 2) + (4 + 2) + 2 = 1040 bytes.
StringList manyOf1040() {
    StringList list(258, L"a");
    list.push_back(L"ab");
    return list;
}

TEST(ArgumentText, ListsArriveAsTheReceiverSeesThem) {
    const std::wstring longest(518, L'x');  // 2 * 518 + 2 + 2 = 1040 bytes
    const struct {
        const char* name;
        StringList sent;
        StringList received;
    } cases[] = {
        {"empty list", {}, {L""}},
        {"one argument", {L"doc.txt"}, {L"doc.txt"}},
        {"several", {L"-open", L"C:\\My Files\\a b.txt", L"x"}, {L"-open", L"C:\\My Files\\a b.txt", L"x"}},
        {"empty middle argument", {L"a", L"", L"b"}, {L"a", L"", L"b"}},
        {"two empty middle arguments", {L"a", L"", L"", L"b"}, {L"a", L"", L"", L"b"}},
        {"leading empty argument", {L"", L"b"}, {L"", L"b"}},
        {"trailing empty argument lost", {L"a", L""}, {L"a"}},
        {"trailing empty arguments lost", {L"a", L"b", L"", L""}, {L"a", L"b"}},
        {"only an empty argument", {L""}, {L""}},
        {"outside the ANSI code page",
         {L"\u00e9t\u00e9 \u4e2d\u6587", L"\U0001F600"},
         {L"\u00e9t\u00e9 \u4e2d\u6587", L"\U0001F600"}},
        {"exactly 1040 bytes", {longest}, {longest}},
        {"exactly 1040 bytes in many", manyOf1040(), manyOf1040()},
    };
    for (const auto& c : cases) {
        Block block = markedBlock();
        ASSERT_TRUE(encodeArgumentText(c.sent, block.data())) << c.name;
        EXPECT_EQ(decodeArgumentText(block.data()), c.received)
            << c.name << ": " << show(decodeArgumentText(block.data()));
    }
}

TEST(ArgumentText, RefusesMoreThan1040BytesAndWritesNothing) {
    const StringList tooLong[] = {
        {std::wstring(519, L'x')},  // 1042 bytes
        StringList(260, L"a"),      // 260 * 4 + 2 = 1042 bytes
        {std::wstring(600, L'y'), std::wstring(600, L'z')},
    };
    for (const StringList& list : tooLong) {
        Block block = markedBlock();
        EXPECT_FALSE(encodeArgumentText(list, block.data()));
        EXPECT_EQ(block, markedBlock()) << "the block changed";
    }
}

TEST(ArgumentText, WritesOnlyTheTextAreaAsLittleEndianUnits) {
    Block block = markedBlock();
    ASSERT_TRUE(encodeArgumentText({L"ab", L"\u20ac"}, block.data()));
    for (size_t i = 0; i < kArgumentTextOffset; ++i) EXPECT_EQ(block[i], 0xEE) << "header byte " << i;
    const uint8_t text[] = {'a', 0, 'b', 0, 0, 0, 0xAC, 0x20, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(block.data() + kArgumentTextOffset, text, sizeof(text)));
    // The rest of the writer's area is cleared; beyond it nothing is written.
    for (size_t i = kArgumentTextOffset + sizeof(text); i < kArgumentTextOffset + kArgumentTextLimit; ++i)
        ASSERT_EQ(block[i], 0) << "byte " << i;
    for (size_t i = kArgumentTextOffset + kArgumentTextLimit; i < kChannelBlockSize; ++i)
        ASSERT_EQ(block[i], 0xEE) << "byte " << i;
}

TEST(ArgumentText, ALaterShortListLeavesNothingOfALongerOne) {
    Block block = markedBlock();
    ASSERT_TRUE(encodeArgumentText({L"first-long-argument", L"second", L"third"}, block.data()));
    ASSERT_TRUE(encodeArgumentText({L"x"}, block.data()));
    EXPECT_EQ(decodeArgumentText(block.data()), StringList{L"x"});
}

TEST(ArgumentText, ReaderStopsBeforeOffset2090) {
    std::vector<uint16_t> endless((kChannelBlockSize - kArgumentTextOffset) / 2, L'x');
    // No zero unit at all: nothing arrives.
    EXPECT_EQ(decodeArgumentText(rawBlock(endless).data()), StringList{});
    // One finished argument, then text up to the end: the unfinished one is dropped.
    std::vector<uint16_t> oneThenEndless = endless;
    oneThenEndless[0] = L'a';
    oneThenEndless[1] = 0;
    EXPECT_EQ(decodeArgumentText(rawBlock(oneThenEndless).data()), StringList{L"a"});
    // The last two bytes of the block are never read as text.
    std::vector<uint16_t> lastUnitZero = endless;
    lastUnitZero.back() = 0;
    EXPECT_EQ(decodeArgumentText(rawBlock(lastUnitZero).data()), StringList{});
    // A text ending in the area no writer uses still arrives.
    std::vector<uint16_t> lateEnd(800, L'q');
    lateEnd.push_back(0);
    lateEnd.push_back(0);
    EXPECT_EQ(decodeArgumentText(rawBlock(lateEnd).data()), StringList{std::wstring(800, L'q')});
}

TEST(ChannelName, IsTheModulePathWithUnderscoresForBackslashes) {
    const struct {
        std::wstring path;
        std::wstring name;
    } cases[] = {
        {L"C:\\Apps\\Tool\\tool.exe", L"C:_Apps_Tool_tool.exe"},
        {L"C:\\Program Files (x86)\\My App\\MyApp.EXE", L"C:_Program Files (x86)_My App_MyApp.EXE"},
        {L"\\\\server\\share\\app.exe", L"__server_share_app.exe"},
        {L"/opt/app/vorn", L"/opt/app/vorn"},
        {L"C:\\" + std::wstring(kMaxChannelName - 3, L'a'), L"C:_" + std::wstring(kMaxChannelName - 3, L'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(channelName(c.path), c.name) << unit::show(c.path);
}

TEST(ChannelName, ALongPathGetsAShortStableName) {
    const std::wstring folder = L"C:\\" + std::wstring(200, L'd') + L"\\";
    const std::wstring a = folder + std::wstring(60, L'a') + L".exe";
    const std::wstring b = folder + std::wstring(59, L'a') + L"b.exe";
    const std::wstring name = channelName(a);
    EXPECT_EQ(name, L"vorn_" + pathHash(a));
    EXPECT_LE(name.size() + 8, 255u);
    EXPECT_EQ(name.find(L'\\'), std::wstring::npos);
    EXPECT_EQ(channelName(a), name);  // the same path, the same name
    EXPECT_NE(channelName(b), name);  // another path, another name
    EXPECT_NE(channelName(a + L"x"), name);
}

TEST(ChannelName, HashIsSixteenHexDigitsOfTheUtf16Units) {
    EXPECT_EQ(pathHash(L""), L"cbf29ce484222325");  // nothing hashed: the FNV-1a basis
    const std::wstring h = pathHash(L"/opt/app/vorn");
    EXPECT_EQ(h.size(), 16u);
    EXPECT_EQ(h.find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    EXPECT_NE(pathHash(L"/opt/app/vorn"), pathHash(L"/opt/app/Vorn"));
    EXPECT_NE(pathHash(L"\u0100"), pathHash(L"\u0001"));  // both bytes of a unit count
}

}  // namespace
