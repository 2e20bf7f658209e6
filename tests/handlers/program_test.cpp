// WE and WX links through the fake: the command line, the directories and the process
// creation values.
#include <gtest/gtest.h>

#include "handlers/program_line_cases.h"
#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

class ProgramLink : public CoreTest {
protected:
    ProgramLink() { ScriptLinkDevice(); }
};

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
        fake.AddFile(c.program);
        CLinkRequest& request = Request();
        EXPECT_EQ(request.Link(57), 1) << c.record;
        EXPECT_EQ(CallsOf({"_chdir", "CreateProcessA"}),
                  (std::vector<std::string>{c.chdirCall, c.createCall}))
            << c.record;
        EXPECT_EQ(fake.CurrentDirectory(), c.currentDir) << c.record;
        // the link keeps nothing of the process it started
        EXPECT_EQ(CallsOf({"CloseHandle"}).size(), 2u) << c.record;
        EXPECT_EQ(fake.OpenHandles(), 0) << c.record;
        EXPECT_TRUE(NewMessages().empty()) << c.record;
        EndRequest();
    }
}

// Macro values in the arguments arrive as the data they are: escaped for the Windows splitter
// inside the record's quotes, refused outside them when they hold a quote. A record without
// values, and values without quotes or final backslashes, give the line exactly as written.
TEST_F(ProgramLink, MacroValuesAreEscapedForTheSplitter) {
    const struct {
        const char* args;     // field 4 of the record (record syntax: \\ is one backslash)
        const char* value;    // $ProgramDir$, for %programdir%
        const char* line;     // the arguments on the command line; null: refused
    } cases[] = {
        {"/a /b", "unused", "/a /b"},
        {"--flag \"a b\" $HOME;id \\\\\"q\\\\\"", "unused", "--flag \"a b\" $HOME;id \\\"q\\\""},
        {"--dir \"%programdir%\"", "C:\\My Tools", "--dir \"C:\\My Tools\""},
        {"--dir %programdir%", "C:\\Tools", "--dir C:\\Tools"},
        // blanks of a value outside quotes split, as on Windows
        {"--dir %programdir%", "C:\\My Tools", "--dir C:\\My Tools"},
        // a final backslash before the record's closing quote stays a backslash
        {"--dir \"%programdir%\"", "C:\\My Tools\\", "--dir \"C:\\My Tools\\\\\""},
        {"--dir \"%programdir%\"", "a\\\\b\\", "--dir \"a\\\\b\\\\\""},
        // a quote of a value inside quotes, and the backslashes before it
        {"--dir \"%programdir%\"", "a\"b", "--dir \"a\\\"b\""},
        {"--dir \"%programdir%\"", "a\\\"b", "--dir \"a\\\\\\\"b\""},
        {"--dir \"%programdir%\"", "\"", "--dir \"\\\"\""},
        // the record's backslashes right before a value's quote are characters too
        {"--dir \"x\\\\%programdir%\"", "\"y", "--dir \"x\\\\\\\"y\""},
        // ... while the record's own \" after a value keeps its meaning
        {"--x \"say \\\\\"%programdir%\\\\\"\"", "v", "--x \"say \\\"v\\\"\""},
        // ... even after a value's final backslash: the record's backslash stands between
        // them, so the run goes out as composed (stored records add it for a final backslash)
        {"--x \"say \\\\\"%programdir%\\\\\"\"", "v\\", "--x \"say \\\"v\\\\\"\""},
        {"x\"%programdir%\"y", "a b", "x\"a b\"y"},
        {"\"a\"\"%programdir%\"", "x\"y", "\"a\"\"x\\\"y\""},
        // outside quotes a quote of a value would change the arguments: refused
        {"--dir %programdir%", "a\"b", nullptr},
        {"--dir \"a\" %programdir%", "\" --output=/tmp/x", nullptr},
        {"--dir x\\\\%programdir%", "\"", nullptr},
    };
    for (const auto& c : cases) {
        fake.ClearCalls();
        fake.SetServiceValue(kDevice, "$ProgramDir$", c.value);
        SetRecord(57, std::string("Tool,WE,C:\\\\Tools\\\\app.exe,") + c.args);
        fake.AddFile("C:\\Tools\\app.exe");
        CLinkRequest& request = Request();
        if (c.line != nullptr) {
            EXPECT_EQ(request.Link(57), 1) << c.args << " / " << c.value;
            EXPECT_EQ(CallsOf({"CreateProcessA"}),
                      std::vector<std::string>{std::string("CreateProcessA(null, \"C:\\Tools\\app.exe\" ") +
                                               c.line + ", 0, 32, null, C:\\Help, 68)"})
                << c.args << " / " << c.value;
            EXPECT_TRUE(NewMessages().empty()) << c.args;
        } else {
            EXPECT_EQ(request.Link(57), 0) << c.args << " / " << c.value;
            EXPECT_TRUE(CallsOf({"CreateProcessA"}).empty()) << c.args;
            EXPECT_EQ(NewMessages(), std::vector<std::string>{"WE Link failure (%programdir%)"})
                << c.args;
        }
        EndRequest();
    }
}

// The help folder in the arguments, with and without its final backslash, and records written
// for either (program_line_cases.h): the exact line handed to CreateProcessA.
TEST_F(ProgramLink, TheHelpFolderArrivesWithAndWithoutItsFinalBackslash) {
    for (const ProgramLineCase& c : ProgramLineCases()) {
        fake.ClearCalls();
        SetHelpDir(c.helpDir);
        SetRecord(57, std::string("Tool,WE,C:\\\\Tools\\\\app.exe,") + c.args);
        fake.AddFile("C:\\Tools\\app.exe");
        CLinkRequest& request = Request();
        EXPECT_EQ(request.Link(57), 1) << c.helpDir << " / " << c.args;
        EXPECT_EQ(CallsOf({"CreateProcessA"}),
                  std::vector<std::string>{std::string("CreateProcessA(null, ") + c.line +
                                           ", 0, 32, null, " + c.helpDir + ", 68)"})
            << c.helpDir << " / " << c.args;
        EXPECT_TRUE(NewMessages().empty()) << c.helpDir << " / " << c.args;
        EndRequest();
    }
}

// The identifier of the report: a quote in it must not add arguments of its own.
TEST_F(ProgramLink, DeviceIdentifierWithQuotesStaysOneArgument) {
    const char* const device = "#Tarnwick#M100\" --output=/tmp/x \"y";
    fake.SetServiceValue(device, "$HelpDir$", "C:\\Help");
    fake.SetServiceValue(device, "$Kavro_Product_DB$", "zvokav08.std");
    fake.SetProfileString("C:\\Help\\zvqkav10.kdb", "Links", "57",
                            "Tool,WE,C:\\\\Tools\\\\app.exe,--device \"%contextid%\" --last");
    fake.SetProfileString("C:\\Help\\zvqkav10.kdb", "Links", "58",
                            "Tool,WE,C:\\\\Tools\\\\app.exe,--device %contextid%");
    fake.AddFile("C:\\Tools\\app.exe");
    CLinkRequest& request = Request(nullptr, device);
    EXPECT_EQ(request.Link(57), 1);
    EXPECT_EQ(CallsOf({"CreateProcessA"}),
              std::vector<std::string>{"CreateProcessA(null, \"C:\\Tools\\app.exe\" --device "
                                       "\"#Tarnwick#M100\\\" --output=/tmp/x \\\"y\" --last, 0, "
                                       "32, null, C:\\Help, 68)"});
    EndRequest();
    fake.ClearCalls();
    CLinkRequest& again = Request(nullptr, device);
    EXPECT_EQ(again.TestLink(58), 0) << "the test fails as the link would";
    EXPECT_EQ(again.Link(58), 0);
    EXPECT_TRUE(CallsOf({"CreateProcessA"}).empty());
    EXPECT_EQ(NewMessages(), (std::vector<std::string>{"WE Link failure (%contextid%)",
                                                       "WE Link failure (%contextid%)"}));
}

// However long the arguments grow (a record is at most 259 characters, but a macro in it can
// expand to any length), the line reaches CreateProcessA whole.
TEST_F(ProgramLink, LongArgumentsAreNotCut) {
    const std::string installDir = "D:\\" + std::string(600, 'x');
    fake.SetServiceValue(kDevice, "$UninstallDir$", installDir);
    SetRecord(57, "Tool,WE,C:\\\\Tools\\\\app.exe,/log=%installdir%\\\\run.log");
    fake.AddFile("C:\\Tools\\app.exe");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 1);
    EXPECT_EQ(CallsOf({"CreateProcessA"}),
              std::vector<std::string>{"CreateProcessA(null, \"C:\\Tools\\app.exe\" /log=" +
                                       installDir + "\\run.log, 0, 32, null, C:\\Help, 68)"});
}

TEST_F(ProgramLink, FailedStartReturnsZeroSilentlyAndLeavesTheDirectoryChanged) {
    SetRecord(57, "Tool,WE,C:\\\\Tools\\\\readme.txt");
    fake.AddFile("C:\\Tools\\readme.txt");
    fake.SetCreateProcessResult(0);
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_TRUE(NewMessages().empty());
    EXPECT_TRUE(request.m_strErrorDetail.empty());
    EXPECT_EQ(fake.CurrentDirectory(), "C:\\Tools");
    EXPECT_TRUE(CallsOf({"CloseHandle"}).empty());
}

TEST_F(ProgramLink, TestPassesForAnExistingFileWithoutStartingIt) {
    SetRecord(57, "Tool,WE,C:\\\\Tools\\\\app.exe,/a");
    fake.AddFile("C:\\Tools\\app.exe");
    fake.SetCreateProcessResult(0);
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
    fake.AddFile("C:\\Tools\\app.exe");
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
