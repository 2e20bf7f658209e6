// The win32 backend's file search under Wine: FindFile and relative names.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32FindFile, FilesAndDirectoriesCountAndNothingElse) {
    struct Row {
        std::string name;
        bool found;
    } const rows[] = {
        {FixturePath("help\\guide.kvdoc"), true},
        {FixturePath("help"), true},
        {FixturePath("HELP\\GUIDE.KVDOC"), true},  // the file system ignores case
        {FixturePath("help\\*.kdb"), true},      // wildcards match, as FindFirstFileA matches them
        {FixturePath("help\\absent.txt"), false},
        {FixturePath("help\\"), false},  // a final backslash finds nothing: the core strips it
        {FixturePath("nowhere\\guide.kvdoc"), false},
        {"", false},
    };
    for (const Row& row : rows) EXPECT_EQ(g_platform.FindFile(row.name.c_str()), row.found) << row.name;
    EXPECT_FALSE(g_platform.FindFile(nullptr));
}

TEST(Win32FindFile, ARelativeNameIsTakenFromTheCurrentDirectory) {
    std::string const before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryA(FixturePath("help").c_str()));
    EXPECT_TRUE(g_platform.FindFile("guide.kvdoc"));
    EXPECT_FALSE(g_platform.FindFile("devices.ini"));
    SetCurrentDirectoryA(before.c_str());
}

}  // namespace
}  // namespace kavro::testing::win32
