// The pieces of the VM option list: VM parameter tokens and their quotes,
// memory shares, stack sizes, runtime paths and class path entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"
#include "unit_files.h"
#include "vm/class_path.h"
#include "vm/narrow_path.h"
#include "vm/native_paths.h"
#include "vm/options.h"
#include "vm/vm_parameters.h"

namespace {

using unit::native;
using unit::show;

TEST(FindTokenEnd, ASpaceBetweenQuotesDoesNotEndTheToken) {
    const struct {
        const wchar_t* value;
        size_t start;
        size_t end;
    } cases[] = {
        {L"-Dname=\"a b\"   -Xmx256m", 0, 12},
        {L"-Dname=\"a b\"   -Xmx256m", 15, 23},
        {L"a b", 0, 1},
        {L"a b", 2, 3},
        {L"abc", 0, 3},
        {L"\"abc\"", 0, 5},
        {L"x \"a b\"", 2, 7},
        // A lone quote protects nothing.
        {L"\"a b", 0, 2},
        {L"a\"b c", 0, 3},
        // Quotes inside a token group as well.
        {L"a\"b c\"d e", 0, 7},
        {L"\"a\" \"b\"", 0, 3},
        // A doubled closing quote closes; it does not open a new group.
        {L"\"a\"\"b c\" d", 0, 5},
        {L"\"a b\"\"c d\" e", 0, 7},
        // Two groups in one token.
        {L"\"a b\"x\"c d\" e", 0, 11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(findTokenEnd(c.value, c.start), c.end) << show(c.value) << " from " << c.start;
}

TEST(SplitVmParameters, SplitsAtSpacesOutsideQuotes) {
    const struct {
        const wchar_t* value;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"-Dname=\"a b\"   -Xmx256m", {L"-Dname=\"a b\"", L"-Xmx256m"}},
        {L"-Xms64m -Xmx512m", {L"-Xms64m", L"-Xmx512m"}},
        {L"\"-Xmx256m\"", {L"\"-Xmx256m\""}},
        {L"-a   ", {L"-a"}},
        {L"-a\t-b", {L"-a\t-b"}},
        {L"\"a b -c", {L"\"a", L"b", L"-c"}},
        {L"-Dp=%VORN_JVM_HOME%\\lib\\ext -Dq=\"x y\"z", {L"-Dp=%VORN_JVM_HOME%\\lib\\ext", L"-Dq=\"x y\"z"}},
        // A value from the "+" section starts with a space: an empty first token.
        {L" -Xmx512m", {L"", L"-Xmx512m"}},
        {L"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitVmParameters(c.value), c.tokens) << show(c.value);
}

TEST(SplitArgumentFile, SplitsAsTheJavaToolDoes) {
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> tokens;
    } cases[] = {
        {L"-a  -b\n\t-c\r\n", {L"-a", L"-b", L"-c"}},
        {L"# remark -x\n-a # remark\n-b#c", {L"-a", L"-b#c"}},
        {L"-Dx=\"a b\" '-Dy=c # d'", {L"-Dx=a b", L"-Dy=c # d"}},
        {L"\"a\\\"b\\tc\"", {L"a\"b\tc"}},
        // A backslash at a line's end inside quotes goes on after the next
        // line's leading blanks; outside quotes a backslash is text.
        {L"\"-Dp=long \\\n     line\" C:\\x", {L"-Dp=long line", L"C:\\x"}},
        // A quote left open ends with its line.
        {L"\"a b\n-c", {L"a b", L"-c"}},
        {L"\"\"", {L""}},
        {L"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitArgumentFile(c.text), c.tokens) << show(c.text);
}

TEST(JoinTwoWordOptions, GivesTheOneWordFormTheVmReads) {
    const struct {
        std::vector<std::wstring> tokens;
        std::vector<std::wstring> joined;
    } cases[] = {
        {{L"--add-opens", L"java.base/java.lang=ALL-UNNAMED", L"-Xmx1g"},
         {L"--add-opens=java.base/java.lang=ALL-UNNAMED", L"-Xmx1g"}},
        {{L"-p", L"/mods", L"--add-modules", L"a,b", L"--add-exports", L"m/p=ALL-UNNAMED"},
         {L"--module-path=/mods", L"--add-modules=a,b", L"--add-exports=m/p=ALL-UNNAMED"}},
        {{L"--add-reads", L"a=b", L"--limit-modules", L"m", L"--upgrade-module-path", L"/u",
          L"--patch-module", L"m=x.jar", L"--enable-native-access", L"ALL-UNNAMED"},
         {L"--add-reads=a=b", L"--limit-modules=m", L"--upgrade-module-path=/u", L"--patch-module=m=x.jar",
          L"--enable-native-access=ALL-UNNAMED"}},
        // One-word forms, other options and a last option without its
        // value stay as they are; the value is taken whatever it looks like.
        {{L"--add-opens=a/b=c", L"-Dp=--add-opens", L"--add-opens"},
         {L"--add-opens=a/b=c", L"-Dp=--add-opens", L"--add-opens"}},
        {{L"--add-modules", L"--add-modules", L"x"}, {L"--add-modules=--add-modules", L"x"}},
        {{L"-P", L"x"}, {L"-P", L"x"}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> tokens = c.tokens;
        joinTwoWordOptions(tokens);
        EXPECT_EQ(tokens, c.joined);
    }
}

TEST(StripQuotes, RemovesPairsAndKeepsLoneAndDoubledQuotes) {
    const struct {
        const wchar_t* token;
        const wchar_t* stripped;
    } cases[] = {
        {L"-Dname=\"a b\"", L"-Dname=a b"},
        {L"\"-Xmx256m\"", L"-Xmx256m"},
        {L"\"a\" \"b\"", L"a b"},
        {L"-D\"x\"=\"y z\"", L"-Dx=y z"},
        {L"x\"\"y", L"xy"},
        {L"\"\"", L""},
        // A lone quote stays.
        {L"a\"b", L"a\"b"},
        {L"\"a\"\"", L"a\""},
        // A doubled closing quote: its first half stays as a literal.
        {L"\"a\"\"b\"", L"a\"b\""},
        {L"-Dx=\"a\"\"b\"", L"-Dx=a\"b\""},
        {L"\"\"\"\"", L"\"\""},
        {L"\"a\"\"\"", L"a\"\""},
        {L"plain", L"plain"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        std::wstring token = c.token;
        stripQuotes(token);
        EXPECT_EQ(token, c.stripped) << show(c.token);
    }
}

TEST(ParseNumberList, ReadsColonSeparatedNumbersFromTheFirstDigitOrColon) {
    const struct {
        const wchar_t* text;
        size_t start;
        std::vector<uint32_t> numbers;
    } cases[] = {
        {L"-Xmx50:64:512P", 4, {50, 64, 512}},
        {L"-Xmx50P", 4, {50}},
        {L"-Xmx::7P", 4, {0, 0, 7}},
        {L"512k", 0, {512}},
        {L"=512k", 1, {512}},
        {L":5", 0, {0, 5}},
        {L"1a2", 0, {12}},
        {L"50:", 0, {50, 0}},
        {L"4294967297", 0, {1}},
        {L"abc", 3, {}},
        {L"", 0, {}},
    };
    for (const auto& c : cases) {
        size_t start = 999;
        EXPECT_EQ(parseNumberList(c.text, start), c.numbers) << show(c.text);
        EXPECT_EQ(start, c.start) << show(c.text);
    }
}

TEST(ParseStackSize, TakesOneNumberAndTheUnitOfTheLastCharacter) {
    const struct {
        const wchar_t* text;  // after "-Xss"
        uint32_t bytes;
    } cases[] = {
        {L"512k", 524288u},     {L"512K", 524288u},   {L"1m", 1048576u},    {L"2M", 2097152u},
        {L"1048576", 1048576u}, {L"1g", 1073741824u}, {L"3G", 3221225472u}, {L"524288K", 536870912u},
        {L"64x", 64u},          {L"4g", 0u},  // 32-bit arithmetic
        {L"=512k", 0u},         {L"1:2m", 0u},        {L"m", 0u},           {L"", 0u},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStackSize(c.text), c.bytes) << show(c.text);
}

TEST(ApplyMemoryShare, TakesAShareOfPhysicalOrVirtualMemoryInKilobytes) {
    const uint64_t kKiB = 1024;
    const uint64_t twoGiB = 2097152 * kKiB;   // 2,097,152 KB
    const uint64_t fourGiB = 4194304 * kKiB;  // 4,194,304 KB
    const uint64_t twentyFourGiB = 24 * 1024 * 1024 * kKiB;
    const struct {
        const wchar_t* token;
        uint64_t physical;
        uint64_t virtualSpace;
        const wchar_t* rewritten;
    } cases[] = {
        {L"-Xmx50:64:512P", twoGiB, fourGiB, L"-Xmx524288K"},
        {L"-Xms25P", twoGiB, fourGiB, L"-Xms524288K"},
        {L"-Xmx50P", twoGiB, fourGiB, L"-Xmx1048576K"},
        {L"-Xmx50p", twoGiB, fourGiB, L"-Xmx1048576K"},
        {L"-Xmx33P", twoGiB, fourGiB, L"-Xmx692060K"},  // truncated, not rounded
        {L"-Xmx0P", twoGiB, fourGiB, L"-Xmx0K"},
        // "T" takes the virtual address space.
        {L"-Xmx50T", twoGiB, fourGiB, L"-Xmx2097152K"},
        {L"-Xmx25t", twoGiB, fourGiB, L"-Xmx1048576K"},
        // Minimum and maximum in megabytes; the minimum wins over the maximum.
        {L"-Xmx1:64P", twoGiB, fourGiB, L"-Xmx65536K"},
        {L"-Xmx1:64:512P", twoGiB, fourGiB, L"-Xmx65536K"},
        {L"-Xmx90:1024:512P", twoGiB, fourGiB, L"-Xmx1048576K"},
        {L"-Xmx90:0:512P", twoGiB, fourGiB, L"-Xmx524288K"},
        {L"-Xmx90:0:0P", twoGiB, fourGiB, L"-Xmx1887436K"},
        // Machines beyond 32-bit figures are not cut.
        {L"-Xmx50P", twentyFourGiB, fourGiB, L"-Xmx12582912K"},
        {L"-Xmx25P", twentyFourGiB + 512 * kKiB, fourGiB, L"-Xmx6291584K"},
        {L"-Xss10P", twoGiB, fourGiB, L"-Xss209715K"},
        // Huge figures: computed in integers and held at the largest figure
        // a VM can take (INT64_MAX / 1024 kilobytes).
        {L"-Xmx4294967295T", twoGiB, UINT64_MAX, L"-Xmx9007199254740991K"},
        {L"-Xmx4294967295P", UINT64_MAX, fourGiB, L"-Xmx9007199254740991K"},
        {L"-Xmx100T", twoGiB, UINT64_MAX, L"-Xmx9007199254740991K"},
        {L"-Xmx4294967295P", twoGiB, fourGiB, L"-Xmx90071992526438K"},
        {L"-Xmx99T", twoGiB, 100 * kKiB * 1000003, L"-Xmx99000297K"},         // exact, no rounding
        {L"-Xmx1:0:4294967295T", twoGiB, UINT64_MAX, L"-Xmx4398046510080K"},  // the maximum still caps
    };
    for (const auto& c : cases) {
        std::wstring token = c.token;
        applyMemoryShare(token, c.physical, c.virtualSpace);
        EXPECT_EQ(token, c.rewritten) << show(c.token);
    }
}

TEST(AddressSpaceShareBase, A64BitProcessTakesNoMoreThanThePhysicalMemory) {
    const uint64_t GiB = uint64_t(1) << 30;
    const uint64_t TiB128 = uint64_t(1) << 47;
    const struct {
        uint64_t physical;
        uint64_t available;
        unsigned bits;
        uint64_t base;
    } cases[] = {
        {16 * GiB, TiB128, 64, 16 * GiB},
        {16 * GiB, 8 * GiB, 64, 8 * GiB},  // an address-space limit below the memory
        {16 * GiB, 2 * GiB, 32, 2 * GiB},
        {1 * GiB, 3 * GiB, 32, 3 * GiB},  // the 32-bit launcher keeps its address space
        {0, TiB128, 64, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addressSpaceShareBase(c.physical, c.available, c.bits), c.base)
            << c.physical << " / " << c.available << " / " << c.bits;
}

TEST(ApplyMemoryShare, TheMachineFiguresGiveAKilobyteToken) {
    std::wstring token = L"-Xmx100P";
    applyMemoryShare(token);
    const uint64_t physicalKiB = os::totalPhysicalMemory() / 1024;
    ASSERT_GT(physicalKiB, 0u);
    EXPECT_EQ(token, L"-Xmx" + std::to_wstring(physicalKiB) + L"K");

    // "T" of this process: a 64-bit process never asks for more than the
    // machine has.
    token = L"-Xmx100T";
    applyMemoryShare(token);
    const uint64_t addressKiB =
        addressSpaceShareBase(os::totalPhysicalMemory(), os::availableVirtualMemory(), sizeof(void*) * 8) /
        1024;
    EXPECT_EQ(token, L"-Xmx" + std::to_wstring(addressKiB) + L"K");
    if (sizeof(void*) == 8) EXPECT_LE(addressKiB, physicalKiB);
}

TEST(StripComponents, RemovesFromTheLastSeparatorOnNTimes) {
    const struct {
        std::wstring path;
        int count;
        std::wstring stripped;
    } cases[] = {
        {native(L"C:\\Java\\jre\\bin\\client\\jvm.dll"), 3, native(L"C:\\Java\\jre")},
        {native(L"C:\\Java\\jre\\bin\\client\\jvm.dll"), 2, native(L"C:\\Java\\jre\\bin")},
        {native(L"C:\\Java\\jre\\bin\\client\\jvm.dll"), 0, native(L"C:\\Java\\jre\\bin\\client\\jvm.dll")},
        {native(L"C:\\App\\"), 1, native(L"C:\\App")},
        {native(L"a\\b"), 5, L"a"},
        {L"noseparator", 3, L"noseparator"},
        {L"", 1, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(os::stripComponents(c.path, c.count), c.stripped) << show(c.path);
}

TEST(IsAbsolutePath, KnowsTheFormsOfThePlatform) {
    const struct {
        const wchar_t* entry;
        bool absolute;
    } cases[] = {
#ifdef _WIN32
        {L"C:\\Shared\\x.jar", true},
        {L"C:", true},
        {L"c:x.jar", true},
        {L"\\\\server\\share\\x.jar", true},
        // Windows takes forward slashes as separators.
        {L"C:/Shared/x.jar", true},
        {L"//server/share/x.jar", true},
        {L"/lib/x.jar", false},
        {L"\\lib\\x.jar", false},
        {L"lib\\x.jar", false},
        {L"C", false},
        {L"\\", false},
#else
        {L"/opt/app/x.jar", true},
        {L"/", true},
        {L"lib/x.jar", false},
        {L"\\lib\\x.jar", false},
#endif
        {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(os::isAbsolutePath(c.entry), c.absolute) << show(c.entry);
}

// The entries of a class path, sorted: the file system gives names in an
// order of its own.
std::vector<std::wstring> entries(const std::wstring& classPath) {
    std::vector<std::wstring> list;
    size_t start = 0;
    while (start < classPath.size()) {
        size_t end = classPath.find(os::kListSeparator, start);
        EXPECT_NE(end, std::wstring::npos) << "entry without its separator: " << show(classPath);
        if (end == std::wstring::npos) end = classPath.size();
        list.push_back(classPath.substr(start, end - start));
        start = end + 1;
    }
    std::sort(list.begin(), list.end());
    return list;
}

TEST(ResolveClassPathEntry, FindsWhatRelativeAndWildcardEntriesName) {
    unit::ScratchFolder app;
    app.write(L"classes\\vorn\\App.class", "c");
    app.write(L"lib\\a.jar", "a");
    app.write(L"lib\\b.jar", "b");
    app.write(L"lib\\readme.txt", "r");
    app.write(L"lib\\[x].jar", "x");
    app.write(L"app.jar", "x");
    const std::wstring folder = app.path();
    const struct {
        const char* name;
        std::wstring entry;
        std::vector<std::wstring> found;
    } cases[] = {
        {"relative wildcard",
         L"\\lib\\*.jar",
         {app.at(L"lib\\[x].jar"), app.at(L"lib\\a.jar"), app.at(L"lib\\b.jar")}},
        {"relative file", L"\\app.jar", {app.at(L"app.jar")}},
        {"relative file in a folder", L"\\lib\\readme.txt", {app.at(L"lib\\readme.txt")}},
        {"relative, missing", L"\\missing.jar", {}},
        // Without the leading backslash the entry means the same.
        {"relative file without a leading backslash", L"app.jar", {app.at(L"app.jar")}},
        {"relative file in a folder without a leading backslash",
         L"lib\\readme.txt",
         {app.at(L"lib\\readme.txt")}},
        {"relative wildcard without a leading backslash",
         L"lib\\*.jar",
         {app.at(L"lib\\[x].jar"), app.at(L"lib\\a.jar"), app.at(L"lib\\b.jar")}},
        // Only "*" and "?" are wildcards: brackets are part of a name.
        {"a name with brackets", L"\\lib\\[x].jar", {app.at(L"lib\\[x].jar")}},
        {"a wildcard finds a name with brackets", L"\\lib\\[*", {app.at(L"lib\\[x].jar")}},
        {"a question mark stands for one character",
         L"\\lib\\?.jar",
         {app.at(L"lib\\a.jar"), app.at(L"lib\\b.jar")}},
        {"brackets are no character class", L"\\lib\\[ab].jar", {}},
        {"relative wildcard, no match", L"\\lib\\*.zip", {}},
        {"absolute wildcard",
         app.at(L"lib\\*.jar"),
         {app.at(L"lib\\[x].jar"), app.at(L"lib\\a.jar"), app.at(L"lib\\b.jar")}},
        {"absolute wildcard, one match", app.at(L"lib\\a*"), {app.at(L"lib\\a.jar")}},
        {"absolute wildcard, no match", app.at(L"lib\\*.zip"), {}},
        {"absolute wildcard in a missing folder", app.at(L"none\\*.jar"), {}},
        {"absolute question mark", app.at(L"lib\\?.jar"), {app.at(L"lib\\a.jar"), app.at(L"lib\\b.jar")}},
        // Forward slashes separate folders as backslashes do.
        {"relative wildcard with forward slashes",
         L"lib/*.jar",
         {app.at(L"lib\\[x].jar"), app.at(L"lib\\a.jar"), app.at(L"lib\\b.jar")}},
#ifdef _WIN32
        // On Windows a leading forward slash is the leading backslash of a
        // relative entry; on Linux it makes the entry absolute.
        {"relative file with a leading forward slash", L"/lib/a.jar", {app.at(L"lib\\a.jar")}},
#endif
        // Every name of a folder, but not the folder itself nor its parent.
        {"a bare star",
         L"\\lib\\*",
         {app.at(L"lib\\[x].jar"), app.at(L"lib\\a.jar"), app.at(L"lib\\b.jar"), app.at(L"lib\\readme.txt")}},
        // A folder of classes written with a final separator stays a folder.
        {"relative folder with a final separator", L"\\classes\\", {app.at(L"classes\\")}},
        {"relative folder with a final forward slash", L"classes/", {app.at(L"classes\\")}},
        {"missing folder with a final separator", L"\\none\\", {}},
    };
    for (const auto& c : cases) {
        std::wstring classPath;
        resolveClassPathEntry(c.entry, folder, classPath);
        EXPECT_EQ(entries(classPath), c.found) << c.name << ": " << show(classPath);
    }

    // Found names are appended behind what the class path already holds.
    const std::wstring before = native(L"C:\\Shared\\x.jar") + os::kListSeparator;
    std::wstring classPath = before;
    resolveClassPathEntry(L"\\app.jar", folder, classPath);
    EXPECT_EQ(classPath, before + app.at(L"app.jar") + os::kListSeparator);
}

}  // namespace

#ifdef _WIN32
// Windows takes both separators: an absolute wildcard entry with forward
// slashes finds the folder's names with their full paths.
TEST(BuildClassPath, AnAbsoluteEntryWithForwardSlashesKeepsItsFolder) {
    unit::ScratchFolder shared;
    shared.write(L"a.jar", "a");
    std::wstring forward = shared.path();
    for (wchar_t& c : forward) {
        if (c == L'\\') c = L'/';
    }
    EXPECT_EQ(buildClassPath(forward + L"/*.jar;" + forward + L"/b.jar", shared.at(L"app.exe"), false),
              shared.at(L"a.jar") + L";" + shared.at(L"b.jar"));
}
#endif

// A wildcard's matches come by the code points of their names on both
// platforms: capitals first, digit by digit, and a character past U+FFFF
// (a surrogate pair on Windows) after one of U+E000 to U+FFFF.
TEST(BuildClassPath, WildcardMatchesComeByTheCodePointsOfTheirNames) {
    unit::ScratchFolder app;
    const std::wstring emoji = sizeof(wchar_t) == 2 ? std::wstring(L"\xD83D\xDE00") : std::wstring(1, wchar_t(0x1F600));
    const std::wstring fullwidth(1, wchar_t(0xFF21));  // FULLWIDTH LATIN CAPITAL LETTER A
    const std::vector<std::wstring> sorted = {L"B.jar", L"Z.jar", L"a.jar", L"a10.jar", L"a2.jar", L"c.jar",
                                              L"\x00e4.jar", fullwidth + L".jar", emoji + L".jar"};
    // Made in another order than the sorted one (through the launcher's own
    // file functions: names outside ASCII under any locale).
    app.write(L"lib\\Z.jar", "j");
    for (size_t i = sorted.size(); i-- > 0;) ASSERT_TRUE(os::writeFile(app.at(L"lib\\" + sorted[i]), "j"));
    std::wstring expected;
    // (Windows: a name the ANSI code page cannot write goes by its short form.)
    for (const std::wstring& name : sorted) expected += narrowPath(app.at(L"lib\\" + name)) + os::kListSeparator;
    expected.pop_back();
    EXPECT_EQ(buildClassPath(L"\\lib\\*.jar", app.at(L"app.exe"), false), expected);
}

// Each entry is expanded once: a folder whose name holds per cent signs
// keeps its entries.
TEST(BuildVmOptions, TheClassPathIsExpandedOnce) {
    unit::ScratchFolder app;
    app.write(L"50%VORN_UNIT_PERCENT%dir\\a.jar", "a");
    unit::EnvironmentOverride percent(L"VORN_UNIT_PERCENT", L"changed");
    unit::EnvironmentOverride folder(L"VORN_UNIT_FOLDER", L"50%VORN_UNIT_PERCENT%dir");
    Settings settings;
    settings.classPath = L"%VORN_UNIT_FOLDER%\\*.jar";
    VmOptions out;
    ASSERT_TRUE(buildVmOptions(settings, app.at(L"app.exe"), out));
    ASSERT_FALSE(out.options.empty());
    EXPECT_EQ(out.options[0],
              os::toNarrow(L"-Djava.class.path=" + app.at(L"50%VORN_UNIT_PERCENT%dir\\a.jar")));
}

// "Library Path" and "System Path": relative folders count from the
// executable's folder, as class path entries do, never from the current one.
TEST(ResolveFolderList, RelativeFoldersCountFromTheExecutablesFolder) {
    const std::wstring app = native(L"C:\\App");
    const std::wstring sep(1, os::kListSeparator);
    const std::wstring list = native(L"D:\\Old") + sep + native(L"E:\\Older");
#ifdef _WIN32
    const std::wstring absolute = L"C:\\More";
#else
    const std::wstring absolute = L"/opt/more";
#endif
    unit::EnvironmentOverride more(L"VORN_UNIT_MORE", absolute);
    unit::EnvironmentOverride several(L"VORN_UNIT_LIST", list);
    const struct {
        const wchar_t* value;
        std::wstring folders;
    } cases[] = {
        {L"native", native(L"C:\\App\\native") + sep},
        {L"\\native", native(L"C:\\App\\native") + sep},
        {L"native; tools ;", native(L"C:\\App\\native") + sep + native(L"C:\\App\\tools") + sep},
        {L"%VORN_UNIT_MORE%/bin", absolute + os::kPathSeparator + L"bin" + sep},
        // A reference that stands for a list is taken as it is.
        {L"%VORN_UNIT_LIST%;native", list + sep + native(L"C:\\App\\native") + sep},
        {L"", L""},
#ifdef _WIN32
        {L"/native/x64", L"C:\\App\\native\\x64;"},
        {L"C:/Tools", L"C:\\Tools;"},
        {L"\\\\server\\share", L"\\\\server\\share;"},
#else
        {L"/opt/tools", L"/opt/tools:"},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(resolveFolderList(c.value, app), c.folders) << show(c.value);
}

// The VM options are a function of the settings snapshot: no settings file.
TEST(BuildVmOptions, FromTheSettingsSnapshot) {
    unit::EnvironmentOverride variable(L"VORN_UNIT_OPTION", L"expanded");
    unit::EnvironmentOverride words(L"VORN_UNIT_WORDS", L"Jane Doe");
    Settings settings;
    settings.classPath = native(L"\\\\x\\a.jar; \\\\x\\b.jar ;");
    settings.vmParameters = L"-Xss1m -Dq=\"x y\" -Dv=%VORN_UNIT_OPTION%";
    // Split first, then expanded: a value with a blank stays one argument.
    settings.extraArguments = L"one \"two three\" %VORN_UNIT_OPTION% %VORN_UNIT_WORDS%";
    // Written in the Windows form: logs/expanded.log on Linux.
    settings.outputFile = L"logs\\%VORN_UNIT_OPTION%.log";
    settings.errorAppend = true;

    VmOptions out;
    ASSERT_TRUE(buildVmOptions(settings, native(L"\\\\x\\app\\tool.exe"), out));
    // No separator after the last entry: the VM would add the current folder.
#ifdef _WIN32
    const std::string classPath = "-Djava.class.path=\\\\x\\a.jar;\\\\x\\b.jar";
#else
    const std::string classPath = "-Djava.class.path=//x/a.jar://x/b.jar";
#endif
    EXPECT_EQ(out.options, (std::vector<std::string>{classPath, "-Xss1m", "-Dq=x y", "-Dv=expanded"}));
    EXPECT_EQ(out.threadStackSize, 1048576u);
    EXPECT_EQ(out.extraArguments,
              (std::vector<std::wstring>{L"one", L"two three", L"expanded", L"Jane Doe"}));
    EXPECT_EQ(out.output.outputFile, native(L"logs\\expanded.log"));
    EXPECT_EQ(out.output.errorFile, L"");
    EXPECT_FALSE(out.output.outputAppend);
    EXPECT_TRUE(out.output.errorAppend);
}

TEST(BuildVmOptions, TheExecutableLeadsTheClassPathOfAnEmbeddedJar) {
    Settings settings;
    settings.classPath = native(L"\\\\x\\a.jar");
    settings.embeddedJar = true;
    VmOptions out;
    const std::wstring executable = native(L"\\\\x\\app\\tool.exe");
    ASSERT_TRUE(buildVmOptions(settings, executable, out));
    ASSERT_FALSE(out.options.empty());
    const std::wstring sep(1, os::kListSeparator);
    EXPECT_EQ(out.options[0],
              os::toNarrow(L"-Djava.class.path=" + executable + sep + native(L"\\\\x\\a.jar")));

    // The executable alone: still no final separator.
    settings.classPath.clear();
    VmOptions alone;
    ASSERT_TRUE(buildVmOptions(settings, executable, alone));
    ASSERT_FALSE(alone.options.empty());
    EXPECT_EQ(alone.options[0], os::toNarrow(L"-Djava.class.path=" + executable));
}
