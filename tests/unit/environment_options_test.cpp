// JDK_JAVA_OPTIONS: the words and refusals of java 17 for the same texts
// (each case was run with `JDK_JAVA_OPTIONS=... java -cp . P`).
#include <gtest/gtest.h>

#include "vm/environment_options.h"

namespace {

using Fault = EnvironmentOptionsFault;

// One row: a text for the variable and what readEnvironmentOptions must return for it. Rows with a
// fault expect an empty options list, even where a good option came first, as in "-Da=1 -m m".
struct Case {
    const wchar_t* text;
    std::vector<std::wstring> options;
    Fault fault;
    // Empty without a fault and for an unmatched quote. The row with '' expects it empty too,
    // because the refused word itself is empty, so only the fault tells that row from a success.
    const wchar_t* offending;
};

TEST(EnvironmentOptions, ReadAsJavaReadsThem) {
    const Case cases[] = {
        {L"-Da=1   -Db=2", {L"-Da=1", L"-Db=2"}, Fault::None, L""},
        {L"-Da=1\t-Db=2\n\r\v\f", {L"-Da=1", L"-Db=2"}, Fault::None, L""},
        {L"\"-Da=x y\" -Db=\"p q\"r", {L"-Da=x y", L"-Db=p qr"}, Fault::None, L""},
        {L"-Dp='a'\"b\"'c'", {L"-Dp=abc"}, Fault::None, L""},
        {L"-Dx=\"a\"\"b\"", {L"-Dx=ab"}, Fault::None, L""},
        {L"-Dq='say \"hi\"'", {L"-Dq=say \"hi\""}, Fault::None, L""},
        {L"--add-opens java.base/java.lang=ALL-UNNAMED -p /m",
         {L"--add-opens=java.base/java.lang=ALL-UNNAMED", L"--module-path=/m"}, Fault::None, L""},
        {L"-Da=@opts", {L"-Da=@opts"}, Fault::None, L""},
        {L"-cp /tmp -Da=1 --class-path=/x", {L"-Da=1"}, Fault::None, L""},
        {L"", {}, Fault::None, L""},
        {L"-Da='x \"y' -Db=\\\"z", {}, Fault::UnmatchedQuote, L""},
        {L"-Da=\"unterminated", {}, Fault::UnmatchedQuote, L""},
        {L"-jar x.jar", {}, Fault::NotAllowed, L"-jar"},
        {L"--module m", {}, Fault::NotAllowed, L"--module"},
        {L"--module=m", {}, Fault::NotAllowed, L"--module=m"},
        {L"-Da=1 -m m", {}, Fault::NotAllowed, L"-m"},
        {L"-version", {}, Fault::NotAllowed, L"-version"},
        {L"--full-version", {}, Fault::NotAllowed, L"--full-version"},
        {L"-?", {}, Fault::NotAllowed, L"-?"},
        {L"--dry-run", {}, Fault::NotAllowed, L"--dry-run"},
        {L"-X", {}, Fault::NotAllowed, L"-X"},
        {L"P", {}, Fault::MainClass, L"P"},
        {L"-Dx=a\\ b", {}, Fault::MainClass, L"b"},
        {L"--jar x", {}, Fault::MainClass, L"x"},
        {L"-Da=1 '' -Db=2", {}, Fault::MainClass, L""},
        {L"@opts", {}, Fault::ArgumentFile, L"@opts"},
        {L"--add-opens", {}, Fault::MissingValue, L"--add-opens"},
        {L"-Da=1 -cp", {}, Fault::MissingValue, L"-cp"},
    };
    for (const Case& c : cases) {
        const EnvironmentOptions read = readEnvironmentOptions(c.text);
        // PrintToString makes the wide text readable in the narrow failure message; a wide pointer
        // streamed directly would not show its characters.
        EXPECT_EQ(read.fault, c.fault) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(read.options, c.options) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(read.offending, c.offending) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(EnvironmentOptions, ClassPathOptionsAreNamedAsLeftOut) {
    const EnvironmentOptions read = readEnvironmentOptions(L"-classpath /a -Dk=v --class-path=/b");
    // An option with a separate value is kept as one string with a blank between, while the = form
    // stays as written. The order is that of the text, and the -Dk=v between them still arrives in
    // options.
    EXPECT_EQ(read.leftOut, (std::vector<std::wstring>{L"-classpath /a", L"--class-path=/b"}));
    EXPECT_EQ(read.options, std::vector<std::wstring>{L"-Dk=v"});
}

}  // namespace
