// POSIX calls only.
//
// The shell: ShellExecuteA, FindExecutableA, and the opener and viewer runs that the built-in
// HTML Help control shares with them (detail::OpenWithOpener, detail::RunViewer). What each
// starts is decided in launch_plan.cpp; this file turns what became of it into the shell's
// results:
//   - 42 when the program started and exited 0 within the watch, or is still running then;
//   - 2 (file not found) when there is no file, or the program exited with 2;
//   - 3 (path not found) when the folder cannot be entered;
//   - 31 (no association) when there is no program for the verb, it is not found or cannot be
//     started, or it exited otherwise than with 0 or 2, or was killed.
//
// FindExecutableA: with a custom opener (settings.h), above 32 when that program is found;
// with the default, when xdg-open is found and `xdg-mime query default` names a program for
// the type that `xdg-mime query filetype` gives the file. A file (taken relative to the
// directory) that does not exist gives 2, as on Windows. `result` receives the path of the
// program that will open the file (the opener's), cut to 259 characters, or "" on failure.
// Each query is watched; one that has not finished within the watch fails the call.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/launch_plan.h"
#include "platform/posix/launch_spawn.h"
#include "platform/posix/platform.h"
#include "platform/posix/settings.h"

namespace kavro::platform::posix {

namespace {

HINSTANCE_RESULT ShellResult(const LaunchPlan& plan, const LaunchOutcome& outcome) {
    if (!plan.Starts()) return static_cast<HINSTANCE_RESULT>(plan.nFailure);
    switch (outcome.state) {
        case LaunchOutcome::State::kNotStarted:
            return outcome.bFolderFailed ? kSE_ERR_PNF : kSE_ERR_NOASSOC;
        case LaunchOutcome::State::kRunning:
            return kShellOk;
        case LaunchOutcome::State::kExited:
            if (outcome.nCode == 0) return kShellOk;
            return outcome.nCode == 2 ? kSE_ERR_FNF : kSE_ERR_NOASSOC;
        case LaunchOutcome::State::kKilled:
            return kSE_ERR_NOASSOC;
    }
    return kSE_ERR_NOASSOC;
}

HINSTANCE_RESULT RunShellPlan(const LaunchPlan& plan) {
    return ShellResult(plan, LaunchProgram(plan));
}

// The first line that a desktop query printed, without blanks at its ends; empty when the
// query failed, printed nothing or did not finish within the watch.
std::string QueryLine(std::vector<std::string> arguments) {
    const LaunchPlan plan = PlanDesktopQuery(std::move(arguments));
    const LaunchOutcome run = LaunchProgram(plan);
    if (run.state != LaunchOutcome::State::kExited || run.nCode != 0) return "";
    std::string line = run.strOutput.substr(0, run.strOutput.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t')) ++lead;
    return line.substr(lead);
}

}  // namespace

namespace detail {

HINSTANCE_RESULT OpenWithOpener(std::string_view file, const char* directory) {
    return RunShellPlan(PlanOpener(file, directory));
}

bool RunViewer(const std::string& program, std::vector<std::string> args) {
    return RunShellPlan(PlanViewerWithArguments(program, std::move(args))) > 32;
}

}  // namespace detail

HINSTANCE_RESULT CPosixPlatform::ShellExecuteA(HWND /*owner*/, const char* verb,
                                              const char* file, const char* /*parameters*/,
                                              const char* directory, int /*showCommand*/) {
    return RunShellPlan(PlanShellExecute(verb, file, directory));
}

HINSTANCE_RESULT CPosixPlatform::FindExecutableA(const char* file, const char* directory,
                                                char* result) {
    if (result != nullptr) result[0] = '\0';
    const LaunchPlan plan = PlanFindExecutable(file, directory);
    if (!plan.Starts()) return static_cast<HINSTANCE_RESULT>(plan.nFailure);
    if (!settings::IsOpenerCustom()) {
        std::string path = detail::ToNativePath(file);
        if (!detail::IsWebAddress(file) && path.front() != '/' && directory != nullptr &&
            directory[0] != '\0')
            path = detail::ToNativePath(directory) + "/" + path;
        const std::string type = QueryLine({"query", "filetype", path});
        if (type.empty()) return kSE_ERR_NOASSOC;
        if (QueryLine({"query", "default", type}).empty()) return kSE_ERR_NOASSOC;
    }
    if (result != nullptr) {
        const size_t n = std::min<size_t>(plan.strProgram.size(), 259);
        std::memcpy(result, plan.strProgram.data(), n);
        result[n] = '\0';
    }
    return kShellOk;
}

}  // namespace kavro::platform::posix
