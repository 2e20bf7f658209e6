// TE links through the fake: the service queries with their device identifiers, the
// target-directory fallback, the tour page rules and the shell call.
#include <gtest/gtest.h>

#include "support/core_fixture.h"

namespace kavro::testing {
namespace {

class TourLink : public CoreTest {
protected:
    TourLink() { ScriptLinkDevice(); }

    std::vector<std::string> TourQueries() const {
        std::vector<std::string> queries;
        for (const std::string& line : CallsOf({"Service.GetDeviceValue"}))
            if (line.find("$TourDir$") != std::string::npos ||
                line.find("$TargetDir$") != std::string::npos)
                queries.push_back(line);
        return queries;
    }
};

struct TourCase {
    const char* name;
    const char* record;
    const char* tourDirAnswer;    // for #Tarnwick#M100, null: the query fails
    const char* targetDirAnswer;  // for #Tarnwick, null: not scripted
    const char* existing;         // made to exist besides the tour directory, or null
    const char* tourDir;          // the directory that must exist
    const char* shellCall;
};

TEST_F(TourLink, FindsTheTourAndOpensItsPage) {
    const TourCase cases[] = {
        {"page in the tour directory", "Tour,TE,start.htm,M100", "D:\\Tours\\M100", nullptr,
         "D:\\Tours\\M100\\start.htm", "D:\\Tours\\M100",
         "ShellExecuteA(null, open, D:\\Tours\\M100\\start.htm, null, D:\\Tours\\M100, 1)"},
        // the page does not double the backslash; the working directory keeps it
        {"final backslash", "Tour,TE,start.htm,M100", "D:\\Tours\\M100\\", nullptr,
         "D:\\Tours\\M100\\start.htm", "D:\\Tours\\M100",
         "ShellExecuteA(null, open, D:\\Tours\\M100\\start.htm, null, D:\\Tours\\M100\\, 1)"},
        {"fallback under the target directory", "Tour,TE,start.htm,M100", nullptr, "C:\\Suite",
         "C:\\Suite\\M100\\tour\\start.htm", "C:\\Suite\\M100\\tour",
         "ShellExecuteA(null, open, C:\\Suite\\M100\\tour\\start.htm, null, C:\\Suite\\M100\\tour, 1)"},
        {"web address, untested", "Tour,TE,http://example.com/tour,M100", "D:\\Tours\\M100",
         nullptr, nullptr, "D:\\Tours\\M100",
         "ShellExecuteA(null, open, http://example.com/tour, null, D:\\Tours\\M100, 1)"},
        {"absolute file without .htm", "Tour,TE,E:\\\\Media\\\\tour.exe,M100", "D:\\Tours\\M100",
         nullptr, "E:\\Media\\tour.exe", "D:\\Tours\\M100",
         "ShellExecuteA(null, open, E:\\Media\\tour.exe, null, D:\\Tours\\M100, 1)"},
    };
    for (const TourCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tourDirAnswer != nullptr) {
            fake.SetServiceValue(kDevice, "$TourDir$", c.tourDirAnswer);
        } else {
            fake.SetServiceFailure(kDevice, "$TourDir$", kE_FAIL);
        }
        if (c.targetDirAnswer != nullptr)
            fake.SetServiceValue("#Tarnwick", "$TargetDir$", c.targetDirAnswer);
        fake.AddDirectory(c.tourDir);
        if (c.existing != nullptr) fake.AddFile(c.existing);
        SetRecord(57, c.record);

        CLinkRequest& request = Request();
        EXPECT_EQ(request.Link(57), 1);
        EXPECT_EQ(CallsOf({"ShellExecuteA"}), std::vector<std::string>{c.shellCall});
        EXPECT_TRUE(NewMessages().empty());
        // the preparation cleared the link ID and the command
        EXPECT_EQ(request.m_nLinkId, 0);
        EXPECT_EQ(request.m_nHelpCommand, 0);
        EndRequest();
        EXPECT_EQ(fake.ServiceReferences(), 0);
        EXPECT_EQ(fake.LiveStrings(), 0);
    }
}

TEST_F(TourLink, AsksForTheModelsTourDirectoryThenTheMakersTargetDirectory) {
    fake.SetServiceFailure(kDevice, "$TourDir$", kE_FAIL);
    fake.SetServiceValue("#Tarnwick", "$TargetDir$", "C:\\Suite");
    fake.AddFile("C:\\Suite\\M100\\tour\\start.htm");
    SetRecord(57, "Tour,TE,start.htm,M100");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.TestLink(57), 1);
    const auto queries = TourQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].rfind("Service.GetDeviceValue(#Tarnwick#M100, $TourDir$)", 0), 0u)
        << queries[0];
    EXPECT_EQ(queries[1].rfind("Service.GetDeviceValue(#Tarnwick, $TargetDir$)", 0), 0u)
        << queries[1];
    EXPECT_TRUE(CallsOf({"ShellExecuteA"}).empty());
    EXPECT_EQ(request.m_strTourTarget, "C:\\Suite\\M100\\tour\\start.htm");
    EndRequest();
    EXPECT_EQ(fake.ServiceReferences(), 0);
}

struct TourFailure {
    const char* name;
    const char* record;
    const char* tourDirAnswer;  // null: the query fails (and no target directory is known)
    bool dirExists;
    int testResult;
    int linkResult;
    std::vector<std::string> messages;
};

TEST_F(TourLink, FailuresAndTheirMessages) {
    const TourFailure cases[] = {
        {"tour directory missing", "Tour,TE,start.htm,M100", "D:\\Tours\\M100", false, 0, 0,
         {"Missing or invalid directory (D:\\Tours\\M100)"}},
        // with neither answer the fallback is a directory that does not exist
        {"no answer at all", "Tour,TE,start.htm,M100", nullptr, false, 0, 0,
         {"Missing or invalid directory (\\M100\\tour)"}},
        // an empty directory is not even tested, so nothing is said
        {"empty tour directory", "Tour,TE,start.htm,M100", "", false, 0, 0, {}},
        {"page missing", "Tour,TE,start.htm,M100", "D:\\Tours\\M100", true, 0, 0,
         {"Missing or invalid file D:\\Tours\\M100\\start.htm."}},
    };
    for (const TourFailure& c : cases) {
        SCOPED_TRACE(c.name);
        fake.RemovePath("D:\\Tours\\M100\\start.htm");
        fake.RemovePath("D:\\Tours\\M100");
        if (c.tourDirAnswer != nullptr) {
            fake.SetServiceValue(kDevice, "$TourDir$", c.tourDirAnswer);
        } else {
            fake.SetServiceFailure(kDevice, "$TourDir$", kE_FAIL);
        }
        if (c.dirExists) fake.AddDirectory("D:\\Tours\\M100");
        SetRecord(57, c.record);

        CLinkRequest& test = Request();
        EXPECT_EQ(test.TestLink(57), c.testResult);
        EXPECT_EQ(NewMessages(), c.messages);
        EndRequest();

        CLinkRequest& link = Request();
        EXPECT_EQ(link.Link(57), c.linkResult);
        EXPECT_EQ(NewMessages(), c.messages);
        EXPECT_TRUE(CallsOf({"ShellExecuteA"}).empty());
        EXPECT_TRUE(link.m_strTourTarget.empty());
        EndRequest();
        EXPECT_EQ(fake.ServiceReferences(), 0);
        EXPECT_EQ(fake.LiveStrings(), 0);
    }
}

// Without a model the report comes first, the service is asked about no device, and the
// fallback directory has an empty model folder.
TEST_F(TourLink, EmptyModelIsReportedAndAsksAboutNoDevice) {
    fake.SetServiceFailure(std::nullopt, "$TourDir$", kE_FAIL);
    fake.SetServiceValue("#Tarnwick", "$TargetDir$", "C:\\Suite");
    fake.AddFile("C:\\Suite\\\\tour\\start.htm");
    SetRecord(57, "Tour,TE,start.htm");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 1);
    EXPECT_EQ(NewMessages(), std::vector<std::string>{"Couldn't open the tour for: %s."});
    const auto queries = TourQueries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].rfind("Service.GetDeviceValue(null, $TourDir$)", 0), 0u) << queries[0];
    EXPECT_EQ(CallsOf({"ShellExecuteA"}),
              std::vector<std::string>{
                  "ShellExecuteA(null, open, C:\\Suite\\\\tour\\start.htm, null, C:\\Suite\\\\tour, 1)"});
}

// The shell failure names the link ID text, while the report's own line shows the link ID
// that the preparation cleared.
TEST_F(TourLink, ShellFailureReportsTheLinkKeyUnderLinkIdZero) {
    fake.SetServiceValue(kDevice, "$TourDir$", "D:\\Tours\\M100");
    fake.AddFile("D:\\Tours\\M100\\start.htm");
    fake.SetShellExecuteResult(32);
    SetRecord(57, "Tour,TE,start.htm,M100");
    CLinkRequest& request = Request();
    EXPECT_EQ(request.Link(57), 0);
    EXPECT_EQ(LastMessageText(),
              "(Link ID:  0)\n\n(Context ID: #Tarnwick#M100)\n\nSE Link failure (57)");
}

}  // namespace
}  // namespace kavro::testing
