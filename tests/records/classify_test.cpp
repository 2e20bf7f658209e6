// ClassifyLink, PrepareTarget, CheckPath and ClassifyHelpFile.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

// Gives each test a fresh request. The tests set its record directly, in the form "x,code,target",
// and call ClassifyLink before PrepareTarget, which relies on the link type and the check flag
// that the first call leaves behind.
class ClassifyTest : public CoreTest {
protected:
    void SetUp() override {
        // The tests compare the messages that Bodies() returns, so debug is on for all of them.
        DebugOn();
        request = MakeRequest();
    }
    std::unique_ptr<CLinkRequest> request;
};

struct TypeRow {
    std::string code;
    int result;
    int32_t linkType;
    uint8_t verify;
};

// An unknown code fails but still writes both members: link type 0 and the check flag 1.
TEST_F(ClassifyTest, TypeCodesGiveLinkTypesAndTheTargetCheck) {
    const TypeRow rows[] = {
        {"WH", 1, 1, 0}, {"WE", 1, 2, 1}, {"WX", 1, 3, 1}, {"TE", 1, 4, 0}, {"TD", 1, 5, 1},
        {"SE", 1, 6, 1}, {"TA", 1, 7, 1}, {"WL", 1, 8, 0}, {"HH", 1, 9, 0},
        {"wh", 0, 0, 1},   // case counts
        {"WH ", 0, 0, 1},  // a trailing blank stays in the field
        {"", 0, 0, 1},
    };
    std::vector<std::string> expected;
    for (const TypeRow& row : rows) {
        request->m_strRecord = "x," + row.code + ",t";
        // 99 and 7 occur in no row, so a member that ClassifyLink failed to set would show up here
        // instead of keeping a fitting value from the row before.
        request->m_nLinkType = 99;
        request->m_bVerifyTarget = 7;
        EXPECT_EQ(request->ClassifyLink(), row.result) << row.code;
        EXPECT_EQ(request->m_nLinkType, row.linkType) << row.code;
        EXPECT_EQ(request->m_bVerifyTarget, row.verify) << row.code;
        if (row.result == 0) expected.push_back("Invalid link type (" + row.code + ")");
    }
    // The row with the empty code is the last to fail, so its message is the last in the list.
    expected.back() = "Invalid link type (%s)";  // the empty code leaves the %s as written
    // Compares all messages at once, which also proves that the nine valid codes produced none.
    EXPECT_EQ(Bodies(), expected);
}

TEST_F(ClassifyTest, WinHelpTargetsAreClassifiedNotChecked) {
    // Six two-letter targets have their own help type. Any other target gets 1, the same as "RF";
    // so does "ts", because case counts here too.
    const std::pair<std::string, int32_t> rows[] = {
        {"RF", 1}, {"TS", 2}, {"TK", 3}, {"DR", 4}, {"CS", 5}, {"TU", 6},
        {"Guide", 1}, {"ts", 1},
    };
    for (const auto& [target, helpType] : rows) {
        request->m_strRecord = "x,WH," + target;
        ASSERT_EQ(request->ClassifyLink(), 1);
        EXPECT_EQ(request->PrepareTarget(), 1) << target;
        EXPECT_EQ(request->m_strTarget, target);
        EXPECT_EQ(request->m_nHelpType, helpType) << target;
    }
    // WH links have the check flag at 0, so no target may have been looked up.
    EXPECT_TRUE(fake.CallsNamed("FindFile").empty());
}

TEST_F(ClassifyTest, EmptyTargetFailsForEveryType) {
    // WH and WL skip the check of the target and SE asks for it. An empty target must fail either
    // way, with one message for each code.
    for (const char* code : {"WH", "SE", "WL"}) {
        request->m_strRecord = std::string("x,") + code + ",";
        request->ClassifyLink();
        EXPECT_EQ(request->PrepareTarget(), 0) << code;
    }
    const std::vector<std::string> bodies(3, "KAVRO link information missing. ");
    EXPECT_EQ(Bodies(), bodies);
}

TEST_F(ClassifyTest, CheckedTargetsMustExist) {
    fake.AddFile("C:\\Docs\\readme.txt");
    // Four backslashes in the literal are two in the record, and GetField reads those as one.
    request->m_strRecord = "x,SE,C:\\\\Docs\\\\readme.txt";
    request->ClassifyLink();
    // Set beforehand to show that PrepareTarget resets it: the target of a link is checked as a
    // file, as the wording of the message further down confirms.
    request->m_bCheckingDir = 1;
    EXPECT_EQ(request->PrepareTarget(), 1);
    // The working folder is the path of the target without its last part.
    EXPECT_EQ(request->m_strWorkDir, "C:\\Docs");
    EXPECT_EQ(request->m_bCheckingDir, 0);
    EXPECT_EQ(request->m_nHelpType, 0);  // only WH links get a help type

    request->m_strRecord = "x,TA,C:\\\\Docs\\\\gone.txt";
    request->ClassifyLink();
    EXPECT_EQ(request->PrepareTarget(), 0);
    EXPECT_EQ(request->m_strWorkDir, "C:\\Docs");  // unchanged by the failure
    const std::vector<std::string> bodies = {"Missing or invalid file C:\\Docs\\gone.txt."};
    EXPECT_EQ(Bodies(), bodies);
}

// The check passes for a folder as well as for a file, so WE may point at one.
TEST_F(ClassifyTest, ProgramTargetMayBeADirectory) {
    fake.AddDirectory("C:\\Tools");
    request->m_strRecord = "x,WE,C:\\\\Tools";
    request->ClassifyLink();
    EXPECT_EQ(request->PrepareTarget(), 1);
}

// One call of CheckPath with everything it may change: the name it searches for, the working
// folder and the message.
struct PathRow {
    std::string path;
    uint8_t checkingDir;
    int result;
    std::string probe;    // the name searched
    std::string workDir;  // "<kept>" when unchanged
    std::string message;  // "" when none
};

TEST_F(ClassifyTest, CheckPathSearchesThePathLessOneFinalBackslash) {
    fake.AddDirectory("C:\\Docs");
    fake.AddFile("C:\\Docs\\readme.txt");
    fake.AddFile("readme.txt");
    // In the third row the path ends in two backslashes. Only one is removed, so the search is for
    // "C:\Docs\" and fails, while the message repeats the path as it was given. A name without a
    // folder part succeeds and empties the working folder.
    const PathRow rows[] = {
        {"C:\\Docs\\readme.txt", 0, 1, "C:\\Docs\\readme.txt", "C:\\Docs", ""},
        {"C:\\Docs\\", 1, 1, "C:\\Docs", "C:\\Docs", ""},
        {"C:\\Docs\\\\", 1, 0, "C:\\Docs\\", "<kept>", "Missing or invalid directory (C:\\Docs\\\\)"},
        {"readme.txt", 0, 1, "readme.txt", "", ""},  // no folder part
        {"C:\\Nope", 1, 0, "C:\\Nope", "<kept>", "Missing or invalid directory (C:\\Nope)"},
        {"C:\\Nope", 0, 0, "C:\\Nope", "<kept>", "Missing or invalid file C:\\Nope."},
        {"", 1, 0, "<none>", "<kept>", ""},
    };
    for (const PathRow& row : rows) {
        // Forgets the searches of earlier rows. Message boxes are counted from here instead, so
        // each row can tell whether it added one.
        fake.ClearCalls();
        const size_t boxes = fake.MessageBoxes().size();
        // A marker that no path yields, so an untouched working folder can be told from one set to
        // empty.
        request->m_strWorkDir = "<kept>";
        request->m_strErrorDetail = "before";
        request->m_bCheckingDir = row.checkingDir;
        EXPECT_EQ(request->CheckPath(row.path), row.result) << row.path;
        const auto searches = fake.CallsNamed("FindFile");
        if (row.probe == "<none>") {
            EXPECT_TRUE(searches.empty());
        } else {
            // The whole list is compared: exactly one search, without a second try under another
            // spelling.
            EXPECT_EQ(searches, std::vector<std::string>{"FindFile(" + row.probe + ")"}) << row.path;
        }
        EXPECT_EQ(request->m_strWorkDir, row.workDir) << row.path;
        if (row.message.empty()) {
            EXPECT_EQ(fake.MessageBoxes().size(), boxes) << row.path;
        } else {
            // ASSERT, since back() on the next line needs a message to be there.
            ASSERT_EQ(fake.MessageBoxes().size(), boxes + 1) << row.path;
            EXPECT_EQ(Bodies().back(), row.message);
            EXPECT_EQ(request->m_strErrorDetail, row.path);
        }
        // An empty path fails silently: no search, no message, and the error detail of an earlier
        // failure stays.
        if (row.path.empty()) {
            EXPECT_EQ(request->m_strErrorDetail, "before");
        }
    }
}

}  // namespace
}  // namespace kavro::testing
