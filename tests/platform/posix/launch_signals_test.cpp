// Started programs begin with every signal at its default disposition and none blocked,
// whatever the host ignores or blocks: a program that inherits an ignored SIGTERM cannot be
// stopped the usual way, and one that inherits an ignored SIGPIPE writes on into a closed pipe.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <string>

#include "platform/posix/platform.h"
#include "posix_test_support.h"

namespace kavro::testing {
namespace {

using platform::posix::CPosixPlatform;

// Ignores `signal` for the life of the object.
class CIgnoredSignal {
public:
    explicit CIgnoredSignal(int signal) : m_nSignal(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(signal, &ignore, &m_old);
    }
    ~CIgnoredSignal() { ::sigaction(m_nSignal, &m_old, nullptr); }
    CIgnoredSignal(const CIgnoredSignal&) = delete;
    CIgnoredSignal& operator=(const CIgnoredSignal&) = delete;

private:
    int m_nSignal;
    struct sigaction m_old {};
};

// Blocks SIGUSR1 and SIGALRM on the calling thread for the life of the object.
class CBlockedSignals {
public:
    CBlockedSignals() {
        sigset_t block;
        sigemptyset(&block);
        sigaddset(&block, SIGUSR1);
        sigaddset(&block, SIGALRM);
        ::pthread_sigmask(SIG_BLOCK, &block, &m_old);
    }
    ~CBlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    CBlockedSignals(const CBlockedSignals&) = delete;
    CBlockedSignals& operator=(const CBlockedSignals&) = delete;

private:
    sigset_t m_old{};
};

// The mask of `key` ("SigIgn", "SigBlk") in this thread's /proc status, as hex.
std::string OwnMask(const std::string& key) {
    const std::string status = ReadFile("/proc/thread-self/status");
    const size_t at = status.find("\n" + key + ":\t");
    if (at == std::string::npos) return "?";
    const size_t start = at + key.size() + 3;
    return status.substr(start, status.find('\n', start) - start);
}

class LaunchSignals : public ::testing::Test, protected CLaunchSettings {
protected:
    LaunchSignals() : CLaunchSettings(KAVRO_RECORD_ARGS) {}

    CIgnoredSignal m_pipe{SIGPIPE};
    CIgnoredSignal m_term{SIGTERM};
    CBlockedSignals m_blocked;
    CPosixPlatform m_platform;
};

constexpr const char* kNone = "0000000000000000";

// The signals a program can set, as a /proc mask (bit n-1 for signal n): all but the two
// that the C library keeps for its threads (32 and 33), which sigfillset leaves out and
// glibc's posix_spawn itself leaves ignored in every program it starts.
uint64_t SettableSignals() {
    sigset_t all;
    sigfillset(&all);
    uint64_t mask = 0;
    for (int signal = 1; signal <= 64; ++signal)
        if (sigismember(&all, signal) == 1) mask |= uint64_t{1} << (signal - 1);
    return mask;
}

// The signals of `record` that it started with ignored, of those a program can set.
uint64_t IgnoredSettable(const Record& record) {
    return std::stoull(record.fields.Value("sigign"), nullptr, 16) & SettableSignals();
}

TEST_F(LaunchSignals, TheHostIgnoresAndBlocksSignals) {
    // SIGPIPE is 13, SIGTERM 15: bits 12 and 14. SIGUSR1 is 10, SIGALRM 14: bits 9 and 13.
    EXPECT_EQ(std::stoull(OwnMask("SigIgn"), nullptr, 16) & 0x5000u, 0x5000u) << OwnMask("SigIgn");
    EXPECT_EQ(std::stoull(OwnMask("SigBlk"), nullptr, 16) & 0x2200u, 0x2200u) << OwnMask("SigBlk");
}

TEST_F(LaunchSignals, AProgramLinkStartsWithDefaultSignals) {
    std::string line = "\"" + Backslashed(KAVRO_RECORD_ARGS) + "\" /x";
    platform::StartupInfo startup{68};
    platform::ProcessInformation info{};
    ASSERT_EQ(m_platform.CreateProcessA(nullptr, line.data(), 0, 0, nullptr,
                                        Backslashed(m_dir.Path()).c_str(), &startup, &info),
              1);
    m_platform.CloseHandle(info.hThread);
    m_platform.CloseHandle(info.hProcess);
    const auto records = WaitForRecords(m_strRecord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(IgnoredSettable(records[0]), 0u) << records[0].fields.Line();
    EXPECT_EQ(records[0].fields.Value("sigblk"), kNone) << records[0].fields.Line();
}

TEST_F(LaunchSignals, TheOpenerStartsWithDefaultSignals) {
    const std::string file = m_dir / "guide.pdf";
    WriteFile(file, "%PDF");
    EXPECT_GT(m_platform.ShellExecuteA(nullptr, "open", Backslashed(file).c_str(), nullptr,
                                       nullptr, platform::kSW_SHOWNORMAL),
              32);
    const auto records = WaitForRecords(m_strRecord);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(IgnoredSettable(records[0]), 0u) << records[0].fields.Line();
    EXPECT_EQ(records[0].fields.Value("sigblk"), kNone) << records[0].fields.Line();
}

}  // namespace
}  // namespace kavro::testing
