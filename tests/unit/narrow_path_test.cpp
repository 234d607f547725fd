// Paths for the VM's narrow text: kept when the ANSI code page (Linux:
// UTF-8) carries them, else their short form when they exist.
#include "vm/narrow_path.h"

#include <gtest/gtest.h>

#include "os/os.h"
#include "unit_files.h"

namespace {

TEST(FitsNarrow, AgreesWithAConversionThereAndBack) {
    // A character fits when toNarrow keeps it as itself: a default
    // character or a look-alike (U+0100 as "A" in Windows-1252) comes back
    // as something else.
    const wchar_t* texts[] = {L"C:\\plain\\path", L"caf\u00e9", L"\u0100dam", L"\u041f\u0440\u0438",
                              L"\u5e94\u7528",    L"a?b",       L"x\u20acy",  L""};
    for (const wchar_t* text : texts) {
        const std::wstring t(text);
        EXPECT_EQ(os::fitsNarrow(t), os::fromNarrow(os::toNarrow(t)) == t) << unit::show(t);
    }
    EXPECT_TRUE(os::fitsNarrow(L"C:\\plain\\path"));
    // Linux hands the VM UTF-8, which carries every character; a Windows
    // code page that carried Chinese and Cyrillic at once would leave the
    // short-form branch untested (the code page is UTF-8 then).
    if (os::kPathSeparator == L'/') {
        for (const wchar_t* text : texts) EXPECT_TRUE(os::fitsNarrow(text)) << unit::show(text);
    } else {
        EXPECT_FALSE(os::fitsNarrow(L"\u041f\u0440\u0438") && os::fitsNarrow(L"\u5e94\u7528"))
            << "the ANSI code page carries every test text: run with a single-byte code page";
    }
}

TEST(NarrowPath, ShortFormsForExistingPathsThatDoNotFit) {
    unit::ScratchFolder scratch;
    const std::wstring cyrillic = L"\u043f\u0430\u043f\u043a\u0430";  // папка
    // Folders made through the platform layer: the test's own file helpers
    // cannot spell these names in every locale.
    const std::wstring folder = scratch.at(cyrillic);
    const std::wstring jar = folder + os::kPathSeparator + L"\u5e93.jar";
    ASSERT_EQ(os::createFolder(folder), 0);
    ASSERT_EQ(os::createFolder(jar), 0);
    const std::wstring missing = scratch.at(L"\u043d\u0435\u0442.jar");
    const std::wstring plain = scratch.write(L"plain.jar", "");
    const std::wstring sep(1, os::kListSeparator);

    const std::wstring list = folder + sep + sep + jar + sep + missing + sep + plain;
    const std::wstring handed = narrowPathList(list);
    std::vector<std::wstring> entries;
    for (size_t start = 0;;) {
        size_t end = handed.find(os::kListSeparator, start);
        entries.push_back(handed.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    ASSERT_EQ(entries.size(), 5u) << unit::show(handed);
    EXPECT_EQ(entries[1], L"");
    EXPECT_EQ(entries[3], missing) << "a missing path has no short form and stays";
    EXPECT_EQ(entries[4], plain) << "a path that fits stays";
    const std::wstring originals[] = {folder, jar};
    // The branch under test runs: on Windows at least one path needs its
    // short form (a UTF-8 code page would keep both), on Linux none does.
    if (os::kPathSeparator == L'\\')
        ASSERT_FALSE(os::fitsNarrow(folder) && os::fitsNarrow(jar)) << "the ANSI code page carries both names";
    else
        ASSERT_TRUE(os::fitsNarrow(folder) && os::fitsNarrow(jar));
    for (int i : {0, 2}) {
        const std::wstring& original = originals[i / 2];
        EXPECT_EQ(narrowPath(original), entries[i]);
        if (os::fitsNarrow(original)) {
            EXPECT_EQ(entries[i], original);
        } else {
            EXPECT_NE(entries[i], original);
            EXPECT_TRUE(os::fitsNarrow(entries[i])) << unit::show(entries[i]);
            EXPECT_TRUE(os::fileExists(entries[i])) << unit::show(entries[i]);
        }
    }
    // Whatever the code page, the hand-over of a path that fits is free.
    EXPECT_EQ(narrowPathList(plain + sep + plain), plain + sep + plain);
}

TEST(ToNarrow, NeverTurnsACharacterIntoALookAlike) {
    // (text, what a best-fit conversion would make of it): a look-alike
    // names another folder, which another user may create.
    const struct {
        const wchar_t* text;
        const wchar_t* lookAlike;
    } cases[] = {
        {L"D:\\\u0141\u00f3d\u017a\\lib\\x.jar", L"D:\\Lodz\\lib\\x.jar"},
        {L"D:\\\u0141\u00f3d\u017a\\lib\\x.jar", L"D:\\L\u00f3dz\\lib\\x.jar"},
        {L"C:\\\u0100dam", L"C:\\Adam"},
        {L"C:\\caf\u0117", L"C:\\cafe"},
        {L"C:\\\u2024x", L"C:\\.x"},
    };
    for (const auto& c : cases) {
        const std::wstring back = os::fromNarrow(os::toNarrow(c.text));
        EXPECT_NE(back, std::wstring(c.lookAlike)) << unit::show(c.text);
        // What the conversion keeps, it keeps as itself.
        if (os::fitsNarrow(c.text)) EXPECT_EQ(back, std::wstring(c.text));
    }
}

TEST(NarrowPath, AnExistingPathWithoutAShortFormIsNotCarried) {
    unit::ScratchFolder scratch;
    const std::wstring folder = scratch.at(L"\u0141\u00f3d\u017a-\u043f\u0430\u043f\u043a\u0430");
    ASSERT_EQ(os::createFolder(folder), 0);
    const std::wstring missing = scratch.at(L"\u043d\u0435\u0442");
    os::setEnvironment(L"VORN_NO_SHORT_NAMES", L"1");
    forgetUncarriedPath();
    // (path, carried)
    const struct {
        std::wstring path;
        bool carried;
    } cases[] = {
        {scratch.at(L"plain"), true},
        {missing, true},  // names nothing whichever way it goes
        {folder, os::fitsNarrow(folder)},
    };
    for (const auto& c : cases) {
        forgetUncarriedPath();
        EXPECT_EQ(narrowPath(c.path), c.path) << unit::show(c.path);
        EXPECT_EQ(uncarriedPath().empty(), c.carried) << unit::show(c.path);
        if (!c.carried) EXPECT_EQ(uncarriedPath(), c.path);
    }
    // The first one is kept for the message.
    forgetUncarriedPath();
    narrowPathList(folder + os::kListSeparator + missing);
    EXPECT_EQ(uncarriedPath(), os::fitsNarrow(folder) ? std::wstring() : folder);
    os::removeEnvironment(L"VORN_NO_SHORT_NAMES");
    forgetUncarriedPath();
}

}  // namespace
