// A traced stand-in for the device-information service object: every call of entries 7 and 19
// goes to the real object, and the question and the answer are recorded as a "service" step.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/com.h"

namespace kavro::tool {

class CTracingPlatform;

// A status as a "service" record holds it: "0x" and eight hex digits (0x80004005).
std::string ServiceStatus(platform::HRESULT hr);

// The line of a "service" record (CoCreateInstance of the service, GetCurrentDevice,
// GetDeviceValue), rendered from the record alone:
//   {"call":"GetDeviceValue","device":"#T#M1","key":"$HelpDir$","status":"0x00000000",
//    "answer":"C:\\Help"}   ->   $HelpDir$ for "#T#M1" -> "C:\Help"
std::string ServiceLine(const nlohmann::json& record);

// Takes over the caller's reference to `inner`; the wrapper releases it when its own count
// drops to 0.
platform::IDeviceInfoService* WrapService(CTracingPlatform& tracer,
                                          platform::IDeviceInfoService* inner);

}  // namespace kavro::tool
