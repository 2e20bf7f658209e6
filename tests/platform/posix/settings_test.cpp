// The posix settings: relative paths keep naming the same file when links move the current
// directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/posix/settings.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

namespace settings = kavro::platform::posix::settings;

// Goes back to the directory it was made in.
class CDirectoryKeeper {
public:
    CDirectoryKeeper() : m_path(std::filesystem::current_path()) {}
    ~CDirectoryKeeper() { std::filesystem::current_path(m_path); }

private:
    std::filesystem::path m_path;
};

TEST(PosixSettings, RelativePathsSurviveAChangeOfTheCurrentDirectory) {
    CDirectoryKeeper keeper;
    CTempDir elsewhere;
    CScopedEnv registry("KAVRO_REGISTRY", std::string("conf/registry.reg"));
    CScopedEnv devices("KAVRO_DEVICE_INFO", std::string("conf/devices.ini"));
    CScopedEnv log("KAVRO_MESSAGE_LOG", std::string("messages.log"));
    CScopedEnv opener("KAVRO_OPENER", std::string("bin/opener"));
    CScopedEnv viewer("KAVRO_WINHELP_VIEWER", std::string("bin/viewer"));

    const std::string before[] = {settings::RegistryFilePath(), settings::DeviceInfoPath(),
                                  settings::MessageLogPath(), settings::Opener(),
                                  settings::WinHelpViewer()};
    const char* tails[] = {"/conf/registry.reg", "/conf/devices.ini", "/messages.log",
                           "/bin/opener", "/bin/viewer"};
    ASSERT_EQ(::chdir(elsewhere.Path().c_str()), 0);
    const std::string after[] = {settings::RegistryFilePath(), settings::DeviceInfoPath(),
                                 settings::MessageLogPath(), settings::Opener(),
                                 settings::WinHelpViewer()};
    for (size_t i = 0; i < std::size(tails); ++i) {
        EXPECT_EQ(after[i], before[i]) << tails[i];
        EXPECT_EQ(after[i].front(), '/') << after[i];
        EXPECT_TRUE(after[i].ends_with(tails[i])) << after[i];
        EXPECT_EQ(after[i].find(elsewhere.Path()), std::string::npos) << after[i];
    }
}

TEST(PosixSettings, AbsolutePathsBareProgramsAndNoneStayAsGiven) {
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
        EXPECT_EQ(row.read(), row.value) << row.variable;
    }
}

TEST(PosixSettings, HtmlHelpViewerComesFromTheFileOrItsVariable) {
    CTempDir dir;
    WriteFile(dir / "registry.reg",
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Tarnwick\\Vistane\\Kavro\\Posix]\r\n"
              "\"HtmlHelpViewer\"=\"/usr/bin/xchm\"\r\n");
    CScopedEnv none("KAVRO_HTMLHELP_VIEWER", std::nullopt);
    {
        CScopedEnv registry("KAVRO_REGISTRY", dir / "missing.reg");
        EXPECT_EQ(settings::HtmlHelpViewer(), "") << "none by default: the built-in control";
    }
    CScopedEnv registry("KAVRO_REGISTRY", dir / "registry.reg");
    EXPECT_EQ(settings::HtmlHelpViewer(), "/usr/bin/xchm");
    {
        CScopedEnv viewer("KAVRO_HTMLHELP_VIEWER", std::string("kchmviewer"));
        EXPECT_EQ(settings::HtmlHelpViewer(), "kchmviewer");
    }
    CScopedEnv empty("KAVRO_HTMLHELP_VIEWER", std::string(""));
    EXPECT_EQ(settings::HtmlHelpViewer(), "") << "a variable set to nothing means none";
}

}  // namespace
}  // namespace kavro::testing
