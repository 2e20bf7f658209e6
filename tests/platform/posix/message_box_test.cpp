// Message boxes: standard error and the JSON lines of the message log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/posix/platform.h"
#include "platform/terminal_text.h"
#include "support/terminal_text_cases.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

size_t LogLines(const std::string& text) {
    size_t lines = 0;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

using platform::posix::CPosixPlatform;
using kavro::testing::TerminalTextCase;

class MessageBoxes : public ::testing::Test {
protected:
    CTempDir m_dir;
    CScopedEnv m_registry{"KAVRO_REGISTRY", m_dir / "none.reg"};
    CScopedEnv m_log{"KAVRO_MESSAGE_LOG", m_dir / "messages.log"};
    CPosixPlatform m_platform;
};

// The helper's box, as standard error shows it.
const std::string kHelperBox = "KAVRO Link Error\n(Link ID:  57)\n\n(Context ID: #Tarnwick#M100)\n\n" +
                               std::string(40, 'x') + "\n";

// How a run of the message-box helper ended.
struct HelperRun {
    bool bExited = false;     // exited by itself within the time limit
    int nExitCode = -1;
    int nSignal = 0;          // the signal that ended it, if one did
    std::string strOut;       // its standard output
};

// Runs the helper for `count` boxes with standard error `stderrFd` (-1: closed when it starts)
// and, with `reuse`, a file opened as its descriptor 2 after the library is loaded. Killed
// after `limitSeconds`.
HelperRun RunHelper(const CTempDir& dir, int count, int stderrFd, const std::string& reuse = "",
                    int limitSeconds = 20) {
    HelperRun run;
    const std::string out = dir / "helper-out.txt";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outFd < 0) return run;
    const std::string countText = std::to_string(count);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, STDOUT_FILENO);
        if (stderrFd >= 0) ::dup2(stderrFd, STDERR_FILENO);
        else ::close(STDERR_FILENO);
        ::close_range(3, ~0u, 0);
        ::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (reuse.empty())
            ::execl(KAVRO_MESSAGE_BOX_HELPER, KAVRO_MESSAGE_BOX_HELPER, countText.c_str(), nullptr);
        else
            ::execl(KAVRO_MESSAGE_BOX_HELPER, KAVRO_MESSAGE_BOX_HELPER, countText.c_str(),
                    reuse.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(outFd);
    if (pid < 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.strOut = ReadFile(out);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.bExited = WIFEXITED(status);
    run.nExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.nSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.strOut = ReadFile(out);
    return run;
}

// The log's lines less their time stamps, each of which must be the UTC time, to the second,
// of a moment in [from, to].
std::string WithoutTimes(const std::string& log, time_t from, time_t to) {
    static const std::regex kTime(",\"time\":\"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z)\"\\}$");
    std::string out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, kTime)) {
            ADD_FAILURE() << "no time stamp at the end of: " << line;
            out += line + "\n";
            continue;
        }
        std::set<std::string> allowed;
        for (time_t t = from; t <= to; ++t) {
            struct tm utc {};
            char text[32];
            gmtime_r(&t, &utc);
            std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
            allowed.insert(text);
        }
        EXPECT_EQ(allowed.count(m[1]), 1u) << m[1] << " is not a time of the call";
        out += line.substr(0, static_cast<size_t>(m.position(0))) + "}\n";
    }
    return out;
}

TEST_F(MessageBoxes, StandardErrorGetsCaptionThenText) {
    const std::string err = m_dir / "stderr.txt";
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const HelperRun run = RunHelper(m_dir, 2, fd);
    ::close(fd);
    EXPECT_TRUE(run.bExited);
    EXPECT_EQ(run.strOut, "returned 2\n");
    EXPECT_EQ(ReadFile(err), kHelperBox + kHelperBox);
}

// A text from a database cannot drive the terminal that shows standard error: the box's
// control characters are made visible by the tool's rule (the shared table), in the caption
// and the text, while newlines, tabs and UTF-8 text stay as they are. The message log keeps
// its own JSON escapes.
TEST_F(MessageBoxes, StandardErrorShowsControlCharactersVisibly) {
    const std::string err = m_dir / "stderr.txt";
    const time_t before = ::time(nullptr);
    for (const TerminalTextCase& row : kTerminalTextCases) {
        EXPECT_EQ(platform::EscapeForTerminal(row.in), row.out) << row.in;
        if (row.in.find('\0') != std::string::npos) continue;  // no C string holds it
        CScopedEnv text("KAVRO_TEST_BOX_TEXT", "(Link ID:  57)\n\n" + row.in);
        CScopedEnv caption("KAVRO_TEST_BOX_CAPTION", "KAVRO " + row.in);
        const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const HelperRun run = RunHelper(m_dir, 1, fd);
        ::close(fd);
        EXPECT_EQ(run.strOut, "returned 1\n") << row.in;
        EXPECT_EQ(ReadFile(err), "KAVRO " + row.out + "\n(Link ID:  57)\n\n" + row.out + "\n")
            << row.in;
    }
    // The log has its own escapes of the box's text as it was (the third row: a title change).
    const std::string log = WithoutTimes(ReadFile(m_dir / "messages.log"), before, ::time(nullptr));
    size_t start = 0;
    for (int line = 0; line < 2 && start != std::string::npos; ++line) start = log.find('\n', start) + 1;
    EXPECT_EQ(log.substr(start, log.find('\n', start) - start),
              "{\"caption\":\"KAVRO \\u001b]0;owned\\u0007\",\"text\":\"(Link ID:  57)\\n\\n"
              "\\u001b]0;owned\\u0007\"}");
}

// Standard error closed when the library was loaded: descriptor 2 is whatever the host opens
// next (here a file of its own), and nothing is written there.
TEST_F(MessageBoxes, NothingGoesToADescriptor2ThatWasClosedAtLoad) {
    const std::string other = m_dir / "hosts-file.txt";
    const HelperRun run = RunHelper(m_dir, 3, -1, other);
    EXPECT_TRUE(run.bExited);
    EXPECT_EQ(run.strOut, "returned 3\n");
    EXPECT_EQ(ReadFile(other), "") << "the host's file got the boxes";
    EXPECT_EQ(LogLines(ReadFile(m_dir / "messages.log")), 3u) << "the log still gets them";
}

// Standard error closed by the host after the load, descriptor 2 reused for another file:
// neither that file nor the old standard error gets anything.
TEST_F(MessageBoxes, NothingGoesToADescriptor2ReusedAfterLoad) {
    const std::string err = m_dir / "stderr.txt";
    const std::string other = m_dir / "hosts-file.txt";
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const HelperRun run = RunHelper(m_dir, 3, fd, other);
    ::close(fd);
    EXPECT_TRUE(run.bExited);
    EXPECT_EQ(run.strOut, "returned 3\n");
    EXPECT_EQ(ReadFile(other), "");
    EXPECT_EQ(ReadFile(err), "");
}

// A pipe whose reader is gone: no SIGPIPE ends the host, every call returns.
TEST_F(MessageBoxes, PipeWithoutReaderDoesNotKillTheHost) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    const HelperRun run = RunHelper(m_dir, 3, fds[1]);
    ::close(fds[1]);
    EXPECT_EQ(run.nSignal, 0) << "killed by signal " << run.nSignal;
    EXPECT_TRUE(run.bExited);
    EXPECT_EQ(run.nExitCode, 0);
    EXPECT_EQ(run.strOut, "returned 3\n");
}

// A pipe nobody reads, filled far past its 64 KB: the calls go on without waiting, and the
// pipe holds whole boxes from the start.
TEST_F(MessageBoxes, PipeNobodyReadsDoesNotStallTheHost) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const int count = 2000;  // about 200 KB of boxes
    const HelperRun run = RunHelper(m_dir, count, fds[1], "", 30);
    ::close(fds[1]);
    EXPECT_TRUE(run.bExited) << "the helper blocked on its standard error";
    EXPECT_EQ(run.strOut, "returned " + std::to_string(count) + "\n");
    std::string got;
    char chunk[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0) got.append(chunk, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LE(got.size(), 1024u * 1024u);
    EXPECT_EQ(got.substr(0, kHelperBox.size() * 3), kHelperBox + kHelperBox + kHelperBox);
}

TEST_F(MessageBoxes, LogHoldsOneJsonObjectPerBox) {
    const time_t before = ::time(nullptr);
    ::testing::internal::CaptureStderr();
    m_platform.MessageBoxA(nullptr,
                           "(Link ID:  57)\n\n(Context ID: #Tarnwick#M100)\n\nWH link failure (C:\\Help\\RF.hlp)",
                           "KAVRO Link Error", 0x10);
    m_platform.MessageBoxA(nullptr, "quote \" tab \t cr \r bell \x07 e\xC3\xA9 bad \xFF\xC3 end",
                           "KAVRO Link Error", 0x10);
    m_platform.MessageBoxA(nullptr, nullptr, nullptr, 0);
    ::testing::internal::GetCapturedStderr();
    const time_t after = ::time(nullptr);
    EXPECT_EQ(WithoutTimes(ReadFile(m_dir / "messages.log"), before, after),
              "{\"caption\":\"KAVRO Link Error\",\"text\":\"(Link ID:  57)\\n\\n(Context ID: "
              "#Tarnwick#M100)\\n\\nWH link failure (C:\\\\Help\\\\RF.hlp)\"}\n"
              "{\"caption\":\"KAVRO Link Error\",\"text\":\"quote \\\" tab \\t cr \\r bell \\u0007 "
              "e\xC3\xA9 bad \\u00ff\\u00c3 end\"}\n"
              "{\"caption\":\"Error\",\"text\":\"\"}\n");
}

TEST_F(MessageBoxes, LogThatCannotBeWrittenDoesNotStopTheBox) {
    CScopedEnv log("KAVRO_MESSAGE_LOG", m_dir / "no-such-dir/messages.log");
    EXPECT_EQ(m_platform.MessageBoxA(nullptr, "text", "caption", 0), 1);
    const std::string err = m_dir / "stderr.txt";
    const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const HelperRun run = RunHelper(m_dir, 1, fd);
    ::close(fd);
    EXPECT_EQ(run.strOut, "returned 1\n");
    EXPECT_EQ(ReadFile(err), kHelperBox);
}

TEST_F(MessageBoxes, NoLogWhenNoneIsSet) {
    CScopedEnv log("KAVRO_MESSAGE_LOG", std::nullopt);
    ::testing::internal::CaptureStderr();
    m_platform.MessageBoxA(nullptr, "text", "caption", 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "messages.log"));
}

TEST(PosixStrings, LoadStringFromTheMessageTable) {
    CPosixPlatform platform;
    char buffer[260];
    EXPECT_EQ(platform.LoadStringA(23301, buffer, 260), 16);
    EXPECT_STREQ(buffer, "KAVRO Link Error");
    EXPECT_EQ(platform.LoadStringA(23301, buffer, 6), 5);
    EXPECT_STREQ(buffer, "KAVRO");
    EXPECT_EQ(platform.LoadStringA(23320, buffer, 260), 0) << "an ID the table skips";
}

}  // namespace
}  // namespace kavro::testing
