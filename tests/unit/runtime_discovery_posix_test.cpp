// Linux: the installed runtimes are found on disk (JAVA_HOME and the
// folders under the runtime roots) and sorted into the five roots.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/selection.h"

namespace fs = std::filesystem;

namespace {

// Builds a tree of make-believe runtimes in the temporary folder, points the environment variables
// at it and checks what listRootRuntimes and findInstalledRuntime make of it. A runtime here is
// just a folder with marker files: a release text, a VM library and, for a JDK, bin/javac. The
// tests add folders and change variables or the current folder, which belong to the whole process,
// so each change has to be undone: this class does it for the variables, the tests themselves for
// the folder. The last test stands apart and looks at a JDK installed on the machine.
class SavedVariable {
public:
    // Copies the value, because the text getenv points to may change with a later setenv. The name
    // is kept as a pointer only, so it must outlive the object; string literals do.
    explicit SavedVariable(const char* name) : name_(name) {
        const char* value = getenv(name);
        if (value) {
            // Tells a variable set to the empty text from one that is not set, which the
            // destructor has to restore differently.
            had_ = true;
            value_ = value;
        }
    }
    ~SavedVariable() {
        if (had_) {
            setenv(name_, value_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_ = false;
    std::string value_;
};

// Makes the parent folders as well. The default content serves files whose presence alone counts.
// The stream is a temporary, so the file is closed when the function returns.
void write(const fs::path& path, const std::string& content = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// One row of a table of runtimes to be made; a part given as nullptr or false is simply not
// written.
struct Runtime {
    const char* folder;     // relative to the tree
    const char* release;    // nullptr: no release file
    const char* vmLibrary;  // nullptr: none
    bool javac;
};

// Each test gets a new fixture object. Its SavedVariable members read the variables before SetUp
// changes them and put them back after TearDown.
class RuntimeDiscovery : public testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number keeps test processes that run at the same time out of each other's
        // tree.
        tree_ = fs::temp_directory_path() / ("vorn-discovery-" + std::to_string(random()));
        // Folder "a" holds two JDKs, a JRE (no javac) and four incomplete runtimes: no version, an
        // unreadable version, no release file, no library. No test expects those four in a list.
        // Folder "b" holds the IBM and OpenJ9 ones. custom-22 lies outside both roots, so it is
        // found only when JAVA_HOME names it.
        const std::vector<Runtime> runtimes = {
            {"a/jdk-17", "IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"17.0.15\"\n",
             "lib/server/libjvm.so", true},
            {"a/jre-11", "JAVA_VERSION=\"11.0.2\"\n", "lib/server/libjvm.so", false},
            {"a/java8", "JAVA_VERSION=\"1.8.0_292\"\n", "jre/lib/amd64/server/libjvm.so", true},
            {"a/noversion", "IMPLEMENTOR=\"Debian\"\n", "lib/server/libjvm.so", true},
            {"a/badversion", "JAVA_VERSION=\"unknown\"\n", "lib/server/libjvm.so", true},
            {"a/norelease", nullptr, "lib/server/libjvm.so", true},
            {"a/nolibrary", "JAVA_VERSION=\"21\"\n", nullptr, true},
            {"b/semeru-21", "IMPLEMENTOR=\"IBM Corporation\"\nJAVA_VERSION=\"21.0.1\"\n",
             "lib/server/libjvm.so", true},
            {"b/openj9-17", "IMPLEMENTOR=\"Eclipse OpenJ9\"\nJAVA_VERSION=\"17.0.2\"\n",
             "lib/server/libjvm.so", false},
            {"home/custom-22", "JAVA_VERSION=\"22\"\n", "lib/server/libjvm.so", true},
        };
        for (const Runtime& r : runtimes) {
            fs::path folder = tree_ / r.folder;
            fs::create_directories(folder);
            if (r.release) write(folder / "release", r.release);
            if (r.vmLibrary) write(folder / r.vmLibrary);
            if (r.javac) write(folder / "bin/javac");
        }
        // A plain file among the folders must not disturb the search.
        write(tree_ / "a/notes.txt");
        // Two links to jdk-17, one in its own root and one in the other: the expected lists still
        // name it once, by its real folder.
        fs::create_directory_symlink(tree_ / "a/jdk-17", tree_ / "a/jdk-17-link");
        fs::create_directory_symlink(tree_ / "a/jdk-17", tree_ / "b/also-jdk-17");

        // The list also has an empty entry ("::") and a folder that does not exist; the runtimes
        // of "a" and "b" must be found all the same.
        setenv("VORN_RUNTIME_ROOTS",
               ((tree_ / "a").string() + "::" + (tree_ / "b").string() + ":" + (tree_ / "missing").string())
                   .c_str(),
               1);
        // A JAVA_HOME of the machine would otherwise head the lists.
        unsetenv("JAVA_HOME");
        // The JDK managers' folders in the user's home: none by default.
        fs::create_directories(tree_ / "nobody");
        setenv("HOME", (tree_ / "nobody").c_str(), 1);
        // No java on PATH: the machine's own runtimes stay out of the lists.
        fs::create_directories(tree_ / "nobin");
        setenv("PATH", (tree_ / "nobin").c_str(), 1);
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so leftovers cannot fail a test. It
        // removes links without following them.
        std::error_code ignored;
        fs::remove_all(tree_, ignored);
    }

    // The form in which a runtime's home is reported: links resolved, a slash at the end.
    // canonical throws when the folder does not exist, so it must have been made before.
    std::wstring home(const char* folder) const { return fs::canonical(tree_ / folder).wstring() + L"/"; }

    // Searches a single root and returns its (version, home) pairs in the order found, so that a
    // comparison also checks the order. The index must be below kRuntimeRootCount.
    std::vector<std::pair<std::wstring, std::wstring>> listed(int root, Machine machine) {
        std::vector<std::pair<std::wstring, std::wstring>> out;
        std::vector<bool> searched(kRuntimeRootCount, false);
        searched[root] = true;
        const std::vector<InstalledRuntimeList> lists = listRootRuntimes(machine, searched);
        for (const auto& r : lists[root]) out.emplace_back(r.name, r.home);
        return out;
    }

    fs::path tree_;
    SavedVariable roots_{"VORN_RUNTIME_ROOTS"};
    SavedVariable javaHome_{"JAVA_HOME"};
    SavedVariable userHome_{"HOME"};
    SavedVariable path_{"PATH"};
};

TEST_F(RuntimeDiscovery, RootsFilterTheRuntimesByKindAndProvider) {
    using List = std::vector<std::pair<std::wstring, std::wstring>>;
    // Root 0 lists the JDKs, told by bin/javac, and root 1 the JREs. Java 8 counts although its
    // library lies under jre/lib/amd64.
    EXPECT_EQ(listed(0, Machine::Own),
              (List{{L"1.8.0_292", home("a/java8")}, {L"17.0.15", home("a/jdk-17")}}));
    EXPECT_EQ(listed(1, Machine::Own), (List{{L"11.0.2", home("a/jre-11")}}));
    EXPECT_EQ(listed(2, Machine::Own), List{});
    EXPECT_EQ(listed(3, Machine::Own), List{});
    // IBM and OpenJ9 runtimes share root 4 and stay out of 0 and 1. semeru-21 has a javac and
    // openj9-17 has none, yet both are here.
    EXPECT_EQ(listed(4, Machine::Own),
              (List{{L"17.0.2", home("b/openj9-17")}, {L"21.0.1", home("b/semeru-21")}}));
    for (int root = 0; root < kRuntimeRootCount; ++root) {
        EXPECT_EQ(listed(root, Machine::Other), List{}) << root;
    }
}

TEST_F(RuntimeDiscovery, JavaHomeComesFirstAndEachRuntimeOnce) {
    using List = std::vector<std::pair<std::wstring, std::wstring>>;
    setenv("JAVA_HOME", (tree_ / "home/custom-22").c_str(), 1);
    // 22 stands before 1.8.0_292: the order is that of the places searched, not of the versions.
    EXPECT_EQ(listed(0, Machine::Own), (List{{L"22", home("home/custom-22")},
                                             {L"1.8.0_292", home("a/java8")},
                                             {L"17.0.15", home("a/jdk-17")}}));
    // A JAVA_HOME that names a runtime under a root through a link.
    setenv("JAVA_HOME", (tree_ / "a/jdk-17-link/").c_str(), 1);
    // The link is reported as its real folder, moves to the front, and does not come a second time
    // from root "a".
    EXPECT_EQ(listed(0, Machine::Own),
              (List{{L"17.0.15", home("a/jdk-17")}, {L"1.8.0_292", home("a/java8")}}));
    // Relative: never the current folder's, whatever it holds.
    const fs::path saved = fs::current_path();
    // From here each of the relative values does lead to custom-22, so its absence shows that they
    // are refused and not merely missing.
    fs::current_path(tree_);
    for (const char* relative : {"home/custom-22", "./home/custom-22", "home/../home/custom-22"}) {
        SCOPED_TRACE(relative);
        setenv("JAVA_HOME", relative, 1);
        EXPECT_EQ(listed(0, Machine::Own),
                  (List{{L"1.8.0_292", home("a/java8")}, {L"17.0.15", home("a/jdk-17")}}));
    }
    fs::current_path(saved);
}

// A runtime unpacked anywhere with its bin first on PATH: the runtime of the
// first absolute PATH entry that holds a java comes right after JAVA_HOME;
// relative entries are never looked in.
TEST_F(RuntimeDiscovery, TheJavaOnPathIsACandidate) {
    using List = std::vector<std::pair<std::wstring, std::wstring>>;
    write(tree_ / "opt/jdk-21/release", "JAVA_VERSION=\"21.0.4\"\n");
    write(tree_ / "opt/jdk-21/lib/server/libjvm.so");
    write(tree_ / "opt/jdk-21/bin/javac");
    write(tree_ / "opt/jdk-21/bin/java");
    write(tree_ / "opt/jdk-20/release", "JAVA_VERSION=\"20\"\n");
    write(tree_ / "opt/jdk-20/lib/server/libjvm.so");
    write(tree_ / "opt/jdk-20/bin/javac");
    write(tree_ / "opt/jdk-20/bin/java");
    // A link to a java under another name: "nobin" must be passed over, since it holds no file
    // called java.
    fs::create_directory_symlink(tree_ / "opt/jdk-21/bin/java", tree_ / "nobin/java-link");
    const std::string bin21 = (tree_ / "opt/jdk-21/bin").string();
    const std::string bin20 = (tree_ / "opt/jdk-20/bin").string();
    // (PATH, the runtime listed first; nullptr: only the roots' runtimes)
    const std::vector<std::pair<std::string, const char*>> cases = {
        {bin21, "opt/jdk-21"},
        {(tree_ / "nobin").string() + ":" + bin21 + ":" + bin20, "opt/jdk-21"},
        {bin20 + ":" + bin21, "opt/jdk-20"},
        // Relative entries, also one that would name a runtime from here.
        {"opt/jdk-20/bin:" + bin21, "opt/jdk-21"},
        {"bin:.:", nullptr},
    };
    const fs::path saved = fs::current_path();
    fs::current_path(tree_);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        setenv("PATH", c.first.c_str(), 1);
        List expected;
        // Whole lists are compared, so the second row also shows that the search stops at the
        // first java: jdk-20, later on that PATH, must not appear.
        if (c.second) expected.push_back({c.second == std::string("opt/jdk-21") ? L"21.0.4" : L"20", home(c.second)});
        expected.push_back({L"1.8.0_292", home("a/java8")});
        expected.push_back({L"17.0.15", home("a/jdk-17")});
        EXPECT_EQ(listed(0, Machine::Own), expected);
    }
    // JAVA_HOME first, then the java on PATH.
    setenv("JAVA_HOME", (tree_ / "home/custom-22").c_str(), 1);
    setenv("PATH", bin21.c_str(), 1);
    EXPECT_EQ(listed(0, Machine::Own), (List{{L"22", home("home/custom-22")},
                                             {L"21.0.4", home("opt/jdk-21")},
                                             {L"1.8.0_292", home("a/java8")},
                                             {L"17.0.15", home("a/jdk-17")}}));
    // The current folder outlives the fixture, so it is put back here.
    fs::current_path(saved);
}

TEST_F(RuntimeDiscovery, JdkManagerFoldersInTheHomeComeAfterTheRoots) {
    using List = std::vector<std::pair<std::wstring, std::wstring>>;
    const fs::path user = tree_ / "user";
    // "broken" has no VM library and is expected in no list.
    const std::vector<Runtime> managed = {
        {"user/.sdkman/candidates/java/21.0.2-tem", "JAVA_VERSION=\"21.0.2\"\n", "lib/server/libjvm.so",
         true},
        {"user/.sdkman/candidates/java/11.0.22-zulu", "JAVA_VERSION=\"11.0.22\"\n", "lib/server/libjvm.so",
         false},
        {"user/.jdks/corretto-17.0.10", "JAVA_VERSION=\"17.0.10\"\n", "lib/server/libjvm.so", true},
        {"user/.jdks/broken", "JAVA_VERSION=\"19\"\n", nullptr, true},
    };
    for (const Runtime& r : managed) {
        fs::create_directories(tree_ / r.folder);
        // No test for nullptr as in SetUp: a std::string cannot be made from it, so every row here
        // needs a release text.
        write(tree_ / r.folder / "release", r.release);
        if (r.vmLibrary) write(tree_ / r.folder / r.vmLibrary);
        if (r.javac) write(tree_ / r.folder / "bin/javac");
    }
    // The manager's link to the current version is the same runtime.
    fs::create_directory_symlink(tree_ / "user/.sdkman/candidates/java/21.0.2-tem",
                                 tree_ / "user/.sdkman/candidates/java/current");
    for (const char* value : {"/user", "/user/"}) {
        SCOPED_TRACE(value);
        setenv("HOME", (tree_.string() + value).c_str(), 1);
        // The .sdkman runtimes come before those of .jdks, and the "current" link adds no second
        // 21.0.2.
        EXPECT_EQ(listed(0, Machine::Own), (List{{L"1.8.0_292", home("a/java8")},
                                                 {L"17.0.15", home("a/jdk-17")},
                                                 {L"21.0.2", home("user/.sdkman/candidates/java/21.0.2-tem")},
                                                 {L"17.0.10", home("user/.jdks/corretto-17.0.10")}}));
        EXPECT_EQ(listed(1, Machine::Own),
                  (List{{L"11.0.2", home("a/jre-11")},
                        {L"11.0.22", home("user/.sdkman/candidates/java/11.0.22-zulu")}}));
    }
    // Without a home only the roots are read.
    unsetenv("HOME");
    EXPECT_EQ(listed(1, Machine::Own), (List{{L"11.0.2", home("a/jre-11")}}));
    // A relative home is no home: not the current folder's managers.
    const fs::path saved = fs::current_path();
    // Inside the home itself, so that ".", "./" and "../user" would all reach the managers'
    // folders if they were followed.
    fs::current_path(tree_ / "user");
    for (const char* relative : {".", "./", "../user"}) {
        SCOPED_TRACE(relative);
        setenv("HOME", relative, 1);
        EXPECT_EQ(listed(1, Machine::Own), (List{{L"11.0.2", home("a/jre-11")}}));
    }
    fs::current_path(saved);
}

TEST_F(RuntimeDiscovery, SearchAppliesThePolicy) {
    // One search: the variable and the policy going in, and the folder that must win.
    struct Case {
        const char* name;
        const char* javaHome;
        const wchar_t* maximum;  // fill 65535, nullptr: open
        bool ibmOnly;
        JvmType type;
        const char* chosen;  // nullptr: nothing
    };
    // The first row yields 17.0.15 although semeru-21 is newer: the policy as it starts out does
    // not choose the IBM runtime. With IBM alone allowed, 21.0.1 wins over the 17.0.2 of
    // openj9-17.
    const std::vector<Case> cases = {
        {"newest of JDKs and JREs", nullptr, nullptr, false, JvmType::Default, "a/jdk-17"},
        {"JAVA_HOME takes part", "home/custom-22", nullptr, false, JvmType::Default, "home/custom-22"},
        {"maximum version", "home/custom-22", L"11", false, JvmType::Default, "a/jre-11"},
        {"provider ibm", nullptr, nullptr, true, JvmType::Default, "b/semeru-21"},
        {"server VM", nullptr, L"1.8", false, JvmType::Server, "a/java8"},
        {"nothing in range", nullptr, L"1.7", false, JvmType::Default, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.javaHome) {
            setenv("JAVA_HOME", (tree_ / c.javaHome).c_str(), 1);
        } else {
            // A row without JAVA_HOME must not inherit the one set by the row before.
            unsetenv("JAVA_HOME");
        }
        RuntimePolicy policy;
        policy.wantJdk = policy.wantJre = true;
        policy.jvmType = c.type;
        // Parts not given are filled with 65535, so a maximum of "11" still admits 11.0.2 and
        // "1.8" admits 1.8.0_292, while 17.0.15 stays above both.
        if (c.maximum) policy.maxVersion.parse(c.maximum, 65535);
        if (c.ibmOnly) {
            policy.allowSun = policy.preferSun = false;
            policy.allowIbm = policy.preferIbm = true;
        }
        std::wstring chosen;
        // The result tells whether anything was found; the folder is compared only when one is
        // expected.
        EXPECT_EQ(findInstalledRuntime(policy, Machine::Own, chosen), c.chosen != nullptr);
        if (c.chosen) EXPECT_EQ(chosen, home(c.chosen));

        // No runtimes of another machine type on Linux.
        std::wstring other;
        EXPECT_FALSE(findInstalledRuntime(policy, Machine::Other, other));
    }
}

// Uses no fixture, so the machine's own files are read. Where that JDK is not installed the test
// is skipped, not failed.
TEST(InstalledJdk, VmLibraryIsOfThisMachineType) {
    const std::wstring jdk = L"/usr/lib/jvm/java-17-openjdk-amd64/";
    const std::wstring library = findVmLibrary(jdk, JvmType::Default);
    if (library.empty()) GTEST_SKIP() << "no JDK 17 installed";
    // /usr/bin/true stands for a program of the machine's own type, which the library found must
    // match.
    EXPECT_FALSE(needsPairProduct(L"/usr/bin/true", library));
}

}  // namespace

#endif
