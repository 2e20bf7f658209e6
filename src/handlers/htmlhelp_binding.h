// The HTML Help binding, shared by the whole process (htmlhelp_binding.cpp): the control
// library that provides HtmlHelpA, bound on the first HH link and kept until the process ends.
#pragma once

#include <string>

#include "platform/platform.h"
#include "request/process_state.h"

namespace kavro {

// Takes HtmlHelpA's arguments and returns its result; null without calling anything when the
// control library cannot be bound.
platform::HWND CallHtmlHelp(platform::IPlatform& platform, CProcessState& state,
                            platform::HWND window, const char* file, platform::UINT command,
                            platform::DWORD_PTR data);
// The registered path of the HTML Help control; false when the registry does not give one.
bool FindHtmlHelpControl(platform::IPlatform& platform, std::string& path);

}  // namespace kavro
