// The arguments of a program link's command line, made safe for the Windows command-line
// splitter that the started program (or, on Linux, the posix layer) applies to the line.
//
// The record's own text is the author's: its quotes, blanks and backslashes mean what they
// mean to the splitter, and a line without macro values goes out exactly as written. A value
// that a macro put into the text (a folder, a device identifier, ...) is data and must reach
// the program as the characters it holds, whatever they are:
//   1. Inside the record's quotes ("%helpdir%\bin" or --device "%contextid%"), a double quote
//      of the value is escaped as \" and every backslash right before it is doubled, so the
//      quote is a character of the argument and does not end the quoting.
//   2. Backslashes of a value that come right before a quote of the record (the closing one
//      of "%helpdir%") are doubled, so that they stay backslashes and the quote still closes:
//      "C:\Help\" arrives as C:\Help\, not as C:\Help" and the rest of the line. Backslashes
//      of the record itself before such a value's backslashes are doubled with them. Only a
//      value's backslash directly before the quote counts: where the record's own backslash
//      stands between the value and its quote ("%helpdir%\"), the run of backslashes is left
//      as composed, and the splitter takes it as the record says. Records written for a
//      folder with a final backslash do just that: with C:\Help\, "%helpdir%\" /x arrives
//      as C:\Help\ and /x, as "%helpdir%" /x does.
//   3. Outside quotes, a value that holds a double quote is refused: the link fails with a
//      message and nothing is started (no escaping there could keep both the value and the
//      arguments around it as the record meant them).
//   4. Outside quotes, blanks and tabs of a value split arguments, as they do on Windows
//      (--dir %helpdir% with a folder "C:\My Help" gives two arguments): quote the macro in
//      the record to keep such a value one argument.
// The splitter's rules are those of the C run-time of current Windows compilers (see
// platform/posix/cmdline.h): 2n backslashes and a quote give n backslashes and a quote that
// switches quoting; 2n + 1 give n backslashes and a literal quote; "" inside quotes is a
// literal quote.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavro {

// Where a macro's value stands in a field: its bytes [nOffset, nOffset + nLength) of the
// field, and the macro's name (without percent signs).
struct ExpandedValue {
    size_t nOffset = 0;
    size_t nLength = 0;
    std::string strMacro;
};

namespace detail {

struct CommandLineArgs {
    bool bOk = false;
    std::string strText;     // the arguments, values escaped (when bOk)
    std::string strRefused;  // the macro whose value was refused (when not bOk)
};

// The arguments text of `field` with the values in `values` (in field order, not overlapping)
// escaped by the rules above.
//   --device "%contextid%" with #T#M1" --x "y  ->  --device "#T#M1\" --x \"y"
//   /dir="%helpdir%" with C:\Help\             ->  /dir="C:\Help\\"
//   /dir="%helpdir%\" with C:\Help\            ->  /dir="C:\Help\\"   (as composed)
//   --device %contextid% with a"b              ->  refused (contextid)
CommandLineArgs EscapeExpandedValues(std::string_view field,
                                     const std::vector<ExpandedValue>& values);

}  // namespace detail
}  // namespace kavro
