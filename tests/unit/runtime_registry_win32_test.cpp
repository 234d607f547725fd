// Windows: the registry readers of the installed runtimes, against the real
// registry. Every key is written under a subtree of this test's own
// (Software\VornUnit-<n>\ in both hives and both views), removed at the end.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "os/os.h"
#include "runtime/candidates.h"
#include "runtime/layout.h"
#include "unit_files.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN64)
// A 64-bit process works in the 64-bit view unless told otherwise, so its other view is the 32-bit
// one; in a 32-bit build it is the reverse.
const REGSAM kOtherViewFlag = KEY_WOW64_32KEY;
#else
const REGSAM kOtherViewFlag = KEY_WOW64_64KEY;
#endif

// Tests plant keys with writeKey() and folders with runtime(), then read them back through list().
// Both sides put the same base_ in front of every key; if they differed, the readers would look
// outside the test's own subtree and report runtimes really installed on the machine.
class RegistryReaders : public testing::Test {
protected:
    void SetUp() override {
        // SetUp runs for each test, so each gets a number of its own and two runs at the same time
        // are unlikely to meet in one subtree. base_ ends in a backslash because layout keys are
        // appended to it as they are.
        std::random_device random;
        name_ = L"VornUnit-" + std::to_wstring(random());
        base_ = L"Software\\" + name_ + L"\\";
    }
    void TearDown() override { removeKeys(); }

    // Called from TearDown and also between passes of one test, so it has to cope with keys that
    // were never written: a hive that does not open is passed over and the results of the
    // deletions are not looked at.
    void removeKeys() {
        for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            for (REGSAM view : {REGSAM(0), kOtherViewFlag}) {
                HKEY software = nullptr;
                if (RegOpenKeyExW(hive, L"Software", 0, KEY_ALL_ACCESS | view, &software) == ERROR_SUCCESS) {
                    // RegDeleteKeyExW refuses a key that still has subkeys, so the tree below it
                    // goes first.
                    RegDeleteTreeW(software, name_.c_str());
                    RegDeleteKeyExW(software, name_.c_str(), view, 0);
                    RegCloseKey(software);
                }
            }
        }
    }

    // Writes a string value (no value when `name` is null) into the key
    // below the test's base.
    void writeKey(HKEY hive, const std::wstring& key, const wchar_t* name, const std::wstring& value,
                  REGSAM view = 0) {
        HKEY created = nullptr;
        // Missing keys along the path are created too, so one call makes the whole chain down to
        // the version key. The ASSERT leaves only this helper: the test is marked as failed, but
        // its body runs on.
        ASSERT_EQ(RegCreateKeyExW(hive, (base_ + key).c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                                  &created, nullptr),
                  ERROR_SUCCESS);
        if (name) {
            // The size is in bytes and counts the terminating null: a value of 3 characters is (3
            // + 1) * 2 = 8 bytes.
            RegSetValueExW(created, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           DWORD((value.size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(created);
    }

    // A runtime folder; a JDK holds the compiler; release: the file's text.
    std::wstring runtime(const std::wstring& name, bool jdk = true, const char* release = nullptr) {
        // The closing backslash lets file names be appended directly, and it is part of the text
        // written to the registry, so tests can compare a home read back with this string as it
        // is.
        const std::wstring home = folder_.at(name) + L"\\";
        write(home + L"bin\\server\\jvm.dll");
        if (jdk) write(home + kCompilerProgram);
        if (release) write(home + L"release", release);
        return home;
    }
    static void write(const std::wstring& path, const std::string& content = "x") {
        // An ofstream does not create folders, so the parents come first. Binary mode keeps "\n"
        // in a release file from turning into "\r\n".
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(fs::path(path), std::ios::binary) << content;
    }

    InstalledRuntimeList list(const RegistryLayout& layout, os::RegistryKey::Hive hive, Machine machine) {
        InstalledRuntimeList found;
        listRegistryRuntimes(layout, hive, machine, base_, found);
        return found;
    }

    // name_ is the bare subkey, which removeKeys() deletes from an opened Software key; base_ is
    // the same name as a path from the hive's root.
    std::wstring name_, base_;
    unit::ScratchFolder folder_;
};

const RegistryLayout& layoutOf(int root, const wchar_t* key, const wchar_t* below = nullptr) {
    // One key can stand in the table several times, under two roots or with different keys below
    // the version. Without `below` the first entry that fits root and key is taken.
    for (size_t i = 0; i < kRegistryLayoutCount; ++i) {
        const RegistryLayout& l = kRegistryLayouts[i];
        if (l.root == root && std::wstring(l.key) == key && (!below || std::wstring(l.below) == below))
            return l;
    }
    // A non-fatal failure, because the fatal kind cannot be used in a function that returns a
    // value. The first layout is returned so that the caller still holds a valid reference.
    ADD_FAILURE() << "no layout " << os::toUtf8(key);
    return kRegistryLayouts[0];
}

// Each layout reads its version subkeys, the value below them, in both
// hives, with where it found them.
TEST_F(RegistryReaders, EveryLayoutListsItsVersionKeysInBothHives) {
    const char* release = "JAVA_VERSION=\"17.0.9\"\n";
    for (size_t i = 0; i < kRegistryLayoutCount; ++i) {
        const RegistryLayout& layout = kRegistryLayouts[i];
        const bool jdk = kRuntimeRoots[layout.root].kind == RuntimeKind::Jdk;
        for (os::RegistryKey::Hive hive : {os::RegistryKey::Hive::Machine, os::RegistryKey::Hive::User}) {
            SCOPED_TRACE(os::toUtf8(std::wstring(layout.key) + layout.below) +
                         (hive == os::RegistryKey::Hive::User ? " HKCU" : " HKLM"));
            // Keys of the pass before would be counted again, so every pass starts from an empty
            // subtree.
            removeKeys();
            const std::wstring home = runtime(L"rt" + std::to_wstring(i), jdk, release);
            // The subkey differs from the release file's 17.0.9 in both cases, so the name found
            // shows which of the two the reader took it from.
            const std::wstring subkey = layout.version == VersionFrom::ReleaseFile ? L"zulu-17" : L"17.0.9.9";
            // `below` is either empty or ends in a backslash, so the key ends in one as well and
            // the value's name can follow it directly in the origin checked further down.
            const std::wstring key = std::wstring(layout.key) + subkey + L"\\" + layout.below;
            writeKey(hive == os::RegistryKey::Hive::User ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, key,
                     layout.value, home);
            // A version key of another VM or without the value's key.
            writeKey(HKEY_LOCAL_MACHINE, std::wstring(layout.key) + L"11.0.2\\other\\MSI\\", L"Path", home);

            const InstalledRuntimeList found = list(layout, hive, Machine::Own);
            // Without a key below the version, 11.0.2 counts too (with no home).
            const size_t expected = hive == os::RegistryKey::Hive::User || *layout.below ? 1u : 2u;
            // Fatal, since back() and front() below need at least one entry.
            ASSERT_EQ(found.size(), expected);
            // The order in which the version keys come back is not taken for granted: the entry
            // not called 11.0.2 is the one to check, at whichever end it is.
            const bool newestLast = found.back().name != L"11.0.2";
            const InstalledRuntime& r = newestLast ? found.back() : found.front();
            if (expected == 2) EXPECT_EQ((newestLast ? found.front() : found.back()).home, L"");
            EXPECT_EQ(r.name, layout.version == VersionFrom::ReleaseFile ? L"17.0.9" : L"17.0.9.9");
            EXPECT_EQ(r.home, home);
            EXPECT_EQ(r.origin, std::wstring(hive == os::RegistryKey::Hive::User ? L"HKEY_CURRENT_USER\\"
                                                                                 : L"HKEY_LOCAL_MACHINE\\") +
                                    base_ + key + layout.value);
            // The user hive's Software key is the same in both views, so the view says nothing
            // about the machine type there and the library has to tell it.
            EXPECT_EQ(r.machineFromLibrary, hive == os::RegistryKey::Hive::User);
        }
    }
}

// The Adoptium JDK key holds two version keys that differ only in the VM's key below them. Each
// layout must list its own and leave out the other's.
TEST_F(RegistryReaders, VendorKeysOfHotSpotAndOpenJ9AreApart) {
    const std::wstring hotspot = runtime(L"hotspot"), openj9 = runtime(L"openj9");
    writeKey(HKEY_LOCAL_MACHINE, L"Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI\\", L"Path",
             hotspot);
    writeKey(HKEY_LOCAL_MACHINE, L"Software\\Eclipse Adoptium\\JDK\\11.0.21.9\\openj9\\MSI\\", L"Path",
             openj9);
    writeKey(HKEY_LOCAL_MACHINE, L"Software\\Semeru\\JRE\\17.0.8.1\\openj9\\MSI\\", L"Path", openj9);
    struct Case {
        int root;
        const wchar_t* key;
        const wchar_t* below;
        std::vector<std::wstring> names;
    };
    const Case cases[] = {
        {5, L"Software\\Eclipse Adoptium\\JDK\\", L"hotspot\\MSI\\", {L"17.0.9.9"}},
        {6, L"Software\\Eclipse Adoptium\\JDK\\", L"openj9\\MSI\\", {L"11.0.21.9"}},
        {7, L"Software\\Eclipse Adoptium\\JRE\\", L"hotspot\\MSI\\", {}},
        {6, L"Software\\Semeru\\JDK\\", nullptr, {}},
        {8, L"Software\\Semeru\\JRE\\", nullptr, {L"17.0.8.1"}},
    };
    // Whole lists are compared, so a version that turns up under the wrong root fails as well. The
    // two keys that were never written must give an empty list.
    for (const Case& c : cases) {
        SCOPED_TRACE(os::toUtf8(c.key) + std::to_string(c.root));
        std::vector<std::wstring> names;
        for (const auto& r :
             list(layoutOf(c.root, c.key, c.below), os::RegistryKey::Hive::Machine, Machine::Own)) {
            names.push_back(r.name);
        }
        EXPECT_EQ(names, c.names);
    }
}

// JDKs and JREs share the Zulu key, so it is in the table for roots 5 and 7, and the presence of
// the compiler decides which root lists a runtime. zulu-8 has a release file without a
// JAVA_VERSION line and must fall back to the subkey just like zulu-21, which has no file.
TEST_F(RegistryReaders, ZuluVersionFromTheReleaseFileAndKindFromTheCompiler) {
    struct Case {
        const wchar_t* subkey;
        bool jdk;
        const char* release;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"zulu-17", true, "JAVA_VERSION=\"17.0.9\"\n", L"17.0.9"},
        {L"zulu-11", false, "JAVA_VERSION=\"11.0.21\"\n", L"11.0.21"},
        {L"zulu-21", true, nullptr, L"zulu-21"},  // no release file: the subkey's number
        {L"zulu-8", false, "IMPLEMENTOR=\"Azul Systems, Inc.\"\n", L"zulu-8"},
    };
    for (const Case& c : cases) {
        writeKey(HKEY_LOCAL_MACHINE, std::wstring(L"Software\\Azul Systems\\Zulu\\") + c.subkey,
                 L"InstallationPath", runtime(c.subkey, c.jdk, c.release));
    }
    for (int root : {5, 7}) {
        SCOPED_TRACE(root);
        std::vector<std::wstring> names;
        for (const auto& r : list(layoutOf(root, L"Software\\Azul Systems\\Zulu\\"),
                                  os::RegistryKey::Hive::Machine, Machine::Own)) {
            names.push_back(r.name);
        }
        std::vector<std::wstring> expected;
        // Root 5 gets 17.0.9 and zulu-21, root 7 gets 11.0.21 and zulu-8.
        for (const Case& c : cases) {
            if (c.jdk == (root == 5)) expected.push_back(c.name);
        }
        // Sorting both sides keeps the order of enumeration out of the comparison.
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

TEST_F(RegistryReaders, MachineHiveByViewUserHiveSharedByBoth) {
    const RegistryLayout& layout = layoutOf(5, L"Software\\JavaSoft\\JDK\\");
    const std::wstring own = runtime(L"own"), other = runtime(L"other"), user = runtime(L"user");
    writeKey(HKEY_LOCAL_MACHINE, L"Software\\JavaSoft\\JDK\\17", L"JavaHome", own);
    // Written to the other view only: the search for Machine::Own must find 17 and not 21, the one
    // for Machine::Other the reverse.
    writeKey(HKEY_LOCAL_MACHINE, L"Software\\JavaSoft\\JDK\\21", L"JavaHome", other, kOtherViewFlag);
    writeKey(HKEY_CURRENT_USER, L"Software\\JavaSoft\\JDK\\11", L"JavaHome", user);
    struct Case {
        os::RegistryKey::Hive hive;
        Machine machine;
        const wchar_t* name;
        const std::wstring* home;
    };
    const Case cases[] = {
        {os::RegistryKey::Hive::Machine, Machine::Own, L"17", &own},
        {os::RegistryKey::Hive::Machine, Machine::Other, L"21", &other},
        {os::RegistryKey::Hive::User, Machine::Own, L"11", &user},
        {os::RegistryKey::Hive::User, Machine::Other, L"11", &user},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.hive == os::RegistryKey::Hive::User ? "HKCU " : "HKLM ")
                                        << (c.machine == Machine::Own ? "own" : "other"));
        const InstalledRuntimeList found = list(layout, c.hive, c.machine);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.name);
        EXPECT_EQ(found[0].home, *c.home);
        // A runtime carries the machine type it was searched for. The single user key is therefore
        // reported once as Own and once as Other.
        EXPECT_EQ(found[0].machine, c.machine);
    }
}

}  // namespace

#endif
