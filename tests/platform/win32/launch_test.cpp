// The win32 backend's launching calls under Wine: processes, FindExecutableA and the current
// directory.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

// Starts programs, moves the current directory and looks up registered programs through
// g_platform, then checks the outcome by other means, such as the record that the started program
// leaves or the directory the system reports. The current directory belongs to the whole process,
// so the test that moves it puts it back at the end. Failing calls are checked for their return
// values and for what they must leave unchanged.
TEST(Win32Launch, CreateProcessHandsOverTheCommandLineAndTheDirectory) {
    std::string const record = FixturePath("work\\process.txt");
    // A record from an earlier run could be taken for this one's, or upset the count of one below.
    DeleteFileA(record.c_str());
    ASSERT_TRUE(SetEnvironmentVariableA("KAVRO_PROGRAM_RECORD", record.c_str()));
    std::string line = "\"" + FixturePath("help\\kavro_record_args.exe") + "\" one \"two three\" ";
    std::string buffer = line;
    // At least 260 bytes, or the line and its null if that is more: a line of 300 characters gets
    // 301. `line` stays unpadded for the comparison below.
    buffer.resize(260 > line.size() + 1 ? 260 : line.size() + 1, '\0');
    StartupInfo startup{68};
    ProcessInformation process{};
    ASSERT_TRUE(g_platform.CreateProcessA(nullptr, buffer.data(), 0, kNORMAL_PRIORITY_CLASS,
                                          nullptr, FixturePath("work").c_str(), &startup,
                                          &process));
    ASSERT_NE(process.hProcess, nullptr);
    EXPECT_NE(process.dwProcessId, 0u);
    // Waits up to 60 seconds for the program to end; both handles are the caller's to close.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(g_platform.CloseHandle(process.hThread));
    EXPECT_TRUE(g_platform.CloseHandle(process.hProcess));
    std::string text;
    ASSERT_TRUE(WaitForFile(record, &text));
    std::vector<CProgramRecord> const records = ParseRecords(text);
    ASSERT_EQ(records.size(), 1u) << text;
    // The blank at the end of the line must arrive too.
    EXPECT_EQ(records[0].Value("cmdline"), line);
    EXPECT_EQ(records[0].Value("cwd"), FixturePath("work"));
}

TEST(Win32Launch, AProgramThatDoesNotExistFails) {
    char line[260] = "\"Z:\\kavro\\no-such-program.exe\" ";
    StartupInfo startup{68};
    ProcessInformation process{};
    EXPECT_FALSE(g_platform.CreateProcessA(nullptr, line, 0, kNORMAL_PRIORITY_CLASS, nullptr,
                                           nullptr, &startup, &process));
    // Read right after the failed call, before another call can replace the error.
    EXPECT_NE(g_platform.GetLastError(), 0u);
    EXPECT_EQ(process.hProcess, nullptr);
}

TEST(Win32Launch, TheCurrentDirectoryMovesWithBothCalls) {
    std::string const before = CurrentDirectory();
    EXPECT_TRUE(g_platform.SetCurrentDirectoryA(FixturePath("help").c_str()));
    EXPECT_EQ(CurrentDirectory(), FixturePath("help"));
    EXPECT_EQ(g_platform._chdir(FixturePath("work").c_str()), 0);
    EXPECT_EQ(CurrentDirectory(), FixturePath("work"));
    // _chdir reports success as 0 and failure as -1, the reverse of SetCurrentDirectoryA's true
    // and false.
    EXPECT_EQ(g_platform._chdir(FixturePath("nowhere").c_str()), -1);
    EXPECT_FALSE(g_platform.SetCurrentDirectoryA(FixturePath("nowhere").c_str()));
    // Neither failed move changed the directory.
    EXPECT_EQ(CurrentDirectory(), FixturePath("work"));
    SetCurrentDirectoryA(before.c_str());
}

TEST(Win32Launch, FindExecutableKnowsRegisteredTypesOnly) {
    char program[MAX_PATH] = {};
    // FindExecutableA signals success by a value above 32; 32 and below are errors.
    EXPECT_GT(g_platform.FindExecutableA(FixturePath("help\\guide.kvdoc").c_str(),
                                         FixturePath("help").c_str(), program),
              32);
    EXPECT_STRCASEEQ(program, FixturePath("help\\kavro_record_args.exe").c_str());
    EXPECT_LE(g_platform.FindExecutableA(FixturePath("help\\unknown.kvzz").c_str(),
                                         FixturePath("help").c_str(), program),
              32);
}

}  // namespace
}  // namespace kavro::testing::win32
