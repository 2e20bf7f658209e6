// db get and devices.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// A database value can hold terminal control sequences. The text form must show them as visible
// characters, while JSON must carry them without loss.
TEST(ToolDbGet, AnEscapeInAValueNeverReachesStandardOutputRaw) {
    CToolFolder f;
    // The literal is split after \x07 because a hex escape takes every hex digit that follows:
    // "\x07b" would be the single character 0x7b, not 0x07 and then b.
    const std::string db = f.Write("db.kdb", "[Links]\n57=a\x1b]0;owned\x07" "b\x1b[2Jc\n");
    ToolResult r = RunTool({"db", "get", db, "Links", "57"});
    EXPECT_EQ(r.status, 0) << r;
    // Each control byte becomes four visible characters, so 0x1b is printed as a backslash, x, 1
    // and b. The rest of the sequence is ordinary text and stays as it is.
    EXPECT_EQ(r.out, "a\\x1b]0;owned\\x07b\\x1b[2Jc\n") << r;
    ToolResult j = RunTool({"--json", "db", "get", db, "Links", "57"});
    // JSON writes control characters as escapes, so the raw byte is absent from the output and yet
    // comes back when the document is parsed.
    EXPECT_EQ(j.out.find('\x1b'), std::string::npos) << j;
    EXPECT_EQ(j.Json()["value"], "a\x1b]0;owned\x07" "b\x1b[2Jc") << j;  // JSON keeps the value
}

// Both the section name and the help directory carry escapes, since both are printed. The search
// for the raw character covers the whole output, and the last check shows that the name was made
// visible and not dropped.
TEST(ToolDevices, AnEscapeInTheDeviceFileNeverReachesTheTerminalRaw) {
    CToolFolder f;
    const std::string devices =
        f.Write("devices.ini", "[#T\x1b[31m#M1]\n$HelpDir$=/x\x1b]0;t\x07\n");
    ToolResult r = RunTool({"--devices", devices, "devices"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r;
    EXPECT_NE(r.out.find("#T\\x1b[31m#M1"), std::string::npos) << r;
}

TEST(ToolDbGet, PrintsTheValueAsTheLibraryReadsIt) {
    CToolFolder f;
    // Longer than the 259 characters a value may have, so the cut shows: 41 of the 300 are lost.
    const std::string longValue(300, 'x');
    const std::string db = f.Write(
        "db.kdb", "[Links]\n"
                  "57 = \"quoted, with blanks\"  \n"
                  "58='single'\n"
                  "59=" + longValue + "\n"
                  "60=\n"
                  "61=KeyNotFound!\n"
                  "[links]\n"
                  "62=second section of the same name\n");
    // Each row is run once as text and once as JSON. The text form cannot tell a missing key from
    // a stored KeyNotFound!, which is why found is checked separately.
    struct {
        std::string file, section, key, value;
        bool found;
    } const cases[] = {
        {db, "Links", "57", "quoted, with blanks", true},
        {db, "LINKS", " 57 ", "quoted, with blanks", true},  // names: any case, blanks dropped
        {db, "Links", "58", "single", true},
        {db, "Links", "59", std::string(259, 'x'), true},      // cut to 259 characters
        {db, "Links", "60", "", true},
        {db, "Links", "61", "KeyNotFound!", false},            // reads as missing
        {db, "Links", "62", "KeyNotFound!", false},            // the first section of a name wins
        {db, "Links", "99", "KeyNotFound!", false},
        {db, "Nope", "57", "KeyNotFound!", false},
        {f.Path("missing.kdb"), "Links", "57", "KeyNotFound!", false},
    };
    for (const auto& c : cases) {
        ToolResult r = RunTool({"db", "get", c.file, c.section, c.key});
        // A missing key, section or even file is an answer and not a failure, so the status stays
        // 0; scripts have to look at the value or at "found".
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_EQ(r.out, c.value + "\n") << c.key;
        ToolResult j = RunTool({"--json", "db", "get", c.file, c.section, c.key});
        EXPECT_EQ(j.status, 0) << j;
        EXPECT_EQ(j.Json()["value"], c.value) << j;
        EXPECT_EQ(j.Json()["found"], c.found) << j;
    }
}

// Standard output is the same as for a missing key, so the difference shows only in the note on
// standard error and, with --json, in "file_found".
TEST(ToolDbGet, AnUnreadableFileIsNotedOnStandardErrorOnly) {
    CToolFolder f;
    ToolResult r = RunTool({"db", "get", f.Path("missing.kdb"), "Links", "57"});
    EXPECT_EQ(r.out, "KeyNotFound!\n");
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r;
    ToolResult j = RunTool({"--json", "db", "get", f.Path("missing.kdb"), "Links", "57"});
    EXPECT_EQ(j.Json()["file_found"], false) << j;
}

TEST(ToolDbGet, BackslashPathsAreTheLibrarysPaths) {
    CToolFolder f;
    f.Write("sub/db.kdb", "[Links]\n1=one\n");
    // The path mixes the folder's forward slashes with backslashes. Taken literally on Linux, the
    // backslashes would be part of one odd file name and the value would not be found.
    ToolResult r = RunTool({"db", "get", f.Root() + "\\sub\\db.kdb", "Links", "1"});
    EXPECT_EQ(r.out, "one\n") << r;
}

TEST(ToolDevices, ListsTheDevicesOfTheDeviceFile) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "devices"});
    EXPECT_EQ(r.status, 0) << r;
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["device_file"], suite.devices);
    EXPECT_EQ(j["current_device"], "#Tarnwick#M100");
    // Asserted because the lines below index into the list; entry 1 is the M100, after the plain
    // #Tarnwick section.
    ASSERT_EQ(j["devices"].size(), 4u) << r;
    EXPECT_EQ(j["devices"][1]["device"], "#Tarnwick#M100");
    EXPECT_EQ(j["devices"][1]["help_dir"], suite.help);  // answered from [#Tarnwick]
    EXPECT_EQ(j["devices"][1]["database_found"], true);
    // The settings are listed under the names they have in the device file, dollar signs included.
    EXPECT_EQ(j["devices"][1]["values"]["$TourDir$"], suite.folder.Path("tours/M100"));

    ToolResult human = suite.Run({"devices"});
    EXPECT_EQ(human.status, 0) << human;
    EXPECT_NE(human.out.find("4 devices"), std::string::npos) << human;
    EXPECT_NE(human.out.find("  #Tarnwick#M100  (current)\n"), std::string::npos) << human;
    EXPECT_NE(human.out.find("help directory  " + suite.help + "\n"), std::string::npos) << human;
}

// Opening a FIFO for reading normally blocks until a writer opens the other end, and here none
// ever does. The tool must therefore notice the file type before it reads.
TEST(ToolDbGet, AFifoIsRefusedAtOnceWithANote) {
    CToolFolder f;
    const std::string fifo = f.Path("db.fifo");
    // Without the FIFO the path would merely be missing, which is another case with another note.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A steady clock, so that setting the system time during the run cannot distort the
    // measurement.
    const auto start = std::chrono::steady_clock::now();
    ToolResult r = RunTool({"db", "get", fifo, "Links", "57"});
    // At once: far short of a read that waits for a writer, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // To the caller it is the same as an unreadable file: status 0 and KeyNotFound! on standard
    // output, with the reason on standard error only.
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "KeyNotFound!\n") << r;
    EXPECT_NE(r.err.find(fifo + " is not a regular file; the library reads it as empty"),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace kavro::tool::testing
