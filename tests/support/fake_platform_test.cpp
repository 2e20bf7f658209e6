// The recording fake itself: the log format that every other test asserts against, the
// failure injection, and the Windows rules it emulates.
#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using kavro::testing::CFakePlatform;
using kavro::testing::MisuseHandler;
using kavro::testing::SetMisuseHandler;
using kavro::testing::U16;
using kavro::testing::U8;
using namespace kavro::platform;

namespace {

// Keys the in-memory INI text in most tests here. Its folder, C:\Help, matters too: one test
// expects that folder to exist merely because this file does.
const std::string kDb = "C:\\Help\\zvqkav10.kdb";

TEST(FakePlatform, LogsCallsWithTheirArguments) {
    CFakePlatform fake;
    // Setters script the fake and leave no log line, so the expected log holds just the three
    // platform calls.
    fake.SetProfileString(kDb, "Links", "57", ",WH,RF,0");
    char buffer[260];
    fake.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", buffer, 260, kDb.c_str());
    fake.WinHelpA(nullptr, "C:\\Help\\RF.hlp", 1, 57);
    fake.MessageBoxA(nullptr, "text", "caption", kMB_OK | kMB_ICONERROR);
    // Arguments are logged in call order, with null pointers as null and flags as plain numbers:
    // kMB_OK | kMB_ICONERROR is 0 | 16. The output buffer is left out but its size, 260, is kept,
    // so the lines compare equal from run to run.
    const std::vector<std::string> expected = {
        "GetPrivateProfileStringA(Links, 57, KeyNotFound!, 260, C:\\Help\\zvqkav10.kdb)",
        "WinHelpA(null, C:\\Help\\RF.hlp, 1, 57)",
        "MessageBoxA(null, text, caption, 16)",
    };
    EXPECT_EQ(fake.Calls(), expected);
    EXPECT_STREQ(buffer, ",WH,RF,0");
    ASSERT_EQ(fake.MessageBoxes().size(), 1u);
    EXPECT_EQ(fake.MessageBoxes()[0].text, "text");
}

TEST(FakePlatform, ProfileReadsFollowTheIniRules) {
    CFakePlatform fake;
    // Blanks around the value go first, then the enclosing pair of quotes, which leaves quoted.
    // The setter keeps the raw text; the stripping belongs to the read.
    fake.SetProfileString(kDb, "Links", "1", "  \"quoted\"\t");
    fake.SetProfileString(kDb, "Links", "2", std::string(300, 'x'));
    fake.SetProfileString(kDb, "LinkNames", "Scanning", "120");
    struct Row {
        const char* section;
        const char* key;
        std::string expected;
    } rows[] = {
        {"Links", "1", "quoted"},
        {"Links", "2", std::string(259, 'x')},  // the 259-character cut
        {"linknames", "SCANNING", "120"},       // section and key ignore case
        {"Links", "3", "KeyNotFound!"},
    };
    for (const Row& row : rows) {
        char buffer[260];
        fake.GetPrivateProfileStringA(row.section, row.key, "KeyNotFound!", buffer, 260,
                                      kDb.c_str());
        EXPECT_EQ(buffer, row.expected) << row.section << " " << row.key;
    }
    // No AddFile call was made: setting a profile string is enough to make the file exist for
    // FindFile.
    EXPECT_TRUE(fake.FindFile(kDb.c_str()));
    EXPECT_TRUE(fake.FindFile("C:\\Help"));  // a file's folders exist
}

TEST(FakePlatform, SetProfileStringWritesTheTextThatIsRead) {
    CFakePlatform fake;
    fake.SetProfileString(kDb, "Links", "57", "a");
    fake.SetProfileString(kDb, "LinkNames", "Scanning", "57");
    // The section is matched without regard to case and keeps its first spelling, so the text
    // below still says [Links] and has one 57 entry.
    fake.SetProfileString(kDb, "LINKS", "57", "b");  // the same entry: replaced
    // An empty section name addresses the lines above the first header, so this entry comes first
    // in the text although it is set last.
    fake.SetProfileString(kDb, "", "top", "1");       // before the first section line
    EXPECT_EQ(fake.ProfileText(kDb),
              "top=1\r\n[Links]\r\n57=b\r\n[LinkNames]\r\nScanning=57\r\n");
    char buffer[260];
    // The result counts the characters copied without the closing NUL, hence 1 for "b".
    EXPECT_EQ(fake.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", buffer, 260,
                                            kDb.c_str()),
              1u);
    EXPECT_STREQ(buffer, "b");
    EXPECT_EQ(fake.GetPrivateProfileStringA("", "top", "KeyNotFound!", buffer, 260, kDb.c_str()),
              1u);
    EXPECT_STREQ(buffer, "1");
}

TEST(FakePlatform, ProfileListsAndFailedReadsAnswerAsThePosixCall) {
    CFakePlatform fake;
    fake.SetProfileText(kDb, "[Links]\r\n57=a\r\n58=b\r\n[LinkNames]\r\n");
    char buffer[260];
    // Filling the buffer with x first means that the NULs checked below must have been written by
    // the call and are not left over from the stack.
    std::memset(buffer, 'x', sizeof buffer);
    // A null section lists the section names, each ended by a NUL: Links and its NUL are 6,
    // LinkNames and its NUL are 10, together 16. The extra NUL that closes the list is written but
    // not counted, so 17 bytes are compared next.
    EXPECT_EQ(fake.GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, 260, kDb.c_str()),
              16u);
    EXPECT_EQ(std::string(buffer, 17), std::string("Links\0LinkNames\0\0", 17));
    EXPECT_EQ(fake.GetPrivateProfileStringA("links", nullptr, "d", buffer, 260, kDb.c_str()), 6u);
    // The literal is split because \0 followed directly by 5 would be read as the octal escape
    // \05. The explicit length keeps the embedded NULs in the std::string.
    EXPECT_EQ(std::string(buffer, 7), std::string("57\0" "58\0\0", 7));
    // The whole list needs 7 bytes. With room for 5, the characters 5, 7 and NUL are kept and the
    // result is 3.
    EXPECT_EQ(fake.GetPrivateProfileStringA("Links", nullptr, "d", buffer, 5, kDb.c_str()), 3u);
    // Cut to size - 2 characters and two NULs.
    EXPECT_EQ(std::string(buffer, 5), std::string("57\0\0\0", 5));

    // The number counts calls of this name since the fake was made. Three reads were made above,
    // so 4 and 5 hit the next two; adding or removing a read before this point shifts both.
    fake.FailCall("GetPrivateProfileStringA", 4);
    fake.FailCall("GetPrivateProfileStringA", 5);
    EXPECT_EQ(fake.GetPrivateProfileStringA("Links", "57", "none  ", buffer, 260, kDb.c_str()),
              4u);
    EXPECT_STREQ(buffer, "none");  // the default, without its trailing blanks
    // A failed list read ignores the default "d" and returns an empty list, unlike the failed read
    // of a single key above.
    EXPECT_EQ(fake.GetPrivateProfileStringA(nullptr, nullptr, "d", buffer, 260, kDb.c_str()), 0u);
    EXPECT_EQ(std::string(buffer, 2), std::string("\0\0", 2));  // the empty list
    EXPECT_EQ(fake.Calls().back(), "GetPrivateProfileStringA(null, null, d, 260, " + kDb + ") !");
    // This is the sixth read, which no rule fails; the 0 comes from the null buffer.
    EXPECT_EQ(fake.GetPrivateProfileStringA("Links", "57", "d", nullptr, 260, kDb.c_str()), 0u);
}

TEST(FakePlatform, FailsTheNthCallOfANameOnceOrFromThenOn) {
    CFakePlatform fake;
    fake.AddFile("C:\\a.txt");
    // Without a further argument the rule fires once: the second call fails and the third finds
    // the file again.
    fake.FailCall("FindFile", 2);
    EXPECT_TRUE(fake.FindFile("C:\\a.txt"));
    EXPECT_FALSE(fake.FindFile("C:\\a.txt"));
    EXPECT_TRUE(fake.FindFile("C:\\a.txt"));
    // A failed call is still logged, with " !" after its closing parenthesis, so a test can see
    // which call was made to fail.
    EXPECT_EQ(fake.Calls()[1], "FindFile(C:\\a.txt) !");
    EXPECT_TRUE(fake.AnyCallFailed());

    CFakePlatform later;
    // FailNthCall counts calls of all names together, and true keeps failing from that call on.
    // The second GetDesktopWindow is call 2; SysAllocString is call 3 and fails too, though its
    // name was not called before. Failed calls are part of TotalCalls.
    later.FailNthCall(2, true);
    EXPECT_NE(later.GetDesktopWindow(), nullptr);
    EXPECT_EQ(later.GetDesktopWindow(), nullptr);
    EXPECT_EQ(later.SysAllocString(u"x"), nullptr);
    EXPECT_EQ(later.TotalCalls(), 3);
}

TEST(FakePlatform, IgnoredCallsStillCount) {
    CFakePlatform fake;
    // Ignoring a name removes it from the log but not from the count that FailNthCall uses, so the
    // second allocation is still call 2. If ignored calls were skipped in the count, ignoring a
    // name would move every numbered failure.
    fake.IgnoreCalls({"SysAllocString", "SysFreeString"});
    fake.FailNthCall(2);
    BSTR text = fake.SysAllocString(u"a");
    EXPECT_EQ(fake.SysAllocString(u"b"), nullptr);
    fake.SysFreeString(text);
    EXPECT_TRUE(fake.Calls().empty());
    // The failed allocation made no string, so the single free brings the count to zero.
    EXPECT_EQ(fake.LiveStrings(), 0);
}

TEST(FakePlatform, ServiceObjectAnswersFromTheScript) {
    CFakePlatform fake;
    // A value is scripted for an exact pair of device and key. The device here starts with #,
    // while the current device set next is returned just as given, without one.
    fake.SetServiceValue("#Tarnwick#M100", "$HelpDir$", "C:\\Help");
    fake.SetCurrentDevice("Tarnwick#M100");
    void* object = nullptr;
    ASSERT_EQ(fake.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 5,
                                    kIID_DeviceInfoService, &object),
              kS_OK);
    // The interface is a C-style one: methods are reached through lpVtbl and take the object as
    // their first argument.
    auto* service = static_cast<IDeviceInfoService*>(object);
    BSTR device = fake.SysAllocString(U16("#Tarnwick#M100").c_str());
    BSTR key = fake.SysAllocString(u"$HelpDir$");
    BSTR value = nullptr;
    EXPECT_EQ(service->lpVtbl->GetDeviceValue(service, device, key, &value), kS_OK);
    EXPECT_EQ(U8(value), "C:\\Help");
    // The returned string belongs to the caller and comes from the fake's own allocator, so it has
    // to be freed through the fake or LiveStrings would not return to zero.
    fake.SysFreeString(value);
    BSTR current = nullptr;
    service->lpVtbl->GetCurrentDevice(service, &current);
    EXPECT_EQ(U8(current), "Tarnwick#M100");
    fake.SysFreeString(current);
    // value still holds the pointer freed above, so the null check that follows proves that a
    // failing call clears its output. A caller can then test or free it without touching a stale
    // string.
    EXPECT_LT(service->lpVtbl->GetDeviceValue(service, nullptr, key, &value), 0);
    EXPECT_EQ(value, nullptr);
    // Creation hands out one reference, and the method calls, including the failed one, leave the
    // count alone.
    EXPECT_EQ(fake.ServiceReferences(), 1);
    service->lpVtbl->Release(service);
    fake.SysFreeString(device);
    fake.SysFreeString(key);
    EXPECT_EQ(fake.ServiceReferences(), 0);
    EXPECT_EQ(fake.LiveStrings(), 0);
    EXPECT_EQ(fake.CallsNamed("CoCreateInstance")[0],
              "CoCreateInstance({68961B23-E3E2-4D7C-9072-6363436C1B25}, null, 5, "
              "{544F2668-6F5D-4FA6-B335-A913527A4261})");
    // Methods of the service object log under the prefix Service. in the same log. The second call
    // returned an error of its own but has no " !", which marks injected failures.
    const std::vector<std::string> serviceCalls = {
        "Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)",
        "Service.GetDeviceValue(null, $HelpDir$)"};
    EXPECT_EQ(fake.CallsNamed("Service.GetDeviceValue"), serviceCalls);
}

TEST(FakePlatform, UnregisteredServiceCannotBeCreated) {
    CFakePlatform fake;
    fake.SetServiceRegistered(false);
    // Starting from a non-null pointer shows that the failed creation writes null to the output.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(fake.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 5,
                                    kIID_DeviceInfoService, &object),
              kREGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST(FakePlatform, ProceduresRecordIntoTheLiveFake) {
    CFakePlatform fake;
    // The list names the exports. An ordinal is written as # and its number, which is how a lookup
    // by MakeIntResource(14) finds its entry and how it appears in the log.
    fake.AddLibrary("C:\\Links\\scan.dll", {"KAVROEntryPoint", "#14"});
    fake.SetEntryPointResult(7);
    HMODULE module = fake.LoadLibraryA("C:\\Links\\scan.dll");
    ASSERT_NE(module, nullptr);
    // These are plain function pointers that carry no reference to a fake, yet their calls land in
    // this fake's log. They must therefore be called while the fake they should record into is
    // alive.
    auto entry = reinterpret_cast<PFN_KAVROEntryPoint>(fake.GetProcAddress(module, "KAVROEntryPoint"));
    auto html = reinterpret_cast<PFN_HtmlHelpA>(fake.GetProcAddress(module, MakeIntResource(14)));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(html, nullptr);
    BSTR device = fake.SysAllocString(U16("#Tarnwick#M100").c_str());
    EXPECT_EQ(entry(57, device), 7);
    html(nullptr, "C:\\Help\\a.chm", 0, 57);
    fake.SysFreeString(device);
    // An export that was not listed gives null. The lookup is logged too, but the filter below
    // drops it because its name starts with neither K nor #.
    EXPECT_EQ(fake.GetProcAddress(module, "Other"), nullptr);
    EXPECT_TRUE(fake.FreeLibrary(module));
    EXPECT_EQ(fake.LoadedLibraries(), 0);
    const std::vector<std::string> expected = {
        "GetProcAddress(0x3001, KAVROEntryPoint)", "GetProcAddress(0x3001, #14)",
        "KAVROEntryPoint(57, #Tarnwick#M100)", "HtmlHelpA(null, C:\\Help\\a.chm, 0, 57)"};
    std::vector<std::string> got;
    // rfind with position 0 is a starts-with test. It keeps the lookups and the two procedure
    // calls in order and leaves out strings, loading and freeing.
    for (const std::string& line : fake.Calls())
        if (line.rfind("GetProcAddress(0x3001, K", 0) == 0 || line.rfind("GetProcAddress(0x3001, #", 0) == 0 ||
            line.rfind("KAVRO", 0) == 0 || line.rfind("HtmlHelpA", 0) == 0)
            got.push_back(line);
    EXPECT_EQ(got, expected);
}

TEST(FakePlatform, RegistryReturnsRawBytesAndTheSizeNeeded) {
    CFakePlatform fake;
    fake.SetRegistryDword(kHKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Vistane\\Kavro", "Debug", 1);
    fake.SetRegistryString(kHKEY_CLASSES_ROOT, "CLSID\\X\\InprocServer32", "", "C:\\hh.ocx");
    HKEY key = nullptr;
    // The path is found in another case than it was set in, and the log keeps the caller's
    // spelling.
    ASSERT_EQ(fake.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "software\\tarnwick\\vistane\\kavro", 0,
                                 kKEY_QUERY_VALUE, &key),
              kERROR_SUCCESS);
    int32_t flag = 0;
    DWORD size = 4;
    EXPECT_EQ(fake.RegQueryValueExA(key, "Debug", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&flag), &size),
              kERROR_SUCCESS);
    EXPECT_EQ(flag, 1);
    fake.RegCloseKey(key);
    ASSERT_EQ(fake.RegOpenKeyExA(kHKEY_CLASSES_ROOT, "CLSID\\X\\InprocServer32", 0, kKEY_READ,
                                 &key),
              kERROR_SUCCESS);
    // C:\hh.ocx has 9 characters and the stored value includes the NUL, so 10 bytes are needed. A
    // buffer of 4 gives kERROR_MORE_DATA, and size changes from the room offered to the room
    // required. The null value name reads the entry set under the empty name.
    char small[4];
    size = sizeof small;
    EXPECT_EQ(fake.RegQueryValueExA(key, nullptr, nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(small), &size),
              kERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    fake.RegCloseKey(key);
    EXPECT_EQ(fake.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software\\Other", 0, kKEY_QUERY_VALUE,
                                 &key),
              kERROR_FILE_NOT_FOUND);
    EXPECT_EQ(fake.Calls()[0],
              "RegOpenKeyExA(0x80000002, software\\tarnwick\\vistane\\kavro, 0, 1)");
    // The last number is the size passed in, not the one returned. Key handles are numbered from
    // 0x1001, so the first open in a fresh fake has a known value.
    EXPECT_EQ(fake.Calls()[1], "RegQueryValueExA(0x1001, Debug, 4)");
    EXPECT_EQ(fake.Calls()[2], "RegCloseKey(0x1001)");
}

TEST(FakePlatform, SystemValuesReportTheSizeNeeded) {
    CFakePlatform fake;
    const std::string longDir = "C:\\" + std::string(300, 'd');
    fake.SetSystemDirectory(longDir);
    char buffer[260];
    // The directory has 3 + 300 = 303 characters. When it does not fit, the result is 304, with
    // the NUL; when it does, 303, without it. A caller tells the two apart by comparing the result
    // with its buffer size.
    EXPECT_EQ(fake.GetSystemDirectoryA(buffer, 260), longDir.size() + 1);
    std::vector<char> big(longDir.size() + 1);
    EXPECT_EQ(fake.GetSystemDirectoryA(big.data(), static_cast<UINT>(big.size())), longDir.size());
    EXPECT_EQ(std::string(big.data()), longDir);
    // The caller must set dwLength to the structure's full size before the call: 32 is refused, 64
    // accepted.
    MemoryStatusEx status{32, 0};
    EXPECT_FALSE(fake.GlobalMemoryStatusEx(&status));
    status.dwLength = 64;
    // 6 << 30 does not fit in 32 bits, so this also checks that the total is carried as a 64-bit
    // value.
    fake.SetTotalPhys(6ull << 30);
    EXPECT_TRUE(fake.GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalPhys, 6ull << 30);
}

TEST(FakePlatform, ConversionsFollowTheWindowsConventions) {
    CFakePlatform fake;
    // A length of -1 means the text runs to its NUL, which is then converted and counted: 3 + 1 =
    // 4. A zero output size asks for the size needed, while a buffer that is too small, as with 2
    // below, returns 0.
    EXPECT_EQ(fake.MultiByteToWideChar(kCP_ACP, 0, "abc", -1, nullptr, 0), 4);
    OLECHAR wide[4];
    EXPECT_EQ(fake.MultiByteToWideChar(kCP_ACP, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(U8(wide), "abc");
    EXPECT_EQ(fake.MultiByteToWideChar(kCP_ACP, 0, "abc", -1, wide, 2), 0);
    char narrow[8];
    // With an explicit length no NUL is added: x takes one byte and U+00E9 takes two in UTF-8, so
    // 3.
    EXPECT_EQ(fake.WideCharToMultiByte(kCP_ACP, 0, u"x\u00e9", 2, narrow, 8), 3);
    EXPECT_EQ(std::string(narrow, 3), "x\xc3\xa9");
    EXPECT_EQ(fake.Calls()[0], "MultiByteToWideChar(0, 0, abc, -1, 0)");
}

// Ill-formed text converts as the posix backend converts it (PosixConversion in
// tests/platform/posix/bstr_test.cpp), so a unit test sees what the library will see.
TEST(FakePlatform, IllFormedTextConvertsAsThePosixBackendDoes) {
    struct Row {
        std::string bytes;
        std::u16string expected;
        const char* reason;
    };
    // Some literals are split because b is a hex digit and would be absorbed by the escape before
    // it. The number of replacements depends on how far the bytes could still begin a valid
    // sequence: E2 82 could, so it becomes one U+FFFD, while ED A0 could not, so each byte gets
    // its own.
    const Row rows[] = {
        {"a\xFF" "b", u"a\uFFFDb", "a byte that starts nothing"},
        {"\xE2\x82" "b", u"\uFFFDb", "a cut three-byte sequence is one replacement"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "an encoded surrogate is ill-formed"},
        {"\xC0\xAF", u"\uFFFD\uFFFD", "an overlong form"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", "beyond U+10FFFF"},
    };
    for (const Row& row : rows) {
        CFakePlatform fake;
        const int n = static_cast<int>(row.bytes.size());
        OLECHAR wide[8] = {};
        const int got = fake.MultiByteToWideChar(kCP_ACP, 0, row.bytes.data(), n, wide, 8);
        // The count is held at zero or above because a negative value cast to size_t would become
        // a huge length.
        EXPECT_EQ(std::u16string(wide, static_cast<size_t>(got > 0 ? got : 0)), row.expected)
            << row.reason;
    }
    CFakePlatform fake;
    char narrow[8];
    const char16_t lone[] = {u'a', 0xD800, u'b'};
    // The two letters take one byte each and the replacement three, which makes 5.
    ASSERT_EQ(fake.WideCharToMultiByte(kCP_ACP, 0, lone, 3, narrow, 8), 5);
    EXPECT_EQ(std::string(narrow, 5), "a\xEF\xBF\xBD" "b") << "a lone surrogate is U+FFFD";
}

TEST(FakePlatform, LocksAreReentrantAndCounted) {
    CFakePlatform fake;
    LockHandle lock = fake.InitializeCriticalSection();
    fake.EnterCriticalSection(lock);
    fake.EnterCriticalSection(lock);
    fake.LeaveCriticalSection(lock);
    fake.LeaveCriticalSection(lock);
    // LiveLocks counts locks that exist, not locks that are held: it is 1 after both leaves and
    // drops only on deletion.
    EXPECT_EQ(fake.LiveLocks(), 1);
    fake.DeleteCriticalSection(lock);
    EXPECT_EQ(fake.LiveLocks(), 0);
    EXPECT_EQ(fake.Calls()[1], "EnterCriticalSection(0x2001)");
}

TEST(FakePlatform, CurrentDirectoryNeedsAnExistingDirectory) {
    CFakePlatform fake;
    fake.AddDirectory("C:\\Help");
    EXPECT_FALSE(fake.SetCurrentDirectoryA("C:\\Nowhere"));
    EXPECT_TRUE(fake.SetCurrentDirectoryA("C:\\Help"));
    EXPECT_EQ(fake.CurrentDirectory(), "C:\\Help");
    // The file is added by its full path and found by its bare name, because the current directory
    // was set to its folder just before.
    fake.AddFile("C:\\Help\\RF.hlp");
    EXPECT_TRUE(fake.FindFile("RF.hlp"));  // relative to the current directory
}

// The answers of a fake that does not record are those of one that does, call for call.
TEST(FakePlatform, NotRecordingAnswersAlikeAndLogsNothing) {
    CFakePlatform recording;
    CFakePlatform quiet(CFakePlatform::Recording::kOff);
    // Both fakes run the same script and push their answers in the same order. The indexes used
    // after the loop depend on that order: 0 is the first profile read, 8 the converted text, 10
    // the live strings after the free.
    std::vector<std::string> answers[2];
    CFakePlatform* fakes[2] = {&recording, &quiet};
    for (int i = 0; i < 2; ++i) {
        CFakePlatform& fake = *fakes[i];
        std::vector<std::string>& out = answers[i];
        fake.SetProfileString(kDb, "Links", "57", ",WH,RF,0");
        fake.SetRegistryDword(kHKEY_LOCAL_MACHINE, "Software\\Tarnwick", "Debug", 1);
        char buffer[260];
        fake.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", buffer, 260, kDb.c_str());
        out.push_back(buffer);
        fake.GetPrivateProfileStringA("Links", "58", "KeyNotFound!", buffer, 260, kDb.c_str());
        out.push_back(buffer);
        out.push_back(std::to_string(fake.FindFile(kDb.c_str())));
        HKEY key = nullptr;
        out.push_back(std::to_string(
            fake.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "software\\tarnwick", 0, 1, &key)));
        DWORD data = 0, size = 4, type = 0;
        out.push_back(std::to_string(fake.RegQueryValueExA(
            key, "Debug", nullptr, &type, reinterpret_cast<BYTE*>(&data), &size)));
        out.push_back(std::to_string(data));
        fake.RegCloseKey(key);
        out.push_back(std::to_string(fake.GetSystemDirectoryA(buffer, 4)));
        OLECHAR wide[8] = {};
        // The four bytes are a two-byte sequence, t and a lone E9, giving three units. An explicit
        // length writes no NUL, so the zero-filled array is what ends the text for U8.
        out.push_back(std::to_string(fake.MultiByteToWideChar(kCP_ACP, 0, "\xC3\xA9t\xE9", 4,
                                                              wide, 8)));
        out.push_back(U8(wide));
        BSTR text = fake.SysAllocStringLen(wide, 3);
        out.push_back(std::to_string(fake.SysStringLen(text)) + " " +
                      std::to_string(fake.LiveStrings()));
        fake.SysFreeString(text);
        out.push_back(std::to_string(fake.LiveStrings()));
        fake.MessageBoxA(nullptr, "text", "caption", kMB_OK);
        out.push_back(std::to_string(fake.MessageBoxes().size()));
        fake.ClearMessageBoxes();
        out.push_back(std::to_string(fake.MessageBoxes().size()));
    }
    EXPECT_EQ(answers[1], answers[0]);
    EXPECT_EQ(answers[0][0], ",WH,RF,0");
    EXPECT_EQ(answers[0][8], "\u00e9t\ufffd") << "UTF-8 as on posix, the bad byte U+FFFD";
    EXPECT_EQ(answers[0][10], "0");
    // The twelve are two profile reads, FindFile, three registry calls, GetSystemDirectoryA, the
    // conversion, three string calls and MessageBoxA. Setters and queries such as LiveStrings are
    // not counted, so a platform call added to the loop changes this number.
    EXPECT_EQ(recording.Calls().size(), 12u);
    EXPECT_TRUE(quiet.Calls().empty());
    EXPECT_EQ(quiet.TotalCalls(), recording.TotalCalls());
}

TEST(FakePlatform, NotRecordingLetsAServiceObjectGoAtItsLastRelease) {
    CFakePlatform fake(CFakePlatform::Recording::kOff);
    // The second round shows that a new object can be made after the first has gone. References
    // start again at one, while ServiceObjectsCreated keeps growing.
    for (int round = 1; round <= 2; ++round) {
        void* object = nullptr;
        ASSERT_EQ(fake.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 5,
                                        kIID_DeviceInfoService, &object),
                  kS_OK);
        auto* service = static_cast<IDeviceInfoService*>(object);
        EXPECT_EQ(service->lpVtbl->AddRef(service), 2u);
        EXPECT_EQ(fake.ServiceReferences(), 2);
        EXPECT_EQ(service->lpVtbl->Release(service), 1u);
        EXPECT_EQ(service->lpVtbl->Release(service), 0u);
        EXPECT_EQ(fake.ServiceReferences(), 0);
        EXPECT_EQ(fake.ServiceObjectsCreated(), round);
    }
}

// Not recording, a name's calls are counted from the first failure rule on; all calls count
// for FailNthCall, as recording.
TEST(FakePlatform, NotRecordingCountsANamesCallsFromTheFirstRule) {
    CFakePlatform fake(CFakePlatform::Recording::kOff);
    fake.AddFile("C:\\a.txt");
    EXPECT_TRUE(fake.FindFile("C:\\a.txt"));
    EXPECT_TRUE(fake.FindFile("C:\\a.txt"));
    // The two calls above are not counted for the name, so the rule hits the second call from
    // here, which is the fourth FindFile overall.
    fake.FailCall("FindFile", 2);
    EXPECT_TRUE(fake.FindFile("C:\\a.txt"));
    EXPECT_FALSE(fake.FindFile("C:\\a.txt"));
    EXPECT_TRUE(fake.FindFile("C:\\a.txt"));
    // Five calls have been made so far, whatever rules were set, so the next is the sixth and the
    // one after it fails.
    fake.FailNthCall(7);
    EXPECT_TRUE(fake.FindFile("C:\\a.txt"));
    EXPECT_FALSE(fake.FindFile("C:\\a.txt"));
    EXPECT_EQ(fake.TotalCalls(), 7);
    EXPECT_TRUE(fake.AnyCallFailed());
}

// The fallback answers what neither SetServiceValue nor SetServiceFailure names; those two
// still answer for their own device and key.
TEST(FakePlatform, ServiceFallbackAnswersWhatTheScriptDoesNotName) {
    CFakePlatform fake;
    fake.SetServiceValue("#Tarnwick#M100", "$HelpDir$", "C:\\Help");
    fake.SetServiceFailure("#Tarnwick#M100", "$TourDir$", kE_INVALIDARG);
    // An empty device stands for a null identifier, which differs from an empty string. Returning
    // nullopt makes the service answer kE_FAIL with a null value.
    fake.SetServiceFallback(
        [](const std::optional<std::string>& device,
           const std::string& key) -> std::optional<std::string> {
            if (key == "$None$") return std::nullopt;
            return device.value_or("null") + "\\" + key;
        });
    void* object = nullptr;
    ASSERT_EQ(fake.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 5,
                                    kIID_DeviceInfoService, &object),
              kS_OK);
    auto* service = static_cast<IDeviceInfoService*>(object);
    BSTR device = fake.SysAllocString(u"#Tarnwick#M100");
    struct Row {
        bool nullDevice;
        const char16_t* key;
        HRESULT hr;
        std::optional<std::string> value;
    } rows[] = {
        {false, u"$HelpDir$", kS_OK, "C:\\Help"},            // scripted
        {false, u"$TourDir$", kE_INVALIDARG, std::nullopt},  // scripted failure
        {false, u"$ProgramDir$", kS_OK, "#Tarnwick#M100\\$ProgramDir$"},
        {true, u"$HelpDir$", kS_OK, "null\\$HelpDir$"},  // a null identifier
        {false, u"$None$", kE_FAIL, std::nullopt},
    };
    for (const Row& row : rows) {
        BSTR key = fake.SysAllocString(row.key);
        BSTR value = nullptr;
        EXPECT_EQ(service->lpVtbl->GetDeviceValue(service, row.nullDevice ? nullptr : device,
                                                  key, &value),
                  row.hr)
            << U8(row.key);
        // Comparing optionals keeps a null value apart from an empty string.
        EXPECT_EQ(value != nullptr ? std::optional<std::string>(U8(value)) : std::nullopt,
                  row.value)
            << U8(row.key);
        // For the two failing rows value is null here; freeing a null BSTR does nothing, so no
        // check is needed.
        fake.SysFreeString(value);
        fake.SysFreeString(key);
    }
    service->lpVtbl->Release(service);
    fake.SysFreeString(device);
    EXPECT_EQ(fake.LiveStrings(), 0);
}

// Misuse goes to the handler that is set: the unit tests' makes it a failure of the test.
TEST(FakePlatform, MisuseGoesToTheHandler) {
    // Static storage lets the handler use the list without capturing it. The list outlives one run
    // of the test, so it is cleared before use in case the test is repeated in the same process.
    static std::vector<std::string> reports;
    reports.clear();
    const MisuseHandler previous =
        SetMisuseHandler([](const std::string& what) { reports.push_back(what); });
    {
        // The inner scope destroys the fake while the test's own handler is still set.
        CFakePlatform fake;
        BSTR text = fake.SysAllocString(u"a");
        fake.SysFreeString(text);
        fake.SysFreeString(text);
        fake.RegCloseKey(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234)));
    }
    // SetMisuseHandler returns the handler it replaces. This call puts the previous one back,
    // without which misuse in later tests would be added to this list and not fail them.
    EXPECT_NE(SetMisuseHandler(previous), nullptr);
    const std::vector<std::string> expected = {
        "SysFreeString of a string that is not live",
        "RegCloseKey of a key that is not open: 0x1234"};
    EXPECT_EQ(reports, expected);
}

}  // namespace
