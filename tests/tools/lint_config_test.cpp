// lint of device files and registry files: how lint knows which file it was given, and each
// kind of problem of each file on its line.
#include <gtest/gtest.h>

#include "lint.h"
#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

TEST(LintKind, TellsTheThreeFilesApartByTheirText) {
    struct {
        const char* text;
        const char* name;
        FileKind kind;
    } const cases[] = {
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n", "settings.txt", FileKind::kRegistryFile},
        {"\xEF\xBB\xBFWindows Registry Editor Version 5.00\n", "x", FileKind::kRegistryFile},
        {"[HKEY_LOCAL_MACHINE\\Software]\n", "registry.reg", FileKind::kRegistryFile},  // by name
        {"[Service]\nCurrentDevice=T#M1\n[#T#M1]\n$HelpDir$=/h\n", "x.ini", FileKind::kDeviceFile},
        {"[Servce]\n[Tarnwick#M100]\nHelpDir=/h\n", "x.ini", FileKind::kDeviceFile},  // misspelt
        {"[*]\n$DefLangAbbrev$=en\n", "any", FileKind::kDeviceFile},
        {"[Links]\n57=,WH,RF,0\n", "x.ini", FileKind::kDatabase},
        {"[Link]\n57=,WH,RF,0\n", "devices.kdb", FileKind::kDatabase},  // misspelt [Links]
        {"[#T#M1]\n$HelpDir$=/h\n", "zvqkav10.kdb", FileKind::kDatabase},  // the name wins
        {"", "empty", FileKind::kDatabase},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectFileKind(c.text, c.name), c.kind) << c.text;
}

// One text and the single finding it must give. When line is 0 the other two members are not
// looked at, which is why those rows leave them empty. Because only a part of the finding's text
// is compared, a row can pin the words that matter to it.
struct Case {
    const char* text;
    int line;              // line of the one finding expected; 0: none
    const char* kind;
    const char* contains;  // part of its text
};

const Case kDeviceCases[] = {
    {"[Service]\nCurrentDevice=Tarnwick#M100\n[*]\n$DefLangAbbrev$=en\n[#Tarnwick]\n"
     "$HelpDir$=/opt/help\n$Kavro_Product_DB$=zvokav08.std\n[#Tarnwick#M100]\n$TourDir$=/t\n",
     0, "", ""},
    {"[#T#M1]\nHelpDir=/opt/help\n", 2, "key",
     "key \"HelpDir\" has no dollar signs: the service is asked for $HelpDir$, so this entry is "
     "never read (write $HelpDir$=/opt/help)"},
    {"[#T#M1]\n$HlpDir$=/opt/help\n", 2, "key",
     "unknown key \"$HlpDir$\" (did you mean $HelpDir$?): the library never asks for it"},
    {"[#T#M1]\n$helpdir$=/opt/help\n", 0, "", ""},  // keys are matched without regard to case
    {"[Servce]\nCurrentDevice=T#M1\n", 1, "section",
     "unknown section [Servce] (did you mean [Service]?)"},
    {"[Tarnwick#M100]\n$HelpDir$=/h\n", 1, "section",
     "unknown section [Tarnwick#M100] (did you mean [#Tarnwick#M100]?)"},
    {"[Service]\nCurentDevice=T#M1\n", 2, "key",
     "unknown key \"CurentDevice\" in [Service] (did you mean CurrentDevice?)"},
    {"[Service]\nCurrentDevice=#T#M1\n", 2, "key",
     "CurrentDevice=#T#M1 starts with '#': the client puts a '#' before it"},
    {"[Service]\n$HelpDir$=/h\n", 2, "key", "service key $HelpDir$ in [Service], which is no device"},
    {"[#T#M1]\nCurrentDevice=T#M1\n", 2, "key", "CurrentDevice belongs in [Service]"},
    {"[#T#M1]\n$HelpDir$=C:\\Vistane\\Help\n", 2, "key",
     "$HelpDir$=C:\\Vistane\\Help is written the Windows way (a drive letter)"},
    {"[#T#M1]\n$HelpDir$=help\n", 2, "key", "$HelpDir$=help is relative"},
    {"[#T#M1]\n$HelpDir$=\\opt\\help\n", 0, "", ""},  // the posix layer reads \ as /
    {"[#T#M1]\n$HelpDir$=/a\n$HelpDir$=/b\n", 3, "key", "duplicate key \"$HelpDir$\" in [#T#M1]"},
    {"[#T#M1]\n[#t#m1]\n", 2, "section", "duplicate section [#t#m1] (first at line 1)"},
    {"$HelpDir$=/h\n", 1, "key", "outside any section"},
    {"[#T#M1]\nnoequals\n", 2, "syntax", "line without '='"},
};

// A .reg file doubles the backslashes in its strings, and C++ doubles them again: the four in
// "C:\\\\ProgramData" are two in the file and one in the value that the finding quotes. An unknown
// key near the library's own is reported once, without its values, while an unrelated one such as
// Software\Other passes. Backslashes in DeviceInfo are a finding here, although $HelpDir$ in a
// device file may have them.
const Case kRegistryCases[] = {
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n\"Debug\"=dword:00000001\n"
     "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
     "\"DeviceInfo\"=\"/etc/kavro/devices.ini\"\n\"Opener\"=\"xdg-open\"\n"
     "[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"X\"=\"y\"\n",
     0, "", ""},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posx]\n\"Opener\"=\"x\"\n",
     2, "key",
     "unknown key [HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posx] (did you mean "
     "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]?): the library reads "
     "nothing under it"},
    {"REGEDIT4\n[HKLM\\Software\\Tarnwik\\Vistane\\Kavro]\n", 2, "key",
     "(did you mean [HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]?)"},
    {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Tarnwick\\Vistane\\Kavro]\n", 2, "key",
     "the library reads HKEY_LOCAL_MACHINE only"},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n\"Openr\"=\"x\"\n",
     3, "key", "unknown value \"Openr\" (did you mean Opener?): it is never read"},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n\"Opener\"=\"x\"\n", 3,
     "key", "value \"Opener\" belongs under [HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]"},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n\"Debug\"=\"1\"\n", 3,
     "key", "Debug is read as a dword"},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
     "\"DeviceInfo\"=\"C:\\\\ProgramData\\\\devices.ini\"\n",
     3, "key", "DeviceInfo \"C:\\ProgramData\\devices.ini\" is written the Windows way"},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
     "\"MessageLog\"=\"kavro.log\"\n",
     3, "key", "MessageLog \"kavro.log\" is relative"},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n"
     "\"DeviceInfo\"=\"/etc\\\\kavro\\\\devices.ini\"\n",
     3, "key",
     "DeviceInfo \"/etc\\kavro\\devices.ini\" is written with backslashes, which a Linux path "
     "does not take"},
    {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n\"Opener\"=/bin/x\n",
     3, "syntax", "ignored \"\\\"Opener\\\"=/bin/x\": the data is none of"},
    {"[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\n", 1, "syntax",
     "the first line is not REGEDIT4"},
};

void ExpectOne(const std::vector<LintFinding>& found, const Case& c) {
    if (c.line == 0) {
        EXPECT_TRUE(found.empty()) << c.text << "\nfirst: " << (found.empty() ? "" : found[0].text);
        return;
    }
    // Exactly one: a second finding for the same mistake fails as well. ASSERT leaves only this
    // function, so the caller's loop goes on to the next row. The message is built when there are
    // no findings too, hence the test for empty before element 0 is read.
    ASSERT_EQ(found.size(), 1u) << c.text << "\nfirst: " << (found.empty() ? "" : found[0].text);
    EXPECT_EQ(found[0].line, c.line) << c.text;
    EXPECT_EQ(found[0].kind, c.kind) << c.text;
    EXPECT_NE(found[0].text.find(c.contains), std::string::npos) << found[0].text;
}

TEST(LintDeviceFile, FindsEachKindOfProblemOnItsLine) {
    for (const Case& c : kDeviceCases) ExpectOne(LintDeviceFile(c.text), c);
}

TEST(LintRegistryFile, FindsEachKindOfProblemOnItsLine) {
    for (const Case& c : kRegistryCases) ExpectOne(LintRegistryFile(c.text), c);
}

TEST(ToolLint, ADeviceFileIsReadAsOneNotAsALinkDatabase) {
    CToolFolder folder;
    const std::string file = folder.Write("devices.ini",
                                          "[Service]\nCurrentDevice=Tarnwick#M100\n"
                                          "[#Tarnwick#M100]\nHelpDir=/opt/help\n");
    ToolResult r = RunTool({"lint", file});
    EXPECT_EQ(r.status, 1) << r;
    // The whole output is compared: one line made of file, line number and text, and nothing for
    // the other entries. CurrentDevice without '#' and the section with it belong together, so
    // neither is reported. The advice at the end repeats the value of the faulty entry, /opt/help.
    EXPECT_EQ(r.out, file + ":4: key \"HelpDir\" has no dollar signs: the service is asked for "
                            "$HelpDir$, so this entry is never read (write $HelpDir$=/opt/help)\n")
        << r;
    ToolResult j = RunTool({"--json", "lint", file});
    // The plain output does not say which kind of file lint took it for, so that is read from the
    // JSON form.
    EXPECT_EQ(j.Json()["files"][0]["kind"], "device file") << j;
}

TEST(ToolLint, ARegistryFileIsReadAsOne) {
    CToolFolder folder;
    const std::string file = folder.Write(
        "registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posx]\n"
                        "\"Opener\"=\"/usr/bin/xdg-open\"\n");
    ToolResult r = RunTool({"lint", file});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, file + ":3: unknown key [HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\"
                            "Kavro\\Posx] (did you mean [HKEY_LOCAL_MACHINE\\Software\\Tarnwick"
                            "\\Vistane\\Kavro\\Posix]?): the library reads nothing under it\n")
        << r;
    ToolResult j = RunTool({"--json", "lint", file});
    EXPECT_EQ(j.Json()["files"][0]["kind"], "registry file") << j;
}

TEST(ToolLint, TheDemosDeviceAndRegistryFilesAreClean) {
    // The path of devices.ini is made from that of the registry file: the 12 characters of
    // "registry.reg" are replaced. rfind searches from the end, so a folder of the same name
    // further up is left alone. If the path did not contain that name, replace would throw,
    // because npos lies beyond the end of the string.
    ToolResult r = RunTool({"lint", KAVRO_DEMO_REGISTRY,
                            std::string(KAVRO_DEMO_REGISTRY).replace(
                                std::string(KAVRO_DEMO_REGISTRY).rfind("registry.reg"), 12,
                                "devices.ini")});
    EXPECT_EQ(r.status, 0) << r;
    // Both files go into one run, and silence is part of the result: with nothing to report, lint
    // prints no summary and exits with 0.
    EXPECT_EQ(r.out, "") << r;
}

}  // namespace
}  // namespace kavro::tool::testing
