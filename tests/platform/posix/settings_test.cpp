// The posix settings: relative paths keep naming the same file when links move the current
// directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/posix/platform.h"
#include "platform/posix/settings.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

namespace settings = kavro::platform::posix::settings;

// Goes back to the directory it was made in.
class CDirectoryKeeper {
public:
    // current_path() yields an absolute path, so the way back holds even after the test has moved
    // elsewhere.
    CDirectoryKeeper() : m_path(std::filesystem::current_path()) {}
    ~CDirectoryKeeper() { std::filesystem::current_path(m_path); }

private:
    std::filesystem::path m_path;
};

TEST(PosixSettings, RelativePathsSurviveAChangeOfTheCurrentDirectory) {
    // Locals are destroyed in reverse order, so declared first, the keeper goes last and puts the
    // process back. Without it, later tests in this process would run in the temporary directory.
    CDirectoryKeeper keeper;
    CTempDir elsewhere;
    // All five values lack a leading slash, which makes them relative to the current directory.
    // The two programs contain a slash too, so they count as paths, unlike the bare xdg-open of
    // the next test.
    CScopedEnv registry("KAVRO_REGISTRY", std::string("conf/registry.reg"));
    CScopedEnv devices("KAVRO_DEVICE_INFO", std::string("conf/devices.ini"));
    CScopedEnv log("KAVRO_MESSAGE_LOG", std::string("messages.log"));
    CScopedEnv opener("KAVRO_OPENER", std::string("bin/opener"));
    CScopedEnv viewer("KAVRO_WINHELP_VIEWER", std::string("bin/viewer"));

    // These reference answers must be read before chdir. No BeginCall is open, so the second
    // reading below looks the settings up afresh and does not repeat remembered answers.
    const std::string before[] = {settings::RegistryFilePath(), settings::DeviceInfoPath(),
                                  settings::MessageLogPath(), settings::Opener(),
                                  settings::WinHelpViewer()};
    // Entry i of before, tails and after belongs to the same setting. A new setting has to go into
    // all three at the same position, because the loop takes its bound from tails.
    const char* tails[] = {"/conf/registry.reg", "/conf/devices.ini", "/messages.log",
                           "/bin/opener", "/bin/viewer"};
    // ASSERT, because with a failed chdir the current directory would be unchanged and the
    // comparisons below would pass without testing anything.
    ASSERT_EQ(::chdir(elsewhere.Path().c_str()), 0);
    const std::string after[] = {settings::RegistryFilePath(), settings::DeviceInfoPath(),
                                 settings::MessageLogPath(), settings::Opener(),
                                 settings::WinHelpViewer()};
    for (size_t i = 0; i < std::size(tails); ++i) {
        EXPECT_EQ(after[i], before[i]) << tails[i];
        EXPECT_EQ(after[i].front(), '/') << after[i];
        EXPECT_TRUE(after[i].ends_with(tails[i])) << after[i];
        // The slash and the tail alone cannot tell the base directory: the temporary directory
        // followed by /conf/registry.reg satisfies both. This check rules that base out.
        EXPECT_EQ(after[i].find(elsewhere.Path()), std::string::npos) << after[i];
    }
}

TEST(PosixSettings, AbsolutePathsBareProgramsAndNoneStayAsGiven) {
    // Each row pairs a variable with the function that reads it, and the value must come back
    // character for character, with no directory put in front.
    struct Row {
        const char* variable;
        const char* value;
        std::string (*read)();
    } rows[] = {
        {"KAVRO_DEVICE_INFO", "/etc/kavro/other.ini", &settings::DeviceInfoPath},
        {"KAVRO_MESSAGE_LOG", "", &settings::MessageLogPath},  // empty: no log
        {"KAVRO_OPENER", "xdg-open", &settings::Opener},       // bare: looked up on PATH
        {"KAVRO_WINHELP_VIEWER", "", &settings::WinHelpViewer},
    };
    for (const Row& row : rows) {
        CScopedEnv env(row.variable, std::string(row.value));
        // The left side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(row.read(), row.value) << row.variable;
    }
}

TEST(PosixSettings, HtmlHelpViewerComesFromTheFileOrItsVariable) {
    CTempDir dir;
    WriteFile(dir / "registry.reg",
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\r\n"
              "\"HtmlHelpViewer\"=\"/usr/bin/xchm\"\r\n");
    // nullopt leaves the variable unset, which differs from setting it to nothing: with
    // registry.reg in place, unset gives /usr/bin/xchm and the empty string gives no viewer.
    CScopedEnv none("KAVRO_HTMLHELP_VIEWER", std::nullopt);
    {
        CScopedEnv registry("KAVRO_REGISTRY", dir / "missing.reg");
        EXPECT_EQ(settings::HtmlHelpViewer(), "") << "none by default: the built-in control";
    }
    // This stays in force to the end of the test, so the two overrides below are tried against a
    // file that does name a viewer.
    CScopedEnv registry("KAVRO_REGISTRY", dir / "registry.reg");
    EXPECT_EQ(settings::HtmlHelpViewer(), "/usr/bin/xchm");
    {
        CScopedEnv viewer("KAVRO_HTMLHELP_VIEWER", std::string("kchmviewer"));
        EXPECT_EQ(settings::HtmlHelpViewer(), "kchmviewer");
    }
    CScopedEnv empty("KAVRO_HTMLHELP_VIEWER", std::string(""));
    EXPECT_EQ(settings::HtmlHelpViewer(), "") << "a variable set to nothing means none";
}

TEST(PosixSettings, HtmlHelpPanesAreOnUnlessSetToZero) {
    CTempDir dir;
    // Writes a registry file with one HtmlHelpPanes value and returns its path, so a row can
    // create its file in place. The value carries its own quotes, because a dword has to be
    // written without them.
    const auto file = [&](const char* name, const char* value) {
        WriteFile(dir / name,
                  std::string("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane"
                              "\\Kavro\\Posix]\r\n\"HtmlHelpPanes\"=") +
                      value + "\r\n");
        return dir / name;
    };
    // Braced initialisers run from left to right, so off.reg and on.reg exist by the time later
    // rows name them again. With the variable unset, "0" and " 0 " both turn the panes off, so
    // blanks around the zero do not matter, while a dword of zero leaves them on. A set variable
    // decides by itself, even when empty: off.reg with "" would not be consulted, just as on.reg
    // with "" gives true.
    struct Row {
        std::string registry;                 // file in dir
        std::optional<std::string> variable;  // KAVRO_HTMLHELP_PANES
        bool panes;
    } rows[] = {
        {dir / "missing.reg", std::nullopt, true},  // the default
        {file("off.reg", "\"0\""), std::nullopt, false},
        {file("on.reg", "\"1\""), std::nullopt, true},
        {file("blank.reg", "\" 0 \""), std::nullopt, false},
        {file("dword.reg", "dword:00000000"), std::nullopt, true},  // settings are strings
        {dir / "off.reg", "1", true},                             // the variable wins
        {dir / "on.reg", "0", false},
        {dir / "on.reg", "", true},                               // set to nothing: not "0"
        {dir / "missing.reg", "yes", true},
    };
    for (const Row& row : rows) {
        CScopedEnv registry("KAVRO_REGISTRY", row.registry);
        CScopedEnv panes("KAVRO_HTMLHELP_PANES", row.variable);
        EXPECT_EQ(settings::HtmlHelpPanes(), row.panes)
            << row.registry << " with KAVRO_HTMLHELP_PANES " << row.variable.value_or("unset");
    }
}

TEST(PosixSettings, TheDefaultFilesLiveInTheInstallsConfigurationFolder) {
    // Both variables are unset so that a value in the environment of whoever runs the tests cannot
    // hide the defaults.
    CScopedEnv registry("KAVRO_REGISTRY", std::nullopt);
    CScopedEnv devices("KAVRO_DEVICE_INFO", std::nullopt);
    // The build's own sysconfdir (/etc for a /usr install, /usr/local/etc for /usr/local).
    EXPECT_EQ(settings::ConfigurationDirectory(), std::string(KAVRO_EXPECTED_SYSCONFDIR) + "/kavro");
    // With an expected sysconfdir of /etc this is /etc/kavro/registry.reg.
    EXPECT_EQ(settings::RegistryFilePath(), settings::ConfigurationDirectory() + "/registry.reg");
    // Read from the default registry file, unless that names another: the test machine's
    // may, so only the default's form is checked when there is no such file.
    if (!std::filesystem::exists(settings::RegistryFilePath())) {
        EXPECT_EQ(settings::DeviceInfoPath(), settings::ConfigurationDirectory() + "/devices.ini");
    }
}

// The Debug value as the core reads it: the library's key opened, four bytes queried.
std::optional<int32_t> ReadDebug(platform::posix::CPosixPlatform& system) {
    platform::HKEY key = nullptr;
    // A key that cannot be opened and a value that cannot be queried both come back as nullopt,
    // which the rows below keep apart from a Debug value of 0.
    if (system.RegOpenKeyExA(platform::kHKEY_LOCAL_MACHINE, "Software\\Tarnwick\\Vistane\\Kavro", 0,
                             platform::kKEY_QUERY_VALUE, &key) != platform::kERROR_SUCCESS)
        return std::nullopt;
    // Neither 0 nor 1, so a query that reports success without writing the value shows up as a
    // mismatch.
    int32_t flag = -1;
    // The size goes in as the room available and comes back as the bytes written, hence the check
    // for 4 below.
    platform::DWORD size = sizeof flag;
    platform::DWORD type = 0;
    const platform::LONG status = system.RegQueryValueExA(
        key, "Debug", nullptr, &type, reinterpret_cast<platform::BYTE*>(&flag), &size);
    // The key is closed before the status is examined, so that neither return leaves it open.
    system.RegCloseKey(key);
    if (status != platform::kERROR_SUCCESS) return std::nullopt;
    // These checks also run when KAVRO_DEBUG supplies the answer, so the override has to look like
    // a stored four-byte DWORD.
    EXPECT_EQ(type, platform::kREG_DWORD);
    EXPECT_EQ(size, 4u);
    return flag;
}

TEST(PosixSettings, KavroDebugOverridesTheRegistrysDebugValue) {
    CTempDir dir;
    WriteFile(dir / "on.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\r\n"
                              "\"Debug\"=dword:00000001\r\n");
    WriteFile(dir / "off.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro]\r\n"
                               "\"Debug\"=dword:00000000\r\n");
    struct Row {
        const char* registry;                 // file in dir, or none
        std::optional<std::string> variable;  // KAVRO_DEBUG
        std::optional<int32_t> debug;         // what the core reads
    } rows[] = {
        {"on.reg", std::nullopt, 1},
        {"on.reg", "", 1},       // empty: the registry counts
        {"on.reg", "0", 0},
        {"on.reg", "yes", 0},    // anything but "1" turns reporting off
        {"off.reg", "1", 1},
        {"off.reg", std::nullopt, 0},
        {"none.reg", "1", 1},    // no registry file at all
        {"none.reg", "2", 0},
        {"none.reg", std::nullopt, std::nullopt},
    };
    // One platform object serves all the rows, so each change of file or variable must take effect
    // without a new object.
    platform::posix::CPosixPlatform system;
    for (const Row& row : rows) {
        // none.reg is not written above, so its rows name a missing file. KAVRO_DEBUG set to 1
        // must still produce a key that opens and a value of 1 there.
        CScopedEnv registry("KAVRO_REGISTRY", dir / row.registry);
        CScopedEnv debug("KAVRO_DEBUG", row.variable);
        EXPECT_EQ(ReadDebug(system), row.debug)
            << row.registry << " with KAVRO_DEBUG " << row.variable.value_or("unset");
    }
}


// Within one exported call a setting is looked up once; the next call sees every change, of the
// environment and of the registry file alike.
TEST(PosixSettings, WithinOneCallASettingIsLookedUpOnceAndTheNextCallSeesAChange) {
    CTempDir dir;
    const std::string file = dir / "registry.reg";
    // Rewrites the same path each time, so KAVRO_REGISTRY stays the same and the contents alone
    // tell of a change.
    const auto writeOpener = [&](const char* opener) {
        WriteFile(file,
                  std::string("REGEDIT4\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\r\n"
                              "\"Opener\"=\"") +
                      opener + "\"\r\n");
    };
    writeOpener("/opt/first");
    CScopedEnv registry("KAVRO_REGISTRY", file);
    // With the variable unset, the registry file decides the opener.
    CScopedEnv opener("KAVRO_OPENER", std::nullopt);
    CScopedEnv devices("KAVRO_DEVICE_INFO", std::string("/etc/first.ini"));
    platform::IPlatform& layer = platform::SystemPlatform();

    layer.BeginCall();
    // These first reads fix the answers for the rest of the call, so they have to come before the
    // changes below.
    EXPECT_EQ(settings::Opener(), "/opt/first");
    EXPECT_EQ(settings::DeviceInfoPath(), "/etc/first.ini");
    EXPECT_TRUE(settings::IsOpenerCustom());
    // Both kinds of source, the file and the environment, change while the call is still open.
    writeOpener("/opt/second");
    ::setenv("KAVRO_DEVICE_INFO", "/etc/second.ini", 1);
    EXPECT_EQ(settings::Opener(), "/opt/first") << "the call's first answer holds";
    EXPECT_EQ(settings::DeviceInfoPath(), "/etc/first.ini");
    layer.EndCall();

    layer.BeginCall();
    EXPECT_EQ(settings::Opener(), "/opt/second") << "the next call must see the file's change";
    EXPECT_EQ(settings::DeviceInfoPath(), "/etc/second.ini")
        << "the next call must see the variable's change";
    layer.EndCall();

    // Outside a call every use looks up.
    writeOpener("/opt/third");
    // An answer kept from the last call would still be /opt/second here.
    EXPECT_EQ(settings::Opener(), "/opt/third");
    ::setenv("KAVRO_REGISTRY", (dir / "missing.reg").c_str(), 1);
    // Now neither the variable nor a registry file names an opener, so the built-in xdg-open is
    // used and does not count as custom.
    EXPECT_FALSE(settings::IsOpenerCustom());
    EXPECT_EQ(settings::Opener(), "xdg-open");
}
}  // namespace
}  // namespace kavro::testing
