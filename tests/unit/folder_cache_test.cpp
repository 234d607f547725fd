// The stamp beside a class cache shipped in an application's folder.
#include <gtest/gtest.h>

#include "vm/folder_cache.h"

namespace {

TEST(FolderCacheStamp, ReadsTheRuntimeAndEveryJarInOrder) {
    FolderCacheStamp stamp;
    ASSERT_TRUE(parseFolderCacheStamp("vm 24146992\njar 1193 1799121267597470455 lib/app.jar\n"
                                      "jar 7 0 lib/a b \xc3\xa9.jar\n",
                                      stamp));
    EXPECT_EQ(stamp.vmSize, 24146992u);
    ASSERT_EQ(stamp.jars.size(), 2u);
    EXPECT_EQ(stamp.jars[0].size, 1193u);
    EXPECT_EQ(stamp.jars[0].modified, 1799121267597470455);
    EXPECT_EQ(stamp.jars[0].path, L"lib/app.jar");
    EXPECT_EQ(stamp.jars[1].path, L"lib/a b \u00e9.jar");
}

TEST(FolderCacheStamp, RefusesWhatTheToolDoesNotWrite) {
    const char* const cases[] = {
        "",                                          // nothing
        "jar 1 2 lib/a.jar\n",                       // no runtime
        "vm 5\n",                                    // no jar
        "vm 5\nvm 6\njar 1 2 lib/a.jar\n",           // two runtimes
        "vm x\njar 1 2 lib/a.jar\n",                 // not a number
        "vm 5 \njar 1 2 lib/a.jar\n",                // text after the number
        "vm 5\njar 1 2\n",                           // no path
        "vm 5\njar 1 2 \n",                          // an empty path
        "vm 5\njar 1 2 /etc/a.jar\n",                // absolute
        "vm 5\njar 1 2 \\lib\\a.jar\n",              // absolute, Windows form
        "vm 5\njar 1 2 C:lib/a.jar\n",               // a drive
        "vm 5\njar 1 2 ../a.jar\n",                  // outside the folder
        "vm 5\njar 1 99999999999999999999 lib/a.jar\n",  // too large a number
        "vm 5\njar 1 9223372036854775808 lib/a.jar\n",   // a time past the signed range
        "vm 5\nclass a\njar 1 2 lib/a.jar\n",        // an unknown line
    };
    for (const char* text : cases) {
        FolderCacheStamp stamp;
        EXPECT_FALSE(parseFolderCacheStamp(text, stamp)) << text;
    }
}

}  // namespace
