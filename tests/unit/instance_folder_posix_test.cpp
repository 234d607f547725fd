// Linux: the folder that holds the single-instance sockets must be the
// user's own: a real folder of theirs that nobody else may write to.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "instance/channel.h"
#include "unit_files.h"

namespace {

std::string narrow(const std::wstring& text) { return os::toUtf8(text); }

// Sets or removes XDG_RUNTIME_DIR for one test.
class RuntimeDirOverride {
public:
    explicit RuntimeDirOverride(const char* value) {
        const char* old = getenv("XDG_RUNTIME_DIR");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        if (value != nullptr)
            setenv("XDG_RUNTIME_DIR", value, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDirOverride() {
        if (hadOld_)
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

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
        EXPECT_EQ(makePrivateFolder(path, me), c.privateFolder) << c.name << " (existing)";
    }

    std::string target = narrow(scratch.at(L"target"));
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    std::string link = narrow(scratch.at(L"link"));
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_FALSE(isPrivateFolder(link, me)) << "a link, even to a private folder";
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
        ASSERT_EQ(chmod((runtime + "/vorn").c_str(), 0777), 0);
        EXPECT_EQ(channelFolder(), "") << "a world-writable folder is refused";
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

}  // namespace

#endif
