// The launch plans: what each call would start (program, arguments, folder, watch, standard
// streams) and why it would start nothing, computed without starting anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/launch_plan.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::LaunchPlan;
using platform::posix::StandardStream;
namespace posix = platform::posix;

// Each test gets its own folder with a bin directory of links and an environment that points only
// there, so what a plan finds does not depend on the programs installed on the machine.
class LaunchPlans : public ::testing::Test {
protected:
    void SetUp() override {
        // The links need their parent folder first. PATH already names bin by now, since the
        // members are built before SetUp runs, but it is read only when a test asks for a plan.
        std::filesystem::create_directories(m_strBin);
        // The plans must name the link, not the program behind it: the print row expects bin/lp
        // although both lp and prog lead to the same recorder.
        std::filesystem::create_symlink(KAVRO_RECORD_ARGS, m_strBin + "/lp");
        std::filesystem::create_symlink(KAVRO_RECORD_ARGS, m_strBin + "/prog");
        std::filesystem::create_symlink(KAVRO_FAKE_XDG_MIME, m_strBin + "/xdg-mime");
        // The find executable row needs this file to exist in docs, while the refusal table asks
        // the same folder for missing.pdf, which is not there.
        WriteFile(m_dir / "docs/guide.pdf", "%PDF");
    }

    // Must stay the first member: the paths and settings below are built from it in declaration
    // order, and they are destroyed before it.
    CTempDir m_dir;
    const std::string m_strRecord = m_dir / "record.txt";
    const std::string m_strBin = m_dir / "bin";
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "no-registry.reg"};
    CScopedEnv m_record{"KAVRO_TEST_RECORD", m_strRecord};
    // The opener is given as a full path, the viewer below as a bare name that has to be found
    // through PATH. The expected programs differ accordingly: the path itself against bin/prog.
    CScopedEnv m_opener{"KAVRO_OPENER", std::string(KAVRO_RECORD_ARGS)};
    CScopedEnv m_viewer{"KAVRO_WINHELP_VIEWER", "prog"};
    CScopedEnv m_path{"PATH", m_strBin};
};

// The plan is held as a function, so it is computed inside the loop and a failure is reported
// under the name of its row.
struct PlanRow {
    const char* name;
    std::function<LaunchPlan()> plan;
    std::string program;  // relative to the test folder when it does not start with "/"
    std::vector<std::string> args;
    // No value means the plan must leave the folder unset; a null folder and an empty one both
    // lead to that.
    std::optional<std::string> folder;
    bool watched;
};

TEST_F(LaunchPlans, WhatEachCallStarts) {
    const std::string opener = KAVRO_RECORD_ARGS;
    const std::string docs = m_dir / "docs";
    // Backslashes in file names and folders become slashes and the drive letter stays, but a web
    // address is left untouched. A name starting with a dash gets "./" in front so that it cannot
    // be read as an option. "$HOME" stays literal, as no shell expands it. Numbers for the viewer
    // are written signed: 0xFFFFFFFF becomes "-1". The ">main" suffix is kept for winhelp and cut
    // off for the html help opener.
    const PlanRow rows[] = {
        {"open", [] { return posix::PlanShellExecute("open", "C:\\Docs\\guide.pdf", "C:\\Docs"); },
         opener, {opener, "C:/Docs/guide.pdf"}, "C:/Docs", true},
        {"OPEN", [] { return posix::PlanShellExecute("OPEN", "guide.pdf", nullptr); },
         opener, {opener, "guide.pdf"}, std::nullopt, true},
        {"edit", [] { return posix::PlanShellExecute("edit", "a.txt", ""); },
         opener, {opener, "a.txt"}, std::nullopt, true},  // an empty folder is none
        {"explore", [] { return posix::PlanShellExecute("explore", "C:\\Docs", nullptr); },
         opener, {opener, "C:/Docs"}, std::nullopt, true},
        {"empty verb", [] { return posix::PlanShellExecute("", "a.txt", nullptr); },
         opener, {opener, "a.txt"}, std::nullopt, true},
        {"null verb", [] { return posix::PlanShellExecute(nullptr, "a.txt", nullptr); },
         opener, {opener, "a.txt"}, std::nullopt, true},
        {"web address", [] { return posix::PlanShellExecute("open", "https://x.example/a\\b", nullptr); },
         opener, {opener, "https://x.example/a\\b"}, std::nullopt, true},
        {"dash name", [] { return posix::PlanShellExecute("open", "-o\\page.txt", nullptr); },
         opener, {opener, "./-o/page.txt"}, std::nullopt, true},
        {"print", [] { return posix::PlanShellExecute("print", "C:\\Docs\\guide.pdf", "C:\\Docs"); },
         "bin/lp", {"lp", "C:/Docs/guide.pdf"}, "C:/Docs", true},
        {"find executable", [&] { return posix::PlanFindExecutable("guide.pdf", docs.c_str()); },
         opener, {opener, "guide.pdf"}, docs, true},
        {"program link",
         [] { return posix::PlanCreateProcess(nullptr, "prog --flag \"a b\" $HOME", nullptr, "C:\\Work"); },
         "bin/prog", {"prog", "--flag", "a b", "$HOME"}, "C:/Work", false},
        {"program link with application name",
         [] { return posix::PlanCreateProcess("prog", "argv0 x", nullptr, nullptr); },
         "bin/prog", {"argv0", "x"}, std::nullopt, false},
        {"winhelp",
         [] { return posix::PlanWinHelp("C:\\Help\\RF.hlp>main", 0xFFFFFFFFu,
                                        static_cast<platform::ULONG_PTR>(static_cast<intptr_t>(-7))); },
         "bin/prog", {"prog", "C:/Help/RF.hlp>main", "-1", "-7"}, std::nullopt, true},
        {"html help opener", [] { return posix::PlanHtmlHelpOpener("C:\\Help\\guide.htm>main"); },
         opener, {opener, "C:/Help/guide.htm"}, std::nullopt, true},
        {"viewer", [] { return posix::PlanViewer("prog", "guide.chm::/a.htm", 15, 4711); },
         "bin/prog", {"prog", "guide.chm::/a.htm", "15", "4711"}, std::nullopt, true},
    };
    for (const PlanRow& row : rows) {
        const LaunchPlan plan = row.plan();
        // Stops the whole test at the first row that is refused, because the checks below would
        // only repeat that failure field by field.
        ASSERT_TRUE(plan.Starts()) << row.name << ": " << plan.strWhy;
        // Each row must name a program, since front() on an empty string is undefined. "bin/lp"
        // becomes the path of lp inside the test folder; a path starting with "/" is compared as
        // it stands.
        const std::string program = row.program.front() == '/' ? row.program : m_dir / row.program;
        EXPECT_EQ(plan.strProgram, program) << row.name;
        EXPECT_EQ(plan.args, row.args) << row.name;
        EXPECT_EQ(plan.folder, row.folder) << row.name;
        EXPECT_EQ(plan.bWatched, row.watched) << row.name;
        EXPECT_FALSE(plan.environment.has_value()) << row.name;
        EXPECT_EQ(plan.input, StandardStream::kNull) << row.name;
        EXPECT_EQ(plan.output, StandardStream::kNull) << row.name;
        EXPECT_EQ(plan.error, StandardStream::kHost) << row.name << ": the test has a standard error";
        EXPECT_EQ(plan.nFailure, 0u) << row.name;
    }
    // The opener, lp and prog are all the recorder, and KAVRO_TEST_RECORD names this file, so a
    // record here would mean that a plan had run something.
    EXPECT_TRUE(ReadRecords(m_strRecord).empty()) << "planning starts nothing";
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(LaunchPlans, AnEnvironmentBlockBecomesTheProgramsEnvironment) {
    // The length is needed because the block contains nulls: without it the string would end after
    // "A=1". The entries take 4 and 12 bytes with their nulls, the empty entry that ends the block
    // takes 1, and the 18th byte is the literal's own terminator.
    const std::string block("A=1\0B=two words\0\0", 18);
    const LaunchPlan plan = posix::PlanCreateProcess(nullptr, "prog", block.data(), nullptr);
    // Has to stop the test here, as reading an optional without a value is undefined.
    ASSERT_TRUE(plan.environment.has_value());
    EXPECT_EQ(*plan.environment, (std::vector<std::string>{"A=1", "B=two words"}));
}

TEST_F(LaunchPlans, ADesktopQueryReadsItsOutput) {
    // The caller passes only the arguments; the plan puts the program name in front as args[0]
    // and, unlike the plans in the table above, captures the output.
    const LaunchPlan plan = posix::PlanDesktopQuery({"query", "filetype", "/x/a.pdf"});
    ASSERT_TRUE(plan.Starts());
    EXPECT_EQ(plan.strProgram, m_strBin + "/xdg-mime");
    EXPECT_EQ(plan.args, (std::vector<std::string>{"xdg-mime", "query", "filetype", "/x/a.pdf"}));
    EXPECT_EQ(plan.output, StandardStream::kCaptured);
    EXPECT_TRUE(plan.bWatched);
}

// A refused plan carries a failure code and a reason; the reason is matched by a fragment, so its
// wording may change around that part.
struct RefusalRow {
    const char* name;
    std::function<LaunchPlan()> plan;
    uint32_t failure;
    const char* why;  // a part of strWhy
};

TEST_F(LaunchPlans, WhatStartsNothingSaysWhy) {
    // A verb that is not known, or an opener or lp that cannot be found, gives 31; a missing file,
    // program or help viewer gives 2.
    const RefusalRow rows[] = {
        {"unknown verb", [] { return posix::PlanShellExecute("runas", "a.txt", nullptr); }, 31,
         "\"runas\""},
        {"no file", [] { return posix::PlanShellExecute("open", "", nullptr); }, 2, "no file"},
        {"null file", [] { return posix::PlanShellExecute("open", nullptr, nullptr); }, 2, "no file"},
        {"no opener", [] {
             // The changed variable lives until the lambda returns, and the returned plan is built
             // before that, so the setting is in force for the whole computation.
             CScopedEnv none("KAVRO_OPENER", "");
             return posix::PlanShellExecute("open", "a.txt", nullptr);
         }, 31, "no opener"},
        {"opener not on PATH", [] {
             // Same code as with an empty opener, but the reason must quote the name that was
             // looked for.
             CScopedEnv none("KAVRO_OPENER", "no-such-opener");
             return posix::PlanOpener("a.txt", nullptr);
         }, 31, "\"no-such-opener\" is not found on PATH"},
        {"no lp", [] {
             CScopedEnv path("PATH", "/nonexistent");
             return posix::PlanPrint("a.txt", nullptr);
         }, 31, "\"lp\""},
        {"missing file", [&] { return posix::PlanFindExecutable("missing.pdf", (m_dir / "docs").c_str()); },
         2, "missing.pdf"},
        {"no program", [] { return posix::PlanCreateProcess(nullptr, "  ", nullptr, nullptr); }, 2,
         "no program"},
        {"program not found", [] { return posix::PlanCreateProcess(nullptr, "nope.exe a", nullptr, nullptr); },
         2, "\"nope.exe\""},
        {"no viewer", [] {
             CScopedEnv none("KAVRO_WINHELP_VIEWER", std::nullopt);
             return posix::PlanWinHelp("RF.hlp", 1, 57);
         }, 2, "no viewer"},
        {"no html help file", [] { return posix::PlanHtmlHelpOpener(">main"); }, 2, "no file"},
    };
    for (const RefusalRow& row : rows) {
        const LaunchPlan plan = row.plan();
        EXPECT_FALSE(plan.Starts()) << row.name;
        EXPECT_EQ(plan.nFailure, row.failure) << row.name;
        EXPECT_NE(plan.strWhy.find(row.why), std::string::npos) << row.name << ": " << plan.strWhy;
        // A refused plan must not carry a half-built command line.
        EXPECT_TRUE(plan.args.empty()) << row.name;
    }
}

}  // namespace
}  // namespace kavro::testing
