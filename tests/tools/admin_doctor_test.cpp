// doctor on settings that the library takes without a word: a message log it cannot write, a
// path written the Windows way, misspelt keys and sections of the registry and device files;
// where each setting comes from; a device identifier without its '#'.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_runner.h"

namespace kavro::tool::testing {
namespace {

constexpr const char* kPosix = "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\n";

// A registry file of the given Posix values and a device file with one sound device.
struct Config {
    CToolFolder f;
    std::string help, devices, registry;
    explicit Config(const std::string& posixValues, const std::string& extra = "") {
        help = f.MakeDirectory("help");
        f.Write("help/zvqkav10.kdb", "[Links]\n1=R,WL,http://x/\n");
        f.Write("help/zvokav08.std", "[Links]\n");
        devices = f.Write("devices.ini", "[#T#M1]\n$HelpDir$=" + help +
                                             "\n$Kavro_Product_DB$=zvokav08.std\n");
        SetPosixValues(posixValues + extra);
    }
    // Writes the registry file anew: DeviceInfo and `posixValues` under the Posix key.
    void SetPosixValues(const std::string& posixValues) {
        registry = f.Write("registry.reg", "REGEDIT4\n" + std::string(kPosix) +
                                               "\"DeviceInfo\"=\"" + devices + "\"\n" +
                                               posixValues);
    }
    void SetMessageLog(const std::string& log) {
        SetPosixValues("\"MessageLog\"=\"" + log + "\"\n");
    }
    ToolResult Doctor() const { return RunTool({"--registry", registry, "doctor"}); }
};

void ExpectLine(const ToolResult& r, const std::string& line) {
    EXPECT_NE(r.out.find(line), std::string::npos) << "wanted: " << line << "\n" << r;
}

TEST(ToolDoctorSettings, AMessageLogThatCannotBeWrittenIsAProblem) {
    Config ok("");
    const std::string written = ok.f.Path("messages.log");
    ok.SetMessageLog(written);
    ExpectLine(ok.Doctor(), "ok       message log: " + written + " (the registry file's MessageLog)\n");

    Config none("");
    ExpectLine(none.Doctor(), "ok       message log: none is set: message boxes go to standard error only\n");

    Config missing("");
    const std::string log = missing.f.Path("logs/messages.log");
    missing.SetMessageLog(log);
    ToolResult r = missing.Doctor();
    EXPECT_EQ(r.status, 1) << r;
    ExpectLine(r, "PROBLEM  message log: " + log + " (the registry file's MessageLog): its folder " +
                      missing.f.Path("logs") + " does not exist, so every message is dropped "
                      "without a word\n           fix: create " + missing.f.Path("logs") +
                      " (writable by every user of the suite), or correct MessageLog\n");

    // A file where the folder should be: no folder, for root too.
    Config file("");
    file.f.Write("logs", "a file\n");
    const std::string through = file.f.Path("logs/messages.log");
    file.SetMessageLog(through);
    ToolResult t = file.Doctor();
    EXPECT_EQ(t.status, 1) << t;
    ExpectLine(t, "PROBLEM  message log: " + through + " (the registry file's MessageLog): " +
                      file.f.Path("logs") + " is no folder, so every message is dropped without a word\n");

    // A folder the user may not write: as this user (mode 0555), or as nobody when root.
    Config closed("");
    const std::string folder = closed.f.MakeDirectory("closed");
    const std::string denied = folder + "/messages.log";
    closed.SetMessageLog(denied);
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv";
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ::chmod(closed.f.Root().c_str(), 0755);
        for (const char* p : {"help", "help/zvqkav10.kdb", "help/zvokav08.std", "devices.ini",
                              "registry.reg"})
            ::chmod(closed.f.Path(p).c_str(), std::string(p).find('.') == std::string::npos ? 0755 : 0644);
        ::chmod(folder.c_str(), 0755);
    } else {
        ::chmod(folder.c_str(), 0555);
    }
    argv.insert(argv.end(), {KAVRO_TOOL_PATH, "--registry", closed.registry, "doctor"});
    ToolResult c = RunProgram(argv);
    if (c.status == -1 || c.err.find("cannot start") != std::string::npos) GTEST_SKIP() << c;
    EXPECT_EQ(c.status, 1) << c;
    ExpectLine(c, "PROBLEM  message log: " + denied + " (the registry file's MessageLog) cannot be "
                  "written (Permission denied), so every message is dropped without a word\n");
}

// The library writes the log only when it is a regular file: a FIFO or a device there drops
// every message, as a missing folder does.
TEST(ToolDoctorSettings, AMessageLogThatIsNoRegularFileIsAProblem) {
    Config c("");
    const std::string fifo = c.f.Path("messages.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& log : {fifo, std::string("/dev/null")}) {
        c.SetMessageLog(log);
        ToolResult r = c.Doctor();
        EXPECT_EQ(r.status, 1) << r;
        ExpectLine(r, "PROBLEM  message log: " + log + " (the registry file's MessageLog) is not a "
                      "regular file: every message is dropped without a word\n           fix: "
                      "correct MessageLog (or KAVRO_MESSAGE_LOG) to a file in a folder\n");
    }
}

TEST(ToolDoctorSettings, APathWrittenTheWindowsWayOrRelativeIsAProblem) {
    Config s("");
    s.f.Write("registry.reg", "REGEDIT4\n" + std::string(kPosix) +
                                  "\"DeviceInfo\"=\"C:\\\\ProgramData\\\\devices.ini\"\n"
                                  "\"MessageLog\"=\"logs\\\\kavro.log\"\n"
                                  "\"Opener\"=\"bin/opener\"\n"
                                  "\"WinHelpViewer\"=\"winhelp\"\n");  // a bare name: on PATH
    ToolResult r = s.Doctor();
    EXPECT_EQ(r.status, 1) << r;
    ExpectLine(r, "PROBLEM  setting DeviceInfo: \"C:\\ProgramData\\devices.ini\" (the registry "
                  "file's DeviceInfo) is written the Windows way (a drive letter): on Linux it is "
                  "taken relative to the current folder\n           fix: write the absolute Linux "
                  "path, e.g. /etc/kavro/devices.ini\n");
    ExpectLine(r, "PROBLEM  setting MessageLog: \"logs\\kavro.log\" (the registry file's MessageLog) "
                  "is relative: it is taken relative to the current folder of the program that asks\n");
    ExpectLine(r, "PROBLEM  setting Opener: \"bin/opener\" (the registry file's Opener) is relative");
    EXPECT_EQ(r.out.find("setting WinHelpViewer"), std::string::npos) << r;
    // Said once: the registry file's own lint line for the same value is left out.
    EXPECT_EQ(r.out.find("registry.reg:3: DeviceInfo"), std::string::npos) << r;
}

TEST(ToolDoctorSettings, MisspeltKeysAndSectionsAreProblemsWithTheNearestName) {
    Config s("", "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posx]\n\"Opener\"=\"x\"\n");
    s.f.Write("devices.ini", "[Servce]\nCurrentDevice=T#M1\n[#T#M1]\n$HelpDir$=" + s.help +
                                 "\n$Kavro_Product_DB$=zvokav08.std\nTourDir=/t\n");
    ToolResult r = s.Doctor();
    EXPECT_EQ(r.status, 1) << r;
    ExpectLine(r, "PROBLEM  registry file: " + s.registry + ":4: unknown key [HKEY_LOCAL_MACHINE\\"
                  "Software\\Tarnwick\\Vistane\\Kavro\\Posx] (did you mean [HKEY_LOCAL_MACHINE\\"
                  "Software\\Tarnwick\\Vistane\\Kavro\\Posix]?): the library reads nothing under "
                  "it\n           fix: correct that line (kavro lint " + s.registry +
                  " lists them all)\n");
    ExpectLine(r, "PROBLEM  device file: " + s.devices + ":1: unknown section [Servce] (did you "
                  "mean [Service]?)");
    ExpectLine(r, "PROBLEM  device file: " + s.devices + ":6: key \"TourDir\" has no dollar "
                  "signs: the service is asked for $TourDir$, so this entry is never read "
                  "(write $TourDir$=/t)\n");
}

TEST(ToolDoctorSettings, NamesTheOptionThatGaveTheFile) {
    Config s("");
    ToolResult r = RunTool({"--registry", s.registry, "--devices", s.devices, "doctor"});
    ExpectLine(r, "ok       registry file: " + s.registry + " (--registry): parsed\n");
    ExpectLine(r, "ok       device file: " + s.devices + " (--devices): 1 device\n");
    ToolResult e = RunTool({"doctor"}, WithEnv({{"KAVRO_REGISTRY", s.registry}}));
    ExpectLine(e, "ok       registry file: " + s.registry + " ($KAVRO_REGISTRY): parsed\n");
    ExpectLine(e, "ok       device file: " + s.devices + " (the registry file's DeviceInfo): 1 device\n");
}

TEST(ToolDevice, AnIdentifierWithoutItsHashIsOneUsageLine) {
    Config s("");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"test", "1", "--device", "T#M1"},
          std::vector<std::string>{"check", "--device", "T#M1"},
          std::vector<std::string>{"doctor", "--device", "T#M1"},
          std::vector<std::string>{"list", "--device", "T#M1"}}) {
        std::vector<std::string> all{"--registry", s.registry};
        all.insert(all.end(), args.begin(), args.end());
        ToolResult r = RunTool(all);
        EXPECT_EQ(r.status, 2) << args[0] << "\n" << r;
        EXPECT_EQ(r.err, "kavro: the device identifier \"T#M1\" does not start with '#': write "
                         "--device '#T#M1' (quoted: in a shell '#' may start a comment)\n")
            << args[0] << "\n" << r;
        EXPECT_EQ(r.out, "") << r;
    }
}

}  // namespace
}  // namespace kavro::tool::testing
