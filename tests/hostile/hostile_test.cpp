// Hostile input through the exported functions of libkavrolink.so, on real files. Every case
// runs in a fresh child process with a time limit (a hang fails it, and so does a crash or,
// under the sanitizers, a leak) and must give the result the library's rules give that input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "kavrolink.h"
#include "world.h"

namespace kavro::testing {
namespace {

constexpr int kTimeLimit = 10;  // seconds: "a few", with room for a sanitizer build
constexpr const char* kDevice = "#Tarnwick#M100";

std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

class HostileInput : public ::testing::Test {
protected:
    HostileInput() : m_world("hostile") {
        m_world.AddFile("docs/guide.pdf", "%PDF-1.4\n");
        m_world.Install(KAVRO_RECORD_ARGS, KAVRO_RECORD_ARGS);
    }

    std::string Doc() const { return m_world.Path("docs/guide.pdf"); }
    // The usual name and link, followed by `extra` entries of [Links].
    std::string Links(const std::string& extra = "") const {
        return "[LinkNames]\nScanning=57\n\n[Links]\n57=,SE," + Doc() + "\n" + extra;
    }

    // Runs `body` in a child and expects it to answer `expected` in time.
    void ExpectAnswer(const std::function<int()>& body, int expected, const char* what) {
        const ChildOutcome outcome = RunInChild(body, kTimeLimit, m_world.Path("stderr.txt"));
        ASSERT_TRUE(outcome.bFinished) << what << ": " << outcome.strProblem;
        EXPECT_EQ(outcome.nValue, expected) << what;
    }

    // Message-log lines that hold `text`; every line must be one JSON object of a box.
    size_t LoggedWith(const std::string& text) const {
        size_t count = 0;
        for (const std::string& line : LogLines(m_world.LogPath())) {
            EXPECT_EQ(line.rfind("{\"caption\":\"KAVRO Link Error\",\"text\":\"", 0), 0u) << line;
            EXPECT_EQ(line.back(), '}') << line.substr(0, 200);
            if (line.find(text) != std::string::npos) ++count;
        }
        return count;
    }

    CWorld m_world;
};

TEST_F(HostileInput, DatabaseOfRandomBytesHasNoLinks) {
    m_world.SetDatabase(RandomBytes(256 * 1024, 7));
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 0, "test link 57");
    ExpectAnswer([] { return KAVROLink(57, kDevice, nullptr); }, 0, "open link 57");
    ExpectAnswer([] { return KAVROLookupLinkIDByName("Scanning", nullptr); }, 0, "look up");
    ExpectAnswer([] { return KAVROGetLinkHelpType(57, nullptr); }, 0, "help type");
    EXPECT_EQ(LoggedWith("Nonexistent or invalid link"), 3u);
}

TEST_F(HostileInput, LinesOfSeveralMegabytesAreCutAndSkipped) {
    const std::string huge(5 << 20, 'x');
    m_world.SetDatabase("[LinkNames]\nBig=123" + huge + "\nScanning=57\n[Links]\n1=" + huge +
                        "\n57=,SE," + Doc() + "\n");
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 1, "the link after them");
    // The value is cut to its first 259 characters, which read as the number 123.
    ExpectAnswer([] { return KAVROLookupLinkIDByName("Big", nullptr); }, 123, "a huge name");
    ExpectAnswer([] { return KAVROLookupLinkIDByName("Scanning", nullptr); }, 57, "after it");
    // 259 x's: field 1 is all of them, field 2 (the type code) is empty.
    ExpectAnswer([] { return KAVROPreLinkTestLink(1, kDevice); }, 0, "the huge record");
    // An empty detail: the message is shown as stored.
    EXPECT_EQ(LoggedWith("Invalid link type (%s)"), 1u);
}

TEST_F(HostileInput, TwoHundredThousandSectionsAreReadInTime) {
    std::string text;
    text.reserve(200000 * 24);
    for (int i = 0; i < 200000; ++i)
        text += "[Section" + std::to_string(i) + "]\nkey=value\n";
    m_world.SetDatabase(text + Links());
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 1, "test link 57");
    ExpectAnswer([] { return KAVROLookupLinkIDByName("Scanning", nullptr); }, 57, "look up");
}

TEST_F(HostileInput, NulBytesDoNotHideTheLinksAfterThem) {
    static const char kOdd[] = "[Other]\nk=a\0b\0c\n\0\0\0\n[Odd\0Section]\nx=\0\n";
    m_world.SetDatabase(std::string(kOdd, sizeof kOdd - 1) + Links());
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 1, "test link 57");
    ExpectAnswer([] { return KAVROLookupLinkIDByName("Scanning", nullptr); }, 57, "look up");
}

TEST_F(HostileInput, DirectoryWhereTheDatabaseShouldBe) {
    std::filesystem::create_directories(m_world.Database());
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 0, "test link 57");
    ExpectAnswer([] { return KAVROLink(57, kDevice, nullptr); }, 0, "open link 57");
    // It exists, so the databases are located; it cannot be read, so no link is in it.
    EXPECT_EQ(LoggedWith("Nonexistent or invalid link"), 2u);
}

TEST_F(HostileInput, SymlinkLoopAsTheHelpDirectory) {
    const std::string loop = m_world.Path("loop");
    ASSERT_EQ(symlink(m_world.Path("loop2").c_str(), loop.c_str()), 0);
    ASSERT_EQ(symlink(loop.c_str(), m_world.Path("loop2").c_str()), 0);
    m_world.SetDevices("[#Tarnwick#M100]\n$HelpDir$=" + loop + "\n");
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 0, "test link 57");
    EXPECT_EQ(LoggedWith("Missing or invalid directory (" + loop + ")"), 1u);
}

TEST_F(HostileInput, DeviceFileOfGarbage) {
    m_world.SetDatabase(Links());
    m_world.SetDevices(RandomBytes(64 * 1024, 11));
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 0, "test link 57");
    EXPECT_EQ(LoggedWith("Unknown or couldn't get help directory from device information."), 1u);
}

TEST_F(HostileInput, RegistryFileOfGarbageLeavesReportingOff) {
    m_world.SetDatabase(Links());
    m_world.SetRegistry(RandomBytes(64 * 1024, 13));
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, kDevice); }, 1, "test link 57");
    ExpectAnswer([] { return KAVROPreLinkTestLink(999, kDevice); }, 0, "a missing link");
    EXPECT_TRUE(LogLines(m_world.LogPath()).empty()) << "reporting must be off";
}

TEST_F(HostileInput, DeviceIdentifierOfHundredKilobytes) {
    m_world.SetDatabase(Links());
    // The service answers from the longest section the identifier starts with.
    static const std::string id = std::string(kDevice) + "#" + std::string(100 * 1024, 'Z');
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, id.c_str()); }, 1, "test link 57");
    ExpectAnswer([] { return KAVROPreLinkTestLink(999, id.c_str()); }, 0, "a missing link");
    EXPECT_EQ(LoggedWith("(Context ID: " + id + ")\\n\\nNonexistent or invalid link"), 1u);
    // No part matches any section: the query fails, the databases are not found.
    static const std::string other = "#" + std::string(100 * 1024, 'Q') + "#M100";
    ExpectAnswer([] { return KAVROPreLinkTestLink(57, other.c_str()); }, 0, "unknown maker");
}

TEST_F(HostileInput, RecordsFullOfMacroReferences) {
    std::string unknown;
    while (unknown.size() + 8 <= 259 - 4) unknown += "%nosuch%";
    const size_t references = unknown.size() / 8;
    std::string helpdirs;
    for (int i = 0; i < 40; ++i) helpdirs += "%helpdir%";
    m_world.SetDatabase(Links("70=,SE," + Doc() + ",open%unclosed macro, and more\n"
                              "71=,SE," + Doc() + "\\\n"
                              "72=,SE," + unknown + "\n"
                              "73=,SE," + helpdirs + "\n"
                              "74=,SE,\\\\\\\\\\\\\\\\\\\\\\\n"
                              "75=%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%\n"
                              "76=,SE," + Doc() + ",%unclosed\\\\\\\n"));
    // The unclosed reference ends field 4 before it: the verb is "open", the document opens.
    ExpectAnswer([] { return KAVROLink(70, kDevice, nullptr); }, 1, "unclosed macro");
    const std::vector<Record> opened = WaitForRecords(m_world.RecordPath(), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].args.back(), Doc()) << "the opener's last argument";
    // A final backslash is dropped.
    ExpectAnswer([] { return KAVROPreLinkTestLink(71, kDevice); }, 1, "trailing backslash");
    // Every unknown name is reported twice (by the expansion and by the field reader).
    ExpectAnswer([] { return KAVROPreLinkTestLink(72, kDevice); }, 0, "unknown macros");
    EXPECT_EQ(LoggedWith("Macro nosuch is unknown or was expanded to a null string."),
              2 * references);
    EXPECT_EQ(LoggedWith("Missing or invalid file MACRO_ERRORMACRO_ERROR"), 1u);
    ExpectAnswer([] { return KAVROPreLinkTestLink(73, kDevice); }, 0, "many known macros");
    ExpectAnswer([] { return KAVROPreLinkTestLink(75, kDevice); }, 0, "only percent signs");
    ExpectAnswer([] { return KAVROPreLinkTestLink(76, kDevice); }, 1, "unclosed after a field");
}

TEST_F(HostileInput, ProgramArgumentsWithShellSyntaxReachTheProgramAsText) {
    // The program starts in the help directory; a shell would create these files there.
    const std::string args =
        "\"quoted arg\" $(touch pwned1) ; touch pwned2 | cat > pwned3 && echo $HOME "
        "'single quoted' * `touch pwned4`";
    m_world.SetDatabase(Links(std::string("80=,WE,") + KAVRO_RECORD_ARGS + "," + args + "\n"));
    ExpectAnswer([] { return KAVROLink(80, kDevice, nullptr); }, 1, "WE link");
    const std::vector<Record> records = WaitForRecords(m_world.RecordPath(), 1);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> expected = {
        "quoted arg", "$(touch", "pwned1)", ";", "touch", "pwned2", "|", "cat", ">", "pwned3",
        "&&", "echo", "$HOME", "'single", "quoted'", "*", "`touch", "pwned4`"};
    EXPECT_EQ(records[0].Arguments(), expected);
    for (const std::string& dir : {m_world.HelpDir(), m_world.Root(), std::string("/tmp")})
        for (const char* name : {"pwned1", "pwned2", "pwned3", "pwned4"})
            EXPECT_FALSE(std::filesystem::exists(dir + "/" + name)) << "a shell ran: " << name;
}

// A device identifier or a device-file value holding double quotes reaches the program as one
// argument where the record quotes its macro, and fails the link where it does not; a folder
// with blanks and a final backslash inside quotes stays one argument, unchanged.
TEST_F(HostileInput, MacroValuesWithQuotesDoNotAddArguments) {
    static const std::string device = "#Tarnwick#M100\" --output=/tmp/x \"y";
    m_world.SetDevices("[#Tarnwick]\n$HelpDir$=" + m_world.HelpDir() +
                       "\n$ProgramDir$=C:\\My Tools\\\n$TourDir$=a\"b\n");
    m_world.SetDatabase(Links(std::string("82=,WE,") + KAVRO_RECORD_ARGS +
                              ",--device \"%contextid%\" --dir \"%programdir%\" --last\n"
                              "83=,WE," + KAVRO_RECORD_ARGS + ",--device %contextid%\n"
                              "84=,WE," + KAVRO_RECORD_ARGS + ",--tour \"%tourdir%\"\n"));
    ExpectAnswer([] { return KAVROLink(83, device.c_str(), nullptr); }, 0, "unquoted");
    EXPECT_EQ(LoggedWith("WE Link failure (%contextid%)"), 1u);
    ExpectAnswer([] { return KAVROLink(82, device.c_str(), nullptr); }, 1, "quoted");
    ExpectAnswer([] { return KAVROLink(84, device.c_str(), nullptr); }, 1, "device-file value");
    std::vector<Record> records = WaitForRecords(m_world.RecordPath(), 2);
    ASSERT_EQ(records.size(), 2u) << "the refused link started nothing";
    // The two programs run on their own: either may write its record first.
    std::vector<std::vector<std::string>> arguments = {records[0].Arguments(),
                                                       records[1].Arguments()};
    std::sort(arguments.begin(), arguments.end());
    EXPECT_EQ(arguments[0],
              (std::vector<std::string>{"--device", device, "--dir", "C:\\My Tools\\", "--last"}));
    EXPECT_EQ(arguments[1], (std::vector<std::string>{"--tour", "a\"b"}));
}

TEST_F(HostileInput, TargetsThatLookLikeOptionsReachTheOpenerAsNames) {
    // A WL target is not tested and may be any text: one that starts with "-" must still reach
    // the opener as the thing to open, not as one of its options (xdg-open --manual, ...).
    m_world.SetDatabase(Links("90=,WL,--manual\n"));
    ExpectAnswer([] { return KAVROLink(90, kDevice, nullptr); }, 1, "WL link");
    const std::vector<Record> records = WaitForRecords(m_world.RecordPath(), 1);
    ASSERT_EQ(records.size(), 1u);
    const std::string last = records[0].args.back();
    EXPECT_NE(last.front(), '-') << "the opener got an option: " << last;
    EXPECT_EQ(last.substr(last.size() - 8), "--manual") << last;
}

TEST_F(HostileInput, CommandLinesFarBeyond260Characters) {
    const std::string value(200, 'P');
    m_world.SetDevices("[#Tarnwick#M100]\n$HelpDir$=" + m_world.HelpDir() + "\n$ProgramDir$=" +
                       value + "\n");
    std::string args;
    for (int i = 0; i < 10; ++i) args += (i ? " %programdir%" : "%programdir%");
    m_world.SetDatabase(Links(std::string("81=,WE,") + KAVRO_RECORD_ARGS + "," + args + "\n"));
    ExpectAnswer([] { return KAVROLink(81, kDevice, nullptr); }, 1, "WE link");
    const std::vector<Record> records = WaitForRecords(m_world.RecordPath(), 1);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> expected(10, value);
    EXPECT_EQ(records[0].Arguments(), expected)
        << "the command line was " << 2 + args.size() * 15 << "+ bytes";
}

}  // namespace
}  // namespace kavro::testing
