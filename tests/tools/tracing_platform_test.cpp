// The tracing platform over the recording fake: what it passes on, what it records, and what it
// keeps back in a dry run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "request/link_request.h"
#include "request/process_state.h"
#include "support/fake_platform.h"
#include "tracing_platform.h"

namespace kavro::tool::testing {
namespace {

using kavro::testing::CFakePlatform;
using namespace kavro::platform;

// Checks a tracing wrapper by comparing two accounts of the same work: the steps the wrapper
// recorded and the calls the fake platform beneath it received. The first tests script a device,
// open a link through the real request code with OpenLink, and then look at both sides, with dry
// run on or off. The last test skips the request code and calls the wrapper's methods directly,
// one table row at a time, comparing the newest step's kind, text and JSON exactly. The fake is
// created before the wrapper in each case, because the wrapper works on it by reference.
std::vector<std::string> Kinds(const std::vector<Step>& steps) {
    std::vector<std::string> kinds;
    for (const Step& s : steps) kinds.push_back(s.kind);
    return kinds;
}

// A device whose help folder C:\Help holds the primary database with link 57.
void ScriptDevice(CFakePlatform& fake, const std::string& record) {
    // Both values are filed under the full device name, the same string that OpenLink hands to
    // SetDevice.
    fake.SetServiceValue(std::string("#T#M1"), "$HelpDir$", "C:\\Help");
    // No content is scripted for this product database, so link 57 can only come from the primary
    // one below.
    fake.SetServiceValue(std::string("#T#M1"), "$Kavro_Product_DB$", "zvokav08.x");
    fake.AddDirectory("C:\\Help");
    // The record goes in as the file would hold it, with its backslashes doubled; in the C++
    // literals of the tests each of them is doubled once more.
    fake.SetProfileString("C:\\Help\\zvqkav10.kdb", "Links", "57", record);
    fake.AddFile("C:\\Help\\docs\\a.txt");
}

// Returns what Link returns, or 0 when the device is refused, so a 0 alone does not tell which
// step failed. State and request are destroyed on return, which lets the tests check afterwards
// that service references and libraries were released.
int OpenLink(IPlatform& platform, int linkId) {
    CProcessState state(platform);
    state.m_nDebugFlag = 1;
    CLinkRequest request(platform, state);
    BSTR device = request.ToBstr("#T#M1");
    int result = request.SetDevice(device, nullptr) == 1 ? request.Link(linkId) : 0;
    // Freed after Link and on both outcomes, since the string was made by this request.
    request.FreeBstr(device);
    return result;
}

// The link must still count as opened: Link returns 1 although the fake never saw the shell call,
// so a dry run follows the same path as a successful real one.
TEST(TracingPlatform, DryRunRecordsTheShellCallInsteadOfMakingIt) {
    CFakePlatform fake;
    ScriptDevice(fake, "Doc,SE,C:\\\\Help\\\\docs\\\\a.txt,print");
    CTracingPlatform tracer(fake, /*dryRun=*/true);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    EXPECT_TRUE(fake.CallsNamed("ShellExecuteA").empty());
    std::vector<Step> calls = tracer.Calls();
    // An assertion that stops the test, because calls[0] would not exist in an empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "would-call");
    // The verb is the record's fourth field and the working directory is the folder of the file.
    // Paths appear with forward slashes, though the request used backslashes.
    EXPECT_EQ(calls[0].text,
              "ShellExecuteA(null, \"print\", \"C:/Help/docs/a.txt\", null, \"C:/Help/docs\", 1)");
    // The same facts are kept as separate JSON fields, so a reader need not take the text apart.
    EXPECT_EQ(calls[0].detail["verb"], "print");
}

// WinHelpA's command and data are shown as the signed numbers the viewer receives.
TEST(TracingPlatform, WinHelpCommandAndDataAreShownSigned) {
    const struct {
        int linkId;
        const char* record;
        const char* text;
        // Wider than the 32-bit values on purpose: read back as 32 bits, 4294967295 would turn
        // into -1 and a wrong sign would go unnoticed.
        int64_t command;
        int64_t data;
    } cases[] = {
        {-7, "Help,WH,RF", "WinHelpA(null, \"C:/Help/RF.hlp\", 1, -7)", 1, -7},
        {57, "Help,WH,RF,-1", "WinHelpA(null, \"C:/Help/RF.hlp\", -1, 57)", -1, 57},
        {INT32_MIN, "Help,WH,RF,-2", "WinHelpA(null, \"C:/Help/RF.hlp\", -2, -2147483648)",
         -2, INT32_MIN},
    };
    // Each row gets its own fake and tracer, so exactly one call is expected every time.
    for (const auto& c : cases) {
        CFakePlatform fake;
        // Sets up the device with an empty record for link 57; the next call adds the row's own
        // record, and replaces the empty one when the row's link is 57.
        ScriptDevice(fake, "");
        fake.SetProfileString("C:\\Help\\zvqkav10.kdb", "Links", std::to_string(c.linkId),
                              c.record);
        // The record says only RF; the request completes it to this file in the help folder.
        fake.AddFile("C:\\Help\\RF.hlp");
        CTracingPlatform tracer(fake, /*dryRun=*/true);
        EXPECT_EQ(OpenLink(tracer, c.linkId), 1) << c.record;
        std::vector<Step> calls = tracer.Calls();
        ASSERT_EQ(calls.size(), 1u) << c.record;
        EXPECT_EQ(calls[0].text, c.text);
        EXPECT_EQ(calls[0].detail["command"].get<int64_t>(), c.command) << c.record;
        EXPECT_EQ(calls[0].detail["data"].get<int64_t>(), c.data) << c.record;
    }
}

// Dry run is on here, yet reads and service queries reach the fake: only the calls that would open
// something are held back. Without real answers the request could not find the record at all.
TEST(TracingPlatform, ReadsAndServiceAnswersGoThroughAndAreRecorded) {
    CFakePlatform fake;
    ScriptDevice(fake, "Web,WL,http://x/");
    CTracingPlatform tracer(fake, true);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    // The fake saw the reads and the service queries: they were made for real.
    EXPECT_FALSE(fake.CallsNamed("GetPrivateProfileStringA").empty());
    EXPECT_FALSE(fake.CallsNamed("Service.GetDeviceValue").empty());
    bool read57 = false, helpDir = false;
    // A later matching step overwrites an earlier result, so the last read of link 57 and the last
    // answer for the help folder decide.
    for (const Step& s : tracer.Steps()) {
        if (s.kind == "read" && s.detail["key"] == "57")
            read57 = s.detail["value"] == "Web,WL,http://x/" && s.detail["found"] == true;
        // Not every service step has a key: creating the service records none. value() supplies an
        // empty string there, where plain indexing of a constant object needs the key to exist.
        if (s.kind == "service" && s.detail.value("key", "") == "$HelpDir$")
            helpDir = s.detail["answer"] == "C:\\Help" && s.detail["device"] == "#T#M1";
    }
    EXPECT_TRUE(read57);
    EXPECT_TRUE(helpDir);
    EXPECT_EQ(fake.ServiceReferences(), 0);  // the wrapper released what it held
}

// Dry run is off, so this shows that messages are captured in both modes and not only held back
// with the other calls.
TEST(TracingPlatform, MessagesAreCapturedNotShown) {
    CFakePlatform fake;
    ScriptDevice(fake, "Doc,SE,C:\\\\Help\\\\docs\\\\missing.txt");
    CTracingPlatform tracer(fake, false);
    EXPECT_EQ(OpenLink(tracer, 57), 0);
    EXPECT_TRUE(fake.MessageBoxes().empty());
    // Exactly one message: the missing file is reported once, and the link then fails with 0.
    ASSERT_EQ(tracer.Messages().size(), 1u);
    EXPECT_EQ(tracer.Messages()[0].caption, "KAVRO Link Error");
    // Message text is kept as the request wrote it, so its path still has backslashes, unlike the
    // paths in recorded calls.
    EXPECT_EQ(tracer.Messages()[0].text,
              "(Link ID:  57)\n\n(Context ID: #T#M1)\n\nMissing or invalid file "
              "C:\\Help\\docs\\missing.txt.");
    std::vector<std::string> kinds = Kinds(tracer.Steps());
    // The message also takes its place among the steps, in order with the reads that led to it;
    // only its presence is checked.
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "message"), kinds.end());
}

// The counterpart of the dry run: the same kind of record now gives "call" instead of
// "would-call", and the step also carries a result.
TEST(TracingPlatform, WithoutDryRunTheCallIsMadeAndRecorded) {
    CFakePlatform fake;
    ScriptDevice(fake, "Doc,SE,C:\\\\Help\\\\docs\\\\a.txt");
    // A value unlike the link's own result of 1, so the recorded 42 can only have come from the
    // shell call.
    fake.SetShellExecuteResult(42);
    CTracingPlatform tracer(fake, false);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    ASSERT_EQ(fake.CallsNamed("ShellExecuteA").size(), 1u);
    ASSERT_EQ(tracer.Calls().size(), 1u);
    EXPECT_EQ(tracer.Calls()[0].kind, "call");
    EXPECT_EQ(tracer.Calls()[0].detail["result"], 42);
}

// A library runs code as soon as it is loaded, so a dry run must hold back the load and not just
// the entry point.
TEST(TracingPlatform, DryRunDoesNotLoadLinkLibraries) {
    CFakePlatform fake;
    ScriptDevice(fake, "Entry,TD,C:\\\\Help\\\\docs\\\\a.txt");
    // The library is available on purpose: if nothing is loaded, it is because of the dry run and
    // not because the file could not be loaded.
    fake.AddLibrary("C:\\Help\\docs\\a.txt", {"KAVROEntryPoint"});
    CTracingPlatform tracer(fake, true);
    EXPECT_EQ(OpenLink(tracer, 57), 1);
    EXPECT_TRUE(fake.CallsNamed("LoadLibraryA").empty());
    EXPECT_TRUE(fake.CallsNamed("KAVROEntryPoint").empty());
    std::vector<Step> calls = tracer.Calls();
    // Both held-back actions are listed, the load first. The real run in the next test lists only
    // the entry point, because there the load is a "library" step and not a call.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "LoadLibraryA(\"C:/Help/docs/a.txt\")");
    EXPECT_EQ(calls[1].text, "KAVROEntryPoint(57, \"#T#M1\") of \"C:/Help/docs/a.txt\"");
}

// Here the entry point decides the link's result, unlike a shell link, where 42 became 1.
TEST(TracingPlatform, AnEntryPointCalledForRealIsRecordedWithItsResult) {
    CFakePlatform fake;
    ScriptDevice(fake, "Entry,TD,C:\\\\Help\\\\docs\\\\a.txt");
    fake.AddLibrary("C:\\Help\\docs\\a.txt", {"KAVROEntryPoint"});
    fake.SetEntryPointResult(5);
    CTracingPlatform tracer(fake, false);
    EXPECT_EQ(OpenLink(tracer, 57), 5);  // the entry point's own result comes through
    // The fake writes the device without quotes while the tracer quotes it, so the two accounts
    // differ in form but must agree in content.
    EXPECT_EQ(fake.CallsNamed("KAVROEntryPoint"), std::vector<std::string>{"KAVROEntryPoint(57, #T#M1)"});
    std::vector<Step> calls = tracer.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, "call");
    EXPECT_EQ(calls[0].detail["result"], 5);
    EXPECT_EQ(calls[0].detail["library"], "C:/Help/docs/a.txt");
    // Every load was matched by a release once the request had finished.
    EXPECT_EQ(fake.LoadedLibraries(), 0);
}

// Each summary step (reads, file tests, the registry, directories, system values, the service)
// as the tool shows it: its kind, its line and its record, exactly.
TEST(TracingPlatform, SummaryStepsShowTheirLineAndRecord) {
    // Each row is run on a fresh, identically scripted fake, so rows can be added or moved without
    // affecting each other.
    const struct {
        // Names the row in failure messages, but "service not registered" is also compared in the
        // loop below, so renaming that row changes its setup.
        const char* what;
        // May make several calls to prepare; only the last step recorded is compared.
        std::function<void(CTracingPlatform&)> call;
        const char* kind;
        const char* text;
        // The JSON printed without spaces. The library keeps object keys in alphabetical order, so
        // a new field must be put at its sorted place in this text.
        const char* record;
    } rows[] = {
        {"profile value found",
         [](CTracingPlatform& t) {
             char b[260];
             // The default differs from any scripted record, so a value that was found cannot be
             // mistaken for it.
             t.GetPrivateProfileStringA("Links", "57", "KeyNotFound!", b, 260,
                                        "C:\\Help\\zvqkav10.kdb");
         },
         "read",
         "[Links] \"57\" in \"C:/Help/zvqkav10.kdb\" -> \"Web,WL,http://x/\"",
         "{\"call\":\"GetPrivateProfileStringA\",\"file\":\"C:/Help/zvqkav10.kdb\","
         "\"found\":true,\"key\":\"57\",\"section\":\"Links\",\"value\":\"Web,"
         "WL,http://x/\"}"},
        {"profile value missing",
         [](CTracingPlatform& t) {
             char b[260];
             // Link 58 is not scripted, so the default comes back as the value. The step keeps it
             // and marks it with "found" false and "(no entry)".
             t.GetPrivateProfileStringA("Links", "58", "KeyNotFound!", b, 260,
                                        "C:\\Help\\zvqkav10.kdb");
         },
         "read",
         "[Links] \"58\" in \"C:/Help/zvqkav10.kdb\" -> \"KeyNotFound!\" (no entry)",
         "{\"call\":\"GetPrivateProfileStringA\",\"file\":\"C:/Help/zvqkav10.kdb\","
         "\"found\":false,\"key\":\"58\",\"section\":\"Links\","
         "\"value\":\"KeyNotFound!\"}"},
        {"profile list of sections, no default",
         [](CTracingPlatform& t) {
             char b[260];
             t.GetPrivateProfileStringA(nullptr, nullptr, nullptr, b, 260,
                                        "C:\\Help\\zvqkav10.kdb");
         },
         "read",
         "[] null in \"C:/Help/zvqkav10.kdb\" -> \"Links\\x00\"",
         "{\"call\":\"GetPrivateProfileStringA\",\"file\":\"C:/Help/zvqkav10.kdb\","
         "\"found\":true,\"key\":null,\"section\":null,\"value\":\"Links\\u0000\"}"},
        {"file found", [](CTracingPlatform& t) { t.FindFile("C:\\Help\\docs\\a.txt"); }, "file",
         "\"C:/Help/docs/a.txt\" found",
         "{\"call\":\"FindFile\",\"found\":true,\"path\":\"C:/Help/docs/a.txt\"}"},
        {"file missing", [](CTracingPlatform& t) { t.FindFile(nullptr); }, "file",
         "null not found",
         "{\"call\":\"FindFile\",\"found\":false,\"path\":null}"},
        {"key opened",
         [](CTracingPlatform& t) {
             HKEY key = nullptr;
             // The handle is not shown anywhere; the step names the root key and the path, which
             // keep their backslashes because they are not file paths.
             t.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software\\T", 0, 1, &key);
         },
         "registry",
         "open HKEY_LOCAL_MACHINE\\Software\\T",
         "{\"call\":\"RegOpenKeyExA\",\"key\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\T\","
         "\"result\":0}"},
        {"key missing",
         [](CTracingPlatform& t) {
             HKEY key = nullptr;
             // Nothing is scripted under this root, and error 2 is the Windows code for something
             // not found. The step is recorded for a failed open too.
             t.RegOpenKeyExA(kHKEY_CLASSES_ROOT, "None", 0, 1, &key);
         },
         "registry",
         "open HKEY_CLASSES_ROOT\\None -> error 2",
         "{\"call\":\"RegOpenKeyExA\",\"key\":\"HKEY_CLASSES_ROOT\\\\None\",\"result\":2}"},
        {"dword value",
         [](CTracingPlatform& t) {
             HKEY key = nullptr;
             // Opening comes first because a query gets only the handle; the tracer must remember
             // which path belongs to it to show the full key name.
             t.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software\\T", 0, 1, &key);
             BYTE data[4];
             DWORD size = 4;
             // The caller passes null for the type, yet the record has type 4: the tracer finds
             // out the type for itself and can show the bytes as a number.
             t.RegQueryValueExA(key, "Debug", nullptr, nullptr, data, &size);
         },
         "registry",
         "HKEY_LOCAL_MACHINE\\Software\\T value \"Debug\" -> dword 1",
         "{\"call\":\"RegQueryValueExA\",\"key\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\T\","
         "\"result\":0,\"type\":4,\"value\":1,\"value_name\":\"Debug\"}"},
        {"string value",
         [](CTracingPlatform& t) {
             HKEY key = nullptr;
             t.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software\\T", 0, 1, &key);
             BYTE data[260];
             DWORD size = 260;
             DWORD type = 0;
             // A null name means the key's default value. The line shows it as "", while the
             // record keeps null. The value is data, so its backslashes stay.
             t.RegQueryValueExA(key, nullptr, nullptr, &type, data, &size);
         },
         "registry",
         "HKEY_LOCAL_MACHINE\\Software\\T value \"\" -> \"C:\\Help\"",
         "{\"call\":\"RegQueryValueExA\",\"key\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\T\","
         "\"result\":0,\"type\":1,\"value\":\"C:\\\\Help\",\"value_name\":null}"},
        {"binary value",
         [](CTracingPlatform& t) {
             HKEY key = nullptr;
             t.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software\\T", 0, 1, &key);
             BYTE data[8];
             DWORD size = 8;
             // The buffer holds 8 bytes but the value has 3, so the step must report the size that
             // came back and not the size passed in.
             t.RegQueryValueExA(key, "Blob", nullptr, nullptr, data, &size);
         },
         "registry",
         "HKEY_LOCAL_MACHINE\\Software\\T value \"Blob\" -> 3 bytes of type 3",
         // The line shows the size, so the record holds it.
         "{\"call\":\"RegQueryValueExA\",\"key\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\T\","
         "\"result\":0,\"size\":3,\"type\":3,\"value\":null,\"value_name\":\"Blob\"}"},
        {"size only",
         [](CTracingPlatform& t) {
             HKEY key = nullptr;
             t.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software\\T", 0, 1, &key);
             DWORD size = 0;
             // Without a buffer there is nothing to show, so the line ends after the arrow and the
             // value is null. The call still succeeds, and its type is recorded.
             t.RegQueryValueExA(key, "Blob", nullptr, nullptr, nullptr, &size);
         },
         "registry",
         "HKEY_LOCAL_MACHINE\\Software\\T value \"Blob\" -> ",
         "{\"call\":\"RegQueryValueExA\",\"key\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\T\","
         "\"result\":0,\"type\":3,\"value\":null,\"value_name\":\"Blob\"}"},
        {"value missing",
         [](CTracingPlatform& t) {
             HKEY key = nullptr;
             t.RegOpenKeyExA(kHKEY_LOCAL_MACHINE, "Software\\T", 0, 1, &key);
             BYTE data[4];
             DWORD size = 4;
             // The key opens but has no such value: result 2, type 0 and a null value, so nothing
             // of the unfilled buffer gets into the record.
             t.RegQueryValueExA(key, "None", nullptr, nullptr, data, &size);
         },
         "registry",
         "HKEY_LOCAL_MACHINE\\Software\\T value \"None\" -> error 2",
         "{\"call\":\"RegQueryValueExA\",\"key\":\"HKEY_LOCAL_MACHINE\\\\Software\\\\T\","
         "\"result\":2,\"type\":0,\"value\":null,\"value_name\":\"None\"}"},
        {"directory set", [](CTracingPlatform& t) { t.SetCurrentDirectoryA("C:\\Help"); },
         "directory",
         "current directory \"C:/Help\"",
         "{\"call\":\"SetCurrentDirectoryA\",\"path\":\"C:/Help\",\"result\":1}"},
        {"directory refused", [](CTracingPlatform& t) { t._chdir("C:\\None"); }, "directory",
         "current directory \"C:/None\" -> failed",
         "{\"call\":\"_chdir\",\"path\":\"C:/None\",\"result\":-1}"},
        {"desktop window", [](CTracingPlatform& t) { t.GetDesktopWindow(); }, "system",
         "desktop window -> 0x5000",
         "{\"call\":\"GetDesktopWindow\",\"window\":\"0x5000\"}"},
        {"program found",
         [](CTracingPlatform& t) {
             char r[260];
             // The document's path is shown with forward slashes, but the program that was found
             // is shown as the platform returned it.
             t.FindExecutableA("C:\\Help\\docs\\a.txt", nullptr, r);
         },
         "system",
         "program for \"C:/Help/docs/a.txt\" -> \"C:\\Windows\\system32\\opener.exe\"",
         "{\"call\":\"FindExecutableA\",\"directory\":null,\"file\":\"C:/Help/docs/a.txt\","
         "\"program\":\"C:\\\\Windows\\\\system32\\\\opener.exe\","
         "\"result\":42}"},
        {"system directory",
         [](CTracingPlatform& t) {
             char b[260];
             // On success the result is the length without the closing zero: "C:\Windows\system32"
             // has 19 characters.
             t.GetSystemDirectoryA(b, 260);
         },
         "system",
         "system directory -> \"C:\\Windows\\system32\"",
         "{\"call\":\"GetSystemDirectoryA\",\"result\":19,"
         "\"value\":\"C:\\\\Windows\\\\system32\"}"},
        {"Windows directory too small",
         [](CTracingPlatform& t) {
             char b[4];
             // Too small a buffer gives the size needed, with the closing zero: 10 characters plus
             // 1 is 11. The buffer was never filled, so the value must be empty and not whatever b
             // holds.
             t.GetWindowsDirectoryA(b, 4);
         },
         "system",
         "Windows directory -> \"\"",
         "{\"call\":\"GetWindowsDirectoryA\",\"result\":11,\"value\":\"\"}"},
        {"date",
         [](CTracingPlatform& t) {
             SystemTime now{};
             char b[64];
             // The fake answers with a fixed date whatever time it is given, which keeps the row
             // repeatable. This result does count the closing zero: 10 characters plus 1.
             t.GetDateFormatA(0, 0, &now, nullptr, b, 64);
         },
         "system",
         "date -> \"12/22/2026\"",
         "{\"call\":\"GetDateFormatA\",\"result\":11,\"value\":\"12/22/2026\"}"},
        {"time",
         [](CTracingPlatform& t) {
             SystemTime now{};
             char b[64];
             // The format "hh" does not shorten the fake's fixed answer: 11 characters plus the
             // closing zero make 12.
             t.GetTimeFormatA(0, 0, &now, "hh", b, 64);
         },
         "system",
         "time -> \"10:30:00 AM\"",
         "{\"call\":\"GetTimeFormatA\",\"result\":12,\"value\":\"10:30:00 AM\"}"},
        {"user name",
         [](CTracingPlatform& t) {
             char b[64];
             DWORD size = 64;
             // size goes in as the room in the buffer, so it must be set before the call.
             t.GetUserNameA(b, &size);
         },
         "system",
         "user name -> \"operator\"",
         "{\"call\":\"GetUserNameA\",\"result\":1,\"value\":\"operator\"}"},
        {"user name failed",
         [](CTracingPlatform& t) {
             char b[2];
             DWORD size = 2;
             // "operator" needs 9 bytes with its closing zero and only 2 are offered. The failure
             // is shown as such, with an empty value.
             t.GetUserNameA(b, &size);
         },
         "system",
         "user name -> failed",
         "{\"call\":\"GetUserNameA\",\"result\":0,\"value\":\"\"}"},
        {"processor",
         [](CTracingPlatform& t) {
             SystemInfo info{};
             t.GetSystemInfo(&info);
         },
         "system",
         "processor type -> 586",
         "{\"call\":\"GetSystemInfo\",\"processor_type\":586}"},
        {"memory",
         [](CTracingPlatform& t) {
             MemoryStatusEx status{};
             // The structure must state its own size before the call, or the call fails, as the
             // next memory row shows. The total of 8 GB does not fit in 32 bits, so the step needs
             // the 64-bit number.
             status.dwLength = 64;
             t.GlobalMemoryStatusEx(&status);
         },
         "system",
         "physical memory -> 8589934592 bytes",
         "{\"call\":\"GlobalMemoryStatusEx\",\"result\":1,\"total\":8589934592}"},
        {"memory failed",
         [](CTracingPlatform& t) {
             MemoryStatusEx status{};
             // dwLength is still 0 here, which makes the call fail; the total stays at its initial
             // 0.
             t.GlobalMemoryStatusEx(&status);
         },
         "system",
         "physical memory -> failed",
         "{\"call\":\"GlobalMemoryStatusEx\",\"result\":0,\"total\":0}"},
        {"library loaded",
         [](CTracingPlatform& t) { t.FreeLibrary(t.LoadLibraryA("C:\\L\\l.dll")); },
         "library",
         "load \"C:/L/l.dll\"",
         "{\"call\":\"LoadLibraryA\",\"file\":\"C:/L/l.dll\",\"loaded\":true}"},
        {"function missing",
         [](CTracingPlatform& t) {
             HMODULE m = t.LoadLibraryA("C:\\L\\l.dll");
             // The scripted library exports only KAVROEntryPoint. The lookup is still the last
             // step after the release that follows, so FreeLibrary must not record a step of its
             // own.
             t.GetProcAddress(m, "Other");
             t.FreeLibrary(m);
         },
         "library",
         "look up Other -> not found",
         "{\"call\":\"GetProcAddress\",\"found\":false,\"name\":\"Other\"}"},
        {"service created",
         [](CTracingPlatform& t) {
             void* object = nullptr;
             t.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 1, kIID_DeviceInfoService,
                                &object);
             auto* service = static_cast<IDeviceInfoService*>(object);
             // The service is called through its function table, as a C caller would. Release adds
             // no step, so the creation is still the newest one.
             service->lpVtbl->Release(service);
         },
         "service",
         "create the device-information service",
         "{\"call\":\"CoCreateInstance\",\"status\":\"0x00000000\"}"},
        {"service answers",
         [](CTracingPlatform& t) {
             void* object = nullptr;
             t.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 1, kIID_DeviceInfoService,
                                &object);
             auto* service = static_cast<IDeviceInfoService*>(object);
             BSTR device = t.SysAllocString(u"#T#M1");
             BSTR key = t.SysAllocString(u"$HelpDir$");
             BSTR value = nullptr;
             // The object is the tracer's wrapper around the fake's service, which is how a call
             // made through the function table gets recorded.
             service->lpVtbl->GetDeviceValue(service, device, key, &value);
             // The answer belongs to the caller, who frees it like the two strings passed in. None
             // of these calls adds a step.
             t.SysFreeString(value);
             t.SysFreeString(key);
             t.SysFreeString(device);
             service->lpVtbl->Release(service);
         },
         "service",
         "$HelpDir$ for \"#T#M1\" -> \"C:\\Help\"",
         "{\"answer\":\"C:\\\\Help\",\"call\":\"GetDeviceValue\","
         "\"device\":\"#T#M1\",\"key\":\"$HelpDir$\",\"status\":\"0x00000000\"}"},
        {"service fails",
         [](CTracingPlatform& t) {
             void* object = nullptr;
             t.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 1, kIID_DeviceInfoService,
                                &object);
             auto* service = static_cast<IDeviceInfoService*>(object);
             BSTR key = t.SysAllocString(u"$None$");
             BSTR value = nullptr;
             // A null device is allowed and shown as null. The unknown key fails with 0x80004005,
             // the general COM failure code, and value stays null, so there is no answer to free.
             service->lpVtbl->GetDeviceValue(service, nullptr, key, &value);
             t.SysFreeString(key);
             service->lpVtbl->Release(service);
         },
         "service",
         "$None$ for null -> failed (0x80004005)",
         "{\"answer\":null,\"call\":\"GetDeviceValue\",\"device\":null,"
         "\"key\":\"$None$\",\"status\":\"0x80004005\"}"},
        {"current device",
         [](CTracingPlatform& t) {
             void* object = nullptr;
             t.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 1, kIID_DeviceInfoService,
                                &object);
             auto* service = static_cast<IDeviceInfoService*>(object);
             BSTR text = nullptr;
             // The loop sets no current device. The service then succeeds with a null answer,
             // which must be shown as null and not as a failure.
             service->lpVtbl->GetCurrentDevice(service, &text);
             service->lpVtbl->Release(service);
         },
         "service",
         "current device -> null",
         "{\"answer\":null,\"call\":\"GetCurrentDevice\",\"status\":\"0x00000000\"}"},
        {"service not registered",
         [](CTracingPlatform& t) {
             void* object = nullptr;
             // 0x80040154 is the COM code for a class that is not registered. No object is made,
             // so there is nothing to release.
             t.CoCreateInstance(kCLSID_DeviceInfoService, nullptr, 1, kIID_DeviceInfoService,
                                &object);
         },
         "service",
         "create the device-information service -> failed (0x80040154)",
         "{\"call\":\"CoCreateInstance\",\"status\":\"0x80040154\"}"},
    };
    for (const auto& row : rows) {
        CFakePlatform fake;
        ScriptDevice(fake, "Web,WL,http://x/");
        fake.SetRegistryDword(kHKEY_LOCAL_MACHINE, "Software\\T", "Debug", 1);
        // An empty name sets the key's default value, the one the string row asks for with a null
        // name.
        fake.SetRegistryString(kHKEY_LOCAL_MACHINE, "Software\\T", "", "C:\\Help");
        fake.SetRegistryValue(kHKEY_LOCAL_MACHINE, "Software\\T", "Blob", 3, {1, 2, 3});
        fake.AddLibrary("C:\\L\\l.dll", {"KAVROEntryPoint"});
        // ScriptDevice does not set a current device; this states the absence that the "current
        // device" row depends on.
        fake.SetCurrentDevice(std::nullopt);
        if (std::strcmp(row.what, "service not registered") == 0)
            fake.SetServiceRegistered(false);
        // Dry run is off, so that loading a library is recorded as a summary step and not as a
        // call held back.
        CTracingPlatform tracer(fake, /*dryRun=*/false);
        row.call(tracer);
        ASSERT_FALSE(tracer.Steps().empty()) << row.what;
        // Steps that only prepare, such as opening a key or creating the service, come earlier and
        // are left unchecked here; they have rows of their own.
        const Step& step = tracer.Steps().back();
                EXPECT_EQ(step.kind, row.kind) << row.what;
        EXPECT_EQ(step.text, row.text) << row.what;
        // Compared as text and not as JSON, so that the order and the number format of the output
        // are checked too.
        EXPECT_EQ(step.detail.dump(), row.record) << row.what;
    }
}

}  // namespace
}  // namespace kavro::tool::testing
