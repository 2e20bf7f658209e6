// Every link type opened for real through the exports of libkavrolink.so, with debug reporting
// on (Debug=1 in the registry file) and the message log compared line by line.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "link_fixture.h"

namespace kavro::testing {
namespace {

using Args = std::vector<std::string>;

using Links = LinkWorld;

TEST_F(Links, WinHelpRunsTheViewer) {
    EXPECT_EQ(KAVROLink(10, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLinkEx(11, m_device.Object(), nullptr), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, m_strHelp + "/RF.hlp", "1", "10"}));
    EXPECT_EQ(records[1].args, (Args{KAVRO_RECORD_ARGS, m_strHelp + "/TS.hlp>main", "11", "0"}));
    // The host's current directory stays where it was.
    EXPECT_EQ(std::filesystem::current_path(), m_before);
    EXPECT_EQ(Log(), "");
}

// No link call blocks its caller for much longer than the watch of the opener and viewers
// (one second), even when every helper it starts never exits: the longest call of each link
// type that starts one, as a ratio of the watch.
TEST_F(Links, NoLinkCallBlocksLongerThanTheWatchWhenHelpersNeverExit) {
    CScopedEnv sleep("KAVRO_TEST_SLEEP_MS", "60000");
    constexpr double kWatchMs = 1000;
    const int links[] = {10, 20, 21, 30, 40, 50, 70};  // WH, HH file and page, WE, SE, WL, TE
    double worst = 0;
    int worstLink = 0;
    for (const int link : links) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(KAVROLink(link, "#Tarnwick#M100", nullptr), 1) << link;
        const double ratio = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - start)
                                 .count() /
                             kWatchMs;
        if (ratio > worst) {
            worst = ratio;
            worstLink = link;
        }
    }
    std::printf("longest link call with never-exiting helpers: %.2f of the watch (link %d)\n",
                worst, worstLink);
    // The helpers sleep a minute; the bound leaves a loaded machine of two cores its slow
    // starts, and still tells a call that waits for a helper from one that watches it.
    EXPECT_LE(worst, 5.0) << "link " << worstLink;
    // The helpers, all still asleep, are ended here.
    const auto records = WaitForRecords(m_strRecord, std::size(links));
    EXPECT_EQ(records.size(), std::size(links));
    for (const Record& record : records) {
        std::ifstream exe("/proc/" + std::to_string(record.nPid) + "/cmdline");
        std::string argv0;
        std::getline(exe, argv0, '\0');
        if (record.nPid > 0 && argv0 == record.args[0]) ::kill(static_cast<pid_t>(record.nPid), SIGKILL);
    }
}

// The viewer gets the link ID with its sign, through the export and the posix layer alike.
TEST_F(Links, WinHelpViewerGetsNegativeLinkIdsSigned) {
    EXPECT_EQ(KAVROLink(-7, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLink(INT32_MIN, "#Tarnwick#M100", nullptr), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, m_strHelp + "/RF.hlp", "1", "-7"}));
    EXPECT_EQ(records[1].args,
              (Args{KAVRO_RECORD_ARGS, m_strHelp + "/RF.hlp", "1", "-2147483648"}));
    EXPECT_EQ(Log(), "");
}

TEST_F(Links, WinHelpWithoutViewerFails) {
    CScopedEnv none("KAVRO_WINHELP_VIEWER", std::nullopt);
    EXPECT_EQ(KAVROLink(10, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(Log(), LogLine("(Link ID:  10)\n\n(Context ID: #Tarnwick#M100)\n\nWH link failure (" +
                             m_strHelp + "\\RF.hlp)"));
}

TEST_F(Links, HtmlHelpOpensThroughTheOpener) {
    EXPECT_EQ(KAVROLink(20, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLink(21, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLink(22, "#Tarnwick#M100", nullptr), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, m_strHelp + "/RF.chm"}));
    EXPECT_EQ(records[0].strCwd, Real(m_strHelp));
    EXPECT_EQ(records[1].args, (Args{KAVRO_RECORD_ARGS, m_strHelp + "/topics/intro.htm"}));
    EXPECT_EQ(records[2].args, (Args{KAVRO_RECORD_ARGS, "http://help.example.com/vistane"}));
    EXPECT_EQ(Log(), "");
}

TEST_F(Links, ProgramsStartWithArgumentVectors) {
    EXPECT_EQ(KAVROLink(30, "#Tarnwick#M100", nullptr), 1);
    auto records = WaitForRecords(m_strRecord, 1);
    EXPECT_EQ(KAVROLink(31, "#Tarnwick#M100", nullptr), 1);
    records = WaitForRecords(m_strRecord, 2);
    ASSERT_EQ(records.size(), 2u);
    const std::string program = m_strHelp + "/bin/prog";
    EXPECT_EQ(records[0].args, (Args{program, "--flag", "a b", "$HOME;id"}));
    EXPECT_EQ(records[0].strCwd, Real(m_strHelp)) << "programs start in the help directory";
    EXPECT_EQ(records[1].args, (Args{program})) << "WX passes no arguments";
    EXPECT_NE(records[0].nParent, static_cast<long>(::getpid()));
    // The host's current directory stays where it was.
    EXPECT_EQ(std::filesystem::current_path(), m_before);
    EXPECT_TRUE(NoChildLeft());
    EXPECT_EQ(Log(), "");
}

// WinHelp, HTML Help and program links set the library's own current folder, never the
// host's current directory: a host's relative names keep their meaning after a help click,
// while the relative targets that the library tests afterwards are found in the link's folder
// as they always were.
TEST_F(Links, LinksSetTheLibrarysCurrentFolderAndNeverTheHosts) {
    const std::string database = m_strHelp + "/zvqkav10.kdb";
    WriteFile(database, ReadFile(database) +
                            "32=Beside the program,WE,prog,x\r\n"
                            "33=Beside the help,WE,RF.hlp\r\n");
    const auto besideTheProgram = [] { return KAVROPreLinkTestLink(32, "#Tarnwick#M100"); };
    const auto besideTheHelp = [] { return KAVROPreLinkTestLink(33, "#Tarnwick#M100"); };
    struct Step {
        int link;
        int program;  // what the tests of 32 and 33 answer after the link
        int help;
    };
    const Step steps[] = {
        {10, 0, 1},  // WH: the help folder
        {30, 1, 0},  // WE: the program's folder
        {21, 0, 1},  // HH: the help folder again
    };
    for (const Step& step : steps) {
        ASSERT_EQ(KAVROLink(step.link, "#Tarnwick#M100", nullptr), 1) << step.link;
        EXPECT_EQ(std::filesystem::current_path(), m_before) << "after link " << step.link;
        EXPECT_EQ(besideTheProgram(), step.program) << "after link " << step.link;
        EXPECT_EQ(besideTheHelp(), step.help) << "after link " << step.link;
    }
    WaitForRecords(m_strRecord, 3);
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(Links, ShellAndWebLinks) {
    EXPECT_EQ(KAVROLink(40, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLink(50, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLink(100, "#Tarnwick#M100", nullptr), 1) << "from the product database";
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, m_strHelp + "/docs/guide.pdf"}));
    EXPECT_EQ(records[0].strCwd, Real(m_strHelp + "/docs"));
    EXPECT_EQ(records[1].args, (Args{KAVRO_RECORD_ARGS, "https://www.example.com/a?b=1&c=$(id)"}));
    EXPECT_EQ(records[2].args, (Args{KAVRO_RECORD_ARGS, "https://product.example.com/m100"}));
    EXPECT_TRUE(NoChildLeft());
    EXPECT_EQ(Log(), "");
}

TEST_F(Links, ShellFailureIsReported) {
    CScopedEnv fails("KAVRO_TEST_EXIT", "1");
    EXPECT_EQ(KAVROLink(40, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(KAVROLink(50, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(Log(), LogLine("(Link ID:  40)\n\n(Context ID: #Tarnwick#M100)\n\nSE Link failure (40)") +
                         LogLine("(Link ID:  50)\n\n(Context ID: #Tarnwick#M100)\n\nCouldn't open the "
                                 "default Web browser for: https://www.example.com/a?b=1&c=$(id)."));
}

TEST_F(Links, EntryPointWithAndWithoutADevice) {
    CScopedEnv result("KAVRO_TEST_ENTRY_RESULT", "5");
    EXPECT_EQ(KAVROLinkEx(60, m_device.Object(), nullptr), 5) << "the entry point's own result";
    EXPECT_EQ(KAVROLink(60, nullptr, nullptr), 5) << "the service's current device finds the help";
    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 2u) << ReadFile(m_strRecord);
    EXPECT_EQ(records[0].fields.Line(), "link=60, id=bstr, length=14, text=#Tarnwick#M100");
    EXPECT_EQ(records[1].fields.Line(), "link=60, id=bstr, length=0, text=");
    // Without a device the service cannot answer for the empty identifier; the help is found
    // through its current device, and the unanswered questions are reported on the way.
    const std::string head = "(Link ID:  0)\n\n(Context ID: )\n\n";
    EXPECT_EQ(Log(), LogLine(head + "Unknown or couldn't get help directory from device information.") +
                         LogLine(head + "Unknown or couldn't get product database registry information "
                                        "from device information.") +
                         LogLine(head + "Unknown or could't get KAVRO database directory from device "
                                        "information."));
}

// A device object's identifier ends at its first NUL: the entry point gets a BSTR of the part
// before it, its length (the 4-byte prefix) that part's, and the link's messages and service
// questions use the same identifier.
TEST_F(Links, EntryPointGetsTheIdentifierCutAtItsFirstNul) {
    const std::u16string id(u"#Tarnwick#M100\0#Other", 20);
    CDeviceObject<char16_t> device{
        id,
        [](const std::u16string& text) {
            return ::SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
        },
        [](const char* fault) { ADD_FAILURE() << fault; }};
    EXPECT_EQ(KAVROLinkEx(60, device.Object(), nullptr), 1);
    EXPECT_EQ(KAVROLinkEx(12, device.Object(), nullptr), 0);
    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u) << ReadFile(m_strRecord);
    EXPECT_EQ(records[0].fields.Line(), "link=60, id=bstr, length=14, text=#Tarnwick#M100");
    EXPECT_EQ(Log(), LogLine("(Link ID:  12)\n\n(Context ID: #Tarnwick#M100)\n\nMissing or invalid file " +
                             m_strHelp + "\\NOPE.hlp."));
}

TEST_F(Links, EntryPointFailures) {
    CScopedEnv result("KAVRO_TEST_ENTRY_RESULT", "0");
    EXPECT_EQ(KAVROLink(60, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(KAVROLink(61, "#Tarnwick#M100", nullptr), 0);
    const std::string library = m_strHelp + "\\lib\\testlink.so";
    const std::string missing = m_strHelp + "\\lib\\missing.so";
    EXPECT_EQ(Log(), LogLine("(Link ID:  60)\n\n(Context ID: #Tarnwick#M100)\n\nTD link failure (" + library + ")") +
                         LogLine("(Link ID:  61)\n\n(Context ID: #Tarnwick#M100)\n\nMissing or invalid file " +
                                 missing + "."));
}

// An entry point that changes the database, the device file and a target, then tests links
// through the library from inside the call that loaded it: each of these nested calls sees the
// files as they are now, exactly as the same test made after the outer call returns.
TEST_F(Links, CallsFromInsideAnEntryPointSeeTheFilesAsTheyAre) {
    const std::string database = m_strHelp + "/zvqkav10.kdb";
    const std::string self = m_strHelp + "/lib/nested.so";
    std::filesystem::copy_file(KAVRO_NESTED_LINK_LIBRARY, self);
    WriteFile(database, ReadFile(database) + "62=Nested,TD,%helpdir%\\\\lib\\\\nested.so\r\n");
    CScopedEnv nestedDatabase("KAVRO_TEST_NESTED_DATABASE", database);
    CScopedEnv nestedDevices("KAVRO_TEST_NESTED_DEVICES", m_dir / "devices.ini");
    CScopedEnv nestedHelp("KAVRO_TEST_NESTED_HELP", m_strHelp);
    CScopedEnv nestedSelf("KAVRO_TEST_NESTED_SELF", self);
    // Past the window in which a change could carry the times of the one before it, so that
    // the outer call takes the files from kept parses, as a host's calls do.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(KAVROPreLinkTestLink(65, "#Tarnwick#M100"), 0);
    ASSERT_EQ(KAVROPreLinkTestLink(40, "#Tarnwick#M300"), 0);
    std::filesystem::remove(m_dir / "messages.log");

    EXPECT_EQ(KAVROLink(62, "#Tarnwick#M100", nullptr), 1);
    const std::vector<Record> records = Records();
    ASSERT_EQ(records.size(), 1u) << ReadFile(m_strRecord);
    EXPECT_EQ(records[0].fields.Line(), "link=62, added=1, device=1, removed=0");
    EXPECT_EQ(Log(), LogLine("(Link ID:  62)\n\n(Context ID: #Tarnwick#M100)\n\nMissing or invalid file " +
                             m_strHelp + "\\lib\\nested.so."))
        << "only the removed library is missing";
    // After the call, the same tests answer the same.
    EXPECT_EQ(KAVROPreLinkTestLink(65, "#Tarnwick#M100"), 1);
    EXPECT_EQ(KAVROPreLinkTestLink(40, "#Tarnwick#M300"), 1);
    EXPECT_EQ(KAVROPreLinkTestLink(62, "#Tarnwick#M100"), 0);
}

TEST_F(Links, TourAndTargetDirectoryFallback) {
    EXPECT_EQ(KAVROLink(70, "#Tarnwick#M100", nullptr), 1);
    EXPECT_EQ(KAVROLink(71, "#Tarnwick#M100", nullptr), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    const std::string tours = m_dir.Path() + "/tours/m100";
    const std::string fallback = m_dir.Path() + "/target/M200/tour";
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, tours + "/tour.htm"}));
    EXPECT_EQ(records[0].strCwd, Real(tours));
    EXPECT_EQ(records[1].args, (Args{KAVRO_RECORD_ARGS, fallback + "/tour.htm"}));
    EXPECT_EQ(records[1].strCwd, Real(fallback));
    EXPECT_EQ(Log(), "");
}

TEST_F(Links, TestsClassifyAndLookUpWithoutStartingAnything) {
    EXPECT_EQ(KAVROPreLinkTestLink(40, "#Tarnwick#M100"), 1);
    EXPECT_EQ(KAVROPreLinkTestLinkEx(30, m_device.Object()), 1);
    EXPECT_EQ(KavroValidateLink(m_device.Object(), 70), 1);
    EXPECT_EQ(KAVROPreLinkTestLinkEx(40, nullptr), 0);
    EXPECT_EQ(KAVROGetLinkHelpType(11, m_device.Object()), 2);
    EXPECT_EQ(KAVROGetLinkHelpType(10, m_device.Object()), 1);
    EXPECT_EQ(KAVROLookupLinkIDByName("scanning", m_device.Object()), 40);
    EXPECT_EQ(KAVROLookupLinkIDByNameEx("Tour", m_device.Object()), 70);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(Log(), "");
}

TEST_F(Links, FailuresAreLoggedInOrder) {
    EXPECT_EQ(KAVROLink(90, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(KAVROLink(999, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(KAVROLink(12, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(KAVROLink(80, "#Tarnwick#M100", nullptr), 0) << "TA has no action";
    const std::string head = "(Link ID:  %)\n\n(Context ID: #Tarnwick#M100)\n\n";
    auto line = [&](const char* id, const std::string& body) {
        std::string text = head;
        text.replace(text.find('%'), 1, id);
        return LogLine(text + body);
    };
    EXPECT_EQ(Log(), line("90", "Invalid link type (XX)") + line("999", "Nonexistent or invalid link") +
                         line("12", "Missing or invalid file " + m_strHelp + "\\NOPE.hlp."));
    EXPECT_TRUE(Records().empty());
}

TEST_F(Links, MissingHelpDirectoryIsReported) {
    std::filesystem::remove_all(m_strHelp);
    EXPECT_EQ(KAVROLink(10, "#Tarnwick#M100", nullptr), 0);
    EXPECT_EQ(Log(), LogLine("(Link ID:  0)\n\n(Context ID: #Tarnwick#M100)\n\nMissing or invalid directory (" +
                             m_strHelp + ")"));
}

// A dialog of the host: a static label (no ID of its own) before an edit box with ID 120.
struct Control {
    int nId;
    Control* pNext;
};
Control g_edit{120, nullptr};
Control g_label{65535, &g_edit};
void* NextSibling(void* window) { return static_cast<Control*>(window)->pNext; }
int ControlId(void* window) { return static_cast<Control*>(window)->nId; }

TEST_F(Links, ContextHelpWithTheHostsWindowQueries) {
    const KAVRO_HELPENTRY table[] = {{120, 40}, {0, 0}};
    HELPINFO info{sizeof(HELPINFO), 1, 65535, &g_label, 0, {0, 0}};
    ::KavroSetWindowQueries(NextSibling, ControlId);
    EXPECT_EQ(KavroHandleContextSensitiveHelp(m_device.Object(), table, &info), 1);
    ::KavroSetWindowQueries(nullptr, nullptr);
    // Without the queries the label has no sibling: 65535 is looked up and not found.
    EXPECT_EQ(KavroHandleContextSensitiveHelp(m_device.Object(), table, &info), 0);
    EXPECT_EQ(KavroHandleHelpButton(nullptr, m_device.Object(), 50), 1);
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].args, (Args{KAVRO_RECORD_ARGS, m_strHelp + "/docs/guide.pdf"}));
    EXPECT_EQ(records[1].args, (Args{KAVRO_RECORD_ARGS, "https://www.example.com/a?b=1&c=$(id)"}));
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace kavro::testing
