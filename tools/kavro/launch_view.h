// What a library call would really start on this machine, and whether this machine can.
//
// The dry run records the library's calls as Windows shapes them (ShellExecuteA, WinHelpA,
// HtmlHelpA, CreateProcessA, LoadLibraryA). The posix layer turns each into a program, an
// argument vector and a folder; this is that translation, for people: paths as the file
// system sees them, programs as they are found on PATH, and the reason when the machine lacks
// what the call needs (no opener, no lp, no WinHelp viewer, a program or library that is not
// of this machine).
//
//   LaunchView v = ViewOf(step);   // step: a "would-call" of ShellExecuteA("open", "a\\b.txt")
//   v.program == "xdg-open", v.arguments == {"xdg-open", "a/b.txt"}, v.problem == "" (if found)
#pragma once

#include <string>
#include <vector>

#include "tracing_platform.h"

namespace kavro::tool {

struct LaunchView {
    std::string call;                    // the library call: ShellExecuteA, ...
    bool starts = false;                 // a program would be started (for a call that was
                                         // made: was given to start, if the call succeeded)
    std::string program;                 // as the setting or the command line names it
    std::string found;                   // the file that would run; empty when none is found
    std::vector<std::string> arguments;  // the argument vector, program name first
    std::string folder;                  // the folder it would start in; empty: the current one
    std::string library;                 // LoadLibraryA: the file that would be loaded
    std::string problem;                 // why this machine cannot carry the call out; empty: it can
    // The problem lies in the link's own files, not in this machine: it fails the same way on
    // every machine (a map number or topic that the compiled help file does not hold, a
    // compiled help file that cannot be read as one, or that the help reader finds corrupt). `check` counts such a link as broken.
    bool brokenEverywhere = false;
};

// The view of a recorded call (a "would-call" or "call" step); `call` empty for other steps.
// The program, arguments and folder are the posix layer's own launch plan
// (platform/posix/launch_plan.h), and an HTML Help call is the built-in control's decision
// (so a map number that the compiled help file does not hold is a problem here, and one of
// the link's own: brokenEverywhere); the problems this machine has are said with what to
// change.
LaunchView ViewOf(const Step& step);
// The same worked out by the tool alone, from the call and the settings.
LaunchView ViewOfCall(const Step& step);

// A program name as the posix layer finds it: a path as it is, a bare name on PATH.
std::string FindProgram(const std::string& name);

// Why `path` cannot run here as a program, or empty: missing, not a file, no execute
// permission, a Windows program, an ELF program of another architecture, a script whose
// interpreter is missing.
std::string ProgramProblem(const std::string& path);

// Why `path` cannot be loaded here as a link library, or empty: missing, a Windows library,
// not a shared library, a shared library of another architecture.
std::string LibraryProblem(const std::string& path);

// Whether a call that was made (a "call" step) succeeded by its recorded result: a handle
// that is not null, TRUE, above 32 for ShellExecuteA. A failed call started nothing that the
// tool can vouch for.
bool CallSucceeded(const Step& step);

// One line: "xdg-open /opt/help/readme.txt (in /opt/help)".
std::string LaunchLine(const LaunchView& view);

}  // namespace kavro::tool
