// POSIX calls only.
//
// WinHelpA runs the WinHelp viewer (settings.h), when one is set, with three arguments: the
// help-file argument (converted, a ">window" suffix kept for the viewer), the command and the
// data, both as signed decimal numbers (launch_plan.h, PlanWinHelp). TRUE when the viewer
// started and did not fail within the watch (kWatchMs); FALSE, with GetLastError 2, when no
// viewer is set or it is not found.
#include "platform/posix/launch_plan.h"
#include "platform/posix/launch_spawn.h"
#include "platform/posix/platform.h"

namespace kavro::platform::posix {

BOOL CPosixPlatform::WinHelpA(HWND /*owner*/, const char* helpFile, UINT command,
                             ULONG_PTR data) {
    const LaunchPlan plan = PlanWinHelp(helpFile, command, data);
    if (!plan.Starts()) {
        detail::SetLastError(plan.nFailure);
        return 0;
    }
    const LaunchOutcome run = LaunchProgram(plan);
    return run.state == LaunchOutcome::State::kRunning ||
                   (run.state == LaunchOutcome::State::kExited && run.nCode == 0)
               ? 1
               : 0;
}

}  // namespace kavro::platform::posix
