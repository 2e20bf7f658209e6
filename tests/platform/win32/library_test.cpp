// The win32 backend's libraries under Wine: bare names, the HTML Help control, failures.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

// Checks which file a library name leads to, how its functions are found by name and by ordinal,
// and that unusable names give null. Tests that change the current directory restore it straight
// after the load, before asserting on the module, so a failed load cannot leave later tests in the
// wrong folder. Each module that loads is freed in the same test.
TEST(Win32Library, ABareNameLoadsFromTheSystemDirectoryNotTheCurrentOne) {
    // A copy of the test link library named like a system DLL sits in the current directory.
    std::string const work = FixturePath("work");
    // FALSE allows overwriting, so a copy left by an earlier run does no harm.
    ASSERT_TRUE(CopyFileA(FixturePath("help\\kavrotestlink.dll").c_str(),
                          (work + "\\version.dll").c_str(), FALSE));
    std::string const before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryA(work.c_str()));
    HMODULE module = g_platform.LoadLibraryA("version.dll");
    SetCurrentDirectoryA(before.c_str());
    ASSERT_NE(module, nullptr);
    // The exports tell the two files apart: KAVROEntryPoint would mean the copy was loaded,
    // GetFileVersionInfoA means the system's version.dll was.
    EXPECT_EQ(g_platform.GetProcAddress(module, "KAVROEntryPoint"), nullptr);
    EXPECT_NE(g_platform.GetProcAddress(module, "GetFileVersionInfoA"), nullptr);
    EXPECT_TRUE(g_platform.FreeLibrary(module));
}

TEST(Win32Library, ABareNameTheSystemLacksIsTheFileInTheCurrentDirectory) {
    std::string const before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryA(FixturePath("help").c_str()));
    HMODULE module = g_platform.LoadLibraryA("kavrotestlink.dll");
    SetCurrentDirectoryA(before.c_str());
    ASSERT_NE(module, nullptr);
    FARPROC byName = g_platform.GetProcAddress(module, "KAVROEntryPoint");
    EXPECT_NE(byName, nullptr);
    // An ordinal travels in place of the name pointer; ordinal 1 and the name must give the same
    // address.
    EXPECT_EQ(g_platform.GetProcAddress(module, MakeIntResource(1)), byName);
    EXPECT_EQ(g_platform.GetProcAddress(module, "_KAVROEntryPoint@8"), nullptr);
    EXPECT_TRUE(g_platform.FreeLibrary(module));
    // Null only if no other reference keeps the library loaded, so this also shows that the load
    // above was fully released.
    EXPECT_EQ(GetModuleHandleA("kavrotestlink.dll"), nullptr);
}

TEST(Win32Library, TheHtmlHelpControlLoadsByItsBareNameAndHasOrdinal14) {
    HMODULE module = g_platform.LoadLibraryA("hhctrl.ocx");
    ASSERT_NE(module, nullptr);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(static_cast<::HMODULE>(module), path, sizeof path);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    // Searching backwards from position 0 can match only at the start, so 0 means the path begins
    // with the system directory.
    EXPECT_EQ(std::string(path).rfind(system, 0), 0u) << path;
    FARPROC htmlHelp = g_platform.GetProcAddress(module, MakeIntResource(14));
    EXPECT_NE(htmlHelp, nullptr);
    EXPECT_EQ(htmlHelp, g_platform.GetProcAddress(module, "HtmlHelpA"));
    EXPECT_TRUE(g_platform.FreeLibrary(module));
}

TEST(Win32Library, MissingFilesAndFilesThatAreNoLibraryFail) {
    EXPECT_EQ(g_platform.LoadLibraryA(FixturePath("help\\missing.dll").c_str()), nullptr);
    // This file exists, so it is its content that makes the load fail, unlike the missing one
    // above.
    EXPECT_EQ(g_platform.LoadLibraryA(FixturePath("help\\guide.kvdoc").c_str()), nullptr);
    EXPECT_EQ(g_platform.LoadLibraryA("kavro-no-such-library.dll"), nullptr);
    EXPECT_EQ(g_platform.LoadLibraryA(""), nullptr);
    EXPECT_EQ(g_platform.LoadLibraryA(nullptr), nullptr);
}

}  // namespace
}  // namespace kavro::testing::win32
