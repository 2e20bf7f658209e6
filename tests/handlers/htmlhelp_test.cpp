// HH links through the fake: the file argument and command, the checks and messages, and the
// process-wide binding of the HTML Help control.
#include <gtest/gtest.h>

#include "support/core_fixture.h"
#include "handlers/htmlhelp_binding.h"

namespace kavro::testing {
namespace {

// Runs HH links with record 57 through TestLink and Link against the fake platform, then checks
// the results, the logged calls, the message boxes and the help path. The first fixture leaves the
// control unregistered, so a test sets up the registration and the exports it needs; the binding
// fixture adds a record and help file that work, so that only the control can make the link fail.
// The binding lives in the process state and outlasts a request, which is why several tests link
// twice and look only at the second log. The last tests call FindHtmlHelpControl and CallHtmlHelp
// directly, without a link request.
constexpr const char* kControlKey =
    "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";
constexpr const char* kRegisteredControl = "C:\\Windows\\System32\\hhctrl.ocx";
// With hhctrl.ocx appended this gives the same path as kRegisteredControl. A load logged with that
// path therefore does not show by itself whether the registry or the fallback supplied it; tests
// that must tell them apart check the registry calls or register another path.
constexpr const char* kSystemDir = "C:\\Windows\\System32";
// An arbitrary handle that is never used as a real window. It appears in the log as 0x77, so a
// test can see that the caller reached HtmlHelpA.
HWND const kCaller = reinterpret_cast<HWND>(0x77);

class HtmlHelpLink : public CoreTest {
protected:
    HtmlHelpLink() {
        ScriptLinkDevice();
        fake.SetSystemDirectory(kSystemDir);
    }
    void RegisterControl(const std::string& path) {
        // The empty value name stands for the key's default value. Only the path is registered
        // here: unless AddLibrary is called for the same path, loading it fails.
        fake.SetRegistryString(kHKEY_CLASSES_ROOT, kControlKey, "", path);
    }
    // Requests, one after another in the same process, that carry out the link.
    int LinkOnce(HWND caller = kCaller) {
        CLinkRequest& request = Request(caller);
        // The result is kept before the request ends. The fake's log and messages are still there
        // afterwards, so callers check them once LinkOnce has returned.
        const int result = request.Link(57);
        EndRequest();
        return result;
    }
};

struct HtmlHelpCase {
    const char* record;
    const char* existing;  // a file the link needs, or null
    const char* htmlHelpCall;
};

TEST_F(HtmlHelpLink, CallsHtmlHelpWithWindowArgumentCommandAndData) {
    RegisterControl(kRegisteredControl);
    // One registration serves all rows: the first row binds the control and the later ones reuse
    // that binding.
    fake.AddLibrary(kRegisteredControl, {"#14"});
    // The fourth field of a record is the command and the fifth the window. With no command the
    // call gets 15 and the link ID, so RF becomes C:\Help\RF.chm, 15, 57; command 7 replaces only
    // the 15, while 11 turns both numbers into 0. A window is joined to the file with '>'.
    const HtmlHelpCase cases[] = {
        {"Help,HH,RF", "C:\\Help\\RF.chm", "HtmlHelpA(0x77, C:\\Help\\RF.chm, 15, 57)"},
        {"Help,HH,intro.htm", "C:\\Help\\intro.htm", "HtmlHelpA(0x77, C:\\Help\\intro.htm, 15, 57)"},
        {"Help,HH,sub\\\\page.html", "C:\\Help\\sub\\page.html",
         "HtmlHelpA(0x77, C:\\Help\\sub\\page.html, 15, 57)"},
        // a web address is passed on untested
        {"Help,HH,http://example.com/help", nullptr,
         "HtmlHelpA(0x77, http://example.com/help, 15, 57)"},
        // ".htm" after the first character joins even an address to the help directory
        {"Help,HH,http://example.com/a.htm", nullptr,
         "HtmlHelpA(0x77, C:\\Help\\http://example.com/a.htm, 15, 57)"},
        // ".htm" only at the very start: the target alone, found in the current directory
        {"Help,HH,.htmnotes", "C:\\Help\\.htmnotes", "HtmlHelpA(0x77, .htmnotes, 15, 57)"},
        // 11 is the display-topic command here, without a context number
        {"Help,HH,RF,11", "C:\\Help\\RF.chm", "HtmlHelpA(0x77, C:\\Help\\RF.chm, 0, 0)"},
        {"Help,HH,RF,7", "C:\\Help\\RF.chm", "HtmlHelpA(0x77, C:\\Help\\RF.chm, 7, 57)"},
        {"Help,HH,RF,,main", "C:\\Help\\RF.chm", "HtmlHelpA(0x77, C:\\Help\\RF.chm>main, 15, 57)"},
    };
    for (const HtmlHelpCase& c : cases) {
        SetRecord(57, c.record);
        if (c.existing != nullptr) fake.AddFile(c.existing);
        CLinkRequest& request = Request(kCaller);
        EXPECT_EQ(request.Link(57), 1) << c.record;
        // The log holds only the calls since this row's Request, so the comparison also proves
        // that HtmlHelpA was called exactly once for the row.
        EXPECT_EQ(CallsOf({"HtmlHelpA"}), std::vector<std::string>{c.htmlHelpCall}) << c.record;
        EXPECT_TRUE(NewMessages().empty()) << c.record;
        EndRequest();
    }
}

TEST_F(HtmlHelpLink, DesktopWindowStandsInForANullCaller) {
    RegisterControl(kRegisteredControl);
    fake.AddLibrary(kRegisteredControl, {"#14"});
    // Differs from kCaller, so the logged handle shows which window was used.
    fake.SetDesktopWindow(reinterpret_cast<HWND>(0x5123));
    SetRecord(57, "Help,HH,RF");
    fake.AddFile("C:\\Help\\RF.chm");
    EXPECT_EQ(LinkOnce(nullptr), 1);
    EXPECT_EQ(CallsOf({"HtmlHelpA"}),
              std::vector<std::string>{"HtmlHelpA(0x5123, C:\\Help\\RF.chm, 15, 57)"});
}

TEST_F(HtmlHelpLink, CurrentDirectoryBecomesTheHelpDirectoryAsReceived) {
    // The trailing backslash must reach SetCurrentDirectoryA unchanged, yet must not be doubled
    // when the file name is joined to the directory.
    SetHelpDir("C:\\Help\\");
    RegisterControl(kRegisteredControl);
    fake.AddLibrary(kRegisteredControl, {"#14"});
    SetRecord(57, "Help,HH,RF");
    fake.AddFile("C:\\Help\\RF.chm");
    EXPECT_EQ(LinkOnce(), 1);
    EXPECT_EQ(CallsOf({"SetCurrentDirectoryA", "HtmlHelpA"}),
              (std::vector<std::string>{"SetCurrentDirectoryA(C:\\Help\\)",
                                        "HtmlHelpA(0x77, C:\\Help\\RF.chm, 15, 57)"}));
    EXPECT_EQ(fake.CurrentDirectory(), "C:\\Help\\");
}

struct HtmlHelpFailure {
    const char* name;
    const char* record;
    bool dirExists;
    bool fileExists;
    int testResult;
    int linkResult;
    const char* message;
};

TEST_F(HtmlHelpLink, PreparationFailuresAndTheirMessages) {
    // The control is registered and loadable, so a row can fail only in the preparation.
    RegisterControl(kRegisteredControl);
    fake.AddLibrary(kRegisteredControl, {"#14"});
    const HtmlHelpFailure cases[] = {
        {"help directory missing", "Help,HH,RF", false, false, 0, 0,
         "Missing or invalid directory (C:\\Help\\Sub)"},
        {"help file missing", "Help,HH,RF", true, false, 0, 0,
         "Missing or invalid file C:\\Help\\Sub\\RF.chm."},
        // the suffix is added even though the file test failed; the message names the file
        {"page missing, window given", "Help,HH,intro.htm,,main", true, false, 0, 0,
         "Missing or invalid file C:\\Help\\Sub\\intro.htm."},
    };
    for (const HtmlHelpFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the directory that an earlier row added, so that each row starts without it.
        fake.RemovePath("C:\\Help\\Sub");
        SetRecord(57, c.record);
        CLinkRequest& test = Request();
        // Redirected only after Request has located the databases through the normal help
        // directory. The link request below starts from that directory again and needs its own
        // redirection.
        PointHelpDirAt(test, "C:\\Help\\Sub");
        if (c.dirExists) fake.AddDirectory("C:\\Help\\Sub");
        EXPECT_EQ(test.TestLink(57), c.testResult);
        EndRequest();

        CLinkRequest& link = Request(kCaller);
        PointHelpDirAt(link, "C:\\Help\\Sub");
        EXPECT_EQ(link.Link(57), c.linkResult);
        EXPECT_TRUE(CallsOf({"HtmlHelpA", "LoadLibraryA"}).empty());
        const auto messages = NewMessages();
        // Stops the test here if there is no message, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(messages.empty());
        // Only the last message is compared; a row may show others before it.
        EXPECT_EQ(messages.back(), c.message);
        EndRequest();
    }
}

// When the service gives the request no help directory, the preparation asks once more and
// then stops quietly at the empty directory, before the current directory or the control.
TEST_F(HtmlHelpLink, NoHelpDirectoryFromTheService) {
    SetRecord(57, "Help,HH,RF");
    // The help file exists, so the missing directory is the only thing that can stop the link.
    fake.AddFile("C:\\Help\\RF.chm");
    CLinkRequest& request = Request(kCaller);
    // Drops the directory the request already holds, so that Link has to ask the service again.
    // The failure is scripted after Request so that it meets only this second question.
    request.FreeBstr(request.m_bstrHelpDir);
    fake.SetServiceFailure(kDevice, "$HelpDir$", kE_FAIL);
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_EQ(CallsOf({"Service.GetDeviceValue"}),
              std::vector<std::string>{"Service.GetDeviceValue(#Tarnwick#M100, $HelpDir$)"});
    EXPECT_EQ(NewMessages(), std::vector<std::string>{
                                 "Unknown or couldn't get help directory from device information."});
    // FindFile is in the list as well: an empty directory is not even tested for existence.
    EXPECT_TRUE(CallsOf({"FindFile", "SetCurrentDirectoryA", "LoadLibraryA", "HtmlHelpA"}).empty());
}

TEST_F(HtmlHelpLink, WebAddressPassesTheTestWithoutAFileCheck) {
    SetRecord(57, "Help,HH,http://example.com/help,,main");
    // The request stays open instead of going through LinkOnce, because m_strHelpPath is read from
    // it after the test.
    CLinkRequest& request = Request();
    EXPECT_EQ(request.TestLink(57), 1);
    EXPECT_EQ(request.m_strHelpPath, "http://example.com/help>main");
    // The single search is for the help directory, which is checked even for a web address; the
    // address itself causes none.
    EXPECT_EQ(CallsOf({"FindFile"}), std::vector<std::string>{"FindFile(C:\\Help)"});
    EXPECT_TRUE(NewMessages().empty());
}

TEST_F(HtmlHelpLink, SuffixIsAddedEvenWhenTheFileIsMissing) {
    SetRecord(57, "Help,HH,RF,,main");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.TestLink(57), 0);
    EXPECT_EQ(request.m_strHelpPath, "C:\\Help\\RF.chm>main");
}

TEST_F(HtmlHelpLink, ViewerFailureNamesTheArgumentWithItsSuffix) {
    RegisterControl(kRegisteredControl);
    fake.AddLibrary(kRegisteredControl, {"#14"});
    // The control loads and is called but returns no window, and Link must report that as a
    // failure.
    fake.SetHtmlHelpResult(nullptr);
    SetRecord(57, "Help,HH,RF,11,main");
    fake.AddFile("C:\\Help\\RF.chm");
    EXPECT_EQ(LinkOnce(), 0);
    // command 11 cleared the link ID before the report
    EXPECT_EQ(LastMessageText(), "(Link ID:  0)\n\n(Context ID: #Tarnwick#M100)\n\n"
                                 "HH link failure (C:\\Help\\RF.chm>main)");
}

// ---- the binding ---------------------------------------------------------------------------

class HtmlHelpBinding : public HtmlHelpLink {
protected:
    HtmlHelpBinding() {
        SetRecord(57, "Help,HH,RF");
        fake.AddFile("C:\\Help\\RF.chm");
    }
    std::vector<std::string> BindingCalls() const {
        // FreeLibrary is listed so that an unwanted unload would show up. An empty result means
        // that the registry, the loader and the viewer were all left alone.
        return CallsOf({"RegOpenKeyExA", "RegQueryValueExA", "GetSystemDirectoryA", "LoadLibraryA",
                        "GetProcAddress", "HtmlHelpA", "FreeLibrary"});
    }
};

TEST_F(HtmlHelpBinding, LoadsTheRegisteredControlOnceAndKeepsIt) {
    RegisterControl(kRegisteredControl);
    fake.AddLibrary(kRegisteredControl, {"#14"});
    EXPECT_EQ(LinkOnce(), 1);
    EXPECT_EQ(CallsOf({"RegOpenKeyExA"}),
              std::vector<std::string>{std::string("RegOpenKeyExA(") +
                                       "0x80000000, " + kControlKey + ", 0, 131097)"});
    EXPECT_EQ(CallsOf({"LoadLibraryA", "GetProcAddress", "HtmlHelpA"}),
              (std::vector<std::string>{"LoadLibraryA(C:\\Windows\\System32\\hhctrl.ocx)",
                                        "GetProcAddress(0x3001, #14)",
                                        "HtmlHelpA(0x77, C:\\Help\\RF.chm, 15, 57)"}));
    // The request has already ended, so the library is held by the process and not by the request.
    EXPECT_EQ(fake.LoadedLibraries(), 1);

    // Bound: later links call HtmlHelpA directly.
    EXPECT_EQ(LinkOnce(), 1);
    EXPECT_EQ(BindingCalls(),
              std::vector<std::string>{"HtmlHelpA(0x77, C:\\Help\\RF.chm, 15, 57)"});
    EXPECT_EQ(fake.LoadedLibraries(), 1);
}

TEST_F(HtmlHelpBinding, RegisteredPathLongerThanAPathBufferIsReadAtItsSize) {
    // The path has 3 + 300 + 11 = 314 characters. The first query offers 260 bytes, which is too
    // few, and the second asks for 315, the length with its NUL.
    const std::string longPath = "C:\\" + std::string(300, 'd') + "\\hhctrl.ocx";
    RegisterControl(longPath);
    fake.AddLibrary(longPath, {"#14"});
    EXPECT_EQ(LinkOnce(), 1);
    const std::string size = std::to_string(longPath.size() + 1);
    EXPECT_EQ(CallsOf({"RegQueryValueExA", "LoadLibraryA"}),
              (std::vector<std::string>{"RegQueryValueExA(0x1001, null, 260)",
                                        "RegQueryValueExA(0x1001, null, " + size + ")",
                                        "LoadLibraryA(" + longPath + ")"}));
}

TEST_F(HtmlHelpBinding, WithoutARegistryEntryTheSystemDirectoryCopyIsLoaded) {
    fake.AddLibrary("C:\\Windows\\System32\\hhctrl.ocx", {"#14"});
    EXPECT_EQ(LinkOnce(), 1);
    // never the bare name, which the current directory (the help directory) could shadow
    EXPECT_EQ(CallsOf({"LoadLibraryA"}),
              std::vector<std::string>{"LoadLibraryA(C:\\Windows\\System32\\hhctrl.ocx)"});
}

TEST_F(HtmlHelpBinding, RegisteredPathThatDoesNotLoadFallsBackToTheSystemDirectory) {
    // No library is scripted at this path, so the first load fails and the second one has to
    // serve.
    RegisterControl("D:\\Gone\\hhctrl.ocx");
    fake.AddLibrary("C:\\Windows\\System32\\hhctrl.ocx", {"#14"});
    EXPECT_EQ(LinkOnce(), 1);
    EXPECT_EQ(CallsOf({"LoadLibraryA"}),
              (std::vector<std::string>{"LoadLibraryA(D:\\Gone\\hhctrl.ocx)",
                                        "LoadLibraryA(C:\\Windows\\System32\\hhctrl.ocx)"}));
}

TEST_F(HtmlHelpBinding, FailedLoadIsLatchedAndNeverRetried) {
    EXPECT_EQ(LinkOnce(), 0);
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"HH link failure (C:\\Help\\RF.chm)"});
    EXPECT_EQ(CallsOf({"LoadLibraryA"}).size(), 1u);

    // The control appears later in the process: too late, the latch holds.
    fake.AddLibrary("C:\\Windows\\System32\\hhctrl.ocx", {"#14"});
    EXPECT_EQ(LinkOnce(), 0);
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"HH link failure (C:\\Help\\RF.chm)"});
    // The second link does not even read the registry again, though it still reports its own
    // failure.
    EXPECT_TRUE(BindingCalls().empty());
    EXPECT_TRUE(State().m_bHtmlHelpFailed.load());
}

TEST_F(HtmlHelpBinding, MissingOrdinalKeepsTheLibraryAndLooksAgain) {
    // The library loads but lacks ordinal 14, the only export that is looked up.
    fake.AddLibrary("C:\\Windows\\System32\\hhctrl.ocx", {"HtmlHelpW"});
    EXPECT_EQ(LinkOnce(), 0);
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"HH link failure (C:\\Help\\RF.chm)"});
    EXPECT_EQ(fake.LoadedLibraries(), 1);

    EXPECT_EQ(LinkOnce(), 0);
    // Unlike a failed load, a failed lookup is not latched: the kept module is searched again,
    // without a second registry read or load.
    EXPECT_EQ(BindingCalls(), std::vector<std::string>{"GetProcAddress(0x3001, #14)"});
    EXPECT_EQ(fake.LoadedLibraries(), 1);
}

TEST_F(HtmlHelpBinding, TestNeverLoadsTheControl) {
    RegisterControl(kRegisteredControl);
    fake.AddLibrary(kRegisteredControl, {"#14"});
    CLinkRequest& request = Request(kCaller);
    // A passing test speaks only for the directory and the file. With no binding call made, it
    // cannot tell whether the control would load.
    EXPECT_EQ(request.TestLink(57), 1);
    EXPECT_TRUE(BindingCalls().empty());
    EXPECT_EQ(fake.LoadedLibraries(), 0);
}

struct RegistryCase {
    const char* name;
    bool keyExists;
    DWORD type;
    std::string data;  // the raw bytes of the default value; empty: no default value
    bool found;
    const char* path;
};

TEST(FindHtmlHelpControl, ReadsTheDefaultValueAsStored) {
    // The explicit lengths keep the closing NUL in the data: 15 characters and a NUL make 16, 32
    // and a NUL make 33. Without them std::string would stop before it.
    const RegistryCase cases[] = {
        {"string with its NUL", true, kREG_SZ, std::string("C:\\W\\hhctrl.ocx\0", 16), true,
         "C:\\W\\hhctrl.ocx"},
        // the registry does not promise a terminator
        {"string without a NUL", true, kREG_SZ, "C:\\W\\hhctrl.ocx", true, "C:\\W\\hhctrl.ocx"},
        // environment references are not expanded; the system-directory load then serves
        {"expandable string", true, kREG_EXPAND_SZ,
         std::string("%SystemRoot%\\System32\\hhctrl.ocx\0", 33), true,
         "%SystemRoot%\\System32\\hhctrl.ocx"},
        // an empty entry names no library
        {"empty string", true, kREG_SZ, std::string("\0", 1), false, ""},
        {"no default value", true, kREG_SZ, "", false, ""},
        {"no key", false, kREG_SZ, "", false, ""},
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFakePlatform fake;
        // The key is created apart from its value, so that a key without a default value can be
        // told from a missing key.
        if (c.keyExists) fake.AddRegistryKey(kHKEY_CLASSES_ROOT, kControlKey);
        if (!c.data.empty())
            fake.SetRegistryValue(kHKEY_CLASSES_ROOT, kControlKey, "", c.type,
                                  std::vector<BYTE>(c.data.begin(), c.data.end()));
        // A marker that shows whether the output was touched: when nothing is found, the caller's
        // string must keep its old content.
        std::string path = "unchanged";
        EXPECT_EQ(FindHtmlHelpControl(fake, path), c.found);
        EXPECT_EQ(path, c.found ? std::string(c.path) : std::string("unchanged"));
        // An opened key is closed exactly once, also when its value is absent or empty; a key that
        // did not open is not closed.
        EXPECT_EQ(fake.CallsNamed("RegCloseKey").size(), c.keyExists ? 1u : 0u);
    }
}

// The first set-up runs under the binding's lock; once bound, no lock is taken.
TEST_F(HtmlHelpBinding, SetUpRunsUnderTheLockAndTheBoundPathTakesNone) {
    RegisterControl(kRegisteredControl);
    fake.AddLibrary(kRegisteredControl, {"#14"});
    fake.ClearCalls();
    EXPECT_NE(CallHtmlHelp(fake, State(), kCaller, "C:\\Help\\RF.chm", 15, 57), nullptr);
    const auto first = CallsOf({"EnterCriticalSection", "LoadLibraryA", "GetProcAddress",
                                "LeaveCriticalSection", "HtmlHelpA"});
    // The checks below index into the list, so a wrong count has to end the test first.
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0].rfind("EnterCriticalSection(", 0), 0u) << first[0];
    // Position 3 puts the load and the lookup inside the lock and HtmlHelpA after its release.
    // Only the start of the line is compared, because the argument is not fixed by the test.
    EXPECT_EQ(first[3].rfind("LeaveCriticalSection(", 0), 0u) << first[3];
    EXPECT_EQ(first[4], "HtmlHelpA(0x77, C:\\Help\\RF.chm, 15, 57)");

    fake.ClearCalls();
    EXPECT_NE(CallHtmlHelp(fake, State(), kCaller, "C:\\Help\\RF.chm", 15, 57), nullptr);
    // HtmlHelpA is left out of this list, since the bound path still makes that call.
    EXPECT_EQ(CallsOf({"EnterCriticalSection", "LeaveCriticalSection", "LoadLibraryA",
                       "GetProcAddress"}),
              std::vector<std::string>{});
}

}  // namespace
}  // namespace kavro::testing
