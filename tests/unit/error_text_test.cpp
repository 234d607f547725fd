// Message texts: the string table, the filling of formats and the texts of
// the four error kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/os.h"
#include "report/report.h"

namespace {

// The comparison is exact, so double spaces and final line feeds in the table are part of what is
// checked. A change of wording has to be made here as well.
TEST(LoadText, HoldsTheWholeTableUnderItsNumbers) {
    const struct {
        int id;
        const wchar_t* text;
    } table[] = {
        {202, L"Windows exception: %s (errno = %d).\n"},
        {203, L"JNI exception: %s\nReason: %s.\n"},
        {204, L"COM error: %s (errno = %d).\n"},
        {205, L"JNI exception: %s.\n"},
        {206,
         L"The Java Runtime Environment (JRE) was not found. Please  download and install a JRE with a "
         L"server JVM (%s) from:"},
        {207,
         L"The Java Runtime Environment (JRE) was not found. Please  download and install a JRE (%s) from:"},
        {208, L"failed to get the module path"},
        {209, L"Java Class Path was not specified in INI file."},
        {210, L"Main class was not specified in INI file."},
        {211, L"Failed to load Main Class: %s.\n"},
        {212, L"cannot find CreateJavaVM JNI"},
        {213, L"failed to create the Java VM"},
        {214, L"Browse for JRE folder"},
        {215, L"Could not find the main class %s.\n"},
        {216, L"No main method found in specified class.\n"},
        {217, L"latest version"},
        {218, L"maximum version %s"},
        {219, L"minimum version %s"},
        {220, L"version %s is required"},
        {221, L"version between %s and %s"},
        {222, L"Failed to load Java VM library: %s (errno = %d).\n"},
        {223, L"failed to initialize"},
        {224, L"failed to initialize module"},
        {225, L"unknown"},
        {226, L"thread detached from VM"},
        {227, L"JNI version error"},
        {228, L"not enough memory"},
        {229, L"VM already created"},
        {230, L"invalid arguments"},
    };
    // Counts along with the rows, so a row left out or out of order stops the test at that point
    // instead of leaving a number unchecked.
    int expectedId = 202;
    for (const auto& entry : table) {
        ASSERT_EQ(entry.id, expectedId++) << "the table above skips a number";
        EXPECT_EQ(loadText(entry.id), entry.text) << "text " << entry.id;
    }
    // 201 and 231 are the direct neighbours of the table. An unknown number gives an empty text,
    // not an error.
    for (int missing : {0, 1, 201, 231, 1000}) EXPECT_EQ(loadText(missing), L"") << "text " << missing;
}

// An argument is either a text or a number, and the conversions take them from left to right.
// INT32_MIN is included because its positive counterpart does not fit in 32 bits. Line feeds in
// the format and in the arguments pass through unchanged, and a doubled percent sign gives one
// without using up an argument.
TEST(FormatText, FillsStringsAndNumbersInOrder) {
    const struct {
        const wchar_t* format;
        std::vector<ErrorArgument> arguments;
        const wchar_t* text;
    } cases[] = {
        {L"Windows exception: %s (errno = %d).\n", {L"op", 5}, L"Windows exception: op (errno = 5).\n"},
        {L"%d|%d", {-4, INT32_MIN}, L"-4|-2147483648"},
        {L"%d", {INT32_MAX}, L"2147483647"},
        {L"version between %s and %s", {L"1.5", L"1.7"}, L"version between 1.5 and 1.7"},
        {L"%s%s", {L"", L"b"}, L"b"},
        {L"no conversions", {}, L"no conversions"},
        {L"100%% sure", {}, L"100% sure"},
        {L"Reason: %s.\n", {L""}, L"Reason: .\n"},
        {L"a\nb %s", {L"c\nd"}, L"a\nb c\nd"},
    };
    // The format is converted to UTF-8 for the failure message, which goes to a narrow stream.
    for (const auto& c : cases) EXPECT_EQ(formatText(c.format, c.arguments), c.text) << os::toUtf8(c.format);
}

// The six reasons are the texts 225 to 230 in the order of the codes, so -1 matches 225 and -4
// matches 228. Anything else, success (0) and positive values included, gives an empty reason.
TEST(JniReasonText, NamesTheSixJniResultCodesOnly) {
    const struct {
        int32_t code;
        const wchar_t* reason;
    } cases[] = {
        {-1, L"unknown"},
        {-2, L"thread detached from VM"},
        {-3, L"JNI version error"},
        {-4, L"not enough memory"},
        {-5, L"VM already created"},
        {-6, L"invalid arguments"},
        {-7, L""},
        {0, L""},
        {1, L""},
        {7, L""},
        {INT32_MIN, L""},
    };
    for (const auto& c : cases) EXPECT_EQ(jniReasonText(c.code), c.reason) << "code " << c.code;
}

// The kind decides how the arguments are read. For Windows and JNI errors the first one is a text
// number that is looked up in the table. The second is printed as a number for Windows, but for
// JNI it is turned into its reason by jniReasonText. Formatted errors take their arguments as they
// are, and plain ones return the table text.
TEST(ErrorText, BuildsEachKindFromTheTable) {
    const struct {
        const char* name;
        LauncherError error;
        const wchar_t* text;
    } cases[] = {
        {"module path, code 5",
         {ErrorKind::WindowsError, kTextWindowsException, {kTextModulePath, 5}},
         L"Windows exception: failed to get the module path (errno = 5).\n"},
        {"missing entry point, code 127",
         {ErrorKind::WindowsError, kTextWindowsException, {kTextNoCreateJavaVm, 127}},
         L"Windows exception: cannot find CreateJavaVM JNI (errno = 127).\n"},
        {"VM creation, not enough memory",
         {ErrorKind::JniError, kTextJniException, {kTextCreateVm, -4}},
         L"JNI exception: failed to create the Java VM\nReason: not enough memory.\n"},
        {"VM creation, invalid arguments",
         {ErrorKind::JniError, kTextJniException, {kTextCreateVm, -6}},
         L"JNI exception: failed to create the Java VM\nReason: invalid arguments.\n"},
        {"VM creation, a code outside the six",
         {ErrorKind::JniError, kTextJniException, {kTextCreateVm, 7}},
         L"JNI exception: failed to create the Java VM\nReason: .\n"},
        {"plain text",
         {ErrorKind::Plain, kTextNoMainClass, {}},
         L"Main class was not specified in INI file."},
        {"plain text with its line feed",
         {ErrorKind::Plain, kTextNoMainMethod, {}},
         L"No main method found in specified class.\n"},
        {"class name",
         {ErrorKind::Formatted, kTextLoadMainClass, {L"com/example/App"}},
         L"Failed to load Main Class: com/example/App.\n"},
        {"class not found",
         {ErrorKind::Formatted, kTextMainClassNotFound, {L"a/B"}},
         L"Could not find the main class a/B.\n"},
        {"library path and code",
         {ErrorKind::Formatted, kTextLoadVmLibrary, {L"C:\\Java\\bin\\client\\jvm.dll", 193}},
         L"Failed to load Java VM library: C:\\Java\\bin\\client\\jvm.dll (errno = 193).\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(c.error), c.text) << c.name;
}

}  // namespace

namespace {
// Kept outside the test because collectTrace is a plain function with no place of its own for the
// lines it receives. The test has to clear it before use.
std::vector<std::wstring> gTraced;
void collectTrace(const std::wstring& line) { gTraced.push_back(line); }
// Counts its own calls and puts the count in the text, which shows both whether a trace line was
// built and which one reached the sink.
std::wstring tracedText(int& built) {
    ++built;
    return L"step " + std::to_wstring(built);
}
}  // namespace

// VORN_TRACE must not evaluate its argument while no sink is set, so a costly trace text costs
// nothing when tracing is off.
TEST(Trace, BuildsNothingWhenOffAndReachesTheSinkWhenOn) {
    gTraced.clear();
    int built = 0;
    setTraceSink(nullptr);
    VORN_TRACE(tracedText(built));
    EXPECT_EQ(built, 0) << "the text of a trace line is built while the trace is off";
    EXPECT_TRUE(gTraced.empty());

    setTraceSink(collectTrace);
    VORN_TRACE(tracedText(built));
    // Taking the sink away again checks that tracing can be switched off later, and keeps
    // collectTrace from receiving lines from tests that run afterwards.
    setTraceSink(nullptr);
    VORN_TRACE(tracedText(built));
    // One line with the number 1 proves two things: the first trace built nothing, or this would
    // be "step 2", and the third did not reach the sink.
    EXPECT_EQ(gTraced, std::vector<std::wstring>{L"step 1"});
}
