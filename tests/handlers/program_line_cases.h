// The command lines of a program link whose arguments hold the help folder (%helpdir%), with
// and without its final backslash, as the core composes them and as the started program
// splits them again: program_test.cpp checks each line through the fake, the posix tests
// (program_line_test.cpp) the argument vector that the Windows splitting rules make of it.
#pragma once

#include <string>
#include <vector>

namespace kavro::testing {

struct ProgramLineCase {
    const char* helpDir;    // $HelpDir$, as the service gives it
    const char* args;       // field 4 of the record (record syntax: \\ is one backslash)
    const char* line;       // the command line handed to CreateProcessA
    std::vector<std::string> argv;  // what the program gets from it
};

inline const std::vector<ProgramLineCase>& ProgramLineCases() {
    static const std::vector<ProgramLineCase> cases = {
        {"C:\\Help", "\"%helpdir%\" /x", "\"C:\\Tools\\app.exe\" \"C:\\Help\" /x",
         {"C:\\Tools\\app.exe", "C:\\Help", "/x"}},
        // the value's final backslash is doubled where the record's quote follows it directly
        {"C:\\Help\\", "\"%helpdir%\" /x", "\"C:\\Tools\\app.exe\" \"C:\\Help\\\\\" /x",
         {"C:\\Tools\\app.exe", "C:\\Help\\", "/x"}},
        // a stored record that adds the backslash itself: the line stays as composed
        {"C:\\Help\\", "\"%helpdir%\\\\\" /x", "\"C:\\Tools\\app.exe\" \"C:\\Help\\\\\" /x",
         {"C:\\Tools\\app.exe", "C:\\Help\\", "/x"}},
        // ... and with a folder that has no final backslash, its \" is a quote, as it says
        {"C:\\Help", "\"%helpdir%\\\\\" /x", "\"C:\\Tools\\app.exe\" \"C:\\Help\\\" /x",
         {"C:\\Tools\\app.exe", "C:\\Help\" /x"}},
        // outside quotes backslashes are characters
        {"C:\\Help", "%helpdir% /x", "\"C:\\Tools\\app.exe\" C:\\Help /x",
         {"C:\\Tools\\app.exe", "C:\\Help", "/x"}},
        {"C:\\Help\\", "%helpdir% /x", "\"C:\\Tools\\app.exe\" C:\\Help\\ /x",
         {"C:\\Tools\\app.exe", "C:\\Help\\", "/x"}},
        // inner backslashes (a UNC folder's leading pair) stay as they are
        {"\\\\server\\share\\help", "\"%helpdir%\" /x",
         "\"C:\\Tools\\app.exe\" \"\\\\server\\share\\help\" /x",
         {"C:\\Tools\\app.exe", "\\\\server\\share\\help", "/x"}},
        {"\\\\server\\share\\help\\", "\"%helpdir%\" /x",
         "\"C:\\Tools\\app.exe\" \"\\\\server\\share\\help\\\\\" /x",
         {"C:\\Tools\\app.exe", "\\\\server\\share\\help\\", "/x"}},
        {"\\\\server\\share\\help\\", "\"%helpdir%\\\\\" /x",
         "\"C:\\Tools\\app.exe\" \"\\\\server\\share\\help\\\\\" /x",
         {"C:\\Tools\\app.exe", "\\\\server\\share\\help\\", "/x"}},
        {"\\\\server\\share\\help\\", "%helpdir% /x",
         "\"C:\\Tools\\app.exe\" \\\\server\\share\\help\\ /x",
         {"C:\\Tools\\app.exe", "\\\\server\\share\\help\\", "/x"}},
        // the record's backslash after the value, before more text: no quote follows it
        {"C:\\Help\\", "\"%helpdir%\\\\sub\" /x", "\"C:\\Tools\\app.exe\" \"C:\\Help\\\\sub\" /x",
         {"C:\\Tools\\app.exe", "C:\\Help\\\\sub", "/x"}},
        {"C:\\My Help\\", "\"%helpdir%\" /x", "\"C:\\Tools\\app.exe\" \"C:\\My Help\\\\\" /x",
         {"C:\\Tools\\app.exe", "C:\\My Help\\", "/x"}},
        {"C:\\My Help\\", "--dir=\"%helpdir%\\\\\"", "\"C:\\Tools\\app.exe\" --dir=\"C:\\My Help\\\\\"",
         {"C:\\Tools\\app.exe", "--dir=C:\\My Help\\"}},
    };
    return cases;
}

}  // namespace kavro::testing
