// kavrolink.dll loaded the way the suite's applications load it, with its ten functions found
// by name, and a device object whose entry 7 hands out an identifier.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>

#include "kavrolink.h"
#include "support/device_object.h"

namespace kavro::testing::win32 {

struct KavroLinkExports {
    decltype(&KAVROLookupLinkIDByName) LookupLinkIDByName;
    decltype(&KAVROGetLinkHelpType) GetLinkHelpType;
    decltype(&KAVROLink) Link;
    decltype(&KAVROLinkEx) LinkEx;
    decltype(&KAVROLookupLinkIDByNameEx) LookupLinkIDByNameEx;
    decltype(&KAVROPreLinkTestLink) PreLinkTestLink;
    decltype(&KAVROPreLinkTestLinkEx) PreLinkTestLinkEx;
    decltype(&KavroHandleContextSensitiveHelp) HandleContextSensitiveHelp;
    decltype(&KavroHandleHelpButton) HandleHelpButton;
    decltype(&KavroValidateLink) ValidateLink;
};

// The DLL (KavroLinkPath(): the fixture folder's, or --library=), loaded once for the whole
// program; null when it is missing.
HMODULE KavroLinkModule();
// The ten functions by their exported names; every member null when the DLL is missing.
const KavroLinkExports& Kavro();

// A caller's device object whose entry 7 stores a new BSTR of the system's holding `id` (or
// nothing, for a null id), counting its calls; a call of any other entry fails the test.
class CTestDevice : public CDeviceObject<wchar_t> {
public:
    explicit CTestDevice(const wchar_t* id);
};

}  // namespace kavro::testing::win32
