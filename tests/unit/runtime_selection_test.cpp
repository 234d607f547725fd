// The runtime policy: candidate order, "Preferred versions", and the
// requirement phrase of the runtime-not-found message.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/selection.h"

namespace {

// Checks how a runtime is picked from collected candidates and how the message for a missing
// runtime words the wanted versions. In the sorting and selection tables, applyPolicy copies a
// row's Policy into a fresh RuntimePolicy, makeList turns its Entry rows into candidates, and the
// outcome is compared by home label alone. Labels must therefore differ within a row, or two
// candidates could not be told apart. The tests further down skip these helpers and feed lists of
// installed runtimes or version bounds straight to the functions they check.
struct Policy {
    bool favorWanted = true;
    JvmType type = JvmType::Default;
    std::vector<std::wstring> preferredVersions;
};

// Rows fill this by position. The two flags at the end have the same type, so swapping them
// compiles and silently tests another candidate.
struct Entry {
    const wchar_t* label;  // stands in for the home folder
    const wchar_t* version;
    bool preferred;
    bool server;
};

CandidateList makeList(const std::vector<Entry>& entries) {
    CandidateList list;
    for (const Entry& e : entries) {
        JavaRuntimeCandidate c;
        c.version.parse(e.version, 0);
        // The early-access mark is a field of its own beside the parsed version, so it must be set
        // from the same text. Without it "23-ea" would rank as a release above "22.0.2".
        c.preRelease = JavaVersion::isPreRelease(e.version);
        c.home = e.label;
        c.preferred = e.preferred;
        c.hasServerVm = e.server;
        list.push_back(c);
    }
    return list;
}

// Sets just these three fields. The version bounds keep the defaults of RuntimePolicy, so the
// sorting and selection rows do not exercise them.
void applyPolicy(RuntimePolicy& runtime, const Policy& policy) {
    runtime.favorWanted = policy.favorWanted;
    runtime.jvmType = policy.type;
    runtime.preferredVersions = policy.preferredVersions;
}

std::vector<std::wstring> labels(const CandidateList& list) {
    std::vector<std::wstring> out;
    for (const auto& c : list) out.push_back(c.home);
    return out;
}

// The sorted labels must name every collected entry, since the comparison covers the length as
// well as the order.
struct SortCase {
    const char* name;
    Policy policy;
    std::vector<Entry> collected;      // in collection order
    std::vector<std::wstring> sorted;  // expected order of sortCandidates
};

// The rows pin the ranking one rule at a time: the preferred flag first, if favorWanted is set,
// then the server mark, if the type is FavorServer, then the higher version, and at last the
// collection order. Early access ranks below releases, but no row sets it against the preferred
// flag or the server mark, so their relative rank is not fixed here.
TEST(SortCandidates, OrdersByPreferenceThenServerThenVersionAndKeepsTies) {
    const Policy defaults;
    Policy favorServer;
    favorServer.type = JvmType::FavorServer;
    Policy noFavor;
    noFavor.favorWanted = false;
    // With preference switched off the server mark is the first rule left: a server 1.5 goes
    // before a preferred 1.7.
    Policy noFavorServer;
    noFavorServer.favorWanted = false;
    noFavorServer.type = JvmType::FavorServer;

    // clang-format off
    const std::vector<SortCase> cases = {
        {"newest first, equal versions keep collection order (JDK visited first)",
         defaults,
         {{L"jdk16", L"1.6.0_20", true, false},
          {L"jre17", L"1.7", true, false},
          {L"jre16", L"1.6.0_20", true, false},
          {L"jre16sub", L"1.6", true, false}},
         {L"jre17", L"jdk16", L"jre16", L"jre16sub"}},
        {"preferred before not preferred when favorWanted",
         defaults,
         {{L"jdk17", L"1.7", false, false},
          {L"jre16", L"1.6", true, false},
          {L"ibm18", L"1.8", false, true},
          {L"jre15", L"1.5", true, false}},
         {L"jre16", L"jre15", L"ibm18", L"jdk17"}},
        {"preference ignored when favorWanted is clear",
         noFavor,
         {{L"jre16", L"1.6", true, false}, {L"ibm17", L"1.7", false, false}},
         {L"ibm17", L"jre16"}},
        {"server mark ranks only for favor_server",
         defaults,
         {{L"jdk16", L"1.6", true, true}, {L"jre17", L"1.7", true, false}},
         {L"jre17", L"jdk16"}},
        {"favor_server puts server VMs first",
         favorServer,
         {{L"jre17", L"1.7", true, false},
          {L"jdk16", L"1.6", true, true},
          {L"jdk15", L"1.5", true, true}},
         {L"jdk16", L"jdk15", L"jre17"}},
        {"preference outranks the server mark",
         favorServer,
         {{L"srv18", L"1.8", false, true}, {L"pref15", L"1.5", true, false}},
         {L"pref15", L"srv18"}},
        {"favor_server without favorWanted",
         noFavorServer,
         {{L"pref17", L"1.7", true, false}, {L"srv15", L"1.5", false, true}},
         {L"srv15", L"pref17"}},
        {"early access after every release, the newest first among them",
         defaults,
         {{L"ea23", L"23-ea", true, false},
          {L"rel22", L"22.0.2", true, false},
          {L"ea24", L"24-ea", true, false},
          {L"rel17", L"17.0.9", true, false},
          {L"rel23", L"23", true, false}},
         {L"rel23", L"rel22", L"rel17", L"ea24", L"ea23"}},
    };
    // clang-format on
    for (const SortCase& c : cases) {
        // All rows fail at the same source line, so the trace is what names the row.
        SCOPED_TRACE(c.name);
        RuntimePolicy runtime;
        applyPolicy(runtime, c.policy);
        CandidateList list = makeList(c.collected);
        // Sorts the list in place. The sort has to be stable: jdk16 and jre16 both hold 1.6.0_20,
        // and jdk16 stays ahead only because it was collected first.
        sortCandidates(runtime, list);
        EXPECT_EQ(labels(list), c.sorted);
    }
}

// Every row must have a winner, because the loop asserts that something was chosen. The case
// without candidates has its own test below.
struct SelectCase {
    const char* name;
    Policy policy;
    std::vector<Entry> collected;
    const wchar_t* chosen;
};

// The preferred versions are tried in their listed order, and the first one that matches any
// candidate decides; the sort order only picks among its matches. With "1.5", "1.6" and the
// candidates 1.7 and 1.6.0_20, the first entry finds nothing and the second takes 1.6.0_20,
// although 1.7 sorts higher. If no entry matches, the first sorted candidate wins.
TEST(SelectCandidate, PreferredVersionsDecideBeforeTheOrder) {
    Policy defaults;
    // Holds the same values as the default policy. What favors the JRE is the preferred flag on
    // the row's entries: true for jre16, false for jdk17.
    Policy favorJre;  // "favor_JRE": only the JRE is preferred
    Policy prefer1516;
    prefer1516.preferredVersions = {L"1.5", L"1.6"};
    // Matching goes by whole version parts, not by leading characters: 1.6.0_20 and 1.6.0_30 match
    // "1.6", while 1.60 does not.
    Policy prefer16;
    prefer16.preferredVersions = {L"1.6"};
    // The empty entry stands first on purpose. It matches both candidates, so the sort order picks
    // 1.6 and the "1.5" behind it is never reached.
    Policy preferEmptyFirst;
    preferEmptyFirst.preferredVersions = {L"", L"1.5"};
    Policy preferExact;
    preferExact.preferredVersions = {L"1.6.0_20"};
    // The 1.7 candidate is neither preferred nor a server VM, so it can win only if the version
    // list is applied before both of those ranks.
    Policy preferOverServer;
    preferOverServer.type = JvmType::FavorServer;
    preferOverServer.preferredVersions = {L"1.7"};
    Policy favorServer;
    favorServer.type = JvmType::FavorServer;
    // Being named lifts the early-access penalty: 23-ea is taken, though the plain order would put
    // 22.0.2 first.
    Policy prefer23;
    prefer23.preferredVersions = {L"23"};
    // The old and the new numbering must meet: "8" has to match a runtime that calls itself
    // 1.8.0_392, or the newer 17.0.9 would win.
    Policy prefer8;
    prefer8.preferredVersions = {L"8"};

    // clang-format off
    const std::vector<SelectCase> cases = {
        {"default policy: newest wins", defaults,
         {{L"jre15", L"1.5.0_22", true, false}, {L"jre17", L"1.7.0_01", true, false}}, L"jre17"},
        {"JDK before JRE of the same version", defaults,
         {{L"jdk16", L"1.6.0_20", true, false}, {L"jre16", L"1.6.0_20", true, false}}, L"jdk16"},
        {"favor_JRE: JRE 1.6 over JDK 1.7", favorJre,
         {{L"jdk17", L"1.7", false, false}, {L"jre16", L"1.6", true, false}}, L"jre16"},
        {"favor_server: JDK with server VM over JavaSoft JRE without mark", favorServer,
         {{L"jdk16", L"1.6", true, true}, {L"jre17", L"1.7", true, false}}, L"jdk16"},
        {"preferred 1.5;1.6 picks 1.5", prefer1516,
         {{L"jre16", L"1.6.0_20", true, false}, {L"jre15", L"1.5.0_22", true, false}}, L"jre15"},
        {"preferred 1.5;1.6 with only 1.7 takes the first sorted", prefer1516,
         {{L"jre17a", L"1.7", true, false}, {L"jre17b", L"1.7.0_10", true, false}}, L"jre17b"},
        {"preferred 1.5;1.6: the second entry matches when the first does not", prefer1516,
         {{L"jre17", L"1.7", true, false}, {L"jre16", L"1.6.0_20", true, false}}, L"jre16"},
        {"the order picks among the matches of an entry", prefer16,
         {{L"jre1620", L"1.6.0_20", true, false},
          {L"jre17", L"1.7", true, false},
          {L"jre1630", L"1.6.0_30", true, false},
          {L"jre160", L"1.60", true, false}},
         L"jre1630"},
        {"an empty entry matches everything; later entries are not consulted", preferEmptyFirst,
         {{L"jre15", L"1.5", true, false}, {L"jre16", L"1.6", true, false}}, L"jre16"},
        {"an exact entry matches only its version", preferExact,
         {{L"jre1621", L"1.6.0_21", true, false}, {L"jre1620", L"1.6.0_20", true, false}},
         L"jre1620"},
        {"preferred versions override preference and server order", preferOverServer,
         {{L"pref16", L"1.6", true, true}, {L"other17", L"1.7", false, false}}, L"other17"},
        {"a release wins over a newer early-access build", defaults,
         {{L"ea23", L"23-ea", true, false}, {L"rel22", L"22.0.2", true, false}}, L"rel22"},
        {"preferred versions may name an early-access build", prefer23,
         {{L"ea23", L"23-ea", true, false}, {L"rel22", L"22.0.2", true, false}}, L"ea23"},
        {"Java 8 named 8 in the preferred versions, 1.8 by the runtime", prefer8,
         {{L"jre8", L"1.8.0_392", true, false}, {L"jdk17", L"17.0.9", true, false}}, L"jre8"},
    };
    // clang-format on
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(c.name);
        RuntimePolicy runtime;
        applyPolicy(runtime, c.policy);
        CandidateList list = makeList(c.collected);
        JavaRuntimeCandidate chosen;
        // The list goes in unsorted, so selectCandidate must do the ordering itself: in the first
        // row jre15 comes first and jre17 has to win. The assertion leaves the test at the first
        // row without a choice, as there would be no home to compare.
        ASSERT_TRUE(selectCandidate(runtime, list, chosen));
        EXPECT_EQ(chosen.home, c.chosen);
    }
}

TEST(ListEachHomeOnce, OneRuntimeUnderSeveralKeysKeepsItsMostExactVersion) {
    struct Case {
        const char* name;
        std::vector<InstalledRuntimeList> lists;
        std::vector<std::vector<std::wstring>> kept;  // the origins left in each list
    };
    // One row also writes this home without the final separator. Both spellings must count as the
    // same folder.
    const std::wstring a = std::wstring(L"homeA") + os::kPathSeparator;
    const std::wstring b = std::wstring(L"homeB") + os::kPathSeparator;
    // clang-format off
    const std::vector<Case> cases = {
        {"an installer's own key and JavaSoft's", {{{L"17.0.9.9", a, L"own"}, {L"17", a, L"javasoft"}}},
         {{L"own"}}},
        {"the less exact one listed first", {{{L"17", a, L"javasoft"}, {L"17.0.9.9", a, L"own"}}},
         {{L"own"}}},
        {"across roots, with and without a final separator",
         {{{L"1.8.0_392", L"homeA", L"older"}}, {{L"8.0.392.8", a, L"today"}}},
         {{L"older"}, {}}},
        {"two homes stay apart", {{{L"17", a, L"a"}, {L"17", b, L"b"}}}, {{L"a", L"b"}}},
        {"entries without a home are left to the collection", {{{L"17", L"", L"x"}, {L"21", L"", L"y"}}},
         {{L"x", L"y"}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is needed because listEachHomeOnce removes entries in place and the table is
        // const.
        std::vector<InstalledRuntimeList> lists = c.lists;
        listEachHomeOnce(lists);
        std::vector<std::vector<std::wstring>> kept;
        for (const auto& list : lists) {
            // Added before the entries are read, so that an emptied list still shows up as an
            // empty element. The row across roots expects two lists, the second with nothing in
            // it.
            kept.emplace_back();
            for (const auto& runtime : list) kept.back().push_back(runtime.origin);
        }
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(SelectCandidate, EmptyListChoosesNothing) {
    RuntimePolicy runtime;
    // The empty entry matches every version, yet with no candidates there is still nothing to
    // choose.
    runtime.preferredVersions = {L""};
    CandidateList list;
    JavaRuntimeCandidate chosen;
    // A marker value: when nothing is chosen, the caller's candidate must be left as it was.
    chosen.home = L"untouched";
    EXPECT_FALSE(selectCandidate(runtime, list, chosen));
    EXPECT_EQ(chosen.home, L"untouched");
}

struct Bounds {
    const wchar_t* minimum;  // nullptr: all parts 0 ("any")
    const wchar_t* maximum;  // nullptr: all parts 65535 ("any"); L"" : all parts 0 (missing)
    const wchar_t* phrase;
};

// Turns the two texts into bounds. Missing parts are filled with 0 for the minimum and 65535 for
// the maximum, so "1.7" as a maximum becomes 1.7.65535.65535 and takes in every 1.7 update.
void setBounds(RuntimePolicy& runtime, const Bounds& b) {
    runtime.minVersion = JavaVersion();
    if (b.minimum) runtime.minVersion.parse(b.minimum, 0);
    if (b.maximum) {
        runtime.maxVersion.parse(b.maximum, 65535);
    } else {
        runtime.maxVersion.major = runtime.maxVersion.minor = 65535;
        runtime.maxVersion.micro = runtime.maxVersion.update = 65535;
    }
}

TEST(RequirementText, FivePhrases) {
    const std::vector<Bounds> cases = {
        {nullptr, nullptr, L"latest version"},
        {nullptr, L"", L"latest version"},
        {nullptr, L"1.7", L"maximum version 1.7"},
        {L"1.6", nullptr, L"minimum version 1.6"},
        {L"1.6", L"", L"minimum version 1.6"},
        {L"1.6", L"1.6.0_20", L"version between 1.6 and 1.6.0.20"},
        {L"1.6.0_20", L"1.6.0_20", L"version 1.6.0.20 is required"},
        {L"1.6", L"1.6", L"version between 1.6 and 1.6"},
        {L"1.5.0_06", L"1.7", L"version between 1.5.0.6 and 1.7"},
    };
    for (const Bounds& b : cases) {
        // Narrows the phrase character by character, which works only while the phrases stay plain
        // ASCII.
        SCOPED_TRACE(std::string(b.phrase, b.phrase + wcslen(b.phrase)));
        RuntimePolicy runtime;
        setBounds(runtime, b);
        EXPECT_EQ(requirementText(runtime), b.phrase);
    }
}

// The maximum is never set here, which counts as no upper bound, so the message carries the
// "minimum version" phrase. The two spaces after "Please" belong to the expected text.
TEST(RuntimeNotFoundMessage, ServerTypeUsesTheServerText) {
    RuntimePolicy runtime;
    runtime.minVersion.parse(L"1.6", 0);
    EXPECT_EQ(runtimeNotFoundMessage(runtime),
              L"The Java Runtime Environment (JRE) was not found. Please  download and install a "
              L"JRE (minimum version 1.6) from:");
    // Favoring a server VM does not require one, so the message must not change.
    runtime.jvmType = JvmType::FavorServer;
    EXPECT_EQ(runtimeNotFoundMessage(runtime),
              L"The Java Runtime Environment (JRE) was not found. Please  download and install a "
              L"JRE (minimum version 1.6) from:");
    runtime.jvmType = JvmType::Server;
    // Clearing the minimum leaves both bounds open, which turns the phrase into "latest version".
    runtime.minVersion = JavaVersion();
    EXPECT_EQ(runtimeNotFoundMessage(runtime),
              L"The Java Runtime Environment (JRE) was not found. Please  download and install a "
              L"JRE with a server JVM (latest version) from:");
}

}  // namespace
