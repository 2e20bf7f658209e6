// open, test, help-type, lookup and explain, as a user runs them, in both output forms.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <thread>

#include "support/program_record.h"
#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// Checks the tool's commands by exit status, plain text and JSON. Most tests build a CSuite, run a
// command through suite.Run and compare the result; those that need a special database fill a
// CToolFolder through OneDevice and pass its device file with --devices. For an open that starts a
// program, the program leaves a record under out/: the test waits for that file, then takes it
// apart with RecordIn and Arguments. Tests of dry runs and of explain look at the calls the tool
// says it would make.
const std::string kM100 = "#Tarnwick#M100";

using kavro::testing::CProgramRecord;

// The one record a recording program of the suite left in `relative`.
CProgramRecord RecordIn(const CSuite& suite, const std::string& relative) {
    const std::string text = suite.folder.Read(relative);
    const std::vector<CProgramRecord> records = kavro::testing::ParseRecords(text);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The failure is noted and the function goes on, so the next line must cope with an empty
    // list: it returns an empty record instead of reading element 0. With two records the check
    // fails too, and the first one is returned.
    EXPECT_EQ(records.size(), 1u) << relative << ": " << text;
    return records.empty() ? CProgramRecord() : records[0];
}

// The arguments a recording program was started with, after the program itself.
std::vector<std::string> Arguments(const CProgramRecord& record) {
    std::vector<std::string> args = record.Values("arg");
    // The first "arg" value is the program itself. The guard is for a record without arguments,
    // such as the empty one RecordIn returns after a failure: erasing begin() of an empty vector
    // is undefined.
    if (!args.empty()) args.erase(args.begin());
    return args;
}

// Resolves symbolic links, so that a temporary folder reached through one still equals the working
// directory that a started program recorded. canonical throws if the path does not exist, so the
// folder has to be there before the call.
std::string Real(const std::string& path) { return std::filesystem::canonical(path).string(); }

// One run of "test" and what it must give. The status stands for three values at once: 0 means
// exit 0, "ok" true and "result" 1, while 1 means exit 1, "ok" false and "result" 0.
struct TestCase {
    std::string link;
    std::string device;
    int status;
    std::string body;  // the body of one of the messages; empty: no message at all
};

// A device file of the one device #T#M1 whose help folder holds the primary database
// `primary` and which names no product database; its path.
std::string OneDevice(const CToolFolder& f, const std::string& primary) {
    // The folder's path goes into $HelpDir$ below, so the device's primary database is looked for
    // in the same folder that receives zvqkav10.kdb on the next line.
    const std::string help = f.MakeDirectory("help");
    f.Write("help/zvqkav10.kdb", primary);
    return f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n$Kavro_Product_DB$=none\n");
}

TEST(ToolTest, AnswersAsTheLibrarysTestWithItsMessages) {
    CSuite suite;
    const std::string& help = suite.help;
    const TestCase cases[] = {
        {"57", kM100, 0, ""},   // WH
        {"59", kM100, 0, ""},   // HH, compiled help file
        {"60", kM100, 0, ""},   // SE, the opener is set and found
        {"61", kM100, 0, ""},   // WL
        {"62", kM100, 0, ""},   // WE
        {"65", kM100, 0, ""},   // TE through the device's tour directory
        {"66", kM100, 0, ""},   // TD, the file exists
        {"80", kM100, 0, ""},   // only in the M100's product database
        {"90", "#Tarnwick#M200", 0, ""},  // in the default product database
        {"Scanning", kM100, 0, ""},
        {"scanning", kM100, 0, ""},       // names are matched without regard to case
        {"64", kM100, 1, ""},             // TA: recognised, no action, no message
        {"80", "#Tarnwick#M200", 1, "Nonexistent or invalid link"},
        {"70", kM100, 1, "Missing or invalid file " + help + "\\docs\\missing.txt."},
        {"71", kM100, 1, "Invalid link type (XX)"},
        {"72", kM100, 1, "Missing or invalid file " + help + "\\NOFILE.hlp."},
        {"999", kM100, 1, "Nonexistent or invalid link"},
        {"Ghost", kM100, 1, "Nonexistent or invalid link"},  // a name whose link is missing
        {"0", kM100, 1, "Invalid link ID"},
        // no product database named: the library says so, and the link still works
        {"61", "#Bare#B1", 0,
         "Unknown or couldn't get product database registry information from device information."},
    };
    // Each case runs twice, first with --json and then as plain text, and both runs must agree
    // with the same row of the table.
    for (const TestCase& c : cases) {
        ToolResult r = suite.Run({"--json", "test", c.link, "--device", c.device});
        EXPECT_EQ(r.status, c.status) << c.link << " " << c.device << "\n" << r;
        nlohmann::json j = r.Json();
        ASSERT_TRUE(j.is_object()) << r;
        EXPECT_EQ(j["command"], "test");
        EXPECT_EQ(j["link"], c.link);
        EXPECT_EQ(j["device"], c.device);
        EXPECT_EQ(j["ok"], c.status == 0);
        EXPECT_EQ(j["result"], c.status == 0 ? 1 : 0) << r;
        // An empty body is a claim of its own: the message list must be empty. That holds for the
        // links that work and also for 64, which fails with status 1 and still says nothing.
        if (c.body.empty()) {
            EXPECT_TRUE(j["messages"].empty()) << c.link << "\n" << r;
        } else {
            bool found = false;
            for (const auto& m : j["messages"]) {
                EXPECT_EQ(m["caption"], "KAVRO Link Error");
                const std::string text = m["text"];
                // The body is compared with the end of the message, because the library puts the
                // link ID and the context ID before it. The size test comes first since the
                // subtraction would wrap around for a text shorter than the body. One match among
                // several messages is enough, but the caption is checked on each.
                found = found || (text.size() >= c.body.size() &&
                                  text.compare(text.size() - c.body.size(), c.body.size(),
                                               c.body) == 0);
            }
            EXPECT_TRUE(found) << "expected a message ending in: " << c.body << "\n" << r;
        }

        ToolResult human = suite.Run({"test", c.link, "--device", c.device});
        EXPECT_EQ(human.status, c.status) << human;
        // The two phrases cannot be mistaken for each other: "cannot be opened" does not contain
        // "can be opened", so a plain search tells success from failure.
        EXPECT_NE(human.out.find(c.status == 0 ? "can be opened" : "cannot be opened"),
                  std::string::npos)
            << human;
        if (!c.body.empty()) {
            EXPECT_NE(human.out.find(c.body), std::string::npos) << human;
        }
    }
}

// The table above compares only the end of a message. Here the whole text is pinned, with its two
// header parts, the empty lines between them and the two blanks before 70.
TEST(ToolTest, MessagesAreTheLibrarysWholeTexts) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "test", "70", "--device", kM100});
    nlohmann::json j = r.Json();
    // ASSERT, because the next check reads element 0 and makes sense only if there is exactly one
    // message.
    ASSERT_EQ(j["messages"].size(), 1u) << r;
    EXPECT_EQ(j["messages"][0]["text"], "(Link ID:  70)\n\n(Context ID: #Tarnwick#M100)\n\n"
                                        "Missing or invalid file " + suite.help +
                                            "\\docs\\missing.txt.");
    EXPECT_EQ(j["link_id"], 70);
}

// A name that [LinkNames] does not hold gets a text of its own, unlike "Ghost" in the table above,
// which has an ID but no link. An unknown device ends in the same exit status 1, and
// "databases_found" being false is what tells the cause.
TEST(ToolTest, UnknownNameAndUnknownDevice) {
    CSuite suite;
    ToolResult name = suite.Run({"test", "Nobody", "--device", kM100});
    EXPECT_EQ(name.status, 1) << name;
    EXPECT_NE(name.out.find("no link is named \"Nobody\""), std::string::npos) << name;
    ToolResult device = suite.Run({"--json", "test", "57", "--device", "#Nobody#X1"});
    EXPECT_EQ(device.status, 1) << device;
    EXPECT_EQ(device.Json()["databases_found"], false) << device;
}

TEST(ToolTest, NegativeLinkIdsAreLinkIds) {
    CToolFolder f;
    // The database gives -7 two meanings: as a name it leads to ID 1, as a link ID it is a Web
    // link. The answer therefore shows which way the argument was read: "test" must report -7 and
    // "lookup" must print 1. It also shows that the leading minus does not turn the argument into
    // an option.
    const std::string devices =
        OneDevice(f, "[LinkNames]\n-7=1\n[Links]\n-7=Negative,WL,http://n/\n");
    ToolResult r = RunTool({"--devices", devices, "--json", "test", "-7", "--device", "#T#M1"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.Json()["link_id"], -7);
    EXPECT_EQ(r.Json()["name"], nullptr);  // a number is a link ID, not a name
    ToolResult lookup = RunTool({"--devices", devices, "lookup", "-7", "--device", "#T#M1"});
    EXPECT_EQ(lookup.out, "1\n") << lookup;  // lookup takes every argument as a name
}

TEST(ToolExplain, BytesThatAreNotUtf8StillGiveValidJson) {
    CToolFolder f;
    // E9 opens a three-byte UTF-8 sequence that the blank after it breaks off, and FF and FE occur
    // in no UTF-8 text at all. Two of the bad bytes are in the first field and one is in the
    // target, so both ways into the JSON are covered.
    const std::string devices =
        OneDevice(f, "[Links]\n5=Caf\xE9 \xFF,WL,http://x/\xFE\n");
    ToolResult r = RunTool({"--devices", devices, "--json", "explain", "5", "--device", "#T#M1"});
    EXPECT_EQ(r.status, 0) << r;
    nlohmann::json j = r.Json();
    ASSERT_TRUE(j.is_object()) << r;
    EXPECT_EQ(j["fields"][0], "Caf\xEF\xBF\xBD \xEF\xBF\xBD");  // each bad byte is U+FFFD
    EXPECT_EQ(j["target"], "http://x/\xEF\xBF\xBD");
}

// The number 0 is printed in two situations: for a link that resolves but has no help type (59 and
// 64) and for one that does not resolve (999). Only the exit status, 0 or 1, tells them apart.
TEST(ToolHelpType, PrintsTheNumberAlone) {
    CSuite suite;
    struct {
        std::string link;
        std::string printed;
        int status;
    } const cases[] = {
        {"57", "1", 0},   // RF
        {"58", "2", 0},   // TS
        {"Scanning", "2", 0},
        {"59", "0", 0},   // HH links have no help type
        {"64", "0", 0},   // TA resolves
        {"999", "0", 1},  // does not resolve
    };
    for (const auto& c : cases) {
        ToolResult r = suite.Run({"help-type", c.link, "--device", kM100});
        EXPECT_EQ(r.status, c.status) << c.link << "\n" << r;
        // Equality, not a search: the output is the number and a newline with nothing around it,
        // so a script can use it as it is.
        EXPECT_EQ(r.out, c.printed + "\n") << r;
        ToolResult j = suite.Run({"--json", "help-type", c.link, "--device", kM100});
        EXPECT_EQ(j.Json()["help_type"], std::stoi(c.printed)) << j;
    }
}

// A name that is not found still prints a number, 0, with exit status 1. It cannot pass for a
// link, since "test 0" answers "Invalid link ID".
TEST(ToolLookup, PrintsTheLinkIdOfAName) {
    CSuite suite;
    struct {
        std::string name;
        int id;
        int status;
    } const cases[] = {
        {"Scanning", 120, 0},
        {"SCANNING", 120, 0},
        {"Product doc", 80, 0},  // from the product database
        {"Ghost", 999, 0},       // the ID that LinkNames gives, whether or not the link exists
        {"Nobody", 0, 1},
    };
    for (const auto& c : cases) {
        ToolResult r = suite.Run({"lookup", c.name, "--device", kM100});
        EXPECT_EQ(r.status, c.status) << r;
        EXPECT_EQ(r.out, std::to_string(c.id) + "\n") << r;
        ToolResult j = suite.Run({"--json", "lookup", c.name, "--device", kM100});
        EXPECT_EQ(j.status, c.status) << j;
        EXPECT_EQ(j.Json()["link_id"], c.id) << j;
    }
}

TEST(ToolOpen, OpensForRealThroughTheSettingsPrograms) {
    CSuite suite;
    ToolResult web = suite.Run({"open", "61", "--device", kM100});
    EXPECT_EQ(web.status, 0) << web;
    // The opener runs apart from the tool and may write its record after the tool has exited, so
    // the test waits for the file instead of reading it at once.
    ASSERT_TRUE(suite.folder.WaitFor("out/opener.txt")) << web;
    std::vector<std::string> opener = Arguments(RecordIn(suite, "out/opener.txt"));
    ASSERT_EQ(opener.size(), 1u);
    EXPECT_EQ(opener[0], "http://www.example.com/a?b=1");

    // The first record has to go before the second open. Otherwise WaitFor would be satisfied by
    // the old file, and RecordIn could read the Web link's record in place of the document's.
    std::filesystem::remove(suite.folder.Path("out/opener.txt"));
    ToolResult doc = suite.Run({"--json", "open", "Readme", "--device", kM100});
    EXPECT_EQ(doc.status, 0) << doc;
    EXPECT_EQ(doc.Json()["link_id"], 60) << doc;
    EXPECT_EQ(doc.Json()["calls"][0]["call"], "ShellExecuteA") << doc;
    EXPECT_EQ(doc.Json()["calls"][0]["made"], true) << doc;
    ASSERT_TRUE(suite.folder.WaitFor("out/opener.txt")) << doc;
    const CProgramRecord record = RecordIn(suite, "out/opener.txt");
    opener = Arguments(record);
    ASSERT_EQ(opener.size(), 1u);
    // A document is opened with its own folder as working directory, here help/docs, whereas the
    // file argument stays an absolute path.
    EXPECT_EQ(record.Value("cwd"), Real(suite.help + "/docs"));
    EXPECT_EQ(opener[0], suite.help + "/docs/readme.txt");
}

// `out=$(kavro open ...)` must come back although the opener keeps running: the opener gets
// /dev/null for its standard output, so the substitution's pipe closes when kavro exits. The
// shell's standard error goes to a file, as a terminal's would not be read by the shell.
TEST(ToolOpen, CommandSubstitutionReturnsWhileTheOpenerKeepsRunning) {
    CSuite suite;
    const std::string pidFile = suite.folder.Path("stays.pid");
    // The script writes its process ID first and then uses exec, which replaces the shell by sleep
    // under the same ID. The number in the file is thus that of the sleep itself, which the end of
    // the test needs to stop it.
    suite.folder.Write("bin/stays", "#!/bin/sh\necho $$ > \"" + pidFile + "\"\nexec sleep 60\n", true);
    const auto start = std::chrono::steady_clock::now();
    // The words after the script become its $0 to $3: the tool, the error file, the registry and
    // the device. Passing them this way keeps paths and the '#' of the device out of the shell's
    // parsing. The status echoed is that of the assignment, which is the exit status of the tool.
    ToolResult r = RunProgram(
        {"/bin/sh", "-c",
         "exec 2>\"$1\"; out=$(\"$0\" --registry \"$2\" open 61 --device \"$3\"); echo \"status=$?\"",
         KAVRO_TOOL_PATH, suite.folder.Path("err.txt"), suite.registry, kM100},
        WithEnv({{"KAVRO_OPENER", suite.folder.Path("bin/stays")}}));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "status=0\n") << r << suite.folder.Read("err.txt");
    // The opener sleeps a minute: a substitution that waited for it would take that long.
    EXPECT_LT(ms, 30000) << "the substitution waited for the opener";
    // End the opener (a sleep by now) that this test started.
    ASSERT_TRUE(suite.folder.Exists("stays.pid")) << "the opener ran";
    const int pid = std::atoi(suite.folder.Read("stays.pid").c_str());
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // An empty or unreadable number makes atoi return 0, and kill with 0 would signal the test's
    // own process group, hence the test for pid > 0. The name read from /proc guards against an ID
    // that has ended and now belongs to another process: if it is not "sleep", nothing is killed.
    if (pid > 0 && name == "sleep") ::kill(pid, SIGKILL);
}

TEST(ToolOpen, StartsProgramsWithTheirArguments) {
    CSuite suite;
    ToolResult r = suite.Run({"open", "62", "--device", kM100});
    EXPECT_EQ(r.status, 0) << r;
    ASSERT_TRUE(suite.folder.WaitFor("out/prog.txt")) << r;
    const CProgramRecord record = RecordIn(suite, "out/prog.txt");
    // The program lies in help/tools but is started in the help folder itself.
    EXPECT_EQ(record.Value("cwd"), Real(suite.help));
    // The quoted "two words" of the database arrives as one argument without its quotes, and
    // %linkid% has become 62.
    const std::vector<std::string> expected{"--link", "62", "two words"};
    EXPECT_EQ(Arguments(record), expected);
}

TEST(ToolOpen, WinHelpGoesToTheViewer) {
    CSuite suite;
    ToolResult r = suite.Run({"open", "57", "--device", kM100});
    EXPECT_EQ(r.status, 0) << r;
    ASSERT_TRUE(suite.folder.WaitFor("out/viewer.txt")) << r;
    const std::vector<std::string> args = Arguments(RecordIn(suite, "out/viewer.txt"));
    ASSERT_EQ(args.size(), 3u);
    // The viewer gets the file, the command and the data in that order, the same 1 and 57 that the
    // dry run shows for this link. Only the file's name is checked here, not its folder.
    EXPECT_NE(args[0].find("RF.hlp"), std::string::npos) << args[0];
    EXPECT_EQ(args[1], "1");
    EXPECT_EQ(args[2], "57");
}

TEST(ToolOpen, CallsTheEntryPointOfALinkLibrary) {
    CSuite suite;
    ToolResult r = suite.Run({"open", "66", "--device", kM100});
    EXPECT_EQ(r.status, 0) << r;
    // The entry point runs within the tool's own run, so its line is found in the tool's output
    // and there is no record file to wait for.
    EXPECT_NE(r.out.find("demo link library: link 66 for device #Tarnwick#M100"),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("  called KAVROEntryPoint(66, \"#Tarnwick#M100\") of \"" KAVRO_DEMO_ENTRY
                         "\" -> 1\n"),
              std::string::npos)
        << r;
}

TEST(ToolOpen, AFailedOpenExits1WithTheMessage) {
    CSuite suite;
    // Link 61 opens in the tests above. Here its opener does not exist, so it fails at the call
    // itself, and the message names the address that could not be opened.
    ToolResult r = suite.Run({"open", "61", "--device", kM100},
                             WithEnv({{"KAVRO_OPENER", suite.folder.Path("bin/no-such-opener")}}));
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_NE(r.out.find("Couldn't open the default Web browser for: http://www.example.com/a?b=1."),
              std::string::npos)
        << r;
    ToolResult j = suite.Run({"--json", "open", "70", "--device", kM100});
    EXPECT_EQ(j.status, 1) << j;
    EXPECT_EQ(j.Json()["ok"], false);
    EXPECT_EQ(j.Json()["result"], 0);
    // Link 70 fails earlier than that: its file is missing, so no call is ever tried and the list
    // of calls stays empty.
    EXPECT_TRUE(j.Json()["calls"].empty()) << j;
    EXPECT_FALSE(j.Json()["messages"].empty()) << j;
}

struct DryCase {
    std::string link;
    std::string call;  // the step's text, exactly
};

TEST(ToolOpenDryRun, RecordsTheCallInsteadOfMakingIt) {
    CSuite suite;
    const std::string& h = suite.help;
    // The separators differ by call: files for ShellExecuteA and WinHelpA have forward slashes,
    // while the command line of CreateProcessA keeps the backslashes of the database. Within a
    // printed string the quotes are escaped and the backslashes are not. Link 63 has no arguments,
    // yet the blank after the quoted program stays.
    const DryCase cases[] = {
        {"60", "ShellExecuteA(null, \"open\", \"" + h + "/docs/readme.txt\", null, \"" + h +
                   "/docs\", 1)"},
        {"61", "ShellExecuteA(null, \"open\", \"http://www.example.com/a?b=1\", null, null, 1)"},
        {"62", "CreateProcessA(null, \"\\\"" + h + "\\tools\\prog.sh\\\" --link 62 \\\"two words\\\"\", 0, 32, null, \"" + h + "\")"},
        {"63", "CreateProcessA(null, \"\\\"" + h + "\\tools\\prog.sh\\\" \", 0, 32, null, \"" + h + "\")"},
        {"57", "WinHelpA(null, \"" + h + "/RF.hlp\", 1, 57)"},
        {"58", "WinHelpA(null, \"" + h + "/TS.hlp>main\", 1, 58)"},
        {"65", "ShellExecuteA(null, \"open\", \"" + suite.folder.Path("tours/M100") +
                   "/start.htm\", null, \"" + suite.folder.Path("tours/M100") + "\", 1)"},
        {"66", "KAVROEntryPoint(66, \"#Tarnwick#M100\") of \"" KAVRO_DEMO_ENTRY "\""},
    };
    for (const DryCase& c : cases) {
        ToolResult r = suite.Run({"open", c.link, "--device", kM100, "--dry-run"});
        EXPECT_EQ(r.status, 0) << r;
        EXPECT_NE(r.out.find("would open (result 1)"), std::string::npos) << r;
        // The two blanks before and the newline after pin the whole line, so additional text
        // behind the call would fail.
        EXPECT_NE(r.out.find("  would call " + c.call + "\n"), std::string::npos)
            << "expected: " << c.call << "\n" << r;
        EXPECT_EQ(r.out.find("demo link library"), std::string::npos) << r;  // not loaded
    }
    // A program started by mistake could write its record after the tool has returned. The pause
    // gives it time to do so, or the checks for missing files would pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(suite.folder.Exists("out/opener.txt"));
    EXPECT_FALSE(suite.folder.Exists("out/prog.txt"));
    EXPECT_FALSE(suite.folder.Exists("out/viewer.txt"));
}

TEST(ToolOpenDryRun, HtmlHelpCallIsRecorded) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "open", "59", "--device", kM100, "--dry-run"});
    EXPECT_EQ(r.status, 0) << r;
    nlohmann::json calls = r.Json()["calls"];
    ASSERT_EQ(calls.size(), 1u) << r;
    EXPECT_EQ(calls[0]["call"], "HtmlHelpA");
    EXPECT_EQ(calls[0]["file"], suite.help + "/guide.chm");
    EXPECT_EQ(calls[0]["command"], 15);
    EXPECT_EQ(calls[0]["data"], 59);
    // "made" separates a recorded call from a real one: it is false here and true when "Readme" is
    // opened for real.
    EXPECT_EQ(calls[0]["made"], false);
    EXPECT_EQ(r.Json()["dry_run"], true);
}

TEST(ToolExplain, ShowsEveryStepFieldMacroAndTheCall) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "explain", "62", "--device", kM100});
    EXPECT_EQ(r.status, 0) << r;
    nlohmann::json j = r.Json();
    ASSERT_TRUE(j.is_object()) << r;
    bool read = false, service = false, file = false, call = false;
    // Each flag holds the outcome of the last step that matches its test. The kind is tested first
    // because steps of other kinds need not have the other members, and reading a missing member
    // of a const json object is an error; value() with a default avoids that for "key".
    for (const auto& s : j["steps"]) {
        if (s["kind"] == "read" && s["section"] == "Links" && s["key"] == "62")
            read = s["value"] == "Program,WE,%helpdir%\\\\tools\\\\prog.sh,--link %linkid% \"two words\"";
        if (s["kind"] == "service" && s.value("key", "") == "$HelpDir$")
            service = s["answer"] == suite.help;
        if (s["kind"] == "file" && s["path"] == suite.help + "/tools/prog.sh")
            file = s["found"] == true;
        if (s["kind"] == "would-call") call = s["call"] == "CreateProcessA";
    }
    EXPECT_TRUE(read) << r;
    EXPECT_TRUE(service) << r;
    EXPECT_TRUE(file) << r;
    EXPECT_TRUE(call) << r;
    // The read step above shows the raw text, with doubled backslashes and macros. The fields are
    // the result: %helpdir%\\tools\\prog.sh has become the help folder followed by \tools\prog.sh.
    // The entry has four parts, and the fifth field is present but empty.
    nlohmann::json fields = {"Program", "WE", suite.help + "\\tools\\prog.sh",
                             "--link 62 \"two words\"", ""};
    EXPECT_EQ(j["fields"], fields) << r;
    nlohmann::json macros = {{{"name", "helpdir"}, {"value", suite.help}},
                             {{"name", "linkid"}, {"value", "62"}}};
    EXPECT_EQ(j["macros"], macros) << r;
    EXPECT_EQ(j["type_code"], "WE");
    EXPECT_EQ(j["link_type"], 2);
    EXPECT_EQ(j["target"], suite.help + "/tools/prog.sh");
    EXPECT_FALSE(suite.folder.Exists("out/prog.txt"));
}

TEST(ToolExplain, ShowsMessagesWithoutDebugReporting) {
    CSuite suite;  // its registry has no Debug value: the library itself would show nothing
    ToolResult r = suite.Run({"explain", "70", "--device", kM100});
    EXPECT_EQ(r.status, 1) << r;
    // The plain form puts the message on one line: the empty lines between its parts are shown as
    // one blank, while the two blanks before 70 remain.
    EXPECT_NE(r.out.find("message:     (Link ID:  70) (Context ID: #Tarnwick#M100) Missing or "
                         "invalid file " + suite.help + "\\docs\\missing.txt."),
              std::string::npos)
        << r;
    EXPECT_NE(r.out.find("[Links] \"70\""), std::string::npos) << r;
    EXPECT_NE(r.out.find("calls:       none"), std::string::npos) << r;
}

TEST(ToolExplain, ANameIsLookedUpFirst) {
    CSuite suite;
    ToolResult r = suite.Run({"explain", "Scanning", "--device", kM100});
    EXPECT_EQ(r.status, 0) << r;
    size_t lookup = r.out.find("look up the name \"Scanning\"");
    size_t names = r.out.find("[LinkNames] \"Scanning\"");
    size_t open = r.out.find("open link 120");
    EXPECT_NE(lookup, std::string::npos) << r;
    EXPECT_NE(names, std::string::npos) << r;
    EXPECT_NE(open, std::string::npos) << r;
    // The positions prove the order: the name is announced, then [LinkNames] is read, then link
    // 120 is opened. The call below carries that same 120 as its data.
    EXPECT_LT(lookup, names);
    EXPECT_LT(names, open);
    EXPECT_NE(r.out.find("would call:  WinHelpA(null, \"" + suite.help + "/TS.hlp\", 1, 120)"),
              std::string::npos)
        << r;
}

}  // namespace
}  // namespace kavro::tool::testing
