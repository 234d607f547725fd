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
// 12:07:03.100 on Tuesday, 3 May 2005.
const os::LocalTime kNoon = {2005, 5, 3, 2, 12, 7, 3, 100};

#ifndef _WIN32
TEST(StampFileName, YearOfOneDigitAndTheEraAsWindowsWritesThem) {
    // Here Wine's formatting is not Windows': Wine writes "y" of 2005 as
    // "05" and repeats its era text "AD" for every "g"; Windows writes "5"
    // and one "A.D.", and so does the launcher.
    EXPECT_EQ(stampFileName(L"%y%", kNoon), L"5");
    EXPECT_EQ(stampFileName(L"%g|gg%", kAfternoon), L"A.D.|A.D.");
}
#endif

// One table for both platforms: natively our formatter, under Wine the
// system's formatting.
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
        // Every letter and count. Linux formats with our own formatter,
        // Windows (and Wine) with GetTimeFormatW and GetDateFormatW of the
        // user's locale, English (United States) on the test machines.
        // Hours, 12 and 24, with and without the leading zero.
        {L"%h|hh|hhh|H|HH|HHH%", kAfternoon, L"2|02|02|14|14|14"},
        {L"%h|hh|H|HH%", kMidnight, L"12|12|0|00"},
        {L"%h|hh|H|HH%", kNoon, L"12|12|12|12"},
        {L"%h|hh|H|HH%", kMorning, L"9|09|9|09"},
        // Minutes and seconds.
        {L"%m|mm|mmm|s|ss|sss%", kAfternoon, L"5|05|05|9|09|09"},
        {L"%m|mm|s|ss%", kMorning, L"30|30|59|59"},
        // The time marker: the date pass does not read it again ("M" of PM).
        {L"%t|tt|ttt%", kMorning, L"A|AM|AM"},
        {L"%t%", kAfternoon, L"P"},
        {L"%tt%", kAfternoon, L"PM"},
        {L"%'x'tt%", kNoon, L"xPM"},
        {L"out-%yyyyMMdd_hhmmsstt%.txt", kAfternoon, L"out-20240307_020509PM.txt"},
        // Days: number, abbreviated and full names.
        {L"%d|dd|ddd|dddd|ddddd%", kAfternoon, L"7|07|Thu|Thursday|Thursday"},
        {L"%d|dd|ddd|dddd%", kMorning, L"31|31|Fri|Friday"},
        {L"%ddd dddd%", kMidnight, L"Sat Saturday"},
        // Months: number, abbreviated and full names.
        {L"%M|MM|MMM|MMMM|MMMMM%", kAfternoon, L"3|03|Mar|March|March"},
        {L"%M|MM|MMM|MMMM%", kMorning, L"12|12|Dec|December"},
        {L"%MMM MMMM%", kNoon, L"May May"},
        // Years.
        {L"%y|yy|yyy|yyyy|yyyyy%", kAfternoon, L"24|24|2024|2024|2024"},
        {L"%yy|yyy|yyyy%", kNoon, L"05|2005|2005"},
        {L"%y|yy%", kMidnight, L"10|10"},
        // Quotes: protected text, a doubled quote inside and outside.
        {L"%'hh:mm' HH%", kAfternoon, L"hh:mm 14"},
        // A doubled quote inside quoted text stands for one; outside, an
        // empty quoted text.
        {L"%'it''s' d%", kAfternoon, L"it's 7"},
        {L"%d''M%", kAfternoon, L"73"},
        {L"%'open HH%", kAfternoon, L"open HH"},
        // Quoted text is protected from both passes.
        {L"%'dd' HH%", kAfternoon, L"dd 14"},
        {L"%'hh' dd%", kAfternoon, L"hh 07"},
        // Other characters and letters stay.
        {L"%[HH.mm] #a-b_c x%", kAfternoon, L"[14.05] #a-b_c x"},
    };
    for (const auto& c : cases) EXPECT_EQ(stampFileName(c.name, c.time), c.stamped) << show(c.name);
}

// "Output File" and "Error File" share one writer when they lead to one file.
TEST(SameFile, TellsOneFileByTwoNamesFromTwoFiles) {
    unit::ScratchFolder root;
    const std::wstring file = root.write(L"logs\\both.txt", "x");
    const std::wstring other = root.write(L"logs\\other.txt", "x");
    EXPECT_TRUE(os::sameFile(file, file));
    EXPECT_TRUE(os::sameFile(file, root.at(L"logs\\..\\logs\\.\\both.txt")));
    EXPECT_FALSE(os::sameFile(file, other));
    EXPECT_FALSE(os::sameFile(file, root.at(L"logs\\missing.txt")));
    EXPECT_FALSE(os::sameFile(root.at(L"logs\\missing.txt"), root.at(L"logs\\missing.txt")));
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

TEST(CreateFoldersFor, EveryFolderOfARelativePathIsMadeTheFirstOneToo) {
    // A relative output file (logs\out.txt) counts from the current folder;
    // its first folder is made like the others, or every line is lost.
    unit::ScratchFolder root;
    std::wstring previous;
    ASSERT_TRUE(os::currentFolder(previous));
    ASSERT_TRUE(os::setCurrentFolder(root.path()));
    const int32_t missingFirst = createFoldersFor(unit::native(L"logs\\out.txt"));
    const int32_t missingTwo = createFoldersFor(unit::native(L"deep\\er\\out.txt"));
    root.write(L"present\\keep.txt", "x");
    const int32_t presentFirst = createFoldersFor(unit::native(L"present\\sub\\out.txt"));
    const int32_t dotted = createFoldersFor(unit::native(L".\\dot\\out.txt"));
    const int32_t bare = createFoldersFor(L"out.txt");
    ASSERT_TRUE(os::setCurrentFolder(previous));
    EXPECT_EQ(missingFirst, 0);
    EXPECT_TRUE(unit::isFolder(root.at(L"logs")));
    EXPECT_FALSE(unit::exists(root.at(L"logs\\out.txt"))) << "the file itself is not made";
    EXPECT_EQ(missingTwo, 0);
    EXPECT_TRUE(unit::isFolder(root.at(L"deep\\er")));
    EXPECT_EQ(presentFirst, 0);
    EXPECT_TRUE(unit::isFolder(root.at(L"present\\sub")));
    EXPECT_EQ(dotted, 0);
    EXPECT_TRUE(unit::isFolder(root.at(L"dot")));
    EXPECT_EQ(bare, 0);
    EXPECT_FALSE(unit::exists(root.at(L"out.txt")));
}

}  // namespace
