// WE and WX links through the fake: the command line, the directories and the process
// creation values.
#include <gtest/gtest.h>

#include "handler_fixture.h"

namespace kavro::testing {
namespace {

class ProgramLink : public HandlerFixture {};

struct ProgramCase {
    const char* record;
    const char* program;  // made to exist
    const char* chdirCall;
    const char* createCall;
    const char* currentDir;  // the host's, afterwards
};

TEST_F(ProgramLink, StartsTheProgramFromItsFolderInTheHelpDirectory) {
    const ProgramCase cases[] = {
        {"Tool,WE,C:\\\\Tools\\\\app.exe,/a /b", "C:\\Tools\\app.exe", "_chdir(C:\\Tools)",
         "CreateProcessA(null, \"C:\\Tools\\app.exe\" /a /b, 0, 32, null, C:\\Help, 68)",
         "C:\\Tools"},
        // WX passes no arguments: the line ends with the blank after the quoted path
        {"Tool,WX,C:\\\\Tools\\\\app.exe,/a /b", "C:\\Tools\\app.exe", "_chdir(C:\\Tools)",
         "CreateProcessA(null, \"C:\\Tools\\app.exe\" , 0, 32, null, C:\\Help, 68)",
         "C:\\Tools"},
        {"Tool,WE,C:\\\\Program Files\\\\Tool\\\\app.exe", "C:\\Program Files\\Tool\\app.exe",
         "_chdir(C:\\Program Files\\Tool)",
         "CreateProcessA(null, \"C:\\Program Files\\Tool\\app.exe\" , 0, 32, null, C:\\Help, 68)",
         "C:\\Program Files\\Tool"},
    };
    for (const ProgramCase& c : cases) {
        SetRecord(57, c.record);
        m_fake.AddFile(c.program);
        CLinkRequest& request = Request();
        EXPECT_EQ(request.Link(57), 1) << c.record;
        EXPECT_EQ(CallsOf({"_chdir", "CreateProcessA"}),
                  (std::vector<std::string>{c.chdirCall, c.createCall}))
            << c.record;
        EXPECT_EQ(m_fake.CurrentDirectory(), c.currentDir) << c.record;
        // the link keeps nothing of the process it started
        EXPECT_EQ(CallsOf({"CloseHandle"}).size(), 2u) << c.record;
        EXPECT_EQ(m_fake.OpenHandles(), 0) << c.record;
        EXPECT_TRUE(NewMessages().empty()) << c.record;
        EndRequest();
    }
}

// However long the arguments grow (a record is at most 259 characters, but a macro in it can
// expand to any length), the line reaches CreateProcessA whole.
TEST_F(ProgramLink, LongArgumentsAreNotCut) {
    const std::string installDir = "D:\\" + std::string(600, 'x');
    m_fake.SetServiceValue(kDevice, "$UninstallDir$", installDir);
    SetRecord(57, "Tool,WE,C:\\\\Tools\\\\app.exe,/log=%installdir%\\\\run.log");
    m_fake.AddFile("C:\\Tools\\app.exe");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 1);
    EXPECT_EQ(CallsOf({"CreateProcessA"}),
              std::vector<std::string>{"CreateProcessA(null, \"C:\\Tools\\app.exe\" /log=" +
                                       installDir + "\\run.log, 0, 32, null, C:\\Help, 68)"});
}

TEST_F(ProgramLink, FailedStartReturnsZeroSilentlyAndLeavesTheDirectoryChanged) {
    SetRecord(57, "Tool,WE,C:\\\\Tools\\\\readme.txt");
    m_fake.AddFile("C:\\Tools\\readme.txt");
    m_fake.SetCreateProcessResult(0);
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_TRUE(NewMessages().empty());
    EXPECT_TRUE(request.m_strErrorDetail.empty());
    EXPECT_EQ(m_fake.CurrentDirectory(), "C:\\Tools");
    EXPECT_TRUE(CallsOf({"CloseHandle"}).empty());
}

TEST_F(ProgramLink, TestPassesForAnExistingFileWithoutStartingIt) {
    SetRecord(57, "Tool,WE,C:\\\\Tools\\\\app.exe,/a");
    m_fake.AddFile("C:\\Tools\\app.exe");
    m_fake.SetCreateProcessResult(0);
    CLinkRequest& request = Request();
    EXPECT_EQ(request.TestLink(57), 1);
    EXPECT_TRUE(CallsOf({"CreateProcessA", "_chdir"}).empty());
    EXPECT_EQ(request.m_strArgs, "/a");
}

TEST_F(ProgramLink, MissingProgramStopsAtTheResolution) {
    SetRecord(57, "Tool,WE,C:\\\\Tools\\\\app.exe");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"Missing or invalid file C:\\Tools\\app.exe."});
    EXPECT_TRUE(CallsOf({"CreateProcessA", "_chdir"}).empty());
}

// A WX link still reads field 4, so a broken macro in it is reported, then the text dropped.
TEST_F(ProgramLink, WxReportsAMacroErrorInTheArgumentsItDrops) {
    SetRecord(57, "Tool,WX,C:\\\\Tools\\\\app.exe,%nosuchmacro%");
    m_fake.AddFile("C:\\Tools\\app.exe");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 1);
    const auto messages = NewMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Macro nosuchmacro is unknown or was expanded to a null string.");
    EXPECT_EQ(CallsOf({"CreateProcessA"}),
              std::vector<std::string>{
                  "CreateProcessA(null, \"C:\\Tools\\app.exe\" , 0, 32, null, C:\\Help, 68)"});
}

}  // namespace
}  // namespace kavro::testing
