// The roots of today's installers: home folder, kind and provider of their
// runtimes, the machine type of runtimes in the shared user hive, the
// registry layout table, the release file, and the trace of every runtime
// candidate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "os/os.h"
#include "report/report.h"
#include "runtime/candidates.h"
#include "runtime/layout.h"
#include "runtime/selection.h"
#include "unit_files.h"

namespace fs = std::filesystem;

namespace {

// Runtime folders in a scratch folder; folder paths end in a separator.
class Tree {
public:
    std::wstring folder(const std::wstring& relative) const {
        return scratch_.at(relative) + os::kPathSeparator;
    }
    // Takes a full path, usually a folder() result with a relative name appended. Binary mode
    // matters for the library headers, where a byte equal to a line feed must not be expanded on
    // Windows.
    static void write(const std::wstring& path, const std::string& content = "x") {
        fs::path p(path);
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << content;
    }

private:
    unit::ScratchFolder scratch_;
};

// The path of a server VM library relative to a runtime's home. Locations with a text in their
// `home` field are passed over, because the tests append the result straight to a home folder.
const wchar_t* serverLibrary() {
    for (size_t i = 0; i < kVmLibraryLocationCount; ++i) {
        if (kVmLibraryLocations[i].server && !*kVmLibraryLocations[i].home)
            return kVmLibraryLocations[i].path;
    }
    return kVmLibraryLocations[0].path;
}

// A PE or ELF header of the given machine type, enough for the machine test.
std::string libraryOf(uint16_t machine) {
#ifdef _WIN32
    // The four bytes at 0x3C give the offset of the PE signature, here 0x80, and the machine type
    // follows the signature at 0x84, low byte first: 0x8664 is stored as 64 86.
    std::string bytes(0x180, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[0x3C] = char(0x80);
    // The length is given because a string built from the literal alone would end at its first
    // null.
    bytes.replace(0x80, 4, std::string("PE\0\0", 4));
    bytes[0x84] = char(machine & 0xFF);
    bytes[0x85] = char(machine >> 8);
#else
    // 64 bytes is the size of a 64-bit ELF header. The fields set are 64-bit class, little-endian,
    // version 1 and shared object; the machine type is at offset 18, low byte first, so 183 is
    // stored as B7 00.
    std::string bytes(64, '\0');
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape.
    bytes.replace(0, 4,
                  "\x7f"
                  "ELF");
    bytes[4] = 2;
    bytes[5] = 1;
    bytes[6] = 1;
    bytes[16] = 3;
    bytes[18] = char(machine & 0xFF);
    bytes[19] = char(machine >> 8);
#endif
    return bytes;
}

// The machine type of the other product of the pair: x86 and x64 on Windows, x86-64 and AArch64
// elsewhere. Any own type but the first one named maps back to that one.
uint16_t pairMachine() {
#ifdef _WIN32
    return kOwnMachine == 0x8664 ? 0x014C : 0x8664;
#else
    return kOwnMachine == 62 ? 183 : 62;
#endif
}

// Roots are numbered with the older ones first, so their count is also the index of the first of
// today's.
constexpr int kFirstTodaysRoot = kOlderRootCount;

TEST(TodaysRoots, KindAndProviderFromTheRootAndTheHomeUsedDirectly) {
    struct Expected {
        RuntimeKind kind;
        RuntimeProvider provider;
    };
    // HotSpot JDK, OpenJ9 JDK, HotSpot JRE, OpenJ9 JRE.
    const Expected expected[] = {{RuntimeKind::Jdk, RuntimeProvider::Sun},
                                 {RuntimeKind::Jdk, RuntimeProvider::Ibm},
                                 {RuntimeKind::Jre, RuntimeProvider::Sun},
                                 {RuntimeKind::Jre, RuntimeProvider::Ibm}};
    // `expected` is indexed by root minus kFirstTodaysRoot, so a root added to the table has to
    // stop the test here before the loop reads past the four entries.
    ASSERT_EQ(kRuntimeRootCount - kFirstTodaysRoot, 4);
    Tree tree;
    const std::wstring home = tree.folder(L"jdk-17");
    Tree::write(home + serverLibrary());
    const std::wstring stale = tree.folder(L"uninstalled");
    // Registered without its closing separator, while the candidate's home is expected with one:
    // collectCandidates has to add it.
    const std::wstring homeNoSeparator = home.substr(0, home.size() - 1);
    // Only the first entry has a VM library. The second is newer but its folder was never filled,
    // and the third has no folder at all; neither may reach the list.
    const InstalledRuntimeList installed = {
        {L"17.0.9.9", homeNoSeparator, L"key 1"}, {L"21", stale, L"key 2"}, {L"11", L"", L"key 3"}};
    for (int root = kFirstTodaysRoot; root < kRuntimeRootCount; ++root) {
        SCOPED_TRACE(root);
        // The default policy allows Sun runtimes only, yet the Ibm roots yield their candidate
        // here too: the provider is not something collectCandidates filters by.
        RuntimePolicy policy;
        CandidateList list;
        collectCandidates(policy, root, installed, list);
        ASSERT_EQ(list.size(), 1u) << "a key whose folder holds no VM library is skipped";
        EXPECT_EQ(list[0].home, home);
        EXPECT_EQ(list[0].version.toText(), L"17.0.9.9");
        EXPECT_TRUE(list[0].hasServerVm);
        EXPECT_EQ(list[0].kind, expected[root - kFirstTodaysRoot].kind);
        EXPECT_EQ(list[0].provider, expected[root - kFirstTodaysRoot].provider);
        EXPECT_EQ(list[0].origin, L"key 1");
    }
}

// Windows: a Java 8 home keeps its VM library in jre\; a 9+ home has none.
TEST(TodaysRoots, JreFolderOnlyWhenItHoldsTheVmLibrary) {
    if (std::wstring(kJdkRuntimeFolder).empty()) GTEST_SKIP() << "a JDK here is its own runtime folder";
    Tree tree;
    const std::wstring java8 = tree.folder(L"jdk8");
    Tree::write(java8 + kJdkRuntimeFolder + serverLibrary());
    const std::wstring java17 = tree.folder(L"jdk17");
    Tree::write(java17 + serverLibrary());
    const std::wstring leftover = tree.folder(L"leftover");  // an empty jre folder beside the VM
    Tree::write(leftover + serverLibrary());
    // The folder alone must not attract the search; only a VM library inside it does.
    fs::create_directories(fs::path(leftover + kJdkRuntimeFolder));
    struct Case {
        std::wstring home, expected;
    };
    const Case cases[] = {{java8, java8 + kJdkRuntimeFolder}, {java17, java17}, {leftover, leftover}};
    for (int root = kFirstTodaysRoot; root < kRuntimeRootCount; ++root) {
        for (const Case& c : cases) {
            SCOPED_TRACE(os::toUtf8(c.home));
            CandidateList list;
            // All three homes are registered as 1.8, so the choice between the home and its jre
            // folder can only come from what is on disk, not from the version.
            collectCandidates(RuntimePolicy(), root, {{L"1.8", c.home, L"key"}}, list);
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].home, c.expected);
        }
    }
    // The older JDK roots keep their rule: always through jre\.
    CandidateList older;
    // java17 has its library directly in the home, where root 0 does not look, so nothing is
    // listed.
    collectCandidates(RuntimePolicy(), 0, {{L"1.8", java17, L"key"}}, older);
    EXPECT_TRUE(older.empty());
}

// Each library is offered to both searches, first as a user hive entry, whose own header decides,
// then as an entry of a hive split by view. "pair" in the first form gives 0 candidates for Own
// and 1 for Other.
TEST(TodaysRoots, SharedHiveRuntimesGoToTheSearchOfTheirLibrarysMachineType) {
    Tree tree;
    struct Case {
        const wchar_t* name;
        std::string library;
        bool own;    // listed in the search of this machine type
        bool other;  // listed in the search of the other one
    };
    // A library whose machine type cannot be read counts as this machine's own, so that it turns
    // up in exactly one of the two searches.
    std::vector<Case> cases = {
        {L"own", libraryOf(kOwnMachine), true, false},
        {L"pair", libraryOf(pairMachine()), false, true},
        {L"unreadable", "not a library", true, false},
    };
#ifdef _WIN32
    // ARM64: neither this launcher nor its pair product runs it.
    cases.push_back({L"foreign", libraryOf(0xAA64), false, false});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(os::toUtf8(c.name));
        const std::wstring home = tree.folder(c.name);
        Tree::write(home + serverLibrary(), c.library);
        for (Machine machine : {Machine::Own, Machine::Other}) {
            // The remaining fields keep their defaults; the two that matter here are set by name.
            InstalledRuntime runtime{L"17", home, L"user key"};
            runtime.machineFromLibrary = true;
            runtime.machine = machine;
            CandidateList list;
            collectCandidates(RuntimePolicy(), kFirstTodaysRoot, {runtime}, list);
            EXPECT_EQ(list.size(), (machine == Machine::Own ? c.own : c.other) ? 1u : 0u);
            // Outside the shared hive the view alone decides, but a library
            // of a foreign machine type is passed over wherever it is.
            runtime.machineFromLibrary = false;
            // collectCandidates adds to the list it is given, so the result of the first form has
            // to go.
            list.clear();
            collectCandidates(RuntimePolicy(), kFirstTodaysRoot, {runtime}, list);
            // Now "pair" is listed for Own as well as for Other, because the view is believed.
            // Only the foreign library, with both flags false, still gives 0.
            EXPECT_EQ(list.size(), c.own || c.other ? 1u : 0u);
        }
    }
}

TEST(TodaysRoots, ComeAfterTheOlderRootsAndJdksBeforeJresOfTheSameVersion) {
    Tree tree;
    const std::wstring home = tree.folder(L"rt");
    Tree::write(home + serverLibrary());
    // The older JDK roots look only through the JDK's runtime folder, so the library is put there
    // as well to let one home serve every root.
    Tree::write(home + kJdkRuntimeFolder + serverLibrary());
    RuntimePolicy policy;
    // Both kinds and both providers are let in, so that all nine roots have a candidate to be
    // ordered.
    policy.wantJdk = policy.wantJre = true;
    policy.allowIbm = true;
    // One runtime of the same version in every root, collected in root
    // order; each root's origin names it.
    CandidateList list;
    for (int root = 0; root < kRuntimeRootCount; ++root) {
        collectCandidates(policy, root, {{L"17", home, std::to_wstring(root)}}, list);
    }
    // The versions are all equal, which leaves the provider group and the order of collection to
    // decide. A sort that shuffled equal candidates would fail here.
    sortCandidates(policy, list);
    std::vector<std::wstring> order;
    for (const auto& c : list) order.push_back(c.origin);
    // Preferred (Sun) first, each group in root order: older roots, then
    // today's JDKs, then today's JREs.
    EXPECT_EQ(order, (std::vector<std::wstring>{L"0", L"1", L"5", L"7", L"2", L"3", L"4", L"6", L"8"}));
}

// Checks the layout table against itself: what a key's text says about kind and VM must agree with
// the root it is assigned to. A new layout with a wrong root number is caught here without any
// registry.
TEST(RegistryLayouts, EachKeyBelongsToTheRootOfItsKindAndVm) {
    int lastRoot = 0;
    for (size_t i = 0; i < kRegistryLayoutCount; ++i) {
        const RegistryLayout& layout = kRegistryLayouts[i];
        const std::wstring key = layout.key, below = layout.below;
        SCOPED_TRACE(os::toUtf8(key + below));
        // Equal neighbours are fine, since a root may have several keys; only a step back to a
        // lower root is an error.
        ASSERT_GE(layout.root, lastRoot) << "layouts are listed in root order";
        lastRoot = layout.root;
        const RuntimeRoot& root = kRuntimeRoots[layout.root];
        // The version subkey is appended to the key, and the value's name to `below`, with no
        // separator put between them, so both have to bring their own.
        EXPECT_EQ(key.back(), L'\\');
        EXPECT_TRUE(below.empty() || below.back() == L'\\');
        const bool older = layout.root < kOlderRootCount;
        EXPECT_EQ(root.jdkThroughJre, older);
        EXPECT_EQ(layout.userHive, !older) << "per-user installs exist for today's layouts only";
        // Where the compiler decides the kind, the key's text says nothing about it, so there is
        // nothing to compare.
        if (!layout.kindFromCompiler) {
            const bool jdkKey = key.find(L"\\JDK\\") != std::wstring::npos ||
                                key.find(L"Development Kit") != std::wstring::npos;
            EXPECT_EQ(root.kind == RuntimeKind::Jdk, jdkKey);
        }
        const bool openJ9 = below.find(L"openj9") != std::wstring::npos ||
                            key.find(L"Semeru") != std::wstring::npos ||
                            key.find(L"\\IBM\\") != std::wstring::npos;
        EXPECT_EQ(root.provider == RuntimeProvider::Ibm, openJ9);
        // Zulu has to be asked first: it has no key below the version either and would otherwise
        // be expected to use JavaHome.
        EXPECT_EQ(std::wstring(layout.value), key.find(L"Zulu") != std::wstring::npos ? L"InstallationPath"
                                              : below.empty()                         ? L"JavaHome"
                                                                                      : L"Path");
    }
}

TEST(ReleaseFile, VersionAndCompiler) {
    Tree tree;
    struct Case {
        const wchar_t* folder;
        const char* release;  // nullptr: no release file
        bool found;
        const wchar_t* version;
    };
    // Quotes and a carriage return must not end up in the version, an empty value counts as not
    // found, and JAVA_RUNTIME_VERSION must not be mistaken for JAVA_VERSION.
    const Case cases[] = {
        {L"temurin", "IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"17.0.9\"\n", true, L"17.0.9"},
        {L"crlf", "JAVA_VERSION=\"21.0.1\"\r\nOS_NAME=\"Windows\"\r\n", true, L"21.0.1"},
        {L"empty", "JAVA_VERSION=\"\"\n", false, L""},
        {L"other", "JAVA_RUNTIME_VERSION=\"17\"\n", false, L""},
        {L"none", nullptr, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(os::toUtf8(c.folder));
        const std::wstring home = tree.folder(c.folder);
        if (c.release) Tree::write(home + L"release", c.release);
        // A marker that no file contains: when nothing is found, the caller's string must be left
        // as it was.
        std::wstring version = L"unchanged";
        EXPECT_EQ(readReleaseVersion(home, version), c.found);
        EXPECT_EQ(version, c.found ? std::wstring(c.version) : std::wstring(L"unchanged"));
    }
    const std::wstring jdk = tree.folder(L"jdk"), jre = tree.folder(L"jre");
    Tree::write(jdk + kCompilerProgram);
    // The JRE has a bin folder with a launcher in it, so hasCompiler cannot pass by looking for
    // the folder alone.
    Tree::write(jre + L"bin" + os::kPathSeparator + L"java");
    EXPECT_TRUE(hasCompiler(jdk));
    EXPECT_FALSE(hasCompiler(jre));
}

// ---- trace ---------------------------------------------------------------------
std::vector<std::wstring> gLines;
// The sink is handed nothing but the line, so the lines are kept in a global, in the order they
// were traced.
void keepLine(const std::wstring& line) { gLines.push_back(line); }

class RuntimeTrace : public testing::Test {
protected:
    void SetUp() override {
        // gLines outlives a test, so it is emptied before the sink is set. TearDown takes the sink
        // away again, or later tests in this process would go on adding lines.
        gLines.clear();
        setTraceSink(keepLine);
    }
    void TearDown() override { setTraceSink(nullptr); }
    // The one line that names `origin`.
    static std::wstring lineOf(const std::wstring& origin) {
        std::wstring found;
        for (const auto& line : gLines) {
            // The colon closes the name, so that looking for K-1 would not hit the line of K-17.
            if (line.find(L" from " + origin + L":") == std::wstring::npos) continue;
            // Neither check is fatal: with two lines the last is returned, with none an empty
            // string, in which the callers' searches then fail normally.
            EXPECT_TRUE(found.empty()) << "two lines for " << os::toUtf8(origin);
            found = line;
        }
        EXPECT_FALSE(found.empty()) << "no line for " << os::toUtf8(origin);
        return found;
    }
};

// Six registered runtimes meet six different fates, from too old to listed, and each must leave
// exactly one line that says so. The two that are listed then go through the choice, which traces
// a line for each of them again.
TEST_F(RuntimeTrace, EveryCandidateSaysWhyItWasListedOrPassedOver) {
    Tree tree;
    const std::wstring home = tree.folder(L"rt"), stale = tree.folder(L"stale");
    Tree::write(home + serverLibrary());
    RuntimePolicy policy;
    policy.wantJdk = policy.wantJre = true;
    policy.minVersion.parse(L"11", 0);
    // With 65535 the maximum 21 takes in 21.0.1 as well, which K-21 depends on; 22 is the first
    // one above it.
    policy.maxVersion.parse(L"21", 65535);
    const InstalledRuntimeList installed = {
        {L"1.8.0_392", home, L"K-old"}, {L"22", home, L"K-new"},      {L"17", L"", L"K-nohome"},
        {L"17.0.2", stale, L"K-stale"}, {L"17.0.9.9", home, L"K-17"}, {L"21.0.1", home, L"K-21"},
    };
    CandidateList list;
    collectCandidates(policy, kFirstTodaysRoot, installed, list);
    ASSERT_EQ(list.size(), 2u);
    struct Expected {
        const wchar_t* origin;
        const wchar_t* start;   // version, kind, provider
        const wchar_t* reason;  // part of the reason
    };
    const Expected listed[] = {
        {L"K-old", L"runtime 1.8.0.392 JDK Sun", L"passed over, below the minimum version 11"},
        {L"K-new", L"runtime 22.0 JDK Sun", L"passed over, above the maximum version 21"},
        {L"K-nohome", L"runtime 17.0 JDK Sun", L"passed over, no home folder"},
        {L"K-stale", L"runtime 17.0.2 JDK Sun", L"passed over, no VM library under "},
        {L"K-17", L"runtime 17.0.9.9 JDK Sun", L"listed, VM library "},
        {L"K-21", L"runtime 21.0.1 JDK Sun", L"listed, VM library "},
    };
    for (const Expected& e : listed) {
        const std::wstring line = lineOf(e.origin);
        // rfind with position 0 can match only at the very start, so this is a test for a prefix.
        EXPECT_EQ(line.rfind(e.start, 0), 0u) << os::toUtf8(line);
        EXPECT_NE(line.find(e.reason), std::wstring::npos) << os::toUtf8(line);
    }
    EXPECT_NE(lineOf(L"K-stale").find(stale), std::wstring::npos);
    EXPECT_NE(lineOf(L"K-21").find(home + serverLibrary() + L", server VM yes, preferred yes"),
              std::wstring::npos);

    // The choice: the newest, unless a preferred version matches another.
    struct Choice {
        std::vector<std::wstring> preferred;
        const wchar_t* taken;
        const wchar_t* takenWhy;
        const wchar_t* passed;
        const wchar_t* passedWhy;
    };
    const Choice choices[] = {
        {{}, L"K-21", L": taken, first in order", L"K-17", L": passed over, ranked after 21.0.1"},
        {{L"1.7", L"17"},
         L"K-17",
         L": taken, matches preferred version 17",
         L"K-21",
         L": passed over, the first to match preferred version 17 is 17.0.9.9"},
    };
    for (const Choice& c : choices) {
        // The lines from collecting name the same origins, and lineOf would report them as
        // duplicates.
        gLines.clear();
        policy.preferredVersions = c.preferred;
        // Each choice works on a copy, so nothing done to the list for one can affect the next.
        CandidateList copy = list;
        JavaRuntimeCandidate chosen;
        ASSERT_TRUE(selectCandidate(policy, copy, chosen));
        EXPECT_EQ(chosen.origin, c.taken);
        EXPECT_EQ(gLines.size(), 2u);
        const std::wstring taken = lineOf(c.taken), passed = lineOf(c.passed);
        EXPECT_NE(taken.find(c.takenWhy), std::wstring::npos) << os::toUtf8(taken);
        EXPECT_NE(passed.find(c.passedWhy), std::wstring::npos) << os::toUtf8(passed);
    }
}

TEST_F(RuntimeTrace, RootsNotSearchedAndNoFit) {
    RuntimePolicy policy;  // the defaults: Sun only
    // With both kinds wanted, the provider is the only ground left for not searching a root.
    policy.wantJdk = policy.wantJre = true;
    // This test searches the runtimes really installed on the machine it runs on. No version
    // reaches 999, so the outcome is the same whatever is there.
    policy.minVersion.parse(L"999", 0);
    std::wstring home;
    EXPECT_FALSE(findInstalledRuntime(policy, Machine::Other, home));
    // The roots counted here are the Ibm group of the ordering test above: 2, 3, 4, 6 and 8.
    int notSearched = 0;
    for (const auto& line : gLines) {
        if (line.find(L"not searched: provider not allowed") != std::wstring::npos) ++notSearched;
    }
    // JRockit JRE, JRockit JDK, IBM JRE, OpenJ9 JDK, OpenJ9 JRE.
    EXPECT_EQ(notSearched, 5);
    // Fatal, because back() needs a line to return. The verdict must be the last line, after all
    // that was said about single roots and runtimes.
    ASSERT_FALSE(gLines.empty());
    EXPECT_EQ(gLines.back(), L"no installed runtime fits");
}

}  // namespace
