// POSIX calls only.
//
// Starting a launch plan (launch_plan.h): the one place where this layer starts programs.
//
// LaunchProgram(plan) starts plan.strProgram with plan.args, never through a shell, in
// plan.folder, with plan.environment (or the caller's) and the plan's standard streams. It
// returns once the program has started, or has failed to; a watched plan is then watched until
// the program exits, but at most kWatchMs. Beyond the start itself (a fork and an exec:
// milliseconds, given up after 10 s on a machine that cannot do them), the call never blocks
// its caller much longer than the watch, whatever the program does, and nothing it starts is
// left as a zombie of the host: the program is the child of an intermediate process that exits
// right after the watch, so the program then belongs to init (or the host's subreaper), which
// reaps it.
//
// Each launch is independent of every other: its descriptors are close-on-exec from the moment
// they exist, and its intermediate process closes every descriptor but its own at once, so no
// launch on one thread can hold up one on another.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/posix/launch_plan.h"

namespace kavro::platform::posix {

struct LaunchOutcome {
    enum class State {
        kNotStarted,  // the program did not start (nErrno says why)
        kRunning,     // started and still running (or not watched)
        kExited,      // exited within the watch with nCode
        kKilled,      // killed by signal nCode within the watch
    };
    State state = State::kNotStarted;
    int nCode = 0;
    // Why it did not start: the errno of the failed step (0 when the plan starts nothing).
    int nErrno = 0;
    // The failed step was entering the folder, not starting the program.
    bool bFolderFailed = false;
    pid_t pid = -1;
    // Standard output of a plan whose output is captured (up to 64 KiB).
    std::string strOutput;

    bool Started() const { return state != State::kNotStarted; }
};

LaunchOutcome LaunchProgram(const LaunchPlan& plan);

}  // namespace kavro::platform::posix
