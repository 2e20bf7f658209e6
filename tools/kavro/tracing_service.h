// A traced stand-in for the device-information service object: every call of entries 7 and 19
// goes to the real object, and the question and the answer are recorded as a "service" step.
#pragma once

#include "platform/com.h"

namespace kavro::tool {

class CTracingPlatform;

// Takes over the caller's reference to `inner`; the wrapper releases it when its own count
// drops to 0.
platform::IDeviceInfoService* WrapService(CTracingPlatform& tracer,
                                          platform::IDeviceInfoService* inner);

}  // namespace kavro::tool
