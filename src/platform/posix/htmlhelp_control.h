// POSIX calls only.
//
// The built-in HTML Help control (htmlhelp_control.cpp): what LoadLibraryA of the control
// gives on Linux, and the pieces of its HtmlHelpA that tests check on their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace kavro::platform::posix {

namespace detail {

// The built-in control's module handle and its exports: ordinal 14 and the name "HtmlHelpA".
HMODULE BuiltInHtmlHelpModule();
FARPROC BuiltInHtmlHelpProc(const char* procName);

// True for the registry key that names the HTML Help control's library (the InprocServer32
// key of its class, under HKEY_CLASSES_ROOT\CLSID or its merged view
// HKEY_LOCAL_MACHINE\Software\Classes\CLSID; any case, short root names too). On Linux the
// control is built in, so the registry layer ignores that key: whatever library a registry
// file names there is never loaded into the host.
bool IsHtmlHelpControlKey(std::string_view path);

}  // namespace detail

namespace htmlhelp {

// What the built-in HtmlHelpA does with its arguments (the rules in htmlhelp_control.cpp),
// decided before anything starts: HtmlHelpA carries it out, and a dry run or a check can show
// it. Deciding asks the help reader (chm_reader.h), which unpacks a compiled help file into
// its cache, unless told not to:
// with Unpack::kNo, nothing is written, and a topic found in a compiled help file is named as
// "<absolute file>::<entry>[#fragment]" ("/opt/help/guide.chm::/calib.htm") in strTarget,
// standing for the file:// URL of its unpacked copy that the opener would get.
struct Decision {
    enum class Action {
        kFail,  // nothing opens; strReason says why
        kOpen,  // the opener gets strTarget (as ToOpenerArgument makes it)
        kView,  // the HtmlHelpViewer program runs with args (the program first)
    };
    Action action = Action::kFail;
    std::string strTarget;
    std::vector<std::string> args;
    std::string strReason;
    // kFail because of the file itself, so that it fails on every machine: it is damaged
    // (strReason then starts "corrupt compiled help file: "), no regular file, or lacks the
    // map number or topic. False when this machine is at fault (no help reader installed, a
    // cache that cannot be written).
    bool bBroken = false;
};
enum class Unpack { kYes, kNo };
Decision Decide(const char* file, UINT command, DWORD_PTR data, Unpack unpack = Unpack::kYes);

// HtmlHelpA's file argument, taken apart:
//   "C:\\Help\\guide.chm::/sub/a.htm>main" -> file "C:\\Help\\guide.chm", topic "/sub/a.htm"
//   "C:\\Help\\intro.htm>main"              -> file "C:\\Help\\intro.htm", no topic
// The window (from the first ">") is dropped. A topic exists only after a compiled help
// file's name (".chm" in any case, then "::"); `strFile` is everything else. A web address
// is never a compiled help file here: it goes to the opener as it is.
struct FileArgument {
    std::string strFile;
    std::optional<std::string> topic;
    bool bCompiled = false;  // strFile names a compiled help file
};
FileArgument SplitFileArgument(std::string_view file);

// A "file://" URL of an absolute path, with "#" and the fragment when that is not empty.
// Every byte but letters, digits, "-", ".", "_", "~" and "/" is percent-encoded (so are the
// fragment's):  FileUrl("/c/a b.htm", "x") -> "file:///c/a%20b.htm#x"
std::string FileUrl(std::string_view path, std::string_view fragment);

}  // namespace htmlhelp

}  // namespace kavro::platform::posix
