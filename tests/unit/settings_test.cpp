// The text splitter, the in-memory INI parser and the settings file paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "text/strings.h"
#include "unit_files.h"

namespace {

using unit::native;
using unit::show;

// Pins the text and path rules that reading the settings rests on: splitting, parsing INI text in
// memory, and deriving both settings paths from the executable's path. The splitting, parsing and
// name tests work on strings alone, while the per-user tests build real folders below a scratch
// root. Those that ask for the product path override the app-data variable first, because the path
// starts from its value. In the split rows one final separator adds no piece, so "a;;" gives "a"
// and an empty piece, and the empty text gives none.
TEST(SplitText, SplitsAtEveryOccurrenceAndAFinalSeparatorAddsNoPiece) {
    const struct {
        const wchar_t* text;
        const wchar_t* separator;
        std::vector<std::wstring> pieces;
    } cases[] = {
        {L"a;;b", L";", {L"a", L"", L"b"}},
        {L"a;b;", L";", {L"a", L"b"}},
        {L";a", L";", {L"", L"a"}},
        {L";", L";", {L""}},
        {L"a;;", L";", {L"a", L""}},
        {L"1.6;;1.5", L";", {L"1.6", L"", L"1.5"}},
        {L"abc", L";", {L"abc"}},
        {L"", L";", {}},
        // Lines: only CR LF ends one; a lone CR or LF stays in the line.
        {L"l1\r\nl2\nx\r\n", L"\r\n", {L"l1", L"l2\nx"}},
        {L"a\rb\r\n\r\nc", L"\r\n", {L"a\rb", L"", L"c"}},
        {L"\r\n\r\n", L"\r\n", {L"", L""}},
        // A plain substring search that goes on after each separator.
        {L"a::::b", L"::", {L"a", L"", L"b"}},
        {L"a:::b", L"::", {L"a", L":b"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitText(c.text, c.separator), c.pieces) << show(c.text) << " at " << show(c.separator);
}

// One lookup in parsed INI text; `found` false means no pair at all.
struct Lookup {
    const wchar_t* section;
    const wchar_t* key;
    // Needed beside the value because a key with an empty value is a pair too: "e=" is found and
    // holds nothing.
    bool found;
    // Also the expected result of get, so it must be empty wherever found is false.
    const wchar_t* value;
};

struct TextCase {
    const char* name;
    const wchar_t* text;
    std::vector<Lookup> lookups;
};

// A line is a header only if, once trimmed, it starts with [ and ends with ]. "[T] x=2" therefore
// opens no section, and the "j=3" after it still belongs to S. Other lines are split at their
// first =, which leaves "a b = c" whole as a value. Of sections or keys with the same name the
// first answers, even when just the later section holds the key.
TEST(IniTextSettings, ParsesLinesHeadersAndPairsByTheirOwnRules) {
    const TextCase cases[] = {
        {"byte-order mark before the first header", L"\xFEFF[S]\r\nk=v\r\n", {{L"S", L"k", true, L"v"}}},
        {"a lone line feed does not end a line", L"[S]\nk=v\r\n", {{L"S", L"k", false, L""}}},
        {"a lone line feed stays inside the value",
         L"[S]\r\na=1\nb=2\r\n",
         {{L"S", L"a", true, L"1\nb=2"}, {L"S", L"b", false, L""}}},
        {"header found after blanks and control characters, name kept as written",
         L" \t[ Inner  Name ]\x01 \r\nk=v",
         {{L" Inner  Name ", L"k", true, L"v"}, {L"Inner  Name", L"k", false, L""}}},
        {"name runs from the first [ to the last ]", L"[a]b]\r\nk=v", {{L"a]b", L"k", true, L"v"}}},
        {"a line with text after ] is no header",
         L"[S]\r\nk=1\r\n[T] x=2\r\nj=3",
         {{L"S", L"k", true, L"1"}, {L"S", L"j", true, L"3"}, {L"T", L"j", false, L""}}},
        {"repeated section: the first one answers",
         L"[S]\r\nk=1\r\n[S]\r\nk=2\r\nj=3",
         {{L"S", L"k", true, L"1"}, {L"S", L"j", false, L""}}},
        {"repeated key: the first value wins", L"[S]\r\nk=1\r\nk=2", {{L"S", L"k", true, L"1"}}},
        {"lookups are case-sensitive",
         L"[Java Runtime Environment]\r\nMain Class=a.B",
         {{L"Java Runtime Environment", L"Main Class", true, L"a.B"},
          {L"java runtime environment", L"Main Class", false, L""},
          {L"Java Runtime Environment", L"main class", false, L""}}},
        {"lines before the first header and lines without = are ignored",
         L"k0=v0\r\n[S]\r\nno pair here\r\nk=v",
         {{L"S", L"k", true, L"v"}, {L"S", L"no pair here", false, L""}, {L"", L"k0", false, L""}}},
        {"key and value trimmed, inner blanks kept, first = splits",
         L"[S]\r\n  Main  Class \t=  a b = c \t\r\n",
         {{L"S", L"Main  Class", true, L"a b = c"}}},
        {"empty keys and values are pairs",
         L"[S]\r\n=x\r\ne=\r\n",
         {{L"S", L"", true, L"x"}, {L"S", L"e", true, L""}}},
        {"no comment lines", L"[S]\r\n;k=v\r\n", {{L"S", L";k", true, L"v"}, {L"S", L"k", false, L""}}},
        {"the empty text has no sections", L"", {{L"S", L"k", false, L""}}},
    };
    for (const TextCase& c : cases) {
        IniTextSettings settings(c.text);
        for (const Lookup& l : c.lookups) {
            // A marker that shows whether lookup really wrote the value. It is compared only after
            // a hit, so the rows do not fix what a miss leaves behind.
            std::wstring value = L"unchanged";
            const bool found = settings.lookup(l.section, l.key, value);
            EXPECT_EQ(found, l.found) << c.name << ": [" << show(l.section) << "] " << show(l.key);
            if (found) {
                EXPECT_EQ(value, l.value) << c.name << ": [" << show(l.section) << "] " << show(l.key);
            }
            // get returns an empty text for a missing key as well as for an empty value. Only
            // lookup can tell the two apart.
            EXPECT_EQ(settings.get(l.section, l.key), l.value) << c.name;
        }
    }
}

// Storage and lookup follow different rules: every repeated header and key is stored, though a
// lookup answers with the first alone.
TEST(IniTextSettings, KeepsEveryHeaderAndPairInOrderAndParseReplacesThem) {
    IniTextSettings settings(L"[S]\r\nk=1\r\nk=2\r\n[S]\r\n[T]\r\nx=y");
    const auto& sections = settings.sections();
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].name, L"S");
    ASSERT_EQ(sections[0].pairs.size(), 2u);
    // The second k is kept as a pair, although asking for k gives "1".
    EXPECT_EQ(sections[0].pairs[1].second, L"2");
    EXPECT_TRUE(sections[1].pairs.empty());
    EXPECT_EQ(settings.sectionNames(), (std::vector<std::wstring>{L"S", L"S", L"T"}));

    // A second parse starts afresh: S and T are gone and not merged with U.
    settings.parse(L"[U]\r\nz=1");
    ASSERT_EQ(settings.sections().size(), 1u);
    EXPECT_EQ(settings.get(L"S", L"k"), L"");
    EXPECT_EQ(settings.get(L"U", L"z"), L"1");
}

TEST(IniTextSettings, SetAppendsToTheFirstSectionOfTheName) {
    IniTextSettings settings(L"[S]\r\nk=1\r\n[S]\r\nj=2");
    // The second S already holds j=2, but lookups read the first S only. The new pair has to land
    // there for get to return "3".
    settings.set(L"S", L"j", L"3");
    settings.set(L"New", L"n", L"4");
    EXPECT_EQ(settings.get(L"S", L"j"), L"3");
    EXPECT_EQ(settings.get(L"New", L"n"), L"4");
    // Two sections from the text plus the one made for "New". Setting j added no third S.
    EXPECT_EQ(settings.sections().size(), 3u);
}

// The rows differ by platform because the search for the full stop does. On Windows a path without
// any full stop fails; elsewhere it is a path without a file name that fails.
TEST(SettingsPath, ReplacesTheExtensionByIni) {
    const struct {
        const wchar_t* executable;
        bool ok;
        const wchar_t* settings;
    } cases[] = {
#ifdef _WIN32
        // The last full stop of the whole path counts, even in a folder name.
        {L"C:\\Apps\\Tool\\tool.exe", true, L"C:\\Apps\\Tool\\tool.ini"},
        {L"C:\\my.apps\\tool", true, L"C:\\my.ini"},
        {L"D:\\x64\\tool64.exe", true, L"D:\\x64\\tool64.ini"},
        {L"C:\\Apps\\tool.v2.exe", true, L"C:\\Apps\\tool.v2.ini"},
        {L"C:\\Apps\\tool.", true, L"C:\\Apps\\tool.ini"},
        {L"C:\\Apps\\tool", false, L""},
#else
        // The file name alone counts: without a full stop ".ini" is appended.
        {L"/opt/app/tool", true, L"/opt/app/tool.ini"},
        {L"/opt/app/tool.bin", true, L"/opt/app/tool.ini"},
        {L"/opt/my.apps/tool", true, L"/opt/my.apps/tool.ini"},
        {L"/opt/app/tool.v2.bin", true, L"/opt/app/tool.v2.ini"},
        {L"tool", true, L"tool.ini"},
        {L"/opt/app/", false, L""},
#endif
    };
    for (const auto& c : cases) {
        // The output is compared only on success, so what a failed call leaves here is not fixed.
        std::wstring settings = L"unchanged";
        EXPECT_EQ(settingsPathFor(c.executable, settings), c.ok) << show(c.executable);
        if (c.ok) {
            EXPECT_EQ(settings, c.settings) << show(c.executable);
        }
    }
}

// The third row holds each of the nine characters once between ten letters, and just the letters
// remain. Nothing is put in their place, and blanks, full stops and braces stay, even at the ends.
TEST(SettingsPath, ProductFolderDropsTheNineForbiddenCharacters) {
    const struct {
        const wchar_t* name;
        const wchar_t* folder;
    } cases[] = {
        {L"My Tool: Pro", L"My Tool Pro"},
        {L"A/B:C", L"ABC"},
        {L"a\\b?c\"d|e>f<g:h/i*j", L"abcdefghij"},
        {L" Keep  Case.{x} ", L" Keep  Case.{x} "},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(productFolderName(c.name), c.folder) << show(c.name);
}

// Looks at the last component alone, so a full stop in a folder name does no harm:
// "C:\my.apps\tool" gives "tool", where the Windows settings path is cut to "C:\my.ini". Only the
// last extension goes, which leaves "tool.v2".
TEST(SettingsPath, BaseNameIsTheLastComponentWithoutItsExtension) {
    const struct {
        std::wstring path;
        const wchar_t* base;
    } cases[] = {
        {native(L"C:\\Apps\\tool.exe"), L"tool"},
        {native(L"C:\\my.apps\\tool"), L"tool"},
        {native(L"D:\\x64\\tool.v2.exe"), L"tool.v2"},
        {L"tool.exe", L"tool"},
        {L"tool", L"tool"},
    };
    for (const auto& c : cases) EXPECT_EQ(baseName(c.path), c.base) << show(c.path);
}

#ifdef _WIN32
const wchar_t* const kAppDataVariable = L"APPDATA";
#else
const wchar_t* const kAppDataVariable = L"XDG_CONFIG_HOME";
#endif

TEST(PerUserSettingsPath, IsAppDataProductFolderCodeAndBaseName) {
    unit::ScratchFolder appData;
    unit::EnvironmentOverride variable(kAppDataVariable, appData.path());
    std::wstring productName = L"My Tool: Pro";
    const std::wstring productCode = L"{1234}";

    const std::wstring expected = appData.at(L"My Tool Pro\\{1234}\\tool.ini");
    EXPECT_EQ(appDataFolder(), appData.path());
    EXPECT_EQ(perUserSettingsPath(native(L"C:\\Apps\\tool.exe"), false, productName, productCode), expected);
    EXPECT_FALSE(unit::exists(appData.at(L"My Tool Pro"))) << "folders made without the flag";
    EXPECT_EQ(perUserSettingsPath(native(L"D:\\x64\\tool64.exe"), false, productName, productCode),
              appData.at(L"My Tool Pro\\{1234}\\tool64.ini"));
    EXPECT_EQ(perUserSettingsPath(L"", true, productName, productCode), L"");

    // With the flag the two folder levels are made; the file is not.
    EXPECT_EQ(perUserSettingsPath(native(L"C:\\Apps\\tool.exe"), true, productName, productCode), expected);
    EXPECT_TRUE(unit::isFolder(appData.at(L"My Tool Pro\\{1234}")));
    EXPECT_FALSE(unit::exists(expected));
    EXPECT_FALSE(perUserSettingsExists(expected));
    appData.write(L"My Tool Pro\\{1234}\\tool.ini", "[Java Runtime Environment]\r\n");
    EXPECT_TRUE(perUserSettingsExists(expected));
    // Already there: asking again changes nothing.
    EXPECT_EQ(perUserSettingsPath(native(L"C:\\Apps\\tool.exe"), true, productName, productCode), expected);
    EXPECT_TRUE(perUserSettingsExists(expected));

    // An empty product name or code has no folder level: no two separators side by side.
    productName = L"";
    EXPECT_EQ(perUserSettingsPath(native(L"C:\\Apps\\tool.exe"), false, productName, productCode),
              appData.at(L"{1234}\\tool.ini"));
    EXPECT_EQ(perUserSettingsPath(native(L"C:\\Apps\\tool.exe"), false, productName, L""),
              appData.path() + os::kPathSeparator + L"tool.ini");
}

// Without the folder, or with a relative one, there is no per-user file:
// the root of a drive or the current folder is open to other users.
TEST(PerUserSettingsPath, WithoutAnAbsoluteAppDataThereIsNone) {
    // (Windows: a drive without its root, or a root without its drive, is relative too.)
    for (const wchar_t* value : {L"", L"cfg", L"cfg\\sub", L"C:cfg", L"\\cfg", L".", L"./cfg"}) {
        unit::EnvironmentOverride variable(kAppDataVariable, value);
        unit::EnvironmentOverride home(L"HOME", value);  // Linux: the folder below HOME otherwise
        EXPECT_EQ(appDataFolder(), L"") << unit::show(value);
        EXPECT_EQ(perUserSettingsPath(native(L"C:\\Apps\\tool.exe"), false, L"P", L"C"), L"") << unit::show(value);
    }
}

// Checks that the existence test and the reader agree on a path longer than the usual Windows
// limit of 260 characters.
TEST(PerUserSettingsPath, ALongPathIsFoundOnlyWhereItCanBeRead) {
    unit::ScratchFolder root;
    // Folder levels of 60 characters until the file's path passes 300.
    std::wstring relative;
    const std::wstring level(60, L'd');
    // Each round adds 61 characters, a separator and 60 letters, and makes that level before the
    // next one goes inside it.
    while ((root.path() + relative).size() < 300) {
        relative += os::kPathSeparator + level;
#ifdef _WIN32
        ASSERT_EQ(os::createFolder(L"\\\\?\\" + root.path() + relative), 0);
#else
        ASSERT_EQ(os::createFolder(root.path() + relative), 0);
#endif
    }
    const std::wstring file = root.path() + relative + os::kPathSeparator + L"tool.ini";
    ASSERT_GE(file.size(), 260u);
#ifdef _WIN32
    const std::filesystem::path written(L"\\\\?\\" + file);
#else
    const std::filesystem::path written(file);
#endif
    {
        // The inner block closes the stream, so the text is on disk before the file is read back.
        std::ofstream out(written, std::ios::binary);
        out << "[Java Runtime Environment]\r\nJRE Path=x\r\n";
        ASSERT_TRUE(out.good());
    }
    // A file that is found is read the same way: found but unreadable, it
    // would hide the "JRE Path" of the settings file beside the executable.
    // Linux reads a long path; Windows' profile functions take none, and
    // there the file is not taken.
    const bool readable = IniFileSettings(file).get(L"Java Runtime Environment", L"JRE Path") == L"x";
#ifndef _WIN32
    // Where long paths work the read must succeed. Otherwise the comparison below could pass with
    // both sides false.
    EXPECT_TRUE(readable);
#endif
    EXPECT_EQ(perUserSettingsExists(file), readable) << show(file);
    // The folder exists and the file does not, so a long path alone must not count as a hit.
    EXPECT_FALSE(perUserSettingsExists(root.path() + relative + os::kPathSeparator + L"other.ini"));

    // Deep trees are taken down level by level, in their long form.
    std::wstring prefix;
#ifdef _WIN32
    prefix = L"\\\\?\\";
#endif
    // The file goes first, because a folder can be removed only when it is empty.
    os::deleteFile(prefix + file);
    // Cuts the last level off each round, deepest first. The relative path begins with a
    // separator, so rfind always finds one, and the last cut at position 0 leaves an empty text
    // that ends the loop. The root itself is not removed here.
    for (std::wstring level = relative; !level.empty(); level.resize(level.rfind(os::kPathSeparator)))
        os::removeFolder(prefix + root.path() + level);
}

}  // namespace
