// POSIX layer; standard library only.
//
// The name rule of the built-in HTML Help control (library.cpp), shared with the tool's dry
// run, which must know which loads run nobody's code.
#pragma once

#include <string_view>

#include "base/ascii.h"

namespace kavro::platform::posix {

// True when the file part of `name` (after the last "/" or "\") is "hhctrl.ocx", in any case
// and in any directory: LoadLibraryA gives the built-in control for such a name.
//   IsHtmlHelpControl("C:\\Windows\\System32\\HHCTRL.OCX") -> true
//   IsHtmlHelpControl("hhctrl.ocx.bak")                     -> false
inline bool IsHtmlHelpControl(std::string_view name) {
    const size_t cut = name.find_last_of("/\\");
    const std::string_view file = cut == std::string_view::npos ? name : name.substr(cut + 1);
    return ascii::EqualNoCase(file, "hhctrl.ocx");
}

}  // namespace kavro::platform::posix
