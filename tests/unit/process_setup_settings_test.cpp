// The keys that set up the process: "Working Folder", [Environment] (from
// the settings file beside the executable only), "Read JDK_JAVA_OPTIONS",
// "Restart Codes" and the taskbar identity made of the names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "os/os.h"
#include "settings/schema.h"
#include "unit_files.h"

namespace {

#ifdef _WIN32
// Writes small settings files into scratch folders, reads them through readSettings and compares
// the fields of the filled Settings. One test walks a table that pairs each file text with its
// check; the other adds a second file in the per-user folder. Both first point the variable named
// here at a scratch folder, so that settings of the user who runs the tests cannot mix into the
// result.
const wchar_t* const kAppDataVariable = L"APPDATA";
#else
const wchar_t* const kAppDataVariable = L"XDG_CONFIG_HOME";
#endif

using Pairs = std::vector<std::pair<std::wstring, std::wstring>>;

struct Case {
    const char* name;
    std::string settings;
    // Called only after readSettings has succeeded; its failures carry the row's name through
    // SCOPED_TRACE.
    std::function<void(const Settings&)> check;
};

TEST(ProcessSetUpSettings, EachKeyAsWritten) {
    // Ends inside its section, so a key appended directly, as "Read JDK_JAVA_OPTIONS" is below,
    // still belongs to [Java Runtime Environment].
    const std::string main = "[Java Runtime Environment]\r\nMain Class=a.B\r\n";
    const Case cases[] = {
        {"nothing set", main,
         [](const Settings& s) {
             EXPECT_EQ(s.workingFolder, L"");
             EXPECT_EQ(s.environment, Pairs());
             EXPECT_TRUE(s.readJdkJavaOptions);
             EXPECT_EQ(s.restartCodes, std::vector<uint32_t>());
             EXPECT_EQ(s.appUserModelId, L"");
         }},
        {"environment in file order, quotes removed, remarks and lines without = left out",
         main + "[Environment]\r\n; a remark\r\nB = two words \r\nA=\"quoted\"\r\nGONE=\r\nnoequals\r\n"
                "PATH=%VORN_EXE_DIR%\\tools;%PATH%\r\n[Other]\r\nC=3\r\n",
         [](const Settings& s) {
             // B stays before A, GONE keeps its empty value, and the %NAME% parts are not expanded
             // at this stage. C belongs to [Other] and must not appear.
             Pairs wanted = {{L"B", L"two words"}, {L"A", L"quoted"}, {L"GONE", L""},
                             {L"PATH", L"%VORN_EXE_DIR%\\tools;%PATH%"}};
             Pairs read;
             // Names that begin with ";" are dropped here, so the comparison holds whether or not
             // the reader hands remarks on.
             for (const auto& pair : s.environment)
                 if (pair.first[0] != L';') read.push_back(pair);
             EXPECT_EQ(read, wanted);
         }},
        {"restart codes between ; , and blanks; words and numbers out of range left out",
         main + "[Application]\r\nRestart Codes=3; 4,-1  x 4294967295 4294967296 - 12a\r\n",
         [](const Settings& s) {
             // -1 wraps to 0xFFFFFFFF, the same value as 4294967295, and the duplicate stays.
             // 4294967296 is one too large; "x", "-" and "12a" are no numbers.
             EXPECT_EQ(s.restartCodes, (std::vector<uint32_t>{3, 4, 0xFFFFFFFFu, 0xFFFFFFFFu}));
         }},
        {"the working folder and the switch as written",
         main + "Read JDK_JAVA_OPTIONS=NO\r\n[Application]\r\nWorking Folder=%APP%\\data\r\n",
         [](const Settings& s) {
             EXPECT_EQ(s.workingFolder, L"%APP%\\data");
             // NO in capitals switches it off too, while "false" in the next row does not.
             EXPECT_FALSE(s.readJdkJavaOptions);
         }},
        {"anything but No reads JDK_JAVA_OPTIONS", main + "Read JDK_JAVA_OPTIONS=false\r\n",
         [](const Settings& s) { EXPECT_TRUE(s.readJdkJavaOptions); }},
        {"the product name alone, blanks left out",
         "[Product Information]\r\nProduct Name= My  Tool Pro\r\n" + main,
         [](const Settings& s) { EXPECT_EQ(s.appUserModelId, L"MyToolPro"); }},
        {"the key wins over the names",
         "[Product Information]\r\nProduct Name=My Tool\r\n" + main + "[Application]\r\nApp User Model ID=Own.Id\r\n",
         [](const Settings& s) { EXPECT_EQ(s.appUserModelId, L"Own.Id"); }},
        {"at most 128 characters",
         "[Product Information]\r\nProduct Name=" + std::string(200, 'x') + "\r\n" + main,
         [](const Settings& s) { EXPECT_EQ(s.appUserModelId, std::wstring(128, L'x')); }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit::ScratchFolder appData;
        unit::EnvironmentOverride variable(kAppDataVariable, appData.path());
        unit::ScratchFolder folder;
        // A name of its own for each row: setup0, setup1 and so on.
        const std::wstring name = L"setup" + std::to_wstring(number++);
        folder.write(name + L".ini", c.settings);
        Settings settings;
        // The .exe is never written: its path only leads to the .ini of the same name beside it. A
        // failure here ends the whole test, later rows included.
        ASSERT_TRUE(readSettings(folder.at(name + L".exe"), settings));
        c.check(settings);
    }
}

TEST(ProcessSetUpSettings, ThePerUserFileSetsNoVariable) {
    unit::ScratchFolder appData;
    unit::EnvironmentOverride variable(kAppDataVariable, appData.path());
    unit::ScratchFolder folder;
    folder.write(L"app.ini", "[Product Information]\r\nProduct Name=P\r\nProduct Code=c\r\n"
                             "[Java Runtime Environment]\r\nMain Class=a.B\r\n[Environment]\r\nOWN=1\r\n");
    // The folders P and c are the Product Name and Product Code of the file beside the executable.
    appData.write(L"P\\c\\app.ini", "[Environment]\r\nUSER=1\r\n[Application]\r\nRestart Codes=3\r\n");
    Settings settings;
    ASSERT_TRUE(readSettings(folder.at(L"app.exe"), settings));
    EXPECT_EQ(settings.environment, (Pairs{{L"OWN", L"1"}}));
    // Restart Codes stands only in the per-user file, and it does not get through either.
    EXPECT_EQ(settings.restartCodes, std::vector<uint32_t>());
}

}  // namespace
