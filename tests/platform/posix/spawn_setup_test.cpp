// The file actions and attributes of a start (spawn_setup.h): every flag a setter asks for is
// in the attributes that reach posix_spawn, a failed step is carried to the end, and a setup
// that failed starts nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/spawn_setup.h"
#include "platform/posix/syscall_table.h"

namespace kavro::testing {
namespace {

namespace syscalls = platform::posix::syscalls;
using platform::posix::CSpawnSetup;
using platform::posix::SpawnVector;

// What the replaced posix_spawn saw of the attributes; it starts nothing.
struct Seen {
    int nCalls = 0;
    short flags = 0;
    // Starts at -1 because 0 is the value that OwnProcessGroup has to deliver.
    pid_t group = -1;
    bool bMaskEmpty = false;
    bool bTermDefault = false;
    bool bUsr1Default = false;
};
// Global because the replacement for posix_spawn is a plain function pointer with no argument for
// test state.
Seen g_seen;

int RecordingSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*,
                   const posix_spawnattr_t* attributes, char* const[], char* const[]) {
    ++g_seen.nCalls;
    posix_spawnattr_getflags(attributes, &g_seen.flags);
    posix_spawnattr_getpgroup(attributes, &g_seen.group);
    sigset_t mask;
    posix_spawnattr_getsigmask(attributes, &mask);
    g_seen.bMaskEmpty = sigismember(&mask, SIGTERM) == 0 && sigismember(&mask, SIGUSR1) == 0;
    sigset_t defaults;
    posix_spawnattr_getsigdefault(attributes, &defaults);
    g_seen.bTermDefault = sigismember(&defaults, SIGTERM) == 1;
    g_seen.bUsr1Default = sigismember(&defaults, SIGUSR1) == 1;
    // posix_spawn returns its error instead of setting errno. EAGAIN seen by the caller thus shows
    // that the replacement was reached and its result passed through.
    return EAGAIN;
}

class SpawnSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The record outlives each test's fixture, so it is cleared here to keep call counts from
        // adding up across tests.
        g_seen = Seen{};
        syscalls::Table().posix_spawn = &RecordingSpawn;
    }
    // The table is shared by the whole process. TearDown also runs after a failed ASSERT, so the
    // replacement does not leak into other tests.
    void TearDown() override { syscalls::Restore(); }

    int Start(const CSpawnSetup& setup) {
        const std::vector<std::string> args = {"/bin/true"};
        // The pointers refer to the strings in args, which therefore has to live until Spawn
        // returns.
        std::vector<char*> argv = SpawnVector(args);
        pid_t pid = -1;
        return setup.Spawn(&pid, "/bin/true", argv.data(), nullptr);
    }
};

TEST_F(SpawnSetupTest, EveryFlagAskedForReachesTheStart) {
    CSpawnSetup setup;
    setup.ClearSignalMask();
    setup.DefaultSignals({SIGTERM});
    setup.OwnProcessGroup();
    ASSERT_TRUE(setup.Ok()) << setup.Error();
    EXPECT_EQ(Start(setup), EAGAIN);
    ASSERT_EQ(g_seen.nCalls, 1);
    // Compared as a whole: posix_spawnattr_setflags replaces the full set, so a setter that stored
    // just its own flag would lose those set before it.
    EXPECT_EQ(g_seen.flags, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // Group 0 asks for a new group whose ID is the child's own process ID.
    EXPECT_EQ(g_seen.group, 0);
    EXPECT_TRUE(g_seen.bMaskEmpty);
    EXPECT_TRUE(g_seen.bTermDefault);
    // SIGUSR1 was not asked for, which shows that the list is honoured and not widened to all
    // signals.
    EXPECT_FALSE(g_seen.bUsr1Default);
}

TEST_F(SpawnSetupTest, DefaultAllSignalsCoversEverySignal) {
    CSpawnSetup setup;
    setup.DefaultAllSignals();
    ASSERT_TRUE(setup.Ok()) << setup.Error();
    Start(setup);
    ASSERT_EQ(g_seen.nCalls, 1);
    EXPECT_EQ(g_seen.flags, POSIX_SPAWN_SETSIGDEF);
    EXPECT_TRUE(g_seen.bTermDefault);
    EXPECT_TRUE(g_seen.bUsr1Default);
}

TEST_F(SpawnSetupTest, TheFirstFailedStepIsCarriedAndNothingStarts) {
    CSpawnSetup setup;
    setup.Open(STDIN_FILENO, "/dev/null", O_RDONLY);
    setup.Dup(-1, STDOUT_FILENO);  // no such descriptor
    setup.Fail(EINVAL);            // a later failure does not replace the first
    // Steps after the failure must neither clear the error nor replace it, so EBADF from the Dup
    // is what Error and Spawn report.
    setup.CloseFrom(STDERR_FILENO + 1);
    setup.OwnProcessGroup();
    EXPECT_FALSE(setup.Ok());
    EXPECT_EQ(setup.Error(), EBADF);
    EXPECT_EQ(Start(setup), EBADF);
    EXPECT_EQ(g_seen.nCalls, 0);
}

TEST_F(SpawnSetupTest, AFailureTheCallerFindsIsCarried) {
    CSpawnSetup setup;
    setup.Fail(EINVAL);
    EXPECT_EQ(setup.Error(), EINVAL);
    EXPECT_EQ(Start(setup), EINVAL);
    EXPECT_EQ(g_seen.nCalls, 0);
}

TEST(SpawnVector, OnePointerPerStringThenNull) {
    const std::vector<std::string> strings = {"a", "", "b c"};
    const std::vector<char*> pointers = SpawnVector(strings);
    // Three strings give three pointers and the closing null. The empty string keeps a pointer of
    // its own, so it does not end the list early.
    ASSERT_EQ(pointers.size(), 4u);
    for (size_t i = 0; i < strings.size(); ++i) EXPECT_EQ(pointers[i], strings[i].c_str()) << i;
    EXPECT_EQ(pointers[3], nullptr);
    // Even an empty list has the closing null, which an argument vector needs.
    EXPECT_EQ(SpawnVector({}).size(), 1u);
}

}  // namespace
}  // namespace kavro::testing
