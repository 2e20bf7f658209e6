// POSIX calls only (the splitter itself uses nothing but the standard library).
//
// A Windows command line split into an argument vector, the way the C run-time of current
// Windows compilers splits it for main() (the program name by the rules of CreateProcess):
//   1. The program name, the first argument, ends at the first blank or tab, unless it starts
//      with a double quote: then it runs to the next double quote (or the end) and the quotes
//      are dropped. Backslashes in it are plain characters: "C:\Program Files\a.exe" is one
//      name. Text right after the closing quote belongs to the same name.
//   2. After it, arguments are separated by runs of blanks and tabs; blanks and tabs at the
//      end make no empty argument.
//   3. Inside an argument, a double quote switches "quoted" on and off and is dropped; blanks
//      and tabs inside quotes are part of the argument. "" alone is an empty argument.
//   4. 2n backslashes followed by a double quote give n backslashes, and the quote acts as in
//      rule 3; 2n + 1 backslashes followed by a double quote give n backslashes and a literal
//      double quote. Backslashes not followed by a double quote are plain characters.
//   5. Inside quotes, two double quotes in a row give one literal double quote and quoting
//      goes on (the rule of the run-time since 2008).
//   6. An empty line, or one of blanks only, gives no argument at all.
// Examples:
//   "C:\Tools\a.exe" x "y z"     -> [C:\Tools\a.exe] [x] [y z]
//   a.exe a\\\"b "c\\" d         -> [a.exe] [a\"b] [c\] [d]
//   a.exe "a""b"                 -> [a.exe] [a"b]
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavro::platform::posix {

std::vector<std::string> SplitWindowsCommandLine(std::string_view commandLine);

}  // namespace kavro::platform::posix
