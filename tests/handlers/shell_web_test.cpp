// SE and WL links through the fake: the shell calls, the SE test through FindExecutableA and
// the failure messages.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// Runs SE and WL links against the fake and compares the recorded shell calls, the results and the
// messages. The constructor scripts the device and adds the one document that exists, so a test
// supplies only its record for link 57 and, where they matter, the shell's results. Link is
// expected to reach ShellExecuteA, while TestLink asks FindExecutableA for SE and calls neither
// function for WL. The loops end each request before the next row scripts its own record.
class ShellLink : public CoreTest {
protected:
    ShellLink() {
        ScriptLinkDevice();
        fake.AddFile("C:\\Docs\\guide.pdf");
    }
};

struct ShellCase {
    // Escaped twice, for C++ and for the record: C:\\\\Docs here is C:\\Docs in the record and
    // C:\Docs in the shell call.
    const char* record;
    const char* shellCall;
};

TEST_F(ShellLink, OpensTheFileWithTheRecordsVerbInItsFolder) {
    const ShellCase cases[] = {
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf",
         "ShellExecuteA(null, open, C:\\Docs\\guide.pdf, null, C:\\Docs, 1)"},
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf,print",
         "ShellExecuteA(null, print, C:\\Docs\\guide.pdf, null, C:\\Docs, 1)"},
        // WL: always "open", no directory, field 4 ignored
        {"Site,WL,http://example.com/,print",
         "ShellExecuteA(null, open, http://example.com/, null, null, 1)"},
    };
    for (const ShellCase& c : cases) {
        SetRecord(57, c.record);
        // The request gets a window, yet the expected calls keep null as their first argument.
        CLinkRequest& request = Request(reinterpret_cast<HWND>(0x77));
        EXPECT_EQ(request.Link(57), 1) << c.record;
        // FindExecutableA is in the filter too, so a single expected entry also shows that Link
        // does not ask for the associated program first.
        EXPECT_EQ(CallsOf({"ShellExecuteA", "FindExecutableA"}),
                  std::vector<std::string>{c.shellCall});
        EXPECT_TRUE(NewMessages().empty()) << c.record;
        EndRequest();
    }
}

struct ShellResultCase {
    const char* record;
    HINSTANCE_RESULT shellResult;
    int linkResult;
    const char* message;  // null for none
};

// The rows sit on both sides of the limit: 33 makes Link return 1, while 32 and 2 make it return 0
// with one message.
TEST_F(ShellLink, ShellResultsAboveThirtyTwoOnlyAreSuccess) {
    const ShellResultCase cases[] = {
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf", 33, 1, nullptr},
        // 32 is the last error code, and the SE report names the link ID, not the file
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf", 32, 0, "SE Link failure (57)"},
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf", 2, 0, "SE Link failure (57)"},
        {"Site,WL,http://example.com/", 33, 1, nullptr},
        {"Site,WL,http://example.com/", 32, 0,
         "Couldn't open the default Web browser for: http://example.com/."},
    };
    for (const ShellResultCase& c : cases) {
        SetRecord(57, c.record);
        fake.SetShellExecuteResult(c.shellResult);
        CLinkRequest& request = Request();
        EXPECT_EQ(request.Link(57), c.linkResult) << c.record << " " << c.shellResult;
        const auto messages = NewMessages();
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.empty()) << c.record << " " << c.shellResult;
        } else {
            // Comparing the whole list means a second message would fail the row as well.
            EXPECT_EQ(messages, std::vector<std::string>{c.message})
                << c.record << " " << c.shellResult;
        }
        EndRequest();
    }
}

struct ShellTestCase {
    const char* record;
    // The same limit as for opening: 42 passes, 31 and 32 do not.
    HINSTANCE_RESULT findResult;
    int testResult;
    const char* findCall;  // null: not called
};

TEST_F(ShellLink, TestAsksTheShellForAProgramAndNeverOpens) {
    const ShellTestCase cases[] = {
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf", 42, 1, "FindExecutableA(C:\\Docs\\guide.pdf, C:\\Docs)"},
        // no associated program: 0, without a message
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf", 31, 0, "FindExecutableA(C:\\Docs\\guide.pdf, C:\\Docs)"},
        {"Guide,SE,C:\\\\Docs\\\\guide.pdf", 32, 0, "FindExecutableA(C:\\Docs\\guide.pdf, C:\\Docs)"},
        // WL is not asked about at all, and passes whatever the shell would say
        {"Site,WL,http://example.com/", 31, 1, nullptr},
    };
    for (const ShellTestCase& c : cases) {
        SetRecord(57, c.record);
        fake.SetFindExecutableResult(c.findResult);
        // Opening is scripted to fail, so a result of 1 cannot come from ShellExecuteA.
        fake.SetShellExecuteResult(2);
        CLinkRequest& request = Request();
        EXPECT_EQ(request.TestLink(57), c.testResult) << c.record << " " << c.findResult;
        // With a null findCall the list stays empty, and the comparison then demands that neither
        // function was called.
        std::vector<std::string> expected;
        if (c.findCall != nullptr) expected.push_back(c.findCall);
        EXPECT_EQ(CallsOf({"FindExecutableA", "ShellExecuteA"}), expected) << c.record;
        EXPECT_TRUE(NewMessages().empty()) << c.record;
        EndRequest();
    }
}

TEST_F(ShellLink, MissingDocumentStopsAtTheResolution) {
    SetRecord(57, "Guide,SE,C:\\\\Docs\\\\missing.pdf");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.TestLink(57), 0);
    EXPECT_EQ(NewMessages(),
              std::vector<std::string>{"Missing or invalid file C:\\Docs\\missing.pdf."});
    // No shell call at all shows that the 0 comes from the file check, not from the shell's
    // answer.
    EXPECT_TRUE(CallsOf({"FindExecutableA", "ShellExecuteA"}).empty());
}

}  // namespace
}  // namespace kavro::testing
