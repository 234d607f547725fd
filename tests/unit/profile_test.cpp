// INI files read through the platform's profile-string reader: natively our
// own reader, under Windows the system's. One table of file texts and
// answers holds for both, and the layered reader is checked over real files.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "os/os.h"
#include "settings/settings_store.h"
#include "unit_files.h"

namespace {

using unit::show;

// One lookup and the answer it must give. The value owns its text because some expected answers
// are built at run time, such as the 300-character one; the names point at literals, which live as
// long as the program.
struct Query {
    const wchar_t* section;
    const wchar_t* key;
    std::wstring value;
};

// One INI file and the lookups made against it. The lines carry no line endings, so that the same
// case can be written with either kind. The flag stands last and has a default, which lets a case
// leave it out and run under the locale already in force.
struct ProfileCase {
    const char* name;
    std::vector<std::string> lines;  // the file, ASCII
    std::vector<Query> queries;
    bool turkish = false;  // read under a Turkish character locale
};

// The character locale of the C library for the life of the object.
class LocaleOverride {
public:
    // Takes the first Turkish locale name the C library accepts, since the spelling differs
    // between systems. A refused name leaves the current locale as it was, so the loop can simply
    // try the next. With a false argument nothing is read or changed, and the destructor has
    // nothing to undo.
    explicit LocaleOverride(bool turkish) {
        if (!turkish) return;
        // Copied into a string at once: the pointer setlocale returns may refer to storage that a
        // later setlocale call overwrites, and the loop below makes such calls.
        old_ = std::setlocale(LC_CTYPE, nullptr);
        for (const char* name : {"tr_TR.UTF-8", "tr_TR.utf8", "Turkish_Turkey.1254", "tr-TR"}) {
            if (std::setlocale(LC_CTYPE, name) != nullptr) {
                set_ = true;
                break;
            }
        }
#ifndef _WIN32
        // The Windows reader is the system's; ours must hold in this locale.
        EXPECT_TRUE(set_) << "no Turkish locale: scripts/setup.sh generates tr_TR.UTF-8";
#endif
    }
    // Puts the earlier locale back even when a test leaves the scope early. The setting belongs to
    // the whole process, so a Turkish locale left behind would reach the cases and tests that
    // follow.
    ~LocaleOverride() {
        if (!old_.empty()) std::setlocale(LC_CTYPE, old_.c_str());
    }
    // A copy would restore the old locale a second time, possibly in the middle of another
    // object's life.
    LocaleOverride(const LocaleOverride&) = delete;
    LocaleOverride& operator=(const LocaleOverride&) = delete;

private:
    // Empty means no locale was saved, and the destructor then leaves the setting alone.
    std::string old_;
    bool set_ = false;
};

// The ending follows the last line too, so each file made here ends with a line break.
std::string join(const std::vector<std::string>& lines, const char* ending) {
    std::string text;
    for (const std::string& line : lines) text += line + ending;
    return text;
}

// The table of file texts and answers. Its quote case fixes that one pair goes only when both ends
// match: ""x"" becomes "x", while "abc' and a lone " stay whole. Its duplicate cases fix that the
// search ends at the first match: the key Later, present only in the repeated [main], reads as
// empty.
std::vector<ProfileCase> profileCases() {
    // The three long values differ in their fill, and two of them also in their last character:
    // 254 y and a z make 255, 599 w and a ! make 600. A value that loses its end therefore fails
    // the comparison. 255 characters with a terminator exactly fill a buffer of 256, a length that
    // a cut value would report as well.
    const std::string v300(300, 'x');
    const std::string v255 = std::string(254, 'y') + "z";
    const std::string v600 = std::string(599, 'w') + "!";
    return {
        {"section and key names without regard to case",
         {"[Main]", "Key=value", "Other Key=other"},
         {{L"Main", L"Key", L"value"},
          {L"MAIN", L"key", L"value"},
          {L"main", L"KEY", L"value"},
          {L"mAiN", L"other key", L"other"}}},
        {"blanks around names and values dropped",
         {"[Main]", "  Spaced Key  =   padded  value   ", "Tabbed\t=\tx\t", "[  Padded Section  ]", "k=p"},
         {{L"Main", L"Spaced Key", L"padded  value"},
          {L"Main", L"Tabbed", L"x"},
          {L"Padded Section", L"k", L"p"}}},
        {"one pair of enclosing quotes removed",
         {"[Main]", "Double=\"quoted value\"", "Single='single'", "Blank=\" -Xmx512m\"", "Inner=a \"b\" c",
          "Mixed=\"abc'", "Open=\"open", "Lone=\"", "Twice=\"\"x\"\"", "EmptyQuotes=\"\""},
         {{L"Main", L"Double", L"quoted value"},
          {L"Main", L"Single", L"single"},
          {L"Main", L"Blank", L" -Xmx512m"},
          {L"Main", L"Inner", L"a \"b\" c"},
          {L"Main", L"Mixed", L"\"abc'"},
          {L"Main", L"Open", L"\"open"},
          {L"Main", L"Lone", L"\""},
          {L"Main", L"Twice", L"\"x\""},
          {L"Main", L"EmptyQuotes", L""}}},
        {"missing section or key and empty values read as empty",
         {"[Main]", "Empty=", "Spaces=    ", "Key=v"},
         {{L"Main", L"Empty", L""},
          {L"Main", L"Spaces", L""},
          {L"Main", L"Missing", L""},
          {L"Missing", L"Key", L""},
          {L"Main+", L"Key", L""}}},
        {"everything after the first = is the value",
         {"[Main]", "Eq=a=b", "Path=C:\\x;D:\\y"},
         {{L"Main", L"Eq", L"a=b"}, {L"Main", L"Path", L"C:\\x;D:\\y"}}},
        {"a duplicate key: the first one answers",
         {"[Main]", "Dup=first", "Dup=second"},
         {{L"Main", L"Dup", L"first"}}},
        {"a duplicate section: only the first is searched",
         {"[Main]", "Dup=first", "[Second]", "Key=second section", "[main]", "Dup=third",
          "Later=only in the repeat"},
         {{L"Main", L"Dup", L"first"}, {L"Second", L"Key", L"second section"}, {L"Main", L"Later", L""}}},
        {"a line starting with ; gives no value to the key after the ;",
         {"[Main]", ";Main Class=hidden", "Key=v"},
         {{L"Main", L"Main Class", L""}, {L"Main", L"Key", L"v"}}},
        {"keys before the first header belong to no section",
         {"Orphan=1", "[Main]", "Key=v"},
         {{L"Main", L"Orphan", L""}, {L"Main", L"Key", L"v"}}},
        {"a key without = is not a value",
         {"[Main]", "Bare", "Key=v"},
         {{L"Main", L"Bare", L""}, {L"Main", L"Key", L"v"}}},
        {"names with I and i match under a Turkish locale too",
         {"[APPLICATION]", "MAIN CLASS=a.Main", "VM Provider=IBM", "[Java Runtime Environment+]", "Kind=jdk"},
         {{L"Application", L"Main Class", L"a.Main"},
          {L"application", L"main class", L"a.Main"},
          {L"Application", L"VM PROVIDER", L"IBM"},
          {L"JAVA RUNTIME ENVIRONMENT+", L"KIND", L"jdk"}},
         true},
        {"long values are read whole",
         {"[Main]", "V300=" + v300, "V255=" + v255, "V600=\"" + v600 + "\""},
         {{L"Main", L"V300", std::wstring(v300.begin(), v300.end())},
          {L"Main", L"V255", std::wstring(v255.begin(), v255.end())},
          {L"Main", L"V600", std::wstring(v600.begin(), v600.end())}}},
    };
}

// Writes each case twice, once per line ending, and asks each file all of the case's queries. The
// 12 cases give 24 files, case0.ini to case23.ini; the running number keeps one case from reading
// another's text.
TEST(ProfileFile, AnswersLikeThePlatformsProfileReader) {
    unit::ScratchFolder folder;
    int fileNumber = 0;
    for (const ProfileCase& c : profileCases()) {
        // Declared inside the loop so that it covers both files of this case and is undone before
        // the next case starts.
        LocaleOverride locale(c.turkish);
        for (const char* ending : {"\r\n", "\n"}) {
            const std::wstring file =
                folder.write(L"case" + std::to_wstring(fileNumber++) + L".ini", join(c.lines, ending));
            IniFileSettings settings(file);
            for (const Query& q : c.queries) {
                EXPECT_EQ(settings.get(q.section, q.key), q.value)
                    << c.name << (ending[0] == '\r' ? " (CR LF)" : " (LF)") << ": [" << show(q.section)
                    << "] " << show(q.key);
            }
        }
    }
}

TEST(EqualsNoCase, FoldsOnlyAsciiLettersInEveryLocale) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool equal;
    } cases[] = {
        {L"MAIN CLASS", L"Main Class", true},
        {L"ibm", L"IBM", true},
        {L"Yes", L"yES", true},
        {L"Yes", L"Yes ", false},
        {L"\u0131bm", L"IBM", false},  // dotless i is another letter
        {L"\u0130BM", L"ibm", false},  // so is the dotted capital I
        {L"@[", L"`{", false},         // neighbours of the letters do not fold
        {L"", L"", true},
    };
    for (bool turkish : {false, true}) {
        LocaleOverride locale(turkish);
        for (const auto& c : cases)
            EXPECT_EQ(os::equalsNoCase(c.a, c.b), c.equal)
                << show(c.a) << " / " << show(c.b) << (turkish ? " (Turkish)" : "");
    }
}

// The result tells whether the file could be opened, not how much was read: an empty file gives 0
// just like a long one. Code 2 for a missing file is ENOENT on Linux and ERROR_FILE_NOT_FOUND on
// Windows, so one table serves both.
TEST(ProfileFile, ProbeReadsUpToFourBytesWithoutSharingTheFile) {
    unit::ScratchFolder folder;
    const struct {
        const char* name;
        const char* content;  // nullptr: no file
        int32_t result;
        const char* buffer;
    } cases[] = {
        {"a long file gives its first four bytes", "[Section]\r\n", 0, "[Sec"},
        {"a short file fills only what it has", "AB", 0, "AB\xEE\xEE"},
        {"an empty file reads nothing", "", 0, "\xEE\xEE\xEE\xEE"},
        {"a missing file gives the platform's code", nullptr, 2, "\xEE\xEE\xEE\xEE"},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::wstring name = L"probe" + std::to_wstring(number++) + L".ini";
        // A null content only names a path and creates nothing, while an empty string creates a
        // file of no bytes. The last two cases depend on that difference.
        const std::wstring file = c.content ? folder.write(name, c.content) : folder.at(name);
        // Filled with a marker so that untouched bytes show: after reading "AB" the buffer must be
        // 41 42 EE EE.
        unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(IniFileSettings(file).probe(buffer), c.result) << c.name;
        // Both sides are compared by an explicit length of 4, as the buffer has no terminator.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string(c.buffer, 4)) << c.name;
    }
#ifdef _WIN32
    // Opened without sharing: a file that is open elsewhere is refused.
    const std::wstring file = folder.write(L"open.ini", "[Section]\r\n");
    // Must stay open until the probe below has run, since this handle is what causes the refusal.
    std::ifstream held(std::filesystem::path(file), std::ios::binary);
    ASSERT_TRUE(held.is_open());
    unsigned char buffer[4] = {};
    EXPECT_EQ(IniFileSettings(file).probe(buffer), 32);  // ERROR_SHARING_VIOLATION
#endif
}

// A missing file gives the same empty text as a missing key, so a caller who must tell the two
// apart needs the result of probe.
TEST(ProfileFile, AMissingFileReadsAsEmpty) {
    unit::ScratchFolder folder;
    IniFileSettings settings(folder.at(L"missing.ini"));
    EXPECT_EQ(settings.get(L"Main", L"Key"), L"");
    IniFileSettings noFolder(folder.at(L"no folder\\missing.ini"));
    EXPECT_EQ(noFolder.get(L"Main", L"Key"), L"");
}

// The buffer size counts the terminator, so at most size less one characters come back: "abcdef"
// in 4 gives "abc" and 3. In 7 it fits whole and reports 6, which is also size less one. That
// length therefore means the value may be cut, and only a larger buffer settles it.
TEST(ProfileFile, ACutValueReportsTheBufferSizeLessOne) {
    unit::ScratchFolder folder;
    const std::wstring file = folder.write(L"cut.ini", "[Main]\r\nKey=abcdef\r\nShort=ab\r\n");
    const struct {
        const wchar_t* key;
        size_t buffer;
        const wchar_t* value;
        size_t length;
    } cases[] = {
        {L"Key", 4, L"abc", 3},      {L"Key", 6, L"abcde", 5}, {L"Key", 7, L"abcdef", 6},
        {L"Key", 256, L"abcdef", 6}, {L"Short", 3, L"ab", 2},  {L"Missing", 4, L"", 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, which shows that the call sets the length even for a
        // missing key.
        size_t length = 12345;
        EXPECT_EQ(os::readProfileString(file, L"Main", c.key, c.buffer, length), c.value)
            << show(c.key) << " in " << c.buffer;
        EXPECT_EQ(length, c.length) << show(c.key) << " in " << c.buffer;
    }
}

// The same settings object is asked before and after the file is replaced, so a reader that kept
// the text from its first read would still answer "old".
TEST(ProfileFile, EveryReadSeesTheFileAnew) {
    unit::ScratchFolder folder;
    const std::wstring file = folder.write(L"live.ini", "[Main]\r\nKey=old\r\n");
    IniFileSettings settings(file);
    EXPECT_EQ(settings.get(L"Main", L"Key"), L"old");
    folder.write(L"live.ini", "[Main]\r\nKey=new\r\n");
    EXPECT_EQ(settings.get(L"Main", L"Key"), L"new");
}

// Covers the three kinds of write: a new key in an existing section, a new value for an existing
// key, and a key whose section must be created first. A result other than 0 means success here,
// the opposite of probe.
TEST(ProfileFile, WrittenValuesReadBack) {
    unit::ScratchFolder folder;
    const std::wstring file =
        folder.write(L"written.ini", "[Java Runtime Environment]\r\nMain Class=a.B\r\n");
    IniFileSettings settings(file);
    EXPECT_NE(settings.set(L"Java Runtime Environment", L"JRE Path", L"C:\\Java\\jre"), 0);
    EXPECT_NE(settings.set(L"Java Runtime Environment", L"Main Class", L"c.D"), 0);
    EXPECT_NE(settings.set(L"Other", L"K", L"v"), 0);
    EXPECT_EQ(settings.get(L"java runtime environment", L"jre path"), L"C:\\Java\\jre");
    EXPECT_EQ(settings.get(L"Java Runtime Environment", L"Main Class"), L"c.D");
    EXPECT_EQ(settings.get(L"Other", L"K"), L"v");
    EXPECT_EQ(settings.sectionNames(), (std::vector<std::wstring>{L"Java Runtime Environment", L"Other"}));
    // The values reach the file itself.
    std::string bytes;
    // Reads the raw bytes past the profile reader, so a value held only in memory would not pass.
    // The searches below mean nothing without the text, hence the assertion that ends the test.
    ASSERT_TRUE(os::readFile(file, bytes));
    EXPECT_NE(bytes.find("JRE Path=C:\\Java\\jre"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Main Class=c.D"), std::string::npos) << bytes;
    // The old value must be gone, not merely followed by the new one: with a duplicate key the
    // first answers.
    EXPECT_EQ(bytes.find("a.B"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("[Other]"), std::string::npos) << bytes;
}

// One lookup through the layers. The built-in member is INI text, not a path, and an empty file
// text stands for a file that does not exist.
struct LayerCase {
    const char* name;
    const wchar_t* builtIn;
    std::string file;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
};

// A non-empty value in the file's own section answers alone. Otherwise the built-in value is the
// base and the + section is appended after a blank: "-Xms64m" and "-Xmx512m" give "-Xms64m
// -Xmx512m". Without a base the blank remains, giving " -Xmx512m". A + value that already starts
// with a blank gets no second one.
TEST(LauncherSettings, LayersTheFileAndItsPlusSectionOverTheBuiltInText) {
    const wchar_t* const jre = L"Java Runtime Environment";
    const wchar_t* const vmp = L"Virtual Machine Parameters";
    const wchar_t* const builtIn = L"[Java Runtime Environment]\r\nVirtual Machine Parameters=-Xms64m\r\n";
    const LayerCase cases[] = {
        {"value in the section wins over the + section", L"",
         "[Java Runtime Environment]\r\nVirtual Machine Parameters=-Xmx1g\r\n"
         "[Java Runtime Environment+]\r\nVirtual Machine Parameters=-Xmx2g\r\n",
         jre, vmp, L"-Xmx1g"},
        {"value only in the + section gets a leading space", L"",
         "[Java Runtime Environment+]\r\nVirtual Machine Parameters=-Xmx512m\r\n", jre, vmp, L" -Xmx512m"},
        {"a quoted value with a leading blank keeps that one blank", L"",
         "[Java Runtime Environment+]\r\nVirtual Machine Parameters=\" -Xmx512m\"\r\n", jre, vmp,
         L" -Xmx512m"},
        {"an empty value in the section falls through to the + section", L"",
         "[Java Runtime Environment]\r\nMinimum Version=\r\n[Java Runtime Environment+]\r\nMinimum "
         "Version=1.6\r\n",
         jre, L"Minimum Version", L" 1.6"},
        {"the file layer matches names without regard to case", L"",
         "[java runtime environment]\r\nmain class=com.example.App\r\n", jre, L"Main Class",
         L"com.example.App"},
        {"the + section matches without regard to case too", L"",
         "[JAVA RUNTIME ENVIRONMENT+]\r\nMAIN CLASS=x\r\n", jre, L"Main Class", L" x"},
        {"nowhere: empty", L"", "[Java Runtime Environment]\r\nOther=1\r\n", jre, vmp, L""},
        {"no file: empty", L"", "", jre, vmp, L""},
        {"built-in value when the file has none", builtIn, "", jre, vmp, L"-Xms64m"},
        {"the section's value replaces the built-in one", builtIn,
         "[Java Runtime Environment]\r\nVirtual Machine Parameters=-Xmx1g\r\n", jre, vmp, L"-Xmx1g"},
        {"the + section extends the built-in value after one space", builtIn,
         "[Java Runtime Environment+]\r\nVirtual Machine Parameters=-Xmx512m\r\n", jre, vmp,
         L"-Xms64m -Xmx512m"},
        {"an empty value in the section keeps the built-in one", builtIn,
         "[Java Runtime Environment]\r\nVirtual Machine Parameters=\r\n", jre, vmp, L"-Xms64m"},
        {"the built-in layer is case-sensitive",
         L"[java runtime environment]\r\nVirtual Machine Parameters=-Xms64m\r\n",
         "[Java Runtime Environment+]\r\nVirtual Machine Parameters=-Xmx512m\r\n", jre, vmp, L" -Xmx512m"},
    };
    unit::ScratchFolder folder;
    int fileNumber = 0;
    for (const LayerCase& c : cases) {
        const std::wstring name = L"layer" + std::to_wstring(fileNumber++) + L".ini";
        // The number makes each name new in the folder, so a case without a file cannot pick up
        // the text of an earlier one.
        const std::wstring file = c.file.empty() ? folder.at(name) : folder.write(name, c.file);
        LauncherSettings settings(file, c.builtIn);
        EXPECT_EQ(settings.get(c.section, c.key), c.value) << c.name;
    }
}

}  // namespace
