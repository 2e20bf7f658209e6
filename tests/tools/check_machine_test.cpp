// check: links the library's test passes but this machine cannot open, told apart from broken
// ones, with the reason; and the program or library that cannot start explained.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

// The first bytes of an ELF file of the given machine, 64-bit little-endian, of `type`.
std::string ElfHeader(unsigned machine, unsigned type) {
    // An ELF64 header is 64 bytes long. Fields not set below stay zero, so the result identifies a
    // type and a machine but describes nothing that could be loaded.
    std::string h(64, '\0');
    h[0] = '\x7f';
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = 2;  // 64-bit
    h[5] = 1;  // little-endian
    h[6] = 1;
    // Just the low byte of the type is stored, which is enough for the values used here: 2 for an
    // executable and 3 for a shared object.
    h[16] = static_cast<char>(type);
    // The machine number is a 16-bit little-endian field at offset 18: 183 (0xB7) is stored as B7
    // 00, and 62 (0x3E) as 3E 00.
    h[18] = static_cast<char>(machine & 0xFF);
    h[19] = static_cast<char>(machine >> 8);
    return h;
}

// A machine that is not this one: AArch64 on anything else, x86-64 on AArch64.
unsigned ForeignMachine() {
    // Twenty bytes reach just past the machine field at offsets 18 and 19. The file read is the
    // running test program itself, so its header names the machine the tests were built for.
    char head[20] = {};
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ssize_t n = fd >= 0 ? ::read(fd, head, sizeof head) : 0;
    if (fd >= 0) ::close(fd);
    // The unsigned casts keep a byte such as 0xB7 from being sign-extended where char is signed. A
    // failed open or a short read gives 0.
    unsigned self = n == 20 ? static_cast<unsigned char>(head[18]) | static_cast<unsigned char>(head[19]) << 8 : 0;
    // For example, an x86-64 test program has 62 and gets 183; an AArch64 one has 183 and gets 62.
    // An unknown 0 also yields 183.
    return self == 183 ? 62 : 183;
}

struct MachineCase {
    const char* record;                 // the link record of link 1
    // An entry with the name of a default setting replaces it, and an empty value is passed on as
    // a setting that is present but empty.
    std::map<std::string, std::string> env;  // beyond the opener
    // Compared as the beginning of the reported reason, so an entry may stop early, as those
    // ending in "this machine is " do because the rest depends on the host.
    std::string reason;                 // expected, with $H for the help folder
};

TEST(ToolCheckMachine, SoundLinksThisMachineCannotOpenAreNotOpenableWithTheReason) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("bin/opener", "#!/bin/sh\nexit 0\n", true);
    f.Write("bin/viewer", "#!/bin/sh\nexit 0\n", true);
    f.Write("help/RF.hlp", "help\n");
    f.Write("help/doc.txt", "text\n");
    f.Write("help/setup.exe", "MZ\x90\0windows program", true);
    f.Write("help/arm.bin", ElfHeader(ForeignMachine(), 2), true);
    // A sound script written without the execute flag. Together with orphan.sh, which has the flag
    // but names an absent interpreter, it keeps those two reasons apart.
    f.Write("help/plain.sh", "#!/bin/sh\nexit 0\n", false);
    f.Write("help/orphan.sh", "#!/no/such/interpreter\n", true);
    f.Write("help/link.dll", "MZ\x90\0windows library");
    f.Write("help/notes.so", "not a library\n");
    f.Write("help/arm.so", ElfHeader(ForeignMachine(), 3));
    // Used as the whole PATH of the print case, so lp is not found even on a machine that has it
    // installed.
    const std::string empty = f.MakeDirectory("empty-path");
    const std::string devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n");
    // The display name has to follow the same choice as the headers above, because the expected
    // reasons contain it.
    const std::string foreign = ForeignMachine() == 183 ? "AArch64" : "x86-64";

    // Four backslashes in this source are two in the record, while the expected reason shows the
    // resolved path with a single slash, as in $H/setup.exe.
    const MachineCase cases[] = {
        {"Topic,WH,RF,0", {{"KAVRO_WINHELP_VIEWER", ""}},
         "no WinHelp viewer is set (the WinHelpViewer setting or KAVRO_WINHELP_VIEWER)"},
        {"Topic,WH,RF,0", {{"KAVRO_WINHELP_VIEWER", f.Path("bin/gone")}},
         "the WinHelp viewer " + f.Path("bin/gone") + " is not installed"},
        {"Print,SE,%helpdir%\\\\doc.txt,print", {{"PATH", empty}},
         "lp is not installed (the print verb prints with lp: Debian package cups-client)"},
        {"Page,WL,http://www.example.com/", {{"KAVRO_OPENER", ""}},
         "no opener is set (the Opener setting or KAVRO_OPENER is empty)"},
        {"Setup,WE,%helpdir%\\\\setup.exe", {},
         "the program $H/setup.exe is a Windows program, not executable here"},
        {"Arm,WX,%helpdir%\\\\arm.bin", {},
         "the program $H/arm.bin is built for " + foreign + ", and this machine is "},
        {"Plain,WE,%helpdir%\\\\plain.sh", {},
         "the program $H/plain.sh is not executable (no execute permission)"},
        {"Orphan,WE,%helpdir%\\\\orphan.sh", {},
         "the interpreter /no/such/interpreter of the script $H/orphan.sh is not installed"},
        {"Dll,TD,%helpdir%\\\\link.dll", {},
         "the link library $H/link.dll is a Windows library (DLL), not a library of this machine"},
        {"Notes,TD,%helpdir%\\\\notes.so", {}, "the link library $H/notes.so is not a shared library"},
        {"Arm,TD,%helpdir%\\\\arm.so", {},
         "the link library $H/arm.so is built for " + foreign + ", and this machine is "},
    };
    for (const MachineCase& c : cases) {
        f.Write("help/zvqkav10.kdb", std::string("[Links]\n1=") + c.record + "\n");
        std::map<std::string, std::string> env{{"KAVRO_OPENER", f.Path("bin/opener")},
                                               {"KAVRO_WINHELP_VIEWER", f.Path("bin/viewer")}};
        // Assignment, not insertion, lets a case override a default: {"KAVRO_WINHELP_VIEWER", ""}
        // replaces the path of bin/viewer, where insert would leave the old value.
        for (const auto& [k, v] : c.env) env[k] = v;
        std::string reason = c.reason;
        // Puts the real help folder in place of $H, searching from the start each time. It ends
        // only because the folder's path does not itself contain "$H".
        for (size_t at; (at = reason.find("$H")) != std::string::npos;) reason.replace(at, 2, help);

        ToolResult r = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"},
                               WithEnv(env));
        EXPECT_EQ(r.status, 0) << c.record << "\n" << r;  // nothing is broken
        const nlohmann::json d = r.Json()["devices"][0];
        EXPECT_TRUE(d["broken"].empty()) << c.record << "\n" << r;
        // An ASSERT, because the lines below index element 0.
        ASSERT_EQ(d["not_openable"].size(), 1u) << c.record << "\n" << r;
        // rfind with position 0 can match only at the very start, so a result of 0 means "begins
        // with reason".
        EXPECT_EQ(d["not_openable"][0]["reason"].get<std::string>().rfind(reason, 0), 0u)
            << c.record << "\n" << d["not_openable"][0]["reason"] << "\nwanted " << reason;
        EXPECT_EQ(d["not_openable"][0]["line"], 2) << c.record;
        EXPECT_EQ(d["not_openable"][0]["database"], help + "/zvqkav10.kdb");

        ToolResult text = RunTool({"--devices", devices, "check", "--device", "#T#M1"}, WithEnv(env));
        // The readable report must give the same reason as the JSON one, behind the link's name.
        EXPECT_NE(text.out.find("  NOT OPENABLE HERE link \"1\": " + reason), std::string::npos)
            << c.record << "\n" << text;
        EXPECT_NE(text.out.find("1 checked on 1 device, 0 broken, 1 not openable here\n"),
                  std::string::npos)
            << text;

        // explain says the same about the program or library: the library stays silent.
        ToolResult e = RunTool({"--devices", devices, "--json", "explain", "1", "--device", "#T#M1"},
                               WithEnv(env));
        const nlohmann::json j = e.Json();
        // Guards the access to the first launch below. explain must list the launch even though it
        // cannot succeed here, since the problem is attached to it.
        ASSERT_FALSE(j["launches"].empty()) << c.record << "\n" << e;
        EXPECT_EQ(j["launches"][0]["problem"].get<std::string>().rfind(reason, 0), 0u)
            << c.record << "\n" << e;
    }
}

TEST(ToolCheckMachine, AMapNumberTheCompiledHelpFileLacksIsBrokenEverywhere) {
    // The demo's guide.chm maps 155 (its calibration topic) and not 2. The library's test
    // passes for both (it does not read compiled help files), but link 2 opens nothing on any
    // machine: an authoring error, so broken, with the control's reason.
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    std::ifstream in(KAVRO_DEMO_GUIDE, std::ios::binary);
    // GTEST_SKIP returns from the test, so nothing below runs on an empty help file.
    if (!in) GTEST_SKIP() << "the demo's guide.chm was not built";
    // Stream-buffer iterators copy every byte, including those that formatted reading would skip
    // as white space.
    f.Write("help/guide.chm", std::string(std::istreambuf_iterator<char>(in), {}));
    f.Write("bin/opener", "#!/bin/sh\nexit 0\n", true);
    f.Write("help/zvqkav10.kdb", "[Links]\n155=Mapped,HH,guide,0\n2=Unmapped,HH,guide,0\n");
    f.Write("help/zvokav08.std", "[Links]\n");
    const std::string devices = f.Write(
        "devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n$Kavro_Product_DB$=zvokav08.std\n");
    const std::string reason =
        "the context map of " + help + "/guide.chm has no topic for the number 2";
    for (const std::string& opener : {f.Path("bin/opener"), f.Path("bin/none")}) {
        // Without an opener too: the file's fault comes before the machine's want.
        RunOptions env = WithEnv({{"KAVRO_OPENER", opener}});
        ToolResult r = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"}, env);
        // A broken link makes the exit status 1, whereas links that are merely not openable here
        // leave it at 0, as in the test above.
        EXPECT_EQ(r.status, 1) << r;
        const nlohmann::json d = r.Json()["devices"][0];
        ASSERT_EQ(d["broken"].size(), 1u) << r;
        EXPECT_EQ(d["broken"][0]["link"], "2");
        EXPECT_EQ(d["broken"][0]["reason"], reason);
        EXPECT_EQ(d["broken"][0]["line"], 3);
        // Checked only where the opener exists. With bin/none the sound link 155 has no program to
        // open it, so the list need not be empty.
        if (opener == f.Path("bin/opener")) {
            EXPECT_TRUE(d["not_openable"].empty()) << r;
        }
    }
    RunOptions env = WithEnv({{"KAVRO_OPENER", f.Path("bin/opener")}});
    ToolResult text = RunTool({"--devices", devices, "check", "--device", "#T#M1"}, env);
    // The newline at the end of the pattern makes the reason the last thing on its line.
    EXPECT_NE(text.out.find("  BROKEN link \"2\": " + reason + "\n"), std::string::npos) << text;

    // kavro test says the same, and exits 1; the mapped number can be opened.
    ToolResult t = RunTool({"--devices", devices, "test", "2", "--device", "#T#M1"}, env);
    EXPECT_EQ(t.status, 1) << t;
    EXPECT_EQ(t.out, "link 2 for \"#T#M1\": cannot be opened: " + reason +
                         " (the library's own test passes: it does not read inside compiled "
                         "help files)\n")
        << t;
    ToolResult tj = RunTool({"--devices", devices, "--json", "test", "2", "--device", "#T#M1"}, env);
    EXPECT_EQ(tj.status, 1) << tj;
    // `ok` carries the tool's own verdict, while `result` keeps the library's 1. Both are checked
    // so that neither is overwritten by the other.
    EXPECT_EQ(tj.Json()["ok"], false) << tj;
    EXPECT_EQ(tj.Json()["result"], 1) << tj;  // the library's answer, as it is
    EXPECT_EQ(tj.Json()["reason"], reason) << tj;
    // The counter-check: the same file and opener with a mapped number must succeed, which pins
    // the failure above on the number 2.
    ToolResult good = RunTool({"--devices", devices, "test", "155", "--device", "#T#M1"}, env);
    EXPECT_EQ(good.status, 0) << good;
    EXPECT_EQ(good.out, "link 155 for \"#T#M1\": can be opened\n") << good;

    ToolResult e = RunTool({"--devices", devices, "explain", "155", "--device", "#T#M1"}, env);
    // The space after the path makes the match end at the full name of the opener.
    EXPECT_NE(e.out.find("would start: " + f.Path("bin/opener") + " "), std::string::npos) << e;
}

// An LZX window of size 0 (which makes chmlib divide by zero): the help reader's own check
// finds it before chmlib sees the file, and the link is broken with that finding.
TEST(ToolCheckMachine, ACorruptCompiledHelpFileIsBroken) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    std::ifstream in(KAVRO_DEMO_GUIDE, std::ios::binary);
    if (!in) GTEST_SKIP() << "the demo's guide.chm was not built";
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    const size_t lzxc = bytes.find("LZXC");
    // Without this stop, a missing mark would leave `lzxc` at npos and the offset below would wrap
    // around to a small, wrong position.
    ASSERT_NE(lzxc, std::string::npos);
    // The window size is the 32-bit field twelve bytes after the start of the mark. Four bytes
    // replace four, so the file keeps its length and the offsets stored in it still fit.
    bytes.replace(lzxc + 12, 4, std::string(4, '\0'));
    f.Write("help/guide.chm", bytes);
    f.Write("bin/opener", "#!/bin/sh\nexit 0\n", true);
    // 155 is a number the undamaged file maps, so the damage is the one thing that can break this
    // link.
    f.Write("help/zvqkav10.kdb", "[Links]\n155=Mapped,HH,guide,0\n");
    const std::string devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n");
    RunOptions env = WithEnv({{"KAVRO_OPENER", f.Path("bin/opener")}});
    ToolResult r = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"}, env);
    EXPECT_EQ(r.status, 1) << r;
    const nlohmann::json d = r.Json()["devices"][0];
    EXPECT_TRUE(d["not_openable"].empty()) << r;
    ASSERT_EQ(d["broken"].size(), 1u) << r;
    EXPECT_EQ(d["broken"][0]["link"], "155");
    const std::string reason = d["broken"][0]["reason"];
    // The beginning of the reason is fixed. What follows the file name may be worded freely, as
    // long as it mentions the window, which the next check looks for.
    EXPECT_EQ(reason.rfind("corrupt compiled help file: " + help + "/guide.chm: ", 0), 0u) << r;
    EXPECT_NE(reason.find("window"), std::string::npos) << reason;
    ToolResult e = RunTool({"--devices", devices, "explain", "155", "--device", "#T#M1"}, env);
    EXPECT_NE(e.out.find("corrupt compiled help file: " + help + "/guide.chm"), std::string::npos)
        << e;
}

// The opposite of the first test: a script with execute permission and an existing interpreter,
// and a real shared library, must not be reported.
TEST(ToolCheckMachine, ProgramsOfThisMachineAreOpenable) {
    CToolFolder f;
    const std::string help = f.MakeDirectory("help");
    f.Write("help/run.sh", "#!/bin/sh\nexit 0\n", true);
    // KAVRO_DEMO_ENTRY is a string-literal macro, joined to its neighbours at compile time, so the
    // second record contains its text directly.
    f.Write("help/zvqkav10.kdb", "[Links]\n1=Run,WE,%helpdir%\\\\run.sh,--x\n"
                                 "2=Entry,TD," KAVRO_DEMO_ENTRY "\n");
    const std::string devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help + "\n");
    ToolResult r = RunTool({"--devices", devices, "--json", "check", "--device", "#T#M1"});
    // Status 0 rules out broken links and the empty list below rules out unopenable ones. Both
    // checks are needed to show that the two links are sound.
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_TRUE(r.Json()["devices"][0]["not_openable"].empty()) << r;
}

}  // namespace
}  // namespace kavro::tool::testing
