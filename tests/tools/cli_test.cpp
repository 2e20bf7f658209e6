// The command line: usage and configuration errors (one line, exit 2), --version, --help,
// and the global options before or after the command.
#include <gtest/gtest.h>

#include <algorithm>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// Counts newline characters, not pieces of text: "a\n" gives 1, but so does "a\nb", and text
// without a newline gives 0. The cast turns std::count's signed result into the unsigned type the
// tests compare with.
size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// One command line that must be refused. The last member has a default, so a row names it only to
// run without the suite's registry, as the case with an unreadable registry of its own must.
struct UsageCase {
    std::vector<std::string> args;
    std::string expected;  // in the one line on standard error
    bool suiteRegistry = true;  // run with the suite's --registry before `args`
};

TEST(ToolUsage, ErrorsAreOneLineNamingTheProblemAndExit2) {
    CSuite suite;
    // Never created, so reading it must fail.
    const std::string missing = suite.folder.Path("no-such-file.reg");
    // A path that exists but is no file: a check for existence alone would let it through.
    const std::string folder = suite.folder.MakeDirectory("a-folder");
    // It has a device but no [Service] section, so commands that fall back on the current device
    // find none.
    const std::string noCurrent = suite.folder.Write("no-current.ini", "[#T#M1]\n$HelpDir$=/x\n");
    const UsageCase cases[] = {
        {{"frob"}, "unknown command 'frob'"},
        {{}, "a command is required"},
        // --device left out means the current device: a device file that names none is an error
        {{"--devices", noCurrent, "open", "57"}, "names no current device ([Service] CurrentDevice)"},
        {{"open", "--device", "#Tarnwick#M100"}, "LINK is required"},
        {{"test", "57", "--device", "#Tarnwick#M100", "--bogus"}, "--bogus"},
        {{"--devices", noCurrent, "check"}, "names no current device"},
        {{"check", "--device", "#Tarnwick#M100", "--all-devices"}, "excludes"},
        {{"db"}, "subcommand"},
        {{"db", "get", "file", "Links"}, "KEY is required"},
        {{"--registry", missing, "devices"}, "cannot read the registry file " + missing, false},
        // the device file is named by the registry otherwise; these replace it
        {{"--devices", suite.folder.Path("none.ini"), "test", "57", "--device", "#Tarnwick#M100"},
         "cannot read the device file " + suite.folder.Path("none.ini")},
        {{"--devices", folder, "devices"}, "cannot read the device file " + folder},  // a folder
        {{"--devices", suite.folder.Path("none.ini"), "check", "--all-devices"},
         "cannot read the device file"},
    };
    // Each row must meet the whole contract: status 2, nothing on standard output, and a single
    // line on standard error that starts with the program's name and holds the expected text.
    for (const UsageCase& c : cases) {
        // The suite's options come first and the row's own follow, so a --devices in a row is
        // given in addition to the registry and has to win over the device file named there.
        std::vector<std::string> args = c.suiteRegistry ? suite.Options() : std::vector<std::string>{};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ToolResult r = RunTool(args);
        EXPECT_EQ(r.status, 2) << r;
        EXPECT_EQ(r.out, "") << r;
        EXPECT_EQ(Lines(r.err), 1u) << r;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(r.err.rfind("kavro: ", 0), 0u) << r;
        EXPECT_NE(r.err.find(c.expected), std::string::npos) << "expected: " << c.expected << "\n" << r;
    }
}

// With --json the error is told twice: as a document on standard output for programs, and as the
// usual single line on standard error. The document repeats the exit status, so a reader of the
// output alone still learns it.
TEST(ToolUsage, JsonErrorsAreAlsoAJsonDocument) {
    CSuite suite;
    ToolResult r = suite.Run({"--json", "frob"});
    EXPECT_EQ(r.status, 2) << r;
    nlohmann::json j = r.Json();
    ASSERT_TRUE(j.is_object()) << r;
    EXPECT_EQ(j["exit_status"], 2);
    EXPECT_NE(j["error"].get<std::string>().find("unknown command 'frob'"), std::string::npos);
    EXPECT_EQ(Lines(r.err), 1u) << r;
}

// Calls RunTool directly, without --registry, so that KAVRO_REGISTRY is what names the file. The
// suite only lends its folder for a path that does not exist.
TEST(ToolUsage, RegistryFromTheEnvironmentIsCheckedToo) {
    CSuite suite;
    const std::string missing = suite.folder.Path("gone.reg");
    ToolResult r = RunTool({"devices"}, WithEnv({{"KAVRO_REGISTRY", missing}}));
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_NE(r.err.find("cannot read the registry file " + missing), std::string::npos) << r;
}

// -V must print the same text as --version. The expected string is joined by the compiler from
// adjacent literals, which works only while KAVRO_VERSION_TEXT is itself a string literal.
TEST(ToolUsage, ShortVersionOption) {
    ToolResult r = RunTool({"-V"});
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, "kavro " KAVRO_VERSION_TEXT "\n");
}

TEST(ToolUsage, ColourOnlyOnATerminalAndNeverWithNoColor) {
    CSuite suite;
    // Runs the same check with both output streams on a terminal or neither, and returns the
    // stream that holds the report: r.err for a terminal, r.out otherwise. Looking in the wrong
    // one would make the searches for missing colour pass on text that has no report in it.
    auto run = [&](bool terminal, std::map<std::string, std::string> env) {
        RunOptions o = WithEnv(std::move(env));
        o.stderrIsTerminal = terminal;
        o.stdoutIsTerminal = terminal;
        ToolResult r = suite.Run({"check", "--device", "#Tarnwick#M100"}, o);
        return terminal ? r.err : r.out;
    };
    const std::string red = "\x1b[1;31mBROKEN\x1b[0m";
    EXPECT_NE(run(true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}).find(red), std::string::npos);  // empty: not set
    EXPECT_EQ(run(true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}).find(red), std::string::npos);
    // Gives the line above its meaning: the word is still printed, so it is the colour that is
    // gone and not the whole report.
    EXPECT_NE(run(true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}).find("BROKEN link"), std::string::npos);
    EXPECT_EQ(run(true, {{"TERM", "dumb"}}).find('\x1b' + std::string("[1;31m")), std::string::npos);
    // Searches for the escape character itself, so any control sequence fails here, not just the
    // red one.
    EXPECT_EQ(run(false, {{"TERM", "xterm"}}).find('\x1b'), std::string::npos);  // a pipe
}

TEST(ToolUsage, VersionInBothForms) {
    ToolResult text = RunTool({"--version"});
    EXPECT_EQ(text.status, 0) << text;
    EXPECT_EQ(text.out, "kavro " KAVRO_VERSION_TEXT "\n");
    ToolResult json = RunTool({"--version", "--json"});
    EXPECT_EQ(json.status, 0) << json;
    EXPECT_EQ(json.Json()["version"], KAVRO_VERSION_TEXT) << json;
}

// Help that was asked for is a success: it goes to standard output with status 0, unlike the
// message for a missing command.
TEST(ToolUsage, HelpListsEveryCommandAndExits0) {
    ToolResult r = RunTool({"--help"});
    EXPECT_EQ(r.status, 0) << r;
    for (const char* command : {"open", "test", "help-type", "lookup", "explain", "check", "db",
                                "devices", "--registry", "--devices", "--json", "--version"})
        EXPECT_NE(r.out.find(command), std::string::npos) << command << "\n" << r;
    // After a command, --help describes that command, so an option of open must show up here.
    ToolResult sub = RunTool({"open", "--help"});
    EXPECT_EQ(sub.status, 0) << sub;
    EXPECT_NE(sub.out.find("--dry-run"), std::string::npos) << sub;
}

// The same request is made twice, with the global options before the command and after its
// arguments.
TEST(ToolUsage, GlobalOptionsMayFollowTheCommand) {
    CSuite suite;
    ToolResult before = RunTool({"--registry", suite.registry, "--json", "test", "61", "--device",
                                 "#Tarnwick#M100"});
    ToolResult after = RunTool({"test", "61", "--device", "#Tarnwick#M100", "--json",
                                "--registry", suite.registry});
    EXPECT_EQ(before.status, 0) << before;
    EXPECT_EQ(after.status, 0) << after;
    // The outputs must match byte for byte, so no option may be dropped or read differently in
    // either place. The next line rules out that both are equally wrong, for instance both plain
    // text.
    EXPECT_EQ(before.out, after.out);
    EXPECT_TRUE(after.Json().is_object()) << after;
}

TEST(ToolUsage, DevicesOptionReplacesTheRegistrysDeviceFile) {
    CSuite suite;
    // A device file of its own, with one device whose help folder lacks the primary database.
    const std::string other = suite.folder.Write(
        "other.ini", "[#Other#X1]\n$HelpDir$=" + suite.folder.MakeDirectory("empty") + "\n");
    // The suite still passes its registry, which names another device file; --devices has to
    // override it.
    ToolResult r = suite.Run({"--devices", other, "--json", "devices"});
    EXPECT_EQ(r.status, 0) << r;
    nlohmann::json j = r.Json();
    EXPECT_EQ(j["device_file"], other);
    // The suite's own file would give four devices, so a single one proves that the files are not
    // merged.
    ASSERT_EQ(j["devices"].size(), 1u) << r;
    EXPECT_EQ(j["devices"][0]["device"], "#Other#X1");
    // A missing database is only noted in the listing; the command itself still ends with status
    // 0, whereas check reports such things as broken.
    EXPECT_EQ(j["devices"][0]["database_found"], false);
}

TEST(ToolUsage, RelativeSettingPathsSurviveTheLibrarysDirectoryChanges) {
    // WinHelp links change the current directory; the settings are read again afterwards.
    CSuite suite;
    // registry.reg is relative to the directory the tool starts in. If it were resolved only when
    // read, the first link that changes the directory would make later reads look in the wrong
    // place.
    ToolResult r = RunTool({"--registry", "registry.reg", "check", "--device", "#Tarnwick#M200"},
                           InDirectory(suite.folder.Root()));
    // Shows that the check got as far as a report; without it the two searches below would also
    // pass on empty output.
    EXPECT_NE(r.out.find("#Tarnwick#M200: "), std::string::npos) << r;
    // A search for absent text proves something only while the text matches the message letter for
    // letter, so the spelling here must stay in step with the message.
    EXPECT_EQ(r.out.find("could't get KAVRO database directory"), std::string::npos) << r;
    EXPECT_EQ(r.out.find("couldn't get help directory"), std::string::npos) << r;
}

}  // namespace
}  // namespace kavro::tool::testing
