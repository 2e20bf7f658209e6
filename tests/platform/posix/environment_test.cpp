// The posix layer's reading of the environment: obeyed in an ordinary process, ignored in a
// set-group-ID one (the kernel's secure mode), where the variables belong to a user of lower
// privilege than the process.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/environment.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

namespace environment = kavro::platform::posix::environment;

TEST(PosixEnvironment, AnOrdinaryProcessReadsItsVariables) {
    ASSERT_EQ(::getauxval(AT_SECURE), 0u) << "the tests run as an ordinary process";
    CScopedEnv set("KAVRO_TEST_VARIABLE", std::string("/opt/value"));
    ASSERT_NE(environment::Variable("KAVRO_TEST_VARIABLE"), nullptr);
    EXPECT_STREQ(environment::Variable("KAVRO_TEST_VARIABLE"), "/opt/value");
    CScopedEnv empty("KAVRO_TEST_VARIABLE", std::string());
    ASSERT_NE(environment::Variable("KAVRO_TEST_VARIABLE"), nullptr) << "set and empty counts";
    EXPECT_STREQ(environment::Variable("KAVRO_TEST_VARIABLE"), "");
    CScopedEnv unset("KAVRO_TEST_VARIABLE", std::nullopt);
    EXPECT_EQ(environment::Variable("KAVRO_TEST_VARIABLE"), nullptr);
}

constexpr uid_t kNobody = 65534;

// The `key=value` lines that `program` printed, run as user and group nobody with exactly
// `variables` as its environment; empty when it could not be run.
std::map<std::string, std::string> RunAsNobody(const std::string& program,
                                               const std::vector<std::string>& variables) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<char*> envp;
    for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The real and effective IDs both become nobody's; exec of a set-group-ID file then
        // gives an effective group that differs from the real one.
        if (::dup2(out[1], 1) < 0 || ::setgroups(0, nullptr) != 0 ||
            ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(120);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(121);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return {};
    std::map<std::string, std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) lines[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return lines;
}

// The address sanitizer's leak checker stops and inspects the process at its exit, which a
// set-group-ID process does not allow; nor can such a process read its own /proc environment,
// where the checker's options would come from. A sanitized set-group-ID probe therefore ends
// in the checker's fatal error, whatever it was given: the test runs in the plain builds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(PosixEnvironment, ASetGroupIdHostIgnoresEveryVariable) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a set-group-ID program and running it as another user needs root";
    if (kAddressSanitizer)
        GTEST_SKIP() << "a set-group-ID program built with the address sanitizer cannot run its "
                        "leak checker";
    CTempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string plain = dir / "probe";
    const std::string privileged = dir / "probe-setgid";
    std::filesystem::copy_file(KAVRO_ENVIRONMENT_PROBE, plain);
    std::filesystem::copy_file(KAVRO_ENVIRONMENT_PROBE, privileged);
    ASSERT_EQ(::chmod(plain.c_str(), 0755), 0);
    ASSERT_EQ(::chown(privileged.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(privileged.c_str(), 02755), 0);
    // A program of the user's own that a PATH search would find.
    const std::string tool = dir / "bin/kavro-probe-tool";
    WriteFile(tool, "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "bin").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);

    const std::vector<std::string> variables = {
        "KAVRO_OPENER=" + dir / "bin/opener",
        "KAVRO_WINHELP_VIEWER=" + dir / "bin/winhelp",
        "KAVRO_HTMLHELP_VIEWER=" + dir / "bin/htmlhelp",
        "KAVRO_MESSAGE_LOG=" + dir / "messages.log",
        "KAVRO_DEVICE_INFO=" + dir / "devices.ini",
        "KAVRO_REGISTRY=" + dir / "registry.reg",
        "KAVRO_DEBUG=1",
        "PATH=" + dir / "bin",
        "XDG_CACHE_HOME=" + dir / "cache",
        "HOME=" + dir.Path(),
        "TMPDIR=" + dir.Path(),
    };
    // key of the probe's output -> the value that obeys the variable.
    const std::map<std::string, std::string> obeyed = {
        {"opener", dir / "bin/opener"},     {"winhelp", dir / "bin/winhelp"},
        {"htmlhelp", dir / "bin/htmlhelp"}, {"log", dir / "messages.log"},
        {"devices", dir / "devices.ini"},   {"registry", dir / "registry.reg"},
        {"debug", "1"},                     {"program", tool},
        {"XDG_CACHE_HOME", dir / "cache"},  {"HOME", dir.Path()},
        {"TMPDIR", dir.Path()},
    };

    const auto ordinary = RunAsNobody(plain, variables);
    const auto none = RunAsNobody(plain, {});
    const auto secure = RunAsNobody(privileged, variables);
    ASSERT_FALSE(ordinary.empty() || none.empty() || secure.empty()) << "a probe did not run";
    ASSERT_EQ(ordinary.at("secure"), "0");
    if (secure.at("secure") != "1")
        GTEST_SKIP() << "the kernel did not start the set-group-ID copy in secure mode here";
    for (const auto& [key, value] : obeyed) {
        EXPECT_EQ(ordinary.at(key), value) << key << ": an ordinary process obeys the variable";
        EXPECT_NE(none.at(key), value) << key;
        EXPECT_EQ(secure.at(key), none.at(key))
            << key << ": a set-group-ID process reads as if no variable were set";
    }
}

}  // namespace
}  // namespace kavro::testing
