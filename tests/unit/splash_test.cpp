// Where the runtime's splash library is looked for: two components cut from
// the VM library path, then the library's file name; the switches; the name
// of the image for a high display scale.
#include "splash/splash.h"

#include <gtest/gtest.h>

#include "unit_files.h"

namespace {

TEST(SplashLibrary, FoundTwoComponentsAboveTheVmLibrary) {
    unit::ScratchFolder root;
    const std::wstring library = root.write(std::wstring(L"rt\\bin\\") + kSplashLibraryName, "");
    root.write(std::wstring(L"top\\") + kSplashLibraryName, "");
    struct Case {
        std::wstring vmLibrary;
        std::wstring expected;
    };
    const Case cases[] = {
        // bin\client\jvm.dll (or lib/server/libjvm.so) -> bin\ (lib/)
        {root.at(L"rt\\bin\\client\\jvm"), library},
        {root.at(L"rt\\bin\\server\\jvm"), library},
        // The folder two levels up has no library.
        {root.at(L"rt\\bin\\jvm"), L""},
        {root.at(L"rt\\jvm"), L""},
        {root.at(L"top\\a\\b"), root.at(std::wstring(L"top\\") + kSplashLibraryName)},
        // Too few separators: what remains is the folder, or nothing.
        {L"jvm", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findSplashLibrary(c.vmLibrary), c.expected) << os::toUtf8(c.vmLibrary);
}

TEST(SplashImage, DoubleSizeNameBeforeTheExtensionOfTheFileName) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\app\\splash.png", L"C:\\app\\splash@2x.png"},
        {L"C:\\app\\splash.v2.gif", L"C:\\app\\splash.v2@2x.gif"},
        // A dot in a folder's name is no extension of the file.
        {L"C:\\app.v2\\splash", L"C:\\app.v2\\splash@2x"},
        {L"/opt/app.v2/splash", L"/opt/app.v2/splash@2x"},
        {L"splash.", L"splash@2x."},
        {L"", L"@2x"},
    };
    for (const auto& c : cases) EXPECT_EQ(doubleSizeImageName(c.first), c.second) << os::toUtf8(c.first);
}

TEST(SplashSwitch, OnlyTheExactWholeArgumentsCount) {
    using List = std::vector<std::wstring>;
    EXPECT_TRUE(splashSwitchGiven(List{L"-nosplash"}));
    EXPECT_TRUE(splashSwitchGiven(List{L"a", L"/nosplash", L"b"}));
    EXPECT_FALSE(splashSwitchGiven(List{}));
    EXPECT_FALSE(
        splashSwitchGiven(List{L"-NOSPLASH", L"/NoSplash", L"--nosplash", L"-nosplash ", L"x-nosplash"}));
}

}  // namespace
