// The win32 backend's system values under Wine: directories, date and time, user, processor and
// memory.
#include "platform/win32/backend_test.h"

namespace kavro::testing::win32 {
namespace {

TEST(Win32System, DirectoriesFollowTheSystemsSizeRules) {
    char buffer[MAX_PATH];
    // On success the length leaves out the closing NUL, hence the comparison with strlen below.
    UINT const length = g_platform.GetSystemDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(buffer));
    char native[MAX_PATH];
    ::GetSystemDirectoryA(native, sizeof native);
    EXPECT_STREQ(buffer, native);
    char tiny[1];
    // When the buffer is too small the result counts the NUL as well: C:\windows\system32 has 19
    // characters, so the answer would be 20.
    EXPECT_EQ(g_platform.GetSystemDirectoryA(tiny, 1), length + 1);  // the size needed

    UINT const windows = g_platform.GetWindowsDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(windows, 0u);
    EXPECT_EQ(windows, std::strlen(buffer));
    EXPECT_EQ(g_platform.GetWindowsDirectoryA(tiny, 1), windows + 1);
}

TEST(Win32System, DateAndTimeFieldsReachTheSystemInOrder) {
    // The third field is the day of the week and the fourth the day: 2 is Tuesday, 5 the fifth of
    // March. If the two were swapped, the date below would read 2024-03-02.
    SystemTime const time{2024, 3, 2, 5, 13, 4, 9, 250};
    char buffer[260];
    // Unlike the directory calls, the date and time calls count the closing NUL on success: ten
    // characters give 11 here, and the eight of the time give 9.
    EXPECT_EQ(g_platform.GetDateFormatA(kLOCALE_SYSTEM_DEFAULT, 0, &time, "yyyy-MM-dd", buffer,
                                        sizeof buffer),
              11);
    EXPECT_STREQ(buffer, "2024-03-05");
    EXPECT_EQ(g_platform.GetTimeFormatA(kLOCALE_SYSTEM_DEFAULT, 0, &time, "HH:mm:ss", buffer,
                                        sizeof buffer),
              9);
    EXPECT_STREQ(buffer, "13:04:09");
    // The locale's own formats, as the macros ask for them.
    EXPECT_GT(g_platform.GetDateFormatA(kLOCALE_SYSTEM_DEFAULT, kLOCALE_NOUSEROVERRIDE, &time,
                                        nullptr, buffer, sizeof buffer),
              1);
    // The order and separators depend on the locale, but "24" occurs in both a two-digit and a
    // four-digit year.
    EXPECT_NE(std::string(buffer).find("24"), std::string::npos) << buffer;

    SystemTime now{};
    g_platform.GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2020);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
}

TEST(Win32System, UserNameReportsTheSizeItNeeds) {
    char buffer[260];
    DWORD size = sizeof buffer;
    ASSERT_TRUE(g_platform.GetUserNameA(buffer, &size));
    // The size goes in as the room available and comes back as the characters written, here with
    // the NUL counted.
    EXPECT_EQ(size, std::strlen(buffer) + 1);
    char tiny[1];
    DWORD tinySize = 1;
    EXPECT_FALSE(g_platform.GetUserNameA(tiny, &tinySize));
    // The error code is read straight after the failing call, since a later system call may
    // replace it.
    EXPECT_EQ(g_platform.GetLastError(), static_cast<DWORD>(kERROR_INSUFFICIENT_BUFFER));
    // A refused call still reports the size needed, which equals what the successful call
    // returned, so a caller can allocate and try again.
    EXPECT_EQ(tinySize, size);
}

TEST(Win32System, ProcessorAndMemory) {
    SystemInfo info{};
    g_platform.GetSystemInfo(&info);
    EXPECT_EQ(info.dwProcessorType, kPROCESSOR_INTEL_PENTIUM);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);

    // The first field is the structure's own size, which the caller must fill in before the call;
    // the system's MEMORYSTATUSEX takes 64 bytes.
    MemoryStatusEx memory{64, 0};
    ASSERT_TRUE(g_platform.GlobalMemoryStatusEx(&memory));
    // The field starts at zero, so passing this 16 MiB floor shows that the call filled it in.
    EXPECT_GT(memory.ullTotalPhys, 16u * 1024 * 1024);
    MemoryStatusEx wrong{32, 0};  // the size of the older structure is refused
    EXPECT_FALSE(g_platform.GlobalMemoryStatusEx(&wrong));
}

}  // namespace
}  // namespace kavro::testing::win32
