// The system values that macros expand to, each read into a buffer sized to its content:
// the first call uses the customary 260 characters, and a value the platform reports as
// longer is read again with the size it needs. Every function gives "" when the call fails.
#pragma once

#include <string>

#include "platform/platform.h"

namespace kavro::detail {

std::string SystemDirectory(platform::IPlatform& platform);
std::string WindowsDirectory(platform::IPlatform& platform);
std::string LocalDate(platform::IPlatform& platform);  // the system locale's default format
std::string LocalTime(platform::IPlatform& platform);
std::string UserName(platform::IPlatform& platform);
std::string ProcessorText(platform::IPlatform& platform);
std::string PhysicalMemoryText(platform::IPlatform& platform);  // bytes, unsigned decimal

}  // namespace kavro::detail
