// The build-machine tool's file layer: new files and folders for one user,
// folder listings that follow no link, and programs run with their output
// caught and a time limit.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/os.h"
#include "os/work_files.h"
#include "unit_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// lstat reports on the path itself, so for a link this would give the link's own mode. The mask
// drops the file type bits and keeps the permission bits, which lets a folder compare equal to
// plain 0700.
unsigned mode(const std::wstring& path) {
    struct stat st;
    EXPECT_EQ(lstat(os::toUtf8(path).c_str(), &st), 0);
    return st.st_mode & 07777;
}
#endif

}  // namespace

TEST(WorkFiles, NewFilesAndFoldersAreMadeOnlyWhereNothingIsAndForTheUserAlone) {
    unit::ScratchFolder scratch;
    const std::wstring folder = scratch.at(L"work");
    ASSERT_TRUE(os::createPrivateFolder(folder));
    EXPECT_FALSE(os::createPrivateFolder(folder)) << "a folder that is there already";
    const std::wstring file = folder + os::kPathSeparator + L"pin";
    // The length 5 is passed because a string built from the literal alone would end at the zero
    // byte and hold just "12". The literal is split because \034 would be read as a single octal
    // escape.
    ASSERT_TRUE(os::writePrivateFile(file, std::string("12\0" "34", 5)));
    std::string bytes;
    ASSERT_TRUE(os::readFile(file, bytes));
    EXPECT_EQ(bytes, std::string("12\0" "34", 5));
    EXPECT_FALSE(os::writePrivateFile(file, "other")) << "a file that is there already";
    ASSERT_TRUE(os::readFile(file, bytes));
    EXPECT_EQ(bytes.size(), 5u);
#ifndef _WIN32
    // The modes are compared whole, so one bit for group or others fails the test. The folder also
    // has the execute bit, which its user needs to reach the files in it.
    EXPECT_EQ(mode(folder), 0700u);
    EXPECT_EQ(mode(file), 0600u);
    // A link is never followed: the file it names stays as it is.
    const std::wstring target = scratch.write(L"target", "kept");
    const std::wstring link = scratch.at(L"link");
    ASSERT_EQ(symlink(os::toUtf8(target).c_str(), os::toUtf8(link).c_str()), 0);
    EXPECT_FALSE(os::writePrivateFile(link, "written through the link"));
    ASSERT_TRUE(os::readFile(target, bytes));
    EXPECT_EQ(bytes, "kept");
    // Permission bits go over from one file to another.
    ASSERT_EQ(chmod(os::toUtf8(target).c_str(), 0751), 0);
    // The source comes first. The file had 0600 until here, so 0751 can only have come from the
    // target.
    ASSERT_TRUE(os::copyPermissions(target, file));
    EXPECT_EQ(mode(file), 0751u);
#endif
}

TEST(WorkFiles, ListingGivesNamesInOrderWithTheirKindAndFollowsNoLink) {
    unit::ScratchFolder scratch;
    scratch.write(L"b.dll", "b");
    scratch.write(L"A.exe", "a");
    scratch.write(L"sub\\c.jar", "c");
    std::vector<os::FolderItem> entries;
    ASSERT_TRUE(os::listFolderItems(scratch.path(), entries));
    // The files were written with b.dll first, so this order is not that of creation. c.jar is
    // absent because the listing stays at one level.
    std::vector<std::wstring> expected = {L"A.exe", L"b.dll", L"sub"};
    std::vector<os::FolderItem::Kind> kinds = {os::FolderItem::Kind::File, os::FolderItem::Kind::File,
                                                os::FolderItem::Kind::Folder};
#ifndef _WIN32
    ASSERT_EQ(symlink(os::toUtf8(scratch.at(L"sub")).c_str(), os::toUtf8(scratch.at(L"z-link")).c_str()), 0);
    // The vector still holds the three items of the first listing. The call must replace them:
    // appending would give seven, not four.
    ASSERT_TRUE(os::listFolderItems(scratch.path(), entries));
    expected.push_back(L"z-link");
    // The link leads to a folder, so Kind::Folder here would mean it had been followed.
    kinds.push_back(os::FolderItem::Kind::Other);
#endif
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[i]);
        EXPECT_EQ(entries[i].kind, kinds[i]) << i;
    }
    EXPECT_FALSE(os::listFolderItems(scratch.at(L"missing"), entries));
}

TEST(WorkFiles, RunCatchesOutputAndExitCodeWithoutAShellAndStopsWhatRunsTooLong) {
    if (sizeof(void*) == 4) GTEST_SKIP() << "starting programs under the emulated 32-bit Wine takes minutes";
    unit::ScratchFolder scratch;
    uint32_t code = 0;
    // Starts as true so that the checks for false show that the call set it.
    bool timedOut = true;
    std::string output;
#ifdef _WIN32
    std::wstring system;
    ASSERT_TRUE(os::getEnvironment(L"SystemRoot", system));
    const std::wstring shell = system + L"\\system32\\cmd.exe";
    ASSERT_TRUE(os::runCaptured(shell, {L"/c", L"echo caught & exit 3"}, scratch.at(L"out"), 60000, code, timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(code, 3u);
    ASSERT_TRUE(os::readFile(scratch.at(L"out"), output));
    EXPECT_NE(output.find("caught"), std::string::npos) << output;
#else
    // The arguments reach the program as they are: no shell reads them.
    ASSERT_TRUE(os::runCaptured(L"/bin/sh", {L"-c", L"printf '%s|' \"$0\" \"$1\"; echo to-error >&2; exit 3",
                                             L"$HOME", L"a b;c"},
                                scratch.at(L"out"), 60000, code, timedOut));
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(code, 3u);
    ASSERT_TRUE(os::readFile(scratch.at(L"out"), output));
    // sh takes the first argument after the script as $0 and the next as $1, and printf repeats
    // its format for each: "$HOME|", then "a b;c|". The error stream lands in the same file.
    EXPECT_EQ(output, "$HOME|a b;c|to-error\n");
    EXPECT_FALSE(os::runCaptured(L"/bin/sh", {L"-c", L"true"}, scratch.at(L"out"), 60000, code, timedOut))
        << "the output file is made new";
    const int64_t start = os::monotonicMicroseconds();
    // Running out of time is not a failure of the call: it returns true and reports the stop
    // through timedOut.
    ASSERT_TRUE(os::runCaptured(L"/bin/sleep", {L"30"}, scratch.at(L"slow"), 300, code, timedOut));
    EXPECT_TRUE(timedOut);
    // Ten seconds leaves room for a slow machine yet is well short of the 30 the program would
    // sleep.
    EXPECT_LT(os::monotonicMicroseconds() - start, 10 * 1000000);
    EXPECT_FALSE(os::runCaptured(L"/nonexistent/program", {}, scratch.at(L"none"), 1000, code, timedOut));
#endif
}
