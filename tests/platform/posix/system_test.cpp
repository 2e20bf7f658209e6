// System values, windows, locks and COM of the posix backend.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "kavrolink.h"
#include "platform/posix/platform.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::CPosixPlatform;

class SystemValues : public ::testing::Test {
protected:
    // Members are built in this order, and m_registry needs the path of m_dir. registry.reg does
    // not exist at first, so the defaults apply until a test writes it.
    CTempDir m_dir;
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "registry.reg"};
    CPosixPlatform m_platform;
};

TEST_F(SystemValues, DirectoriesFromTheSettings) {
    char buffer[260];
    // On success the result leaves out the terminating null: 1 for "/" and 8 for "/usr/lib".
    EXPECT_EQ(m_platform.GetWindowsDirectoryA(buffer, 260), 1u);
    EXPECT_STREQ(buffer, "/");
    EXPECT_EQ(m_platform.GetSystemDirectoryA(buffer, 260), 8u);
    EXPECT_STREQ(buffer, "/usr/lib");
    // "/usr/lib" is 8 characters and needs 9 with its null, so a buffer of 8 is one short. The
    // size returned in this case does count the null.
    EXPECT_EQ(m_platform.GetSystemDirectoryA(buffer, 8), 9u) << "short: the size needed";

    // The file appears after the same platform object has already answered with the defaults, so
    // the next calls must consult the settings again.
    WriteFile(m_dir / "registry.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarnwick\\Vistane\\Kavro\\Posix]\r\n"
              "\"WinDir\"=\"/opt/win\"\r\n\"SysDir\"=\"/opt/win/system32\"\r\n");
    EXPECT_EQ(m_platform.GetWindowsDirectoryA(buffer, 260), 8u);
    EXPECT_STREQ(buffer, "/opt/win");
    EXPECT_EQ(m_platform.GetSystemDirectoryA(buffer, 260), 17u);
    EXPECT_STREQ(buffer, "/opt/win/system32");
}

TEST_F(SystemValues, DateAndTimeInTheDefaultFormats) {
    // The third field, the day of the week, is 0 although 5 March 2024 was a Tuesday. The long
    // format below still has to say Tuesday, so the name comes from the date and not from this
    // field.
    const platform::SystemTime t{2024, 3, 0, 5, 14, 7, 9, 0};
    char buffer[260];
    // Unlike the directory calls, these count the terminating null: 8 characters of "03/05/24"
    // give 9.
    EXPECT_EQ(m_platform.GetDateFormatA(platform::kLOCALE_SYSTEM_DEFAULT,
                                        platform::kLOCALE_NOUSEROVERRIDE, &t, nullptr, buffer, 260),
              9);
    EXPECT_STREQ(buffer, "03/05/24");
    EXPECT_EQ(m_platform.GetTimeFormatA(platform::kLOCALE_SYSTEM_DEFAULT,
                                        platform::kLOCALE_NOUSEROVERRIDE, &t, nullptr, buffer, 260),
              9);
    EXPECT_STREQ(buffer, "14:07:09");
    // The user's locale does not count.
    CScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    m_platform.GetDateFormatA(0x0800, 0x80000000u, &t, nullptr, buffer, 260);
    EXPECT_STREQ(buffer, "03/05/24");

    // Text in single quotes is copied as it stands, so the y of 'year' is not taken for a format
    // letter, and a doubled quote gives one quote. The result has 29 characters, or 30 with the
    // null.
    EXPECT_EQ(m_platform.GetDateFormatA(0x0800, 0, &t, "dddd, MMMM d, yyyy 'year' ''", buffer, 260), 30);
    EXPECT_STREQ(buffer, "Tuesday, March 5, 2024 year '");
    // A single h gives the twelve-hour clock without a leading zero, so hour 14 becomes 2 with PM.
    EXPECT_EQ(m_platform.GetTimeFormatA(0x0800, 0, &t, "h:mm tt", buffer, 260), 8);
    EXPECT_STREQ(buffer, "2:07 PM");

    EXPECT_EQ(m_platform.GetDateFormatA(0x0800, 0, &t, nullptr, nullptr, 0), 9) << "size needed";
    // One less than the 9 needed: the call fails with 0 and does not return the size, which is
    // what a null buffer of size 0 asks for.
    EXPECT_EQ(m_platform.GetDateFormatA(0x0800, 0, &t, nullptr, buffer, 8), 0);
    EXPECT_EQ(m_platform.GetLastError(), 122u);
    // 2023 is not a leap year, so 29 February does not exist and the date is refused instead of
    // rolling over to 1 March.
    const platform::SystemTime bad{2023, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_EQ(m_platform.GetDateFormatA(0x0800, 0, &bad, nullptr, buffer, 260), 0);
    EXPECT_EQ(m_platform.GetLastError(), 87u);
    // Hours run from 0 to 23, so 24 is refused even though the date itself is valid.
    const platform::SystemTime late{2024, 1, 0, 1, 24, 0, 0, 0};
    EXPECT_EQ(m_platform.GetTimeFormatA(0x0800, 0, &late, nullptr, buffer, 260), 0);
}

TEST_F(SystemValues, LocalTimeIsNow) {
    platform::SystemTime t{};
    m_platform.GetLocalTime(&t);
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    // The clock is read twice, a moment apart, so just the slow fields are compared and the others
    // are checked for range.
    EXPECT_EQ(t.wYear, local.tm_year + 1900);
    EXPECT_EQ(t.wMonth, local.tm_mon + 1);
    EXPECT_GE(t.wDay, 1);
    EXPECT_LT(t.wMilliseconds, 1000);
}

TEST_F(SystemValues, UserNameFromThePasswordDatabase) {
    passwd* entry = ::getpwuid(::geteuid());
    char buffer[260];
    platform::DWORD size = 260;
    // A process can run under a user ID that has no entry in the password database, and then the
    // call must fail instead of making up a name.
    if (entry == nullptr) {
        EXPECT_EQ(m_platform.GetUserNameA(buffer, &size), 0);
        EXPECT_EQ(m_platform.GetLastError(), 1332u);
        return;
    }
    ASSERT_EQ(m_platform.GetUserNameA(buffer, &size), 1);
    EXPECT_STREQ(buffer, entry->pw_name);
    // The size comes back with the null included.
    EXPECT_EQ(size, std::strlen(entry->pw_name) + 1);
    // Room for the null alone. The call fails but stores the size needed, so a caller can allocate
    // that much and ask again.
    platform::DWORD small = 1;
    EXPECT_EQ(m_platform.GetUserNameA(buffer, &small), 0);
    EXPECT_EQ(m_platform.GetLastError(), 122u);
    EXPECT_EQ(small, std::strlen(entry->pw_name) + 1);
}

TEST_F(SystemValues, ProcessorAndMemory) {
    platform::SystemInfo info{};
    m_platform.GetSystemInfo(&info);
#if defined(__i386__) || defined(__x86_64__)
    // The same processor type is reported for 32-bit and 64-bit x86.
    EXPECT_EQ(info.dwProcessorType, 586u);
#else
    EXPECT_EQ(info.dwProcessorType, 0u);
#endif
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    platform::MemoryStatusEx memory{64, 0};
    ASSERT_EQ(m_platform.GlobalMemoryStatusEx(&memory), 1);
    // The page count is widened before the multiplication, since a 32-bit long would overflow:
    // 1048576 pages of 4096 bytes are already 2 to the power of 32.
    EXPECT_EQ(memory.ullTotalPhys,
              static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE));
}

// Windows of a pretend host: an array in window order, the control ID stored in each.
int g_controls[3] = {65535, 120, 0};
// A window handle here is the address of an array element, so the next sibling is the next
// element, and the last one has none.
void* NextSibling(void* window) {
    int* w = static_cast<int*>(window);
    return w + 1 < g_controls + 3 ? w + 1 : nullptr;
}
// Reads straight through the pointer, so the platform has to answer for a null window itself,
// without calling this.
int ControlId(void* window) { return *static_cast<int*>(window); }

TEST(PosixWindows, QueriesComeFromTheHost) {
    CPosixPlatform platform;
    ::KavroSetWindowQueries(nullptr, nullptr);
    // Without host functions the answers are null and 0, even though g_controls[1] holds 120.
    EXPECT_EQ(platform.GetWindow(&g_controls[0], platform::kGW_HWNDNEXT), nullptr);
    EXPECT_EQ(platform.GetDlgCtrlID(&g_controls[1]), 0);
    ::KavroSetWindowQueries(NextSibling, ControlId);
    EXPECT_EQ(platform.GetWindow(&g_controls[0], platform::kGW_HWNDNEXT), &g_controls[1]);
    EXPECT_EQ(platform.GetWindow(&g_controls[2], platform::kGW_HWNDNEXT), nullptr);
    EXPECT_EQ(platform.GetWindow(&g_controls[0], 3), nullptr) << "only GW_HWNDNEXT";
    EXPECT_EQ(platform.GetWindow(nullptr, platform::kGW_HWNDNEXT), nullptr);
    EXPECT_EQ(platform.GetDlgCtrlID(&g_controls[1]), 120);
    EXPECT_EQ(platform.GetDlgCtrlID(nullptr), 0);
    ::KavroSetWindowQueries(nullptr, nullptr);
    EXPECT_NE(platform.GetDesktopWindow(), nullptr);
}

// Enters `lock` twice on this thread, leaves it twice, and returns whether another thread could
// then enter it: true for a lock that is re-entrant and free once left.
bool ReentrantAndFreeOnceLeft(CPosixPlatform& platform, platform::LockHandle lock) {
    // The second entry would block this thread for good if the lock were not re-entrant.
    platform.EnterCriticalSection(lock);
    platform.EnterCriticalSection(lock);
    bool entered = false;
    // Started while this thread still holds the lock twice, so the other thread can get in after
    // both leaves below.
    std::thread other([&] {
        platform.EnterCriticalSection(lock);
        entered = true;
        platform.LeaveCriticalSection(lock);
    });
    platform.LeaveCriticalSection(lock);
    platform.LeaveCriticalSection(lock);
    // If the two leaves did not free the lock, the other thread would stay blocked and this join
    // would not return: such a fault shows as a hang, not as false. The join also orders the write
    // of entered before the read below.
    other.join();
    return entered;
}

TEST(PosixLocks, CriticalSectionIsReentrant) {
    CPosixPlatform platform;
    platform::LockHandle lock = platform.InitializeCriticalSection();
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(ReentrantAndFreeOnceLeft(platform, lock));
    platform.DeleteCriticalSection(lock);
}

// Deleted locks may be handed out again: each one handed out is distinct from every other lock
// alive, free, and re-entrant.
TEST(PosixLocks, LocksHandedOutAgainAreDistinctAndFree) {
    CPosixPlatform platform;
    // The first round works before this test has deleted any lock; the later ones follow
    // deletions, so handles may come back.
    for (int round = 0; round < 3; ++round) {
        // Six locks are alive together, which gives the pairwise comparison 15 pairs in each
        // round.
        platform::LockHandle locks[6] = {};
        for (platform::LockHandle& lock : locks) {
            lock = platform.InitializeCriticalSection();
            ASSERT_NE(lock, nullptr);
        }
        for (size_t i = 0; i < std::size(locks); ++i)
            for (size_t j = i + 1; j < std::size(locks); ++j)
                EXPECT_NE(locks[i], locks[j]) << "round " << round;
        // Tested while the other five are still alive, and deleted after the whole set has been
        // checked. A handle still marked as held from an earlier use would hang here.
        for (platform::LockHandle lock : locks)
            EXPECT_TRUE(ReentrantAndFreeOnceLeft(platform, lock)) << "round " << round;
        for (platform::LockHandle lock : locks) platform.DeleteCriticalSection(lock);
    }
}

TEST(PosixCom, InitialisationCountsPerThread) {
    CPosixPlatform platform;
    EXPECT_EQ(platform.CoInitialize(nullptr), platform::kS_OK);
    EXPECT_EQ(platform.CoInitialize(nullptr), platform::kS_FALSE);
    // This thread already holds two initialisations, yet the new thread must get kS_OK, as its own
    // count starts at zero.
    std::thread other([&] {
        EXPECT_EQ(platform.CoInitialize(nullptr), platform::kS_OK);
        platform.CoUninitialize();
    });
    other.join();
    platform.CoUninitialize();
    platform.CoUninitialize();
    platform.CoUninitialize();  // one too many does not go below zero
    // kS_OK and not kS_FALSE shows that the count is back at zero after three releases for two
    // initialisations.
    EXPECT_EQ(platform.CoInitialize(nullptr), platform::kS_OK);
    platform.CoUninitialize();
}

TEST(PosixCom, OnlyTheServiceClassExists) {
    CPosixPlatform platform;
    // Starts as a non-null pointer, so the null check below proves that a failed creation clears
    // it.
    void* object = reinterpret_cast<void*>(1);
    // Used first as an unknown class and then as an unknown interface of the known class, which
    // have different error codes.
    const platform::Guid other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(platform.CoCreateInstance(other, nullptr, 5, platform::kIID_DeviceInfoService, &object),
              platform::kREGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(platform.CoCreateInstance(platform::kCLSID_DeviceInfoService, nullptr, 5, other, &object),
              platform::kE_NOINTERFACE);
    EXPECT_EQ(platform.CoCreateInstance(platform::kCLSID_DeviceInfoService, nullptr, 5,
                                        platform::kIID_DeviceInfoService, nullptr),
              platform::kE_POINTER);
    ASSERT_EQ(platform.CoCreateInstance(platform::kCLSID_DeviceInfoService, nullptr, 5,
                                        platform::kIID_DeviceInfoService, &object),
              platform::kS_OK);
    auto* service = static_cast<platform::IDeviceInfoService*>(object);
    // The creation handed out one reference, so releasing it leaves 0 and the object must not be
    // used afterwards.
    EXPECT_EQ(service->lpVtbl->Release(service), 0u);
}

TEST(PosixCom, ServiceReadsTheDeviceFileOfTheSettings) {
    CPosixPlatform platform;
    CTempDir dir;
    CScopedEnv registry("KAVRO_REGISTRY", dir / "registry.reg");
    // The / binds tighter than the +, so the full path of devices.ini is joined into the text.
    // Lines here end in a bare line feed, which the registry reader has to accept as well.
    WriteFile(dir / "registry.reg",
              "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
              "\"DeviceInfo\"=\"" + dir / "devices.ini" + "\"\n");
    WriteFile(dir / "devices.ini", "[#Tarnwick#M100]\n$HelpDir$=/opt/help\n");
    void* object = nullptr;
    ASSERT_EQ(platform.CoCreateInstance(platform::kCLSID_DeviceInfoService, nullptr, 5,
                                        platform::kIID_DeviceInfoService, &object),
              platform::kS_OK);
    auto* service = static_cast<platform::IDeviceInfoService*>(object);
    // The test owns these strings and passes them to both services, so they are freed after the
    // last query.
    platform::BSTR device = platform.SysAllocString(u"#Tarnwick#M100");
    platform::BSTR key = platform.SysAllocString(u"$HelpDir$");
    platform::BSTR value = nullptr;
    EXPECT_EQ(service->lpVtbl->GetDeviceValue(service, device, key, &value), platform::kS_OK);
    EXPECT_EQ(std::u16string(value), u"/opt/help");
    // Freed here because the second query stores its own string in the same variable, and the
    // first would be lost.
    platform.SysFreeString(value);
    // The environment overrides the file's setting.
    WriteFile(dir / "other.ini", "[*]\n$HelpDir$=/other\n");
    CScopedEnv env("KAVRO_DEVICE_INFO", dir / "other.ini");
    void* second = nullptr;
    ASSERT_EQ(platform.CoCreateInstance(platform::kCLSID_DeviceInfoService, nullptr, 5,
                                        platform::kIID_DeviceInfoService, &second),
              platform::kS_OK);
    auto* other = static_cast<platform::IDeviceInfoService*>(second);
    EXPECT_EQ(other->lpVtbl->GetDeviceValue(other, device, key, &value), platform::kS_OK);
    EXPECT_EQ(std::u16string(value), u"/other");
    platform.SysFreeString(value);
    other->lpVtbl->Release(other);
    service->lpVtbl->Release(service);
    platform.SysFreeString(device);
    platform.SysFreeString(key);
}


// Within a call a creation may hand out the thread's last object over the same device file;
// every object answers from the device file that the settings name at that call, and a change
// of the file or of the setting is seen by the next call.
TEST(PosixCom, AServiceOfEachCallAnswersFromThatCallsDeviceFile) {
    CPosixPlatform platform;
    CTempDir dir;
    WriteFile(dir / "first.ini", "[*]\n$HelpDir$=/first\n");
    WriteFile(dir / "second.ini", "[*]\n$HelpDir$=/second\n");
    CScopedEnv env("KAVRO_DEVICE_INFO", dir / "first.ini");
    platform::BSTR device = platform.SysAllocString(u"#Tarnwick#M100");
    platform::BSTR key = platform.SysAllocString(u"$HelpDir$");
    // Creates a service, asks it once and releases it, so each use goes through creation again.
    // The two failures give different texts, so a mismatch tells whether creation or the query
    // went wrong.
    const auto ask = [&] {
        void* object = nullptr;
        if (platform.CoCreateInstance(platform::kCLSID_DeviceInfoService, nullptr, 5,
                                      platform::kIID_DeviceInfoService, &object) != 0)
            return std::u16string(u"no service");
        auto* service = static_cast<platform::IDeviceInfoService*>(object);
        platform::BSTR value = nullptr;
        std::u16string text = u"failed";
        // The assignment copies the characters, which is why the string can be freed before text
        // is returned.
        if (service->lpVtbl->GetDeviceValue(service, device, key, &value) == 0) text = value;
        platform.SysFreeString(value);
        service->lpVtbl->Release(service);
        return text;
    };
    platform.BeginCall();
    EXPECT_EQ(ask(), u"/first");
    // The first object has been released by now, so a creation that hands it out again must still
    // give a working service.
    EXPECT_EQ(ask(), u"/first");
    platform.EndCall();
    ::setenv("KAVRO_DEVICE_INFO", (dir / "second.ini").c_str(), 1);
    platform.BeginCall();
    EXPECT_EQ(ask(), u"/second") << "the next call must see the setting's change";
    platform.EndCall();
    // The path stays the same and just the contents change, so comparing file names would not be
    // enough to notice it.
    WriteFile(dir / "second.ini", "[*]\n$HelpDir$=/changed\n");
    platform.BeginCall();
    EXPECT_EQ(ask(), u"/changed") << "the next call must see the file's change";
    EXPECT_EQ(ask(), u"/changed");
    platform.EndCall();
    platform.SysFreeString(device);
    platform.SysFreeString(key);
}
}  // namespace
}  // namespace kavro::testing
