// POSIX calls only.
//
// Deciding what to start, apart from starting it. Every program this layer starts (the opener,
// lp, the WinHelp and HTML Help viewers, a program link's program, the desktop's xdg-mime
// queries) is first described as a LaunchPlan: a plain value that says which program gets which
// argument vector, in which folder, with which standard streams, and whether it is watched.
// The Plan* functions below compute it from the call's arguments and the settings (settings.h)
// and start nothing: they read the environment and the registry file and look the program up
// on PATH, nothing more. LaunchProgram (launch_spawn.h) is the one place that starts a plan.
//
// So a dry run can show exactly what a call would start:
//   const LaunchPlan plan = PlanShellExecute("open", "C:\\Help\\guide.pdf", "C:\\Help");
//   plan.Starts()   -> true
//   plan.strProgram -> "/usr/bin/xdg-open"
//   plan.args       -> {"xdg-open", "C:/Help/guide.pdf"}
//   plan.folder     -> "C:/Help"
//   plan.bWatched   -> true
// and a plan that starts nothing says why, and which failure the call gives:
//   PlanShellExecute("runas", "a.txt", nullptr) -> Starts() false, nFailure 31,
//                                                 strWhy "the verb \"runas\" has no program"
//
// The launch rule: the watched programs (opener, lp, viewers, xdg-mime) are watched for at
// most kWatchMs after they start. One that exits within it gives its honest result (exit 0:
// the call succeeds; otherwise the call's failure value); one still running then counts as
// started, which is success. Program links are not watched: started is success. Every started
// program gets /dev/null for standard input and (unless its output is read) standard output,
// the host's standard error when the host has one open (else /dev/null), and no other
// descriptor of the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace kavro::platform::posix {

// How long a watched program is watched after it starts.
inline constexpr int kWatchMs = 1000;

// ShellExecuteA's and FindExecutableA's results in this layer.
inline constexpr HINSTANCE_RESULT kShellOk = 42;
inline constexpr HINSTANCE_RESULT kSE_ERR_FNF = 2;      // file not found
inline constexpr HINSTANCE_RESULT kSE_ERR_PNF = 3;      // path (folder) not found
inline constexpr HINSTANCE_RESULT kSE_ERR_NOASSOC = 31; // no program for it

// What one of a started program's standard streams is.
enum class StandardStream {
    kNull,     // /dev/null
    kHost,     // the host's descriptor of that number (standard error: /dev/null when the host
               // has none open as the program starts)
    kCaptured, // a pipe that the launch reads (standard output of a desktop query)
};

struct LaunchPlan {
    // The program to start, as an absolute path; empty when the call starts nothing.
    std::string strProgram;
    // Its argument vector, args[0] included.
    std::vector<std::string> args;
    // The folder it starts in (a native path); none: the caller's current directory.
    std::optional<std::string> folder;
    // Its environment ("NAME=value" each); none: the caller's.
    std::optional<std::vector<std::string>> environment;
    // Watched for at most kWatchMs (true), or started and left (false: program links).
    bool bWatched = false;
    StandardStream input = StandardStream::kNull;
    StandardStream output = StandardStream::kNull;
    StandardStream error = StandardStream::kHost;
    // When nothing starts: the call's failure value (ShellExecuteA's and FindExecutableA's
    // result, or the Windows error code that CreateProcessA and WinHelpA set), and why, in
    // words for a person ("the opener \"xdg-open\" is not on PATH").
    uint32_t nFailure = 0;
    std::string strWhy;

    bool Starts() const { return !strProgram.empty(); }
};

// The opener (settings.h) with `file` as its last argument (ToOpenerArgument), in `directory`
// when that is neither null nor empty. What ShellExecuteA's open, edit and explore verbs (and
// the empty and null verb) start, what FindExecutableA names, and what the built-in HTML Help
// control starts for a file it hands on. Fails with 2 for an empty file, 31 when there is no
// opener or it is not found.
LaunchPlan PlanOpener(std::string_view file, const char* directory);

// `lp FILE` in `directory`: ShellExecuteA's print verb. Fails with 31 when lp is not found.
LaunchPlan PlanPrint(std::string_view file, const char* directory);

// What ShellExecuteA(owner, verb, file, parameters, directory, show) starts. The verb is
// compared without regard to case; an unknown verb fails with 31, a null or empty file with 2.
// The parameters are not passed on (the opener takes a single document).
LaunchPlan PlanShellExecute(const char* verb, const char* file, const char* directory);

// The program that FindExecutableA(file, directory, result) names: the opener's plan for the
// file, after the file (relative to the directory) is found to exist (else 2). Whether the
// desktop has a program for the file's type is asked by starting xdg-mime (PlanDesktopQuery),
// which this does not do.
LaunchPlan PlanFindExecutable(const char* file, const char* directory);

// An xdg-mime query ({"query", "filetype", PATH} ...) whose standard output is read; watched.
// Fails with 31 when xdg-mime is not found.
LaunchPlan PlanDesktopQuery(std::vector<std::string> arguments);

// What CreateProcessA(applicationName, commandLine, ..., environment, currentDirectory, ...)
// starts: the command line split by the Windows rules (cmdline.h); the program is the
// application name when one is given, else the first argument, its path converted and looked
// up; the first argument converted; the current directory converted; the environment block
// ("NAME=value\0...\0\0") or the caller's. Not watched. Fails with the Windows error code 2
// when there is no program name or no such program.
LaunchPlan PlanCreateProcess(const char* applicationName, const char* commandLine,
                             const void* environment, const char* currentDirectory);

// A viewer with the three arguments of a help call: the file, the command and the data as
// signed decimals (so a link ID of -7 arrives as "-7"). Watched, in the caller's directory.
// Fails with the Windows error code 2 when `viewer` is empty (none set) or not found.
LaunchPlan PlanViewer(const std::string& viewer, std::string_view file, int32_t command,
                      int64_t data);

// A viewer with the arguments `args` (args[0] included), watched, in the caller's directory;
// fails as PlanViewer does.
LaunchPlan PlanViewerWithArguments(const std::string& viewer, std::vector<std::string> args);

// What WinHelpA(owner, helpFile, command, data) starts: the WinHelp viewer (settings.h) with
// the help-file argument converted (a ">window" suffix kept for the viewer).
LaunchPlan PlanWinHelp(const char* helpFile, UINT command, ULONG_PTR data);

// What the built-in HTML Help control starts for a file that it hands to the opener: the
// opener with the file argument less any ">window" suffix, in the current directory.
LaunchPlan PlanHtmlHelpOpener(const char* file);

}  // namespace kavro::platform::posix
