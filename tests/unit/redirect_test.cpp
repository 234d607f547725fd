// Output redirection without a VM: the time picture in a file name and the
// folders made on the way to the file.
#include "vm/redirect.h"

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"
#include "unit_files.h"

namespace {

using unit::show;

// 14:05:09.042 on Thursday, 7 March 2024.
const os::LocalTime kAfternoon = {2024, 3, 7, 4, 14, 5, 9, 42};
// 00:00:00.000 on Saturday, 9 January 2010.
const os::LocalTime kMidnight = {2010, 1, 9, 6, 0, 0, 0, 0};
// 09:30:59.999 on Friday, 31 December 1999.
const os::LocalTime kMorning = {1999, 12, 31, 5, 9, 30, 59, 999};

TEST(StampFileName, ReplacesThePictureBetweenTheFirstAndTheLastPercentSign) {
    const struct {
        const wchar_t* name;
        os::LocalTime time;
        const wchar_t* stamped;
    } cases[] = {
        {L"C:\\Logs\\out_%yyyyMMdd_HHmmss_L%.log", kAfternoon, L"C:\\Logs\\out_20240307_140509_42.log"},
        {L"/var/log/out_%yyyyMMdd_HHmmss_L%.log", kAfternoon, L"/var/log/out_20240307_140509_42.log"},
        {L"out.log", kAfternoon, L"out.log"},
        {L"", kAfternoon, L""},
        // A single "%": an empty picture, the sign itself goes.
        {L"a%b.log", kAfternoon, L"ab.log"},
        {L"%", kAfternoon, L""},
        {L"a%%b", kAfternoon, L"ab"},
        // Two pictures are one, from the first to the last "%".
        {L"a_%yyyy%_%HH%.log", kAfternoon, L"a_2024%_%14.log"},
        // Milliseconds without leading zeros.
        {L"%L%", kAfternoon, L"42"},
        {L"%L%", kMidnight, L"0"},
        {L"%L%", kMorning, L"999"},
        {L"%s.L%", kMorning, L"59.999"},
        // Numeric time pictures.
        {L"%H-HH-h-hh%", kAfternoon, L"14-14-2-02"},
        {L"%m-mm-s-ss%", kAfternoon, L"5-05-9-09"},
        {L"%H-HH-h-hh-mm-ss%", kMidnight, L"0-00-12-12-00-00"},
        {L"%HHmmss%", kMorning, L"093059"},
        // Numeric date pictures.
        {L"%d-dd-M-MM-yy-yyyy%", kAfternoon, L"7-07-3-03-24-2024"},
        {L"%d-dd-M-MM-yy-yyyy%", kMorning, L"31-31-12-12-99-1999"},
        {L"%yy%", kMidnight, L"10"},
        // Quoted text is protected from the pass that reads it.
        {L"%'HH' HH%", kAfternoon, L"HH 14"},
        {L"x%'at' HH%y", kAfternoon, L"xat 14y"},
        // Characters that are no picture letters stay.
        {L"run-%yyyy.MM.dd [HH] #%.txt", kAfternoon, L"run-2024.03.07 [14] #.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(stampFileName(c.name, c.time), c.stamped) << show(c.name);
}

TEST(CreateFoldersFor, MakesTheMissingFoldersOnTheWayToTheFile) {
    unit::ScratchFolder root;
    const std::wstring file = root.at(L"Logs\\2024\\run\\out.txt");
    EXPECT_EQ(createFoldersFor(file), 0);
    EXPECT_TRUE(unit::isFolder(root.at(L"Logs\\2024\\run")));
    EXPECT_FALSE(unit::exists(file)) << "the file itself is not made";
    // Everything there already: nothing fails.
    EXPECT_EQ(createFoldersFor(file), 0);
    EXPECT_EQ(createFoldersFor(root.at(L"Logs\\2024\\other\\err.txt")), 0);
    EXPECT_TRUE(unit::isFolder(root.at(L"Logs\\2024\\other")));
}

TEST(CreateFoldersFor, AnExistingFileNeedsNothing) {
    unit::ScratchFolder root;
    const std::wstring file = root.write(L"f.txt", "x");
    EXPECT_EQ(createFoldersFor(file), 0);
    EXPECT_TRUE(unit::exists(file));
}

TEST(CreateFoldersFor, AFailedLevelRemovesTheFolderMadeJustBeforeIt) {
    unit::ScratchFolder root;
    // A component of 300 characters cannot be a folder name.
    const std::wstring tooLong(300, L'n');
    const std::wstring file = root.at(L"m1\\m2\\" + tooLong + L"\\out.txt");
    EXPECT_NE(createFoldersFor(file), 0);
    EXPECT_TRUE(unit::isFolder(root.at(L"m1")));
    EXPECT_FALSE(unit::exists(root.at(L"m1\\m2")));
}

TEST(CreateFoldersFor, AFileInTheWayFails) {
    unit::ScratchFolder root;
    root.write(L"f.txt", "x");
    EXPECT_NE(createFoldersFor(root.at(L"f.txt\\sub\\out.txt")), 0);
    EXPECT_FALSE(unit::isFolder(root.at(L"f.txt")));
}

TEST(CreateFoldersFor, TheFirstFolderOfARelativePathIsNeverMade) {
    unit::ScratchFolder root;
    std::wstring previous;
    ASSERT_TRUE(os::currentFolder(previous));
    ASSERT_TRUE(os::setCurrentFolder(root.path()));
    const int32_t missingFirst = createFoldersFor(unit::native(L"logs\\sub\\out.txt"));
    const bool madeLogs = unit::exists(root.at(L"logs"));
    root.write(L"present\\keep.txt", "x");
    const int32_t presentFirst = createFoldersFor(unit::native(L"present\\sub\\out.txt"));
    const bool madeSub = unit::isFolder(root.at(L"present\\sub"));
    ASSERT_TRUE(os::setCurrentFolder(previous));
    EXPECT_NE(missingFirst, 0);
    EXPECT_FALSE(madeLogs);
    EXPECT_EQ(presentFirst, 0);
    EXPECT_TRUE(madeSub);
}

}  // namespace
