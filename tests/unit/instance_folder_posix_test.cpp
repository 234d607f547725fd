// Linux: the folder that holds the single-instance sockets must be the
// user's own: a real folder of theirs that nobody else may write to.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "instance/channel.h"
#include "os/private_files.h"
#include "unit_files.h"

namespace {

using os::isPrivateFolder;
using os::makePrivateFolder;

std::string narrow(const std::wstring& text) { return os::toUtf8(text); }

// Sets or removes an environment variable for one test.
class EnvOverride {
public:
    EnvOverride(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (hadOld_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool hadOld_ = false;
    std::string old_;
};

class RuntimeDirOverride : public EnvOverride {
public:
    explicit RuntimeDirOverride(const char* value) : EnvOverride("XDG_RUNTIME_DIR", value) {}
};

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(ChannelFolder, OnlyAFolderOfTheUsersOwnThatOthersCannotWrite) {
    unit::ScratchFolder scratch;
    const unsigned me = geteuid();
    const struct {
        const char* name;
        mode_t mode;
        bool privateFolder;
    } modes[] = {
        {"0700", 0700, true},
        {"0755", 0755, true},
        {"0500", 0500, true},
        {"group writable", 0770, false},
        {"world writable", 0702, false},
        {"sticky world writable", 01777, false},
    };
    for (const auto& c : modes) {
        std::string path = narrow(scratch.at(std::wstring(c.name, c.name + std::strlen(c.name))));
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << c.name;
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0) << c.name;
        EXPECT_EQ(isPrivateFolder(path, me), c.privateFolder) << c.name;
        // A folder of the user's own is taken and set to 0700 whatever its mode.
        EXPECT_TRUE(makePrivateFolder(path, me)) << c.name << " (existing)";
        EXPECT_EQ(modeOf(path), 0700u) << c.name;
    }

    std::string target = narrow(scratch.at(L"target"));
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    std::string link = narrow(scratch.at(L"link"));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(isPrivateFolder(link, me)) << "a link, even to a private folder";
    EXPECT_FALSE(makePrivateFolder(link, me)) << "a link, even to a private folder";
    std::string file = narrow(scratch.write(L"file", "x"));
    EXPECT_FALSE(isPrivateFolder(file, me)) << "a file";
    EXPECT_FALSE(makePrivateFolder(file, me)) << "a file";
    EXPECT_FALSE(isPrivateFolder(target, me + 1)) << "another user's folder";
    EXPECT_FALSE(isPrivateFolder(narrow(scratch.at(L"missing")), me));
}

TEST(ChannelFolder, MadeWithMode0700) {
    unit::ScratchFolder scratch;
    std::string path = narrow(scratch.at(L"new"));
    ASSERT_TRUE(makePrivateFolder(path, geteuid()));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(makePrivateFolder(narrow(scratch.at(L"no\\such\\parent")), geteuid()));
}

TEST(ChannelFolder, RuntimeFolderFirstThenAFolderInTmp) {
    unit::ScratchFolder scratch;
    const std::string runtime = narrow(scratch.path());
    {
        RuntimeDirOverride xdg(runtime.c_str());
        EXPECT_EQ(channelFolder(), runtime + "/vorn");
        EXPECT_TRUE(isPrivateFolder(runtime + "/vorn", geteuid()));
        ASSERT_EQ(chmod((runtime + "/vorn").c_str(), 0775), 0);
        EXPECT_EQ(channelFolder(), runtime + "/vorn") << "the user's own folder is repaired";
        EXPECT_EQ(modeOf(runtime + "/vorn"), 0700u);
    }
    const std::string tmp = "/tmp/vorn-" + std::to_string(geteuid());
    {
        RuntimeDirOverride xdg(nullptr);
        EXPECT_EQ(channelFolder(), tmp);
    }
    {
        RuntimeDirOverride xdg("relative/dir");  // not an absolute path: not used
        EXPECT_EQ(channelFolder(), tmp);
    }
}

// A name in the runtime folder or in /tmp that someone else made first (a
// folder of another user, a link) must not switch single instance off: the
// channel moves to a private folder under the user's cache folder.
TEST(ChannelFolder, ANameTakenBySomeoneElseMovesToTheCacheFolder) {
    unit::ScratchFolder scratch;
    const std::string root = narrow(scratch.path());
    const std::string cache = root + "/cache";
    EnvOverride cacheHome("XDG_CACHE_HOME", cache.c_str());
    const std::string elsewhere = root + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
    const struct {
        const char* name;
        bool needsRoot;
        void (*squat)(const std::string& path, const std::string& elsewhere);
    } squats[] = {
        {"another user's folder", true,
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(mkdir(path.c_str(), 0777), 0);
             ASSERT_EQ(chmod(path.c_str(), 0777), 0);
             ASSERT_EQ(chown(path.c_str(), geteuid() + 4242, geteuid() + 4242), 0);
         }},
        {"a link to a folder of the user's", false,
         [](const std::string& path, const std::string& target) {
             ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         }},
        {"a file", false,
         [](const std::string& path, const std::string&) {
             FILE* f = fopen(path.c_str(), "w");
             ASSERT_NE(f, nullptr);
             fclose(f);
         }},
    };
    int row = 0;
    for (const auto& c : squats) {
        if (c.needsRoot && geteuid() != 0) {
            std::printf("[  SKIPPED ] %s: needs root to give a folder to another user\n", c.name);
            continue;
        }
        const std::string runtime = root + "/run" + std::to_string(row++);
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        c.squat(runtime + "/vorn", elsewhere);
        RuntimeDirOverride xdg(runtime.c_str());
        EXPECT_EQ(channelFolder(), cache + "/vorn") << c.name;
        EXPECT_TRUE(isPrivateFolder(cache + "/vorn", geteuid())) << c.name;
        EXPECT_EQ(modeOf(elsewhere), 0755u) << c.name << ": the link's target is left alone";
    }
    // No cache folder can be named: single instance is off, not shared.
    const std::string runtime = root + "/run-no-home";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (runtime + "/vorn").c_str()), 0);
    RuntimeDirOverride xdg(runtime.c_str());
    EnvOverride noCache("XDG_CACHE_HOME", nullptr);
    EnvOverride noHome("HOME", nullptr);
    EXPECT_EQ(channelFolder(), "");
}

}  // namespace

#endif
