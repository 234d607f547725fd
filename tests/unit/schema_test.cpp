// readSettings: the keys of the settings files read into the snapshot, with
// each key's letter-case rule, the place "JRE Path" comes from and the "+"
// sections.
#include "settings/schema.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "os/os.h"
#include "unit_files.h"

namespace {

#ifdef _WIN32
// The variable that names the per-user settings folder on this platform. The test points it at a
// scratch folder, so the real settings of whoever runs it have no part in the result.
const wchar_t* const kAppDataVariable = L"APPDATA";
#else
const wchar_t* const kAppDataVariable = L"XDG_CONFIG_HOME";
#endif

// The highest value in all four parts, which is what the maximum "any" is read as. The value with
// all parts 0 also stands for "no upper bound", so the cases below tell the two apart.
const JavaVersion kOpenMaximum{65535, 65535, 65535, 65535};

// The order of the fields matters: the cases fill them by position, allow before prefer, for
// JRockit, Sun and IBM in turn. {false, false, true, true, false, false} means that only Sun is
// allowed and preferred.
struct ProviderFlags {
    bool allowJRockit, preferJRockit, allowSun, preferSun, allowIbm, preferIbm;
};

ProviderFlags providerFlags(const RuntimePolicy& p) {
    return {p.allowJRockit, p.preferJRockit, p.allowSun, p.preferSun, p.allowIbm, p.preferIbm};
}

// Compares flag by flag, so a failure names the flag that differs and the rest are still checked.
void expectProvider(const Settings& s, ProviderFlags expected) {
    const ProviderFlags actual = providerFlags(s.runtime);
    EXPECT_EQ(actual.allowJRockit, expected.allowJRockit);
    EXPECT_EQ(actual.preferJRockit, expected.preferJRockit);
    EXPECT_EQ(actual.allowSun, expected.allowSun);
    EXPECT_EQ(actual.preferSun, expected.preferSun);
    EXPECT_EQ(actual.allowIbm, expected.allowIbm);
    EXPECT_EQ(actual.preferIbm, expected.preferIbm);
}

// One row of the table: the text of one or two settings files, and the check to run on what was
// read from them. With perUser null no per-user file is written, which is a different case from a
// file that lacks the key.
struct SchemaCase {
    const char* name;
    std::string settings;  // beside the executable; Main Class is added unless the text has one
    const char* perUser;   // the per-user settings file, or none
    std::function<void(const Settings&)> check;
};

// Ends inside the runtime section, so a key appended straight after it belongs there. Keys of the
// other section need their own [Application] line first.
const std::string kMain = "[Java Runtime Environment]\r\nMain Class=com.example.App\r\n";

// Each row is written to fresh scratch folders, read through readSettings and checked by its own
// function. The letter-case rule differs from key to key, so a change to one key's comparison
// should fail only the rows of that key.
TEST(ReadSettings, EveryKeyWithItsOwnRule) {
    const SchemaCase cases[] = {
        {"only the main class: every default", kMain, nullptr,
         [](const Settings& s) {
             EXPECT_EQ(s.mainClass, L"com.example.App");
             EXPECT_TRUE(JavaVersion::equals(s.runtime.minVersion, JavaVersion()));
             EXPECT_TRUE(JavaVersion::equals(s.runtime.maxVersion, JavaVersion()));
             EXPECT_EQ(s.runtime.jvmType, JvmType::Default);
             // Without a JVM Source key both kinds of runtime are wanted. An unknown word for that
             // key gives the opposite, as the Only_JRE row shows.
             EXPECT_TRUE(s.runtime.wantJdk && s.runtime.wantJre && s.runtime.favorWanted);
             expectProvider(s, {false, false, true, true, false, false});
             EXPECT_FALSE(s.isService || s.failureCheck || s.overrideWorkingDir || s.pairReturnCode);
             EXPECT_EQ(s.jrePath, L"");
             EXPECT_TRUE(s.runtime.preferredVersions.empty());
         }},
        {"the main class only in the + section keeps its leading space",
         "[Java Runtime Environment+]\r\nMain Class=com.example.App\r\n", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.mainClass, L" com.example.App"); }},
        {"Minimum Version=ANY is not the word any: it parses to the open minimum",
         kMain + "Minimum Version=ANY\r\nMaximum Version=any\r\n", nullptr,
         [](const Settings& s) {
             // Only the small-letter "any" is the special word. "ANY" goes through the version
             // parser and comes out as all parts 0, which for a minimum shuts nothing out.
             EXPECT_TRUE(JavaVersion::equals(s.runtime.minVersion, JavaVersion()));
             EXPECT_TRUE(JavaVersion::equals(s.runtime.maxVersion, kOpenMaximum));
         }},
        {"Maximum Version=ANY parses to all parts 0: no upper bound",
         kMain + "Minimum Version=1.6\r\nMaximum Version=ANY\r\n", nullptr,
         [](const Settings& s) {
             EXPECT_TRUE(JavaVersion::equals(s.runtime.minVersion, JavaVersion{1, 6, 0, 0}));
             EXPECT_TRUE(JavaVersion::equals(s.runtime.maxVersion, JavaVersion()));
         }},
        {"a bare maximum is open below it", kMain + "Maximum Version=1.7\r\nPreferred versions=1.6;;1.5\r\n",
         nullptr,
         [](const Settings& s) {
             // Parts missing from a maximum are filled with 65535, so 1.7 takes in every update of
             // 1.7. Parts missing from a minimum become 0, as 1.6 does in the row above.
             EXPECT_TRUE(JavaVersion::equals(s.runtime.maxVersion, JavaVersion{1, 7, 65535, 65535}));
             // The empty item between the two semicolons is kept, so the later entries hold their
             // positions.
             EXPECT_EQ(s.runtime.preferredVersions, (std::vector<std::wstring>{L"1.6", L"", L"1.5"}));
         }},
        {"JVM Type server", kMain + "JVM Type=server\r\n", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.runtime.jvmType, JvmType::Server); }},
        {"JVM Type favor_server", kMain + "JVM Type=favor_server\r\n", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.runtime.jvmType, JvmType::FavorServer); }},
        {"JVM Type is case-sensitive", kMain + "JVM Type=Server\r\n", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.runtime.jvmType, JvmType::Default); }},
        {"JVM Source favor_JDK", kMain + "JVM Source=favor_JDK\r\n", nullptr,
         [](const Settings& s) {
             EXPECT_TRUE(s.runtime.wantJdk);
             // "favor" sets the wanted kind plus favorWanted and leaves the other kind's flag
             // false; "only" differs just in favorWanted.
             EXPECT_FALSE(s.runtime.wantJre);
             EXPECT_TRUE(s.runtime.favorWanted);
         }},
        {"JVM Source only_JRE", kMain + "JVM Source=only_JRE\r\n", nullptr,
         [](const Settings& s) {
             EXPECT_FALSE(s.runtime.wantJdk);
             EXPECT_TRUE(s.runtime.wantJre);
             EXPECT_FALSE(s.runtime.favorWanted);
         }},
        {"JVM Source is case-sensitive: Only_JRE wants nothing", kMain + "JVM Source=Only_JRE\r\n", nullptr,
         [](const Settings& s) {
             // A word that matches no known value clears all three flags rather than falling back
             // to the defaults.
             EXPECT_FALSE(s.runtime.wantJdk || s.runtime.wantJre || s.runtime.favorWanted);
         }},
        {"VM Provider IBM matches the ibm row", kMain + "VM Provider=IBM\r\n", nullptr,
         [](const Settings& s) {
             // A provider named alone allows and prefers that one and shuts out the other two.
             // Capitals make no difference for this key, unlike JVM Source.
             expectProvider(s, {false, false, false, false, true, true});
         }},
        {"VM Provider favor_sun", kMain + "VM Provider=favor_sun\r\n", nullptr,
         [](const Settings& s) {
             // The favor form allows all three providers and prefers only the named one.
             expectProvider(s, {true, false, true, true, true, false});
         }},
        {"VM Provider Favor_JRockit", kMain + "VM Provider=Favor_JRockit\r\n", nullptr,
         [](const Settings& s) {
             expectProvider(s, {true, true, true, false, true, false});
         }},
        {"VM Provider outside the table keeps the defaults", kMain + "VM Provider=sun\r\n", nullptr,
         [](const Settings& s) {
             // Plain "sun" matches no row, so these are the same flags as with no key at all.
             expectProvider(s, {false, false, true, true, false, false});
         }},
        {"Yes in any case; Pair Product as written",
         kMain + "[Application]\r\nFailure Check=yes\r\nOverride WorkingDir=YES\r\n"
                 "Pair Product=..\\x64\\app64.exe\r\nPair Return Code=Yes\r\n"
                 "Output Append=Yes\r\nError Append=YES\r\n",
         nullptr,
         [](const Settings& s) {
             EXPECT_TRUE(s.failureCheck);
             EXPECT_TRUE(s.overrideWorkingDir);
             EXPECT_TRUE(s.pairReturnCode);
             EXPECT_TRUE(s.outputAppend);
             EXPECT_TRUE(s.errorAppend);
             // The relative path stays as text: it is neither resolved against a folder nor
             // changed in its letters.
             EXPECT_EQ(s.pairProduct, L"..\\x64\\app64.exe");
         }},
        {"anything but Yes is no",
         kMain + "[Application]\r\nFailure Check=true\r\nOverride WorkingDir=1\r\nPair Return Code=Y\r\n"
                 "Output Append=true\r\nError Append=1\r\n",
         nullptr,
         [](const Settings& s) {
             // One check for five keys: a single one read as yes makes it fail. "true", "1" and
             // "Y" all count as no.
             EXPECT_FALSE(s.failureCheck || s.overrideWorkingDir || s.pairReturnCode || s.outputAppend ||
                          s.errorAppend);
         }},
        {"JRE Path beside the executable without a per-user file", kMain + "JRE Path=C:\\Beside\r\n", nullptr,
         [](const Settings& s) { EXPECT_EQ(s.jrePath, L"C:\\Beside"); }},
        {"the per-user JRE Path wins", kMain + "JRE Path=C:\\Beside\r\n",
         "[Java Runtime Environment]\r\nJRE Path=C:\\Chosen\\\r\n",
         [](const Settings& s) { EXPECT_EQ(s.jrePath, L"C:\\Chosen\\"); }},
        {"a per-user file without JRE Path hides the one beside the executable",
         kMain + "JRE Path=C:\\Beside\r\n", "[Java Runtime Environment]\r\nOther=1\r\n",
         [](const Settings& s) { EXPECT_EQ(s.jrePath, L""); }},
        {"a service reads JRE Path beside the executable only",
         kMain + "JRE Path=C:\\Beside\r\n[Application]\r\nApplication Type=service\r\n",
         "[Java Runtime Environment]\r\nJRE Path=C:\\Chosen\\\r\n",
         [](const Settings& s) {
             EXPECT_TRUE(s.isService);
             // The per-user file does exist in this case and names another folder, so this shows
             // that a service passes it over.
             EXPECT_EQ(s.jrePath, L"C:\\Beside");
         }},
        {"Application Type is case-sensitive",
         kMain + "JRE Path=C:\\Beside\r\n[Application]\r\nApplication Type=Service\r\n",
         "[Java Runtime Environment]\r\nJRE Path=C:\\Chosen\\\r\n",
         [](const Settings& s) {
             EXPECT_FALSE(s.isService);
             // "Service" with a capital isn't the service type, so the program counts as an
             // ordinary one and the per-user path applies again.
             EXPECT_EQ(s.jrePath, L"C:\\Chosen\\");
         }},
        {"installed runtimes are searched unless the key says no", kMain, nullptr,
         [](const Settings& s) { EXPECT_TRUE(s.installedRuntimes); }},
        {"Installed Runtimes=NO in any letter case", kMain + "Installed Runtimes=NO\r\n", nullptr,
         [](const Settings& s) { EXPECT_FALSE(s.installedRuntimes); }},
        {"Installed Runtimes: another word searches", kMain + "Installed Runtimes=none\r\n", nullptr,
         [](const Settings& s) { EXPECT_TRUE(s.installedRuntimes); }},
    };
    // Gives each case its own file name, app0, app1 and so on, used for both settings files.
    int number = 0;
    for (const SchemaCase& c : cases) {
        SCOPED_TRACE(c.name);
        unit::ScratchFolder appData;
        // Must come after appData, whose path it takes. Being declared later it is also destroyed
        // first, so the variable's override ends before the folder object does.
        unit::EnvironmentOverride variable(kAppDataVariable, appData.path());
        unit::ScratchFolder folder;
        const std::wstring name = L"app" + std::to_wstring(number++);
        // The per-user file lies below the product folder and code that the
        // settings file beside the executable names.
        folder.write(name + L".ini",
                     "[Product Information]\r\nProduct Name=My Tool: Pro\r\n"
                     "Product Code={1234}\r\n" +
                         c.settings);
        // The folder name is the product name without its colon, as "My Tool: Pro" becomes "My
        // Tool Pro", and then the product code with its braces. If this path and the one
        // readSettings builds drift apart, the per-user rows fail.
        if (c.perUser) appData.write(L"My Tool Pro\\{1234}\\" + name + L".ini", c.perUser);
        // A new object for each case, so no value read for an earlier row can satisfy a later
        // check.
        Settings settings;
        // Takes the path of the executable and finds the .ini of the same name beside it; the test
        // writes only the .ini. A failure here ends the whole test, since the checks below would
        // look at settings that were not read.
        ASSERT_TRUE(readSettings(folder.at(name + L".exe"), settings));
        // The name keeps its colon in the settings; only the folder name loses it.
        EXPECT_EQ(settings.productName, L"My Tool: Pro");
        EXPECT_EQ(settings.productCode, L"{1234}");
        EXPECT_EQ(settings.file, folder.at(name + L".ini"));
        c.check(settings);
    }
}

}  // namespace
