// The installer tool's portable parts: SHA-1 and name-based UUIDs, GUID and
// version reading, the Debian names and desktop entry, and the WiX source
// of a small folder.
#include <gtest/gtest.h>

#include "brand/deb_package.h"
#include "brand/msi_package.h"
#include "brand/name_uuid.h"
#include "brand/package_source.h"
#include "os/os.h"

using namespace brand;

namespace {

// Turns the twenty digest bytes into forty lower-case digits, high half first, so the byte 0xDA
// becomes "da". The expected digests below must therefore be written in lower case.
std::string hex(const std::array<uint8_t, 20>& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

TEST(InstallerIds, Sha1OfKnownTexts) {
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"The quick brown fox jumps over the lazy dog", "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
    };
    for (const auto& c : cases) EXPECT_EQ(hex(sha1(c.text)), c.digest) << c.text;
    // A thousand bytes are fifteen whole 64-byte blocks (960 bytes) and 40 more, which still leave
    // room for the padding. Sixteen blocks in a row check that the state is carried from one to
    // the next.
    EXPECT_EQ(hex(sha1(std::string(1000, 'a'))), "291e9a6c66994949b57ba5e650361e98fc36b1ba");
}

// The expected text shows the marks of a version 5 UUID: the third group starts with 5, and the
// fourth with 9, whose top two bits are the variant 10. A name that differs only in its last
// letter must give another UUID.
TEST(InstallerIds, NameUuidIsVersionFiveOfTheSpace) {
    Uuid dns;
    // An ASSERT, since every later check hashes this name space and would mean nothing if it had
    // not been read.
    ASSERT_TRUE(parseUuid(L"6ba7b810-9dad-11d1-80b4-00c04fd430c8", dns));
    EXPECT_EQ(uuidText(nameUuid(dns, "python.org")), L"{886313E1-3B8A-5372-9B90-0C9AEE199E5D}");
    EXPECT_NE(uuidText(nameUuid(dns, "python.org")), uuidText(nameUuid(dns, "python.orh")));
}

// Whatever the spelling read, uuidText writes one form: upper case, in braces. Other tests rely on
// that fixed shape when they cut the braces off by position.
TEST(InstallerIds, GuidsAreReadInEveryCaseWithOrWithoutBraces) {
    const wchar_t* good[] = {L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}",
                             L"12345678-9abc-def0-1234-56789abcdef0",
                             L"{12345678-9aBc-DeF0-1234-56789ABCDEF0}"};
    for (const wchar_t* text : good) {
        Uuid uuid;
        ASSERT_TRUE(parseUuid(text, uuid)) << os::toUtf8(text);
        EXPECT_EQ(uuidText(uuid), L"{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    }
    // Each text breaks one rule: nothing at all, empty braces, a digit short, no hyphens, a brace
    // on one side only (both ways), a letter that is no hex digit, an underscore for a hyphen, a
    // hyphen too many, and a digit too many inside braces.
    const wchar_t* bad[] = {L"",
                            L"{}",
                            L"12345678-9ABC-DEF0-1234-56789ABCDEF",
                            L"123456789ABCDEF0123456789ABCDEF0",
                            L"{12345678-9ABC-DEF0-1234-56789ABCDEF0",
                            L"12345678-9ABC-DEF0-1234-56789ABCDEF0}",
                            L"1234567g-9ABC-DEF0-1234-56789ABCDEF0",
                            L"12345678_9ABC-DEF0-1234-56789ABCDEF0",
                            L"1234-5678-9ABC-DEF0-1234-56789ABCDEF0",
                            L"{12345678-9ABC-DEF0-1234-56789ABCDEF00}"};
    for (const wchar_t* text : bad) {
        Uuid uuid;
        EXPECT_FALSE(parseUuid(text, uuid)) << os::toUtf8(text);
    }
}

TEST(InstallerVersion, ThreeNumbersInTheirBounds) {
    const struct {
        const wchar_t* version;
        const wchar_t* result;  // nullptr: refused
        bool dropped;
    } cases[] = {
        {L"1", L"1.0.0", false},
        {L"1.2", L"1.2.0", false},
        {L"1.2.3", L"1.2.3", false},
        {L"1.2.3.0", L"1.2.3", false},
        {L"1.2.3.4", L"1.2.3", true},
        {L"255.255.65535", L"255.255.65535", false},
        {L"256.0.0", nullptr, false},
        {L"1.256", nullptr, false},
        {L"1.2.65536", nullptr, false},
        {L"", nullptr, false},
        {L"1..2", nullptr, false},
        {L"1.2.3.4.5", nullptr, false},
        {L"1.2-beta", nullptr, false},
        {L" 1.2", nullptr, false},
        {L"99999999999.1", nullptr, false},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so that neither a result nor an error text of an earlier version
        // can satisfy the checks of this one.
        std::wstring result;
        bool dropped = false;
        std::string error;
        const bool ok = installerVersion(c.version, result, dropped, error);
        EXPECT_EQ(ok, c.result != nullptr) << os::toUtf8(c.version);
        // EXPECT_EQ above does not stop the test, so a version wrongly accepted gets this far.
        // Testing c.result as well keeps the null pointer out of the string comparison.
        if (ok && c.result) {
            EXPECT_EQ(result, c.result);
            EXPECT_EQ(dropped, c.dropped) << os::toUtf8(c.version);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(InstallerAssociations, ExtensionsAreADotAndPlainCharacters) {
    for (const wchar_t* good : {L".txt", L".my-doc", L".a_b", L".X1"}) EXPECT_TRUE(validExtension(good));
    for (const wchar_t* bad : {L"", L".", L"txt", L".a b", L".a\\b", L".a.b", L"..", L".\u00e9"})
        EXPECT_FALSE(validExtension(bad)) << os::toUtf8(bad);
    // The limit of 32 counts the characters after the dot: 33 are refused and 32 accepted,
    // although the whole text is then 33 long.
    EXPECT_FALSE(validExtension(L"." + std::wstring(33, L'a')));
    EXPECT_TRUE(validExtension(L"." + std::wstring(32, L'a')));
}

// Characters outside the plain set become hyphens, a leading hyphen goes, and a name left too
// short gets "app" in front. "-x" thus shrinks to "x" and becomes "appx"; a lone accented letter
// leaves nothing and gives "app"; the accented three-letter word becomes "-t-", then "t-", which
// is long enough to stay.
TEST(DebianPackage, NamesAreLowerCaseAndPlain) {
    const struct {
        const wchar_t* launcher;
        const wchar_t* name;
    } cases[] = {{L"MyApp", L"myapp"}, {L"My_App 2", L"my-app-2"}, {L"app+1.0", L"app+1.0"},
                 {L"-x", L"appx"},     {L"\u00c9t\u00e9", L"t-"},  {L"\u00e9", L"app"}};
    for (const auto& c : cases) EXPECT_EQ(debianName(c.launcher), c.name) << os::toUtf8(c.launcher);
}

TEST(DebianPackage, DesktopEntryNamesTheCommandAndKeepsTheRest) {
    PackageSource source;
    source.details.productName = L"My App";
    // The folder's entry has CRLF line ends, a quoted command path with a blank in it and a second
    // group with its own Exec. The result must have plain line feeds, the installed command in
    // both groups, and the arguments "%F" and "--new" kept.
    const std::string folder =
        "[Desktop Entry]\r\nType=Application\r\nName=My App\r\nExec=\"/home/me/My App/MyApp\" %F\r\n"
        "TryExec=/home/me/MyApp\r\nIcon=/home/me/icon.png\r\nCategories=Office;\r\n"
        "[Desktop Action New]\r\nExec=MyApp --new\r\n";
    EXPECT_EQ(debianDesktopEntry(folder, source, L"myapp", true),
              "[Desktop Entry]\nType=Application\nName=My App\nExec=myapp %F\nTryExec=myapp\nIcon=myapp\n"
              "Categories=Office;\n[Desktop Action New]\nExec=myapp --new\n");
    // Without icons of its own the folder's Icon stays.
    EXPECT_NE(debianDesktopEntry(folder, source, L"myapp", false).find("Icon=/home/me/icon.png\n"),
              std::string::npos);
    // With no entry in the folder a whole one is made up from the product name and the command.
    const std::string made = debianDesktopEntry("", source, L"myapp", true);
    EXPECT_EQ(made,
              "[Desktop Entry]\nType=Application\nName=My App\nExec=myapp %F\nIcon=myapp\n"
              "Terminal=false\nCategories=Utility;\n");
}

TEST(DebianPackage, ControlDependsOnJavaOnlyWithoutARuntime) {
    PackageSource source;
    source.details = {L"My App", L"1.2.3", L"Example Ltd", L""};
    os::TreeEntry toolkit;
    // This AWT library for X11 is what the libx11-6 dependency is checked against: it is expected
    // while the entry is present and must be gone once the entries are cleared.
    toolkit.relative = L"runtime/lib/libawt_xawt.so";
    source.entries.push_back(toolkit);
    source.hasRuntime = true;
    const std::string control = debianControl(source, L"myapp", DebRequest(), 42);
    EXPECT_NE(control.find("Package: myapp\nVersion: 1.2.3\nArchitecture: amd64\n"), std::string::npos);
    // The default request names no maintainer, so the company stands in with a placeholder
    // address; the second package below passes its own, which is taken as it is.
    EXPECT_NE(control.find("Maintainer: Example Ltd <nobody@example.invalid>\nInstalled-Size: 42\n"),
              std::string::npos);
    EXPECT_NE(control.find("libx11-6"), std::string::npos);
    const size_t depends = control.find("Depends: ");
    // Must stop here on failure: substr with a start of npos would throw instead of reporting a
    // failed check.
    ASSERT_NE(depends, std::string::npos);
    // Only the Depends line is searched, up to its line end, so that words elsewhere in the
    // control text, such as the description, cannot affect the result.
    EXPECT_EQ(control.substr(depends, control.find('\n', depends) - depends).find("java"), std::string::npos);
    EXPECT_NE(control.find("Description: Java desktop application My App\n "), std::string::npos);
    source.hasRuntime = false;
    source.entries.clear();
    const std::string bare = debianControl(source, L"myapp", DebRequest{L"Me <me@example.org>"}, 1);
    EXPECT_NE(bare.find(", default-jre | java-runtime\n"), std::string::npos);
    EXPECT_EQ(bare.find("libx11-6"), std::string::npos);
    EXPECT_NE(bare.find("Maintainer: Me <me@example.org>\n"), std::string::npos);
    // What dpkg-shlibdeps found takes the place of the fixed list.
    const std::string found =
        debianControl(source, L"myapp", DebRequest(), 1, "libfoo1 (>= 2), libc6 (>= 2.34)");
    EXPECT_NE(found.find("Depends: libfoo1 (>= 2), libc6 (>= 2.34), default-jre | java-runtime\n"),
              std::string::npos);
}

// A small Windows application folder, rebuilt for each test, so tests may change the source
// freely. Its five entries are three files, a folder with a file in it and an empty folder. The
// name with brackets and the company with an ampersand force both kinds of escaping.
class MsiSource : public ::testing::Test {
protected:
    void SetUp() override {
        source.windows = true;
        source.machine = 0x8664;
        source.launcherName = L"MyApp.exe";
        source.baseName = L"MyApp";
        source.root = L"/apps/MyApp";
        source.details = {L"My [App]", L"1.2.3.4", L"Example & Co", L"Viewer"};
        for (const wchar_t* f : {L"MyApp.exe", L"MyApp.ini", L"lib", L"lib/app.jar", L"logs"}) {
            os::TreeEntry e;
            e.relative = f;
            // A path with a dot anywhere counts as a file here, so a folder added to this list
            // must have no dot in its path.
            e.kind = std::wstring(f).find(L'.') == std::wstring::npos ? os::TreeEntry::Kind::Folder
                                                                      : os::TreeEntry::Kind::File;
            source.entries.push_back(e);
        }
    }
    // Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a
    // function that returns a string. After a failure the caller goes on with whatever was
    // written.
    std::string wxs(const MsiRequest& request) {
        std::string out, error;
        EXPECT_TRUE(writeMsiSource(source, request, L"up/apps/MyApp", out, error)) << error;
        return out;
    }
    PackageSource source;
};

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping occurrences would count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(MsiSource, PerUserPackageWithAnAssociation) {
    MsiRequest request;
    request.associations.push_back({L".myx", L"My document"});
    const std::string x = wxs(request);
    EXPECT_NE(x.find("InstallScope=\"perUser\""), std::string::npos);
    EXPECT_NE(x.find("<Directory Id=\"LocalAppDataFolder\">"), std::string::npos);
    EXPECT_NE(
        x.find("Name=\"My [App]\" Language=\"1033\" Version=\"1.2.3\" Manufacturer=\"Example &amp; Co\""),
        std::string::npos);
    // The upgrade code comes from the details alone and the product code from it and the
    // three-part version, so the test can work out both. uuidText puts braces around the 36
    // characters; substr(1, 36) takes them off.
    const Uuid upgrade = defaultUpgradeCode(source.details);
    EXPECT_NE(x.find("UpgradeCode=\"" + os::toUtf8(uuidText(upgrade).substr(1, 36)) + "\""),
              std::string::npos);
    EXPECT_NE(x.find("Product Id=\"" + os::toUtf8(uuidText(productCode(upgrade, L"1.2.3")).substr(1, 36))),
              std::string::npos);
    EXPECT_NE(x.find("Source=\"up/apps/MyApp/lib/app.jar\""), std::string::npos);
    // Every file and folder a component with a per-user key; the empty
    // folder made and every folder removed on uninstallation.
    EXPECT_EQ(count(x, "<File "), 3u);
    EXPECT_EQ(count(x, "<CreateFolder/>"), 1u);
    // The source lists only two folders, lib and logs, so one more than those listed is removed.
    EXPECT_EQ(count(x, "<RemoveFolder "), 3u);
    // Windows Installer reads [App] in a formatted value as a property reference, so each bracket
    // is escaped there as [\[] or [\]]. The product's Name attribute above keeps the plain
    // brackets. The count equals that of the component references: one such key for each
    // component.
    EXPECT_EQ(count(x, "Root=\"HKCU\" Key=\"Software\\Example &amp; Co\\My [\\[]App[\\]]\""), 7u);
    EXPECT_EQ(count(x, "<ComponentRef "), 7u);
    EXPECT_NE(x.find("Key=\"Software\\Classes\\.myx\" Type=\"string\" Value=\"MyApp.myx\""),
              std::string::npos);
    // Windows Installer replaces [#launcher] by the installed path of the file with that id. The
    // quotes around it and around %1 keep paths with blanks in one piece.
    EXPECT_NE(x.find("Value=\"&quot;[#launcher]&quot; &quot;%1&quot;\""), std::string::npos);
    EXPECT_NE(x.find("A newer version of My [\\[]App[\\]] is already installed."), std::string::npos);
    // The same folder gives the same source.
    EXPECT_EQ(x, wxs(request));
}

TEST_F(MsiSource, PerMachinePackageKeysItsFilesThemselves) {
    MsiRequest request;
    request.perMachine = true;
    request.associations.push_back({L".myx", L"My document"});
    const std::string x = wxs(request);
    EXPECT_NE(x.find("InstallScope=\"perMachine\""), std::string::npos);
    EXPECT_NE(x.find("<Directory Id=\"ProgramFiles64Folder\">"), std::string::npos);
    EXPECT_EQ(count(x, "KeyPath=\"yes\"/>"), 3u + 1u);  // the files, and the shortcut's key
    EXPECT_EQ(count(x, "<RemoveFolder "), 1u);          // the empty folder
    EXPECT_NE(x.find("Root=\"HKLM\" Key=\"Software\\Classes\\.myx\""), std::string::npos);
    // The machine value alone moves the package from the 64-bit program folder to the ordinary
    // one, and no Win64 attribute may remain.
    source.machine = 0x14C;
    EXPECT_NE(wxs(request).find("<Directory Id=\"ProgramFilesFolder\">"), std::string::npos);
    EXPECT_EQ(wxs(request).find("Win64"), std::string::npos);
}

// Windows Installer tracks installed files by component GUID, so a component must keep its GUID
// when only the version changes, while the product code must change for the new version to count
// as another product.
TEST_F(MsiSource, ComponentsKeepTheirIdsAcrossVersions) {
    const std::string before = wxs(MsiRequest());
    source.details.version = L"2.0";
    const std::string after = wxs(MsiRequest());
    const auto guidOf = [](const std::string& x, const std::string& id) {
        const size_t at = x.find("<Component Id=\"" + id + "\" Guid=\"");
        // 23 is the length of the text around the id: 15 characters up to its opening quote and 8
        // from its closing quote to the one that opens the GUID. The GUID's 36 characters follow,
        // without braces.
        return at == std::string::npos ? std::string() : x.substr(at + id.size() + 23, 36);
    };
    // Without this check a renamed component would give two empty strings, and the comparison
    // below would pass.
    EXPECT_FALSE(guidOf(before, "clauncher").empty());
    EXPECT_EQ(guidOf(before, "clauncher"), guidOf(after, "clauncher"));
    // Fifty characters hold "Product Id", the equals sign, the quoted GUID and one blank, so the
    // difference must lie in the product code and not in the Version attribute further on.
    EXPECT_NE(before.substr(before.find("Product Id"), 50), after.substr(after.find("Product Id"), 50));
}

TEST_F(MsiSource, RefusesLinksAndLinuxFolders) {
    std::string out, error;
    os::TreeEntry link;
    link.relative = L"lib/current";
    link.kind = os::TreeEntry::Kind::Link;
    source.entries.push_back(link);
    EXPECT_FALSE(writeMsiSource(source, MsiRequest(), L"", out, error));
    EXPECT_NE(error.find("lib/current"), std::string::npos);
    // The link goes away first, so that the second refusal can only come from the folder not being
    // a Windows one.
    source.entries.pop_back();
    source.windows = false;
    EXPECT_FALSE(writeMsiSource(source, MsiRequest(), L"", out, error));
}

}  // namespace
