// Runtime folders: the VM library lookup, the candidates of one root of
// installed runtimes, and the machine type of a VM library.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/candidates.h"
#include "runtime/file_headers.h"
#include "runtime/layout.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own under the temporary folder, removed at the end.
class TempTree {
public:
    // The random suffix keeps tests apart that run at the same time, since each tree is built and
    // removed on its own.
    TempTree() {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("vorn-runtime-" + std::to_string(random()));
        fs::create_directories(root_);
    }
    // The overload with an error code is used because a destructor must not throw: a file that is
    // still held open leaves the folder behind and does not end the test program.
    ~TempTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // The folder path as the policy writes it: ending in a separator.
    std::wstring folder(const std::wstring& relative = L"") const {
        // Only text is built here, nothing is created on disk. folder(L"rt") gives root,
        // separator, "rt", separator, and folder(L"missing") is therefore a well-formed path to a
        // folder that does not exist.
        std::wstring path = root_.wstring() + os::kPathSeparator;
        if (!relative.empty()) path += relative + os::kPathSeparator;
        return path;
    }
    // The parent folders come first because an ofstream does not create them. Binary mode keeps
    // the bytes as given, which the image headers further down depend on.
    static void touch(const std::wstring& path, const std::string& content = "x") {
        fs::path p(path);
        fs::create_directories(p.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and can be read or removed by the next one.
        std::ofstream(p, std::ios::binary) << content;
    }

private:
    fs::path root_;
};

// Copies the table, a plain array with a separate count, into a vector so that the tests can use
// range loops. The table order is kept, and the lookup tests rely on it.
std::vector<VmLibraryLocation> locations() {
    return std::vector<VmLibraryLocation>(kVmLibraryLocations, kVmLibraryLocations + kVmLibraryLocationCount);
}

// Returns a reference into the table itself. ADD_FAILURE is used because the fatal assertions need
// a function that returns void; entry 0 only gives the caller something to go on with after the
// failure is recorded.
const VmLibraryLocation& firstServer() {
    for (size_t i = 0; i < kVmLibraryLocationCount; ++i) {
        if (kVmLibraryLocations[i].server) return kVmLibraryLocations[i];
    }
    ADD_FAILURE() << "no server location";
    return kVmLibraryLocations[0];
}

// The counterpart of firstServer: the first entry in table order whose server mark is false.
const VmLibraryLocation& firstClient() {
    for (size_t i = 0; i < kVmLibraryLocationCount; ++i) {
        if (!kVmLibraryLocations[i].server) return kVmLibraryLocations[i];
    }
    ADD_FAILURE() << "no client location";
    return kVmLibraryLocations[0];
}

TEST(VmLibraryLocations, PlatformLayout) {
    // Each pair is a path and its server mark. The vectors are compared whole, so a change in the
    // order of the table fails as well as a changed path.
    std::vector<std::pair<std::wstring, bool>> expected;
#ifdef _WIN32
    expected = {{L"bin\\client\\jvm.dll", false},
                {L"bin\\classic\\jvm.dll", false},
                {L"bin\\hotspot\\jvm.dll", false},
                {L"bin\\server\\jvm.dll", true},
                {L"bin\\jrockit\\jvm.dll", false}};
    EXPECT_STREQ(kRuntimeLibrary, L"bin\\java.dll");
    EXPECT_STREQ(kJdkRuntimeFolder, L"jre\\");
#else
    expected = {{L"lib/client/libjvm.so", false},       {L"jre/lib/amd64/client/libjvm.so", false},
                {L"lib/amd64/client/libjvm.so", false}, {L"lib/server/libjvm.so", true},
                {L"jre/lib/amd64/server/libjvm.so", true}, {L"lib/amd64/server/libjvm.so", true}};
    EXPECT_STREQ(kRuntimeLibrary, L"lib/libjava.so");
    // Empty here, so a JDK's home and its runtime folder are the same on this platform. The
    // candidate tests below branch on this.
    EXPECT_STREQ(kJdkRuntimeFolder, L"");
#endif
    std::vector<std::pair<std::wstring, bool>> actual;
    for (const auto& l : locations()) actual.emplace_back(l.path, l.server);
    EXPECT_EQ(actual, expected);
}

// Every location exists; removing the one found each time must walk the
// expected order for the JVM type.
std::vector<std::wstring> lookupOrder(JvmType type, std::vector<bool>* marks) {
    // Works on a real folder, because the order can only be seen by taking away the winner of each
    // lookup. "marks" may be null when the caller does not care about the server flags.
    TempTree tree;
    const std::wstring folder = tree.folder(L"rt");
    for (const auto& l : locations()) TempTree::touch(folder + l.path);
    std::vector<std::wstring> order;
    for (;;) {
        // Set to true before each lookup, so that the false expected when nothing is found must
        // have been written by findVmLibrary.
        bool server = true;
        std::wstring found = findVmLibrary(folder, type, &server);
        if (found.empty()) {
            EXPECT_FALSE(server);
            break;
        }
        // The result must be the folder text followed by a table path; cutting off the prefix then
        // gives a string that compares directly with the table.
        EXPECT_EQ(found.compare(0, folder.size(), folder), 0) << "not under the folder";
        order.push_back(found.substr(folder.size()));
        if (marks) marks->push_back(server);
        fs::remove(fs::path(found));
        // Ends the loop if a lookup goes on finding something after every location was removed.
        // The order then has one entry too many and fails the comparison in the caller.
        if (order.size() > kVmLibraryLocationCount) break;
    }
    return order;
}

// The expected orders are derived from the table, so they hold on both platforms: Default walks it
// as it stands, Server takes the server entries alone.
TEST(FindVmLibrary, LookupOrderPerJvmType) {
    std::vector<std::wstring> defaults, servers, favorServer;
    std::vector<bool> defaultMarks;
    for (const auto& l : locations()) {
        defaults.push_back(l.path);
        defaultMarks.push_back(l.server);
        if (l.server) servers.push_back(l.path);
    }
    // FavorServer is the server entries followed by the rest, each group in table order. On
    // Windows that is bin\server first, then client, classic, hotspot and jrockit.
    favorServer = servers;
    for (const auto& l : locations()) {
        if (!l.server) favorServer.push_back(l.path);
    }

    std::vector<bool> marks;
    EXPECT_EQ(lookupOrder(JvmType::Default, &marks), defaults);
    EXPECT_EQ(marks, defaultMarks);
    EXPECT_EQ(lookupOrder(JvmType::Server, nullptr), servers);
    EXPECT_EQ(lookupOrder(JvmType::FavorServer, nullptr), favorServer);
}

// With just a client library present, Server must find nothing while FavorServer falls back to the
// client one.
TEST(FindVmLibrary, ServerTypeNeedsAServerVm) {
    TempTree tree;
    const std::wstring folder = tree.folder(L"clientonly");
    TempTree::touch(folder + firstClient().path);
    // Starts as true so that the failed lookup has to clear it.
    bool server = true;
    EXPECT_EQ(findVmLibrary(folder, JvmType::Server, &server), L"");
    EXPECT_FALSE(server);
    EXPECT_EQ(findVmLibrary(folder, JvmType::FavorServer, &server), folder + firstClient().path);
    EXPECT_FALSE(server);
    EXPECT_EQ(findVmLibrary(tree.folder(L"missing"), JvmType::Default), L"");
}

TEST(RuntimeHome, FollowsTheLayoutThatMatchedWhateverTheFolderIsCalled) {
    // Paths are put together from the table and a separator, so one loop covers the layouts of
    // both platforms.
    const std::wstring sep(1, os::kPathSeparator);
#ifdef _WIN32
    const std::wstring base = L"C:\\apps";
#else
    const std::wstring base = L"/opt/apps";
#endif
    // Runtime folders named like the folders of a layout must not move it.
    for (const wchar_t* name : {L"rt", L"lib", L"bin", L"jre", L"server", L"amd64"}) {
        // Every folder name is combined with every layout. A search for the text "lib" or "bin" in
        // the path would stop at the wrong level for some of these pairs.
        for (const auto& l : locations()) {
            const std::wstring folder = base + sep + name;
            // An entry's home is relative to the runtime folder. If it is an empty string, its
            // first character is the terminator and the home is the folder itself, with no
            // separator added.
            const std::wstring home = *l.home ? folder + sep + l.home : folder;
            EXPECT_EQ(runtimeHome(folder + sep + l.path), home) << os::toUtf8(folder + sep + l.path);
            // The bin folder hangs off the home and not off the runtime folder, which matters for
            // the entries whose home is not empty.
            EXPECT_EQ(runtimeBinFolder(folder + sep + l.path), home + sep + L"bin");
        }
    }
#ifndef _WIN32
    // The Java 8 layout of a JDK: the home is its jre folder.
    EXPECT_EQ(runtimeHome(L"/usr/lib/jvm/jdk8/jre/lib/amd64/server/libjvm.so"), L"/usr/lib/jvm/jdk8/jre");
    // The runtime folder is itself called "lib". Matching lib/server/libjvm.so from the end leaves
    // /srv/lib; taking the first "lib" in the path would give /srv.
    EXPECT_EQ(runtimeHome(L"/srv/lib/lib/server/libjvm.so"), L"/srv/lib");
#else
    EXPECT_EQ(runtimeHome(L"C:\\Java\\jre\\bin\\client\\jvm.dll"), L"C:\\Java\\jre");
    EXPECT_EQ(runtimeBinFolder(L"C:\\Java\\jre\\bin\\client\\jvm.dll"), L"C:\\Java\\jre\\bin");
#endif
    // A path of no layout: three levels up.
    EXPECT_EQ(runtimeHome(base + sep + L"a" + sep + L"b" + sep + L"jvm"), base);
}

TEST(HasRuntimeLibrary, LooksForTheClassLibrary) {
    TempTree tree;
    TempTree::touch(tree.folder(L"with") + kRuntimeLibrary);
    // A VM library alone is not enough: this folder has one but lacks the class library, and must
    // be refused.
    TempTree::touch(tree.folder(L"without") + firstServer().path);
    EXPECT_TRUE(hasRuntimeLibrary(tree.folder(L"with")));
    EXPECT_FALSE(hasRuntimeLibrary(tree.folder(L"without")));
    EXPECT_FALSE(hasRuntimeLibrary(tree.folder(L"missing")));
}

// "fill" is handed to the parser for the parts the text leaves out. With 65535 a maximum of "1.6"
// also covers 1.6.0_20; with 0 it would end at 1.6 exactly.
JavaVersion version(const wchar_t* text, int32_t fill = 0) {
    JavaVersion v;
    v.parse(text, fill);
    return v;
}

// Keeps the order of the list, so comparing the texts checks the order of the candidates as well
// as their choice.
std::vector<std::wstring> versionTexts(const CandidateList& list) {
    std::vector<std::wstring> out;
    for (const auto& c : list) out.push_back(c.version.toText());
    return out;
}

TEST(CollectCandidates, VersionRangeIsInclusiveAndAMissingMaximumIsOpen) {
    TempTree tree;
    InstalledRuntimeList installed;
    for (const wchar_t* name : {L"1.5.0_22", L"1.6", L"1.6.0_20", L"1.7", L"1.8.0_01", L"abc"}) {
        // The version comes from the entry's name, not from the folder: the folder is called
        // "jre1.6" while the entry pushed below is called "1.6".
        std::wstring home = tree.folder(std::wstring(L"jre") + name);
        TempTree::touch(home + firstClient().path);
        installed.push_back({name, home});
    }
    struct Case {
        const wchar_t* minimum;
        const wchar_t* maximum;  // parsed with fill 65535; L"" leaves all parts 0
        std::vector<std::wstring> versions;
    };
    // In the fourth case 1.6.0_20 to 1.7 drops 1.6, which lies below the minimum, and keeps 1.7,
    // which equals the maximum. In the last one 1.8.0_02 is above 1.8.0_01, so nothing is left.
    const std::vector<Case> cases = {
        {L"", L"", {L"1.5.0.22", L"1.6", L"1.6.0.20", L"1.7", L"1.8.0.1", L"0.0.0.0"}},
        {L"1.6", L"", {L"1.6", L"1.6.0.20", L"1.7", L"1.8.0.1"}},
        {L"1.6", L"1.6", {L"1.6", L"1.6.0.20"}},
        {L"1.6.0_20", L"1.7", {L"1.6.0.20", L"1.7"}},
        {L"", L"1.6.0_20", {L"1.5.0.22", L"1.6", L"1.6.0.20", L"0.0.0.0"}},
        {L"1.8.0_02", L"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("min ") + os::toUtf8(c.minimum) + " max " + os::toUtf8(c.maximum));
        RuntimePolicy policy;
        policy.wantJre = true;
        policy.minVersion = version(c.minimum);
        policy.maxVersion = version(c.maximum, 65535);
        // A fresh list for each case, so that no candidates of an earlier range are carried over.
        CandidateList list;
        collectCandidates(policy, kJavaSoftJreRoot, installed, list);
        EXPECT_EQ(versionTexts(list), c.versions);
    }
}

TEST(CollectCandidates, HomeFolderAndVmLibraryRules) {
    TempTree tree;
    // A JDK whose VM library lies in its runtime folder.
    const std::wstring jdk = tree.folder(L"jdk");
    // On Windows this is jdk\jre\bin\server\jvm.dll; on Linux the runtime folder is empty and the
    // library lies directly under the JDK.
    TempTree::touch(jdk + kJdkRuntimeFolder + firstServer().path);
    // A JDK with a VM library only directly under its home.
    const std::wstring bareJdk = tree.folder(L"barejdk");
    // Found on Linux only. On Windows the lookup for a JDK goes through its jre folder, which this
    // one does not have.
    TempTree::touch(bareJdk + firstClient().path);
    // A runtime with both a client and a server VM.
    const std::wstring both = tree.folder(L"both");
    TempTree::touch(both + firstClient().path);
    TempTree::touch(both + firstServer().path);
    // A folder without any VM library.
    const std::wstring empty = tree.folder(L"empty");
    // The class library is there but no VM library, so this folder must give no candidate.
    TempTree::touch(empty + kRuntimeLibrary);

    // An installed home may be listed without its final separator; the candidate must still come
    // out with exactly one, the same as for the entry that has it.
    std::wstring jdkNoSeparator = jdk.substr(0, jdk.size() - 1);
    // The last entry has an empty home and must be skipped. The first two lead to one folder under
    // two versions, and both stay in the list.
    const InstalledRuntimeList jdks = {
        {L"1.6.0_20", jdkNoSeparator}, {L"1.6", jdk}, {L"1.5", bareJdk}, {L"1.7", L""}};

    RuntimePolicy policy;
    policy.wantJdk = policy.wantJre = true;
    CandidateList list;
    collectCandidates(policy, 0, jdks, list);
    // True on Linux, where the three JDK entries with a home count; false on Windows, where the
    // bare one drops out and two are left.
    const bool bareJdkCounts = std::wstring(kJdkRuntimeFolder).empty();
    // Fatal on purpose: the lines below index into the list.
    ASSERT_EQ(list.size(), bareJdkCounts ? 3u : 2u);
    EXPECT_EQ(list[0].home, jdk + kJdkRuntimeFolder);
    EXPECT_EQ(list[0].version.toText(), L"1.6.0.20");
    EXPECT_TRUE(list[0].hasServerVm);
    EXPECT_EQ(list[1].home, jdk + kJdkRuntimeFolder);
    EXPECT_EQ(list[1].version.toText(), L"1.6");
    if (bareJdkCounts) EXPECT_EQ(list[2].home, bareJdk);

    // FavorServer is looked up as Default under the JavaSoft JRE root only.
    const InstalledRuntimeList runtimes = {{L"1.7", both}, {L"1.8", empty}};
    policy.jvmType = JvmType::FavorServer;
    for (int root = 0; root < kRuntimeRootCount; ++root) {
        SCOPED_TRACE(root);
        // "both" has its libraries directly under its home, so a JDK root that looks into a jre
        // folder finds nothing there and is passed over.
        if (kRuntimeRoots[root].kind == RuntimeKind::Jdk && !bareJdkCounts) continue;
        CandidateList found;
        collectCandidates(policy, root, runtimes, found);
        // One candidate and not two: the entry "1.8" points to the folder without a VM library.
        ASSERT_EQ(found.size(), 1u);
        // Both VMs are installed, so the flag tells which order was used. Default meets the client
        // library first and gives false; FavorServer meets the server library and gives true.
        EXPECT_EQ(found[0].hasServerVm, root != kJavaSoftJreRoot);
    }
    // With Server, a runtime without a server VM gives no candidate.
    policy.jvmType = JvmType::Server;
    CandidateList serverOnly;
    // The JDK holds a server library and the bare JDK a client one, so exactly the entry "1.6"
    // must be left.
    collectCandidates(policy, 0, {{L"1.5", bareJdk}, {L"1.6", jdk}}, serverOnly);
    ASSERT_EQ(serverOnly.size(), 1u);
    EXPECT_EQ(serverOnly[0].version.toText(), L"1.6");
}

TEST(CollectCandidates, PreferredMarkNeedsAWantedKindAndAPreferredProvider) {
    TempTree tree;
    const std::wstring home = tree.folder(L"rt");
    // Libraries are put in both places so that the same entry is a candidate under JDK roots and
    // JRE roots alike; the mark is then the one thing that varies.
    TempTree::touch(home + kJdkRuntimeFolder + firstClient().path);
    TempTree::touch(home + firstClient().path);
    const InstalledRuntimeList one = {{L"1.6", home}};

    // The index in "expected" is the root number, so a change in the order of the roots needs the
    // same change in every row.
    struct Case {
        bool wantJdk, wantJre, preferSun, preferJRockit, preferIbm;
        // JavaSoft JDK, JavaSoft JRE, JRockit JRE, JRockit JDK, IBM JRE, then
        // today's HotSpot JDK, OpenJ9 JDK, HotSpot JRE, OpenJ9 JRE.
        bool expected[kRuntimeRootCount];
    };
    // The first row prefers Sun with both kinds wanted and marks roots 0, 1, 5 and 7; the second
    // wants no JDK and loses 0 and 5. The last row prefers every provider but wants neither kind,
    // so nothing is marked.
    const std::vector<Case> cases = {
        {true, true, true, false, false, {true, true, false, false, false, true, false, true, false}},
        {false, true, true, false, false, {false, true, false, false, false, false, false, true, false}},
        {true, false, false, true, false, {false, false, false, true, false, false, false, false, false}},
        {false, true, false, false, true, {false, false, false, false, true, false, false, false, true}},
        {true, false, false, false, true, {false, false, false, false, false, false, true, false, false}},
        {true, true, false, false, false, {false, false, false, false, false, false, false, false, false}},
        {false, false, true, true, true, {false, false, false, false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        RuntimePolicy policy;
        policy.wantJdk = c.wantJdk;
        policy.wantJre = c.wantJre;
        policy.preferSun = c.preferSun;
        policy.preferJRockit = c.preferJRockit;
        policy.preferIbm = c.preferIbm;
        for (int root = 0; root < kRuntimeRootCount; ++root) {
            SCOPED_TRACE(testing::Message() << "case " << (&c - cases.data()) << " root " << root);
            CandidateList list;
            collectCandidates(policy, root, one, list);
            // The candidate is collected in every case, even when its kind is not wanted. The
            // policy flags tested here change the mark, not the presence in the list.
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].preferred, c.expected[root]);
        }
    }
}

// ---- machine type ------------------------------------------------------------

std::string peImage(uint16_t machine, uint32_t headerOffset = 0x80) {
    std::string bytes(headerOffset + 0x100, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // The offset is stored low byte first, so 0x80 becomes 80 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[0x3C + i] = char(headerOffset >> (8 * i));
    // The length is given because the signature contains zero bytes; a string made from the bare
    // literal would end after "PE".
    bytes.replace(headerOffset, 4, std::string("PE\0\0", 4));
    // The machine type follows the four signature bytes, low byte first: 0x8664 is written as 64
    // 86.
    bytes[headerOffset + 4] = char(machine & 0xFF);
    bytes[headerOffset + 5] = char(machine >> 8);
    return bytes;
}

// Fills in the identification bytes, the file type and the machine type of a 64-byte ELF header;
// the other fields stay zero.
std::string elfImage(uint16_t machine, bool bigEndian = false) {
    std::string bytes(64, '\0');
    // The literal is split because "E" is a hexadecimal digit and would otherwise be read as part
    // of the \x escape.
    bytes.replace(0, 4,
                  "\x7f"
                  "ELF");
    bytes[4] = 2;                  // 64-bit
    bytes[5] = bigEndian ? 2 : 1;  // data encoding
    bytes[6] = 1;
    bytes[16] = 3;  // ET_DYN
    // The two bytes at 18 and 19 swap with the encoding: 0x1234 is stored as 34 12 in a
    // little-endian file and as 12 34 in a big-endian one.
    bytes[bigEndian ? 19 : 18] = char(machine & 0xFF);
    bytes[bigEndian ? 18 : 19] = char(machine >> 8);
    return bytes;
}

// Shared by the PE and the ELF test. "machine" is compared for valid images alone and is just a
// filler 0 in the others.
struct HeaderCase {
    const char* name;
    std::string bytes;
    bool valid;
    uint16_t machine;
};

TEST(ReadImageMachine, ValidAndMalformedImages) {
    std::string beyond = peImage(0x8664);
    beyond[0x3C] = char(0xF0);  // e_lfanew past the end of the file
    std::string huge = peImage(0x8664);
    // The offset becomes 0xFFFFFFFF. Adding the 6 bytes of signature and machine type in 32 bits
    // would wrap round to 5 and pass a careless length check.
    for (int i = 0; i < 4; ++i) huge[0x3C + i] = char(0xFF);
    std::string wrongSignature = peImage(0x8664);
    wrongSignature[0x81] = 'X';
    // The machine type occupies 0x84 and 0x85. A length of 0x85 keeps only its low byte, while
    // 0x86 in the next line keeps both and is the shortest valid image.
    std::string atEnd = peImage(0x8664).substr(0, 0x80 + 5);  // machine field cut in half
    std::string exact = peImage(0x8664).substr(0, 0x80 + 6);
    // The offset field itself ends at 0x3F, so 0x40 is the first position that does not overlap
    // it.
    std::string lowOffset = peImage(0x014C, 0x40);
    std::string noMz = peImage(0x8664);
    noMz[0] = 'Z';

    const std::vector<HeaderCase> cases = {
        {"empty", "", false, 0},
        {"only MZ", "MZ", false, 0},
        {"DOS header cut before e_lfanew", peImage(0x8664).substr(0, 0x3E), false, 0},
        {"e_lfanew past the end", beyond, false, 0},
        {"e_lfanew near 4 GiB", huge, false, 0},
        {"wrong signature", wrongSignature, false, 0},
        {"machine field cut", atEnd, false, 0},
        {"no MZ", noMz, false, 0},
        {"garbage", std::string(4096, '\xA5'), false, 0},
        {"an ELF file", elfImage(62), false, 0},
        {"x64", peImage(0x8664), true, 0x8664},
        {"x86", peImage(0x014C), true, 0x014C},
        {"headers end exactly at the machine field", exact, true, 0x8664},
        {"headers right after the DOS header", lowOffset, true, 0x014C},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that is in none of the cases, so a reader that returns true without setting the
        // machine type is noticed.
        uint16_t machine = 0xBEEF;
        EXPECT_EQ(readImageMachine(c.bytes, machine), c.valid);
        if (c.valid) EXPECT_EQ(machine, c.machine);
    }
}

TEST(ReadElfMachine, ValidAndMalformedFiles) {
    std::string badClass = elfImage(62);
    // The class byte is 1 for 32-bit and 2 for 64-bit files; 7 is neither. The encoding byte
    // changed below likewise knows only 1 and 2.
    badClass[4] = 7;
    std::string badEncoding = elfImage(62);
    badEncoding[5] = 0;
    std::string elf32 = elfImage(3);
    // The machine type lies at the same place in both classes, because the fields before it have
    // the same size.
    elf32[4] = 1;
    // The field ends at byte 19, so 19 bytes are too few and 20 are just enough; the rest of the
    // header is not needed.
    const std::vector<HeaderCase> cases = {
        {"empty", "", false, 0},
        {"magic only",
         "\x7f"
         "ELF",
         false, 0},
        {"cut before e_machine", elfImage(62).substr(0, 19), false, 0},
        {"bad class", badClass, false, 0},
        {"bad encoding", badEncoding, false, 0},
        {"garbage", std::string(64, '\x7f'), false, 0},
        {"a PE image", peImage(0x8664), false, 0},
        {"x86-64", elfImage(62), true, 62},
        {"x86-64, cut right after e_machine", elfImage(62).substr(0, 20), true, 62},
        {"i386, 32-bit class", elf32, true, 3},
        {"big-endian", elfImage(0x1234, true), true, 0x1234},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t machine = 0xBEEF;
        EXPECT_EQ(readElfMachine(c.bytes, machine), c.valid);
        if (c.valid) EXPECT_EQ(machine, c.machine);
    }
}

// A VM library of this platform's format with the given machine type.
std::string libraryOf(uint16_t machine) {
#ifdef _WIN32
    return peImage(machine);
#else
    return elfImage(machine);
#endif
}

TEST(NeedsPairProduct, OnlyAValidLibraryOfThePairsMachineTypeHandsOver) {
    TempTree tree;
    // Picks a type that differs from this build's own: 0x8664 gives 0x014C, 62 gives 183, and
    // anything else gives 0x8664.
    const uint16_t other = kOwnMachine == 0x8664 ? 0x014C : (kOwnMachine == 62 ? 183 : 0x8664);
#ifdef _WIN32
    // x86 and x64 hand over to each other only: a foreign library stays here.
    const bool foreignHandsOver = false;
#else
    // Here every valid library of another machine type is handed over, so the ARM64 row expects
    // the same as the "other machine" row.
    const bool foreignHandsOver = true;
#endif
    struct Case {
        const char* name;
        const wchar_t* file;
        std::string content;  // not written for "missing"
        bool expected;
    };
    // Files that cannot be read as a library give false, so the launcher keeps them itself. The 16
    // bytes of the truncated one end before the machine type in both formats.
    const std::vector<Case> cases = {
        {"own machine", L"own", libraryOf(kOwnMachine), false},
        {"other machine", L"other", libraryOf(other), true},
        {"foreign machine (ARM64)", L"arm64", libraryOf(0xAA64), foreignHandsOver},
        {"empty file", L"empty", "", false},
        {"text file", L"text", "not a library\r\n", false},
        {"truncated header", L"cut", libraryOf(other).substr(0, 16), false},
        {"missing file", L"missing", std::string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = tree.folder() + c.file;
        if (std::wstring(c.file) != L"missing") TempTree::touch(path, c.content);
        // The pair's name only has to be non-empty for this call; no file of that name is made
        // here.
        EXPECT_EQ(needsPairProduct(L"pair", path), c.expected);

        // Without a pair product there is none to run, whatever the library.
        EXPECT_FALSE(needsPairProduct(L"", path));
    }
}

TEST(ReadReleaseValue, KeysOfTheReleaseFile) {
    // The text mixes what the reader must cope with: both line endings, blanks before the key and
    // around "=", values with and without quotes, and an empty value.
    const std::string release =
        "IMPLEMENTOR=\"Eclipse OpenJ9\"\r\n"
        "JAVA_VERSION_DATE=\"2024-01-16\"\n"
        "  JAVA_VERSION = \"17.0.15\"\n"
        "MODULES=java.base java.logging\n"
        "EMPTY=\n";
    struct Case {
        const char* key;
        bool found;
        const char* value;
    };
    // JAVA_VERSION_DATE stands before JAVA_VERSION, so a match on the start of a line would return
    // the date. "JAVA" and "VERSION" are parts of keys and must not be found.
    const std::vector<Case> cases = {
        {"JAVA_VERSION", true, "17.0.15"},
        {"IMPLEMENTOR", true, "Eclipse OpenJ9"},
        {"MODULES", true, "java.base java.logging"},
        {"EMPTY", true, ""},
        {"JAVA", false, ""},
        {"VERSION", false, ""},
        {"OS_ARCH", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A key that is missing must leave the caller's value alone, while "EMPTY" is found and
        // must overwrite it with an empty string.
        std::string value = "unchanged";
        EXPECT_EQ(readReleaseValue(release, c.key, value), c.found);
        EXPECT_EQ(value, c.found ? std::string(c.value) : std::string("unchanged"));
    }
}

}  // namespace
