// The win32 backend against the real system under Wine: every member makes the call it
// stands for, converts our portable types both ways, and keeps the system's result rules.
#include "platform/win32/native.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/platform.h"
#include "platform/win32/win32_test_support.h"
#include "resources/messages.h"
#include "support/program_record.h"

// The system's own roots, named here where the system's HKEY is the only one in sight.
static ::HKEY const g_hSystemCurrentUser = HKEY_CURRENT_USER;
static ::HKEY const g_hSystemLocalMachine = HKEY_LOCAL_MACHINE;
static ::HKEY const g_hSystemClassesRoot = HKEY_CLASSES_ROOT;

namespace kavro::testing::win32 {
namespace {

using namespace kavro::platform;
using kavro::platform::win32::CWin32Platform;

CWin32Platform g_platform;

// ---- message texts -------------------------------------------------------------------------

TEST(Win32Messages, EveryTableEntryLoadsFromTheStringTableExactly) {
    int entries = 0;
    for (const MessageEntry* entry = kMessageTable; entry->text != nullptr; ++entry, ++entries) {
        char buffer[512];
        int const copied = g_platform.LoadStringA(static_cast<UINT>(entry->id), buffer,
                                                  sizeof buffer);
        EXPECT_EQ(copied, static_cast<int>(std::strlen(entry->text))) << entry->id;
        EXPECT_EQ(std::string(buffer, copied > 0 ? copied : 0), entry->text) << entry->id;
    }
    EXPECT_EQ(entries, 29);  // 23300..23331 less the three IDs the table skips
}

TEST(Win32Messages, IdsTheTableSkipsDoNotExist) {
    for (UINT id : {23299u, 23320u, 23328u, 23329u, 23332u}) {
        char buffer[64] = "untouched";
        EXPECT_EQ(g_platform.LoadStringA(id, buffer, sizeof buffer), 0) << id;
    }
}

TEST(Win32Messages, ACopyStopsOneShortOfTheBufferAndEndsWithNul) {
    char buffer[6];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(g_platform.LoadStringA(IDS_CAPTION, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "KAVRO");
    EXPECT_EQ(g_platform.LoadStringA(IDS_CAPTION, buffer, 0), 0);
    EXPECT_EQ(g_platform.LoadStringA(IDS_CAPTION, nullptr, 10), 0);
}

// ---- file search ---------------------------------------------------------------------------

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

// ---- registry ------------------------------------------------------------------------------

class Win32Registry : public ::testing::Test {
protected:
    static constexpr const char* kKey = "Software\\KavroWin32Test";
    ::HKEY const kNativeRoot = g_hSystemCurrentUser;
    HKEY const kRoot = reinterpret_cast<HKEY>(PredefinedKeyValue(0x80000001u));  // HKCU

    void SetUp() override {
        ::HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(kNativeRoot, kKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                                    &key, nullptr),
                  ERROR_SUCCESS);
        ::DWORD const one = 1;
        ::RegSetValueExA(key, "Debug", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
        ::RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        BYTE const eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ::RegSetValueExA(key, "Long", 0, REG_BINARY, eight, sizeof eight);
        ::RegCloseKey(key);
    }
    void TearDown() override { ::RegDeleteKeyA(kNativeRoot, kKey); }
};

// The roots the core names are the system's own handles, bit for bit (sign-extended on x64),
// so they reach the system unchanged.
TEST(Win32RegistryRoots, AreTheSystemsOwnHandles) {
    EXPECT_EQ(kHKEY_LOCAL_MACHINE, static_cast<HKEY>(g_hSystemLocalMachine));
    EXPECT_EQ(kHKEY_CLASSES_ROOT, static_cast<HKEY>(g_hSystemClassesRoot));
    EXPECT_EQ(reinterpret_cast<HKEY>(PredefinedKeyValue(0x80000001u)),
              static_cast<HKEY>(g_hSystemCurrentUser));
    HKEY key = nullptr;
    ASSERT_EQ(g_platform.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software", 0, kKEY_READ, &key),
              kERROR_SUCCESS);
    EXPECT_EQ(g_platform.RegCloseKey(key), kERROR_SUCCESS);
}

TEST_F(Win32Registry, ValuesReadAsTheirRawBytes) {
    HKEY key = nullptr;
    ASSERT_EQ(g_platform.RegOpenKeyExA(kRoot, kKey, 0, kKEY_QUERY_VALUE, &key), kERROR_SUCCESS);
    ASSERT_NE(key, nullptr);

    int32_t flag = 0;
    DWORD size = 4;
    DWORD type = 99;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Debug", nullptr, &type,
                                          reinterpret_cast<BYTE*>(&flag), &size),
              kERROR_SUCCESS);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(type, kREG_DWORD);
    EXPECT_EQ(size, 4u);

    flag = 0;  // a string "1" is the bytes '1', NUL: 49 as a number
    size = 4;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Text", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&flag), &size),
              kERROR_SUCCESS);
    EXPECT_EQ(flag, 49);
    EXPECT_EQ(size, 2u);

    BYTE small[4] = {};
    size = sizeof small;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Long", nullptr, nullptr, small, &size),
              kERROR_MORE_DATA);
    EXPECT_EQ(size, 8u);  // the size needed

    size = 4;
    EXPECT_EQ(g_platform.RegQueryValueExA(key, "Missing", nullptr, nullptr,
                                          reinterpret_cast<BYTE*>(&flag), &size),
              kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(g_platform.RegCloseKey(key), kERROR_SUCCESS);
}

TEST_F(Win32Registry, AMissingKeyFailsAndHandsOutNoHandle) {
    HKEY key = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(g_platform.RegOpenKeyExA(kRoot, "Software\\KavroWin32Test\\Absent", 0,
                                       kKEY_QUERY_VALUE, &key),
              kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

// ---- wide strings --------------------------------------------------------------------------

TEST(Win32Bstr, AllocationsAreRealBstrs) {
    BSTR text = g_platform.SysAllocString(u"#Tarnwick#M100");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(g_platform.SysStringLen(text), 14u);
    uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - 4, 4);
    EXPECT_EQ(prefix, 28u);  // the byte length before the text
    EXPECT_EQ(::SysStringByteLen(reinterpret_cast<::BSTR>(text)), 28u);
    g_platform.SysFreeString(text);

    BSTR counted = g_platform.SysAllocStringLen(u"ab\0cd", 5);  // embedded NUL kept
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(g_platform.SysStringLen(counted), 5u);
    EXPECT_EQ(counted[5], u'\0');
    g_platform.SysFreeString(counted);

    EXPECT_EQ(g_platform.SysStringLen(nullptr), 0u);
    g_platform.SysFreeString(nullptr);
}

TEST(Win32Bstr, ConversionsUseTheAnsiCodePageAndTheSystemsSizeRules) {
    char const* ansi = "#Tarnwick#M100";
    EXPECT_EQ(g_platform.MultiByteToWideChar(kCP_ACP, 0, ansi, -1, nullptr, 0), 15);  // NUL too
    char16_t wide[32] = {};
    EXPECT_EQ(g_platform.MultiByteToWideChar(kCP_ACP, 0, ansi, -1, wide, 32), 15);
    EXPECT_EQ(std::u16string(wide), u"#Tarnwick#M100");
    EXPECT_EQ(g_platform.MultiByteToWideChar(kCP_ACP, 0, ansi, -1, wide, 4), 0);  // too small

    char back[32] = {};
    EXPECT_EQ(g_platform.WideCharToMultiByte(kCP_ACP, 0, wide, -1, nullptr, 0), 15);
    EXPECT_EQ(g_platform.WideCharToMultiByte(kCP_ACP, 0, wide, -1, back, 32), 15);
    EXPECT_STREQ(back, ansi);
    EXPECT_EQ(g_platform.WideCharToMultiByte(kCP_ACP, 0, u"abc", 3, back, 32), 3);  // no NUL
}

// ---- libraries -----------------------------------------------------------------------------

TEST(Win32Library, ABareNameLoadsFromTheSystemDirectoryNotTheCurrentOne) {
    // A copy of the test link library named like a system DLL sits in the current directory.
    std::string const work = FixturePath("work");
    ASSERT_TRUE(CopyFileA(FixturePath("help\\kavrotestlink.dll").c_str(),
                          (work + "\\version.dll").c_str(), FALSE));
    std::string const before = CurrentDirectory();
    ASSERT_TRUE(SetCurrentDirectoryA(work.c_str()));
    HMODULE module = g_platform.LoadLibraryA("version.dll");
    SetCurrentDirectoryA(before.c_str());
    ASSERT_NE(module, nullptr);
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
    EXPECT_EQ(g_platform.GetProcAddress(module, MakeIntResource(1)), byName);
    EXPECT_EQ(g_platform.GetProcAddress(module, "_KAVROEntryPoint@8"), nullptr);
    EXPECT_TRUE(g_platform.FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleA("kavrotestlink.dll"), nullptr);
}

TEST(Win32Library, TheHtmlHelpControlLoadsByItsBareNameAndHasOrdinal14) {
    HMODULE module = g_platform.LoadLibraryA("hhctrl.ocx");
    ASSERT_NE(module, nullptr);
    char path[MAX_PATH] = {};
    GetModuleFileNameA(static_cast<::HMODULE>(module), path, sizeof path);
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    EXPECT_EQ(std::string(path).rfind(system, 0), 0u) << path;
    FARPROC htmlHelp = g_platform.GetProcAddress(module, MakeIntResource(14));
    EXPECT_NE(htmlHelp, nullptr);
    EXPECT_EQ(htmlHelp, g_platform.GetProcAddress(module, "HtmlHelpA"));
    EXPECT_TRUE(g_platform.FreeLibrary(module));
}

TEST(Win32Library, MissingFilesAndFilesThatAreNoLibraryFail) {
    EXPECT_EQ(g_platform.LoadLibraryA(FixturePath("help\\missing.dll").c_str()), nullptr);
    EXPECT_EQ(g_platform.LoadLibraryA(FixturePath("help\\guide.kvdoc").c_str()), nullptr);
    EXPECT_EQ(g_platform.LoadLibraryA("kavro-no-such-library.dll"), nullptr);
    EXPECT_EQ(g_platform.LoadLibraryA(""), nullptr);
    EXPECT_EQ(g_platform.LoadLibraryA(nullptr), nullptr);
}

// ---- processes and the current directory ------------------------------------------------------

TEST(Win32Launch, CreateProcessHandsOverTheCommandLineAndTheDirectory) {
    std::string const record = FixturePath("work\\process.txt");
    DeleteFileA(record.c_str());
    ASSERT_TRUE(SetEnvironmentVariableA("KAVRO_PROGRAM_RECORD", record.c_str()));
    std::string line = "\"" + FixturePath("help\\kavro_record_args.exe") + "\" one \"two three\" ";
    std::string buffer = line;
    buffer.resize(260 > line.size() + 1 ? 260 : line.size() + 1, '\0');
    StartupInfo startup{68};
    ProcessInformation process{};
    ASSERT_TRUE(g_platform.CreateProcessA(nullptr, buffer.data(), 0, kNORMAL_PRIORITY_CLASS,
                                          nullptr, FixturePath("work").c_str(), &startup,
                                          &process));
    ASSERT_NE(process.hProcess, nullptr);
    EXPECT_NE(process.dwProcessId, 0u);
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(g_platform.CloseHandle(process.hThread));
    EXPECT_TRUE(g_platform.CloseHandle(process.hProcess));
    std::string text;
    ASSERT_TRUE(WaitForFile(record, &text));
    std::vector<CProgramRecord> const records = ParseRecords(text);
    ASSERT_EQ(records.size(), 1u) << text;
    EXPECT_EQ(records[0].Value("cmdline"), line);
    EXPECT_EQ(records[0].Value("cwd"), FixturePath("work"));
}

TEST(Win32Launch, AProgramThatDoesNotExistFails) {
    char line[260] = "\"Z:\\kavro\\no-such-program.exe\" ";
    StartupInfo startup{68};
    ProcessInformation process{};
    EXPECT_FALSE(g_platform.CreateProcessA(nullptr, line, 0, kNORMAL_PRIORITY_CLASS, nullptr,
                                           nullptr, &startup, &process));
    EXPECT_NE(g_platform.GetLastError(), 0u);
    EXPECT_EQ(process.hProcess, nullptr);
}

TEST(Win32Launch, TheCurrentDirectoryMovesWithBothCalls) {
    std::string const before = CurrentDirectory();
    EXPECT_TRUE(g_platform.SetCurrentDirectoryA(FixturePath("help").c_str()));
    EXPECT_EQ(CurrentDirectory(), FixturePath("help"));
    EXPECT_EQ(g_platform._chdir(FixturePath("work").c_str()), 0);
    EXPECT_EQ(CurrentDirectory(), FixturePath("work"));
    EXPECT_EQ(g_platform._chdir(FixturePath("nowhere").c_str()), -1);
    EXPECT_FALSE(g_platform.SetCurrentDirectoryA(FixturePath("nowhere").c_str()));
    EXPECT_EQ(CurrentDirectory(), FixturePath("work"));
    SetCurrentDirectoryA(before.c_str());
}

TEST(Win32Launch, FindExecutableKnowsRegisteredTypesOnly) {
    char program[MAX_PATH] = {};
    EXPECT_GT(g_platform.FindExecutableA(FixturePath("help\\guide.kvdoc").c_str(),
                                         FixturePath("help").c_str(), program),
              32);
    EXPECT_STRCASEEQ(program, FixturePath("help\\kavro_record_args.exe").c_str());
    EXPECT_LE(g_platform.FindExecutableA(FixturePath("help\\unknown.kvzz").c_str(),
                                         FixturePath("help").c_str(), program),
              32);
}

// ---- system values -------------------------------------------------------------------------

TEST(Win32System, DirectoriesFollowTheSystemsSizeRules) {
    char buffer[MAX_PATH];
    UINT const length = g_platform.GetSystemDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(buffer));
    char native[MAX_PATH];
    ::GetSystemDirectoryA(native, sizeof native);
    EXPECT_STREQ(buffer, native);
    char tiny[1];
    EXPECT_EQ(g_platform.GetSystemDirectoryA(tiny, 1), length + 1);  // the size needed

    UINT const windows = g_platform.GetWindowsDirectoryA(buffer, sizeof buffer);
    ASSERT_GT(windows, 0u);
    EXPECT_EQ(windows, std::strlen(buffer));
    EXPECT_EQ(g_platform.GetWindowsDirectoryA(tiny, 1), windows + 1);
}

TEST(Win32System, DateAndTimeFieldsReachTheSystemInOrder) {
    SystemTime const time{2024, 3, 2, 5, 13, 4, 9, 250};
    char buffer[260];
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
    EXPECT_EQ(size, std::strlen(buffer) + 1);
    char tiny[1];
    DWORD tinySize = 1;
    EXPECT_FALSE(g_platform.GetUserNameA(tiny, &tinySize));
    EXPECT_EQ(g_platform.GetLastError(), static_cast<DWORD>(kERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(tinySize, size);
}

TEST(Win32System, ProcessorAndMemory) {
    SystemInfo info{};
    g_platform.GetSystemInfo(&info);
    EXPECT_EQ(info.dwProcessorType, kPROCESSOR_INTEL_PENTIUM);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);

    MemoryStatusEx memory{64, 0};
    ASSERT_TRUE(g_platform.GlobalMemoryStatusEx(&memory));
    EXPECT_GT(memory.ullTotalPhys, 16u * 1024 * 1024);
    MemoryStatusEx wrong{32, 0};  // the size of the older structure is refused
    EXPECT_FALSE(g_platform.GlobalMemoryStatusEx(&wrong));
}

// ---- locks, COM, windows -------------------------------------------------------------------

TEST(Win32Locks, ALockIsReentrantAndExcludesOtherThreads) {
    LockHandle lock = g_platform.InitializeCriticalSection();
    ASSERT_NE(lock, nullptr);
    g_platform.EnterCriticalSection(lock);
    g_platform.EnterCriticalSection(lock);  // the same thread again: no deadlock
    auto otherThreadEnters = [&] {
        bool entered = false;
        std::thread other([&] {
            entered = ::TryEnterCriticalSection(static_cast<CRITICAL_SECTION*>(lock)) != 0;
            if (entered) ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(lock));
        });
        other.join();
        return entered;
    };
    EXPECT_FALSE(otherThreadEnters());
    g_platform.LeaveCriticalSection(lock);
    EXPECT_FALSE(otherThreadEnters());  // still held once
    g_platform.LeaveCriticalSection(lock);
    EXPECT_TRUE(otherThreadEnters());
    g_platform.DeleteCriticalSection(lock);
}

TEST(Win32Com, InitialisationNestsAndUnknownClassesAreNotRegistered) {
    EXPECT_EQ(g_platform.CoInitialize(nullptr), kS_OK);
    EXPECT_EQ(g_platform.CoInitialize(nullptr), kS_FALSE);
    Guid const unknown = {0x0BADC0DE, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(g_platform.CoCreateInstance(unknown, nullptr,
                                          kCLSCTX_INPROC_SERVER | kCLSCTX_LOCAL_SERVER,
                                          kIID_IUnknown, &object),
              kREGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    g_platform.CoUninitialize();
    g_platform.CoUninitialize();
}

TEST(Win32Windows, SiblingsAndControlIdsOfRealWindows) {
    // Hidden windows of a hidden parent: a label without an ID followed by an edit box.
    ::HWND parent = CreateWindowExA(0, "STATIC", "parent", WS_POPUP, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    ::HWND label = CreateWindowExA(0, "STATIC", "Name:", WS_CHILD, 0, 0, 5, 5, parent,
                                   reinterpret_cast<HMENU>(static_cast<uintptr_t>(0xFFFF)),
                                   nullptr, nullptr);
    ::HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 5, 5, 5, parent,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(120)), nullptr,
                                  nullptr);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(g_platform.GetWindow(label, kGW_HWNDNEXT), static_cast<HWND>(edit));
    EXPECT_EQ(g_platform.GetWindow(edit, kGW_HWNDNEXT), nullptr);
    EXPECT_EQ(g_platform.GetDlgCtrlID(label), 0xFFFF);
    EXPECT_EQ(g_platform.GetDlgCtrlID(edit), 120);
    EXPECT_EQ(g_platform.GetDesktopWindow(), static_cast<HWND>(::GetDesktopWindow()));
    EXPECT_NE(g_platform.GetDesktopWindow(), nullptr);
    DestroyWindow(parent);
}

TEST(Win32Platform, TheSystemPlatformIsThisBackend) {
    EXPECT_NE(dynamic_cast<CWin32Platform*>(&SystemPlatform()), nullptr);
    EXPECT_EQ(&DefaultPlatform(), &SystemPlatform());
}

}  // namespace
}  // namespace kavro::testing::win32
