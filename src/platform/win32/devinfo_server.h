// Win32 calls only.
// Inside kavrodevinfo.dll: the COM plumbing of the device-information service's server.
#pragma once

#include "base/types.h"

namespace kavro::platform::win32::devinfo {

inline constexpr const char* kServiceKey = "Software\\Tarnwick\\Vistane\\Kavro";
inline constexpr const char* kDeviceFileValue = "DeviceInfo";
inline constexpr const char* kClassIdText = "{68961B23-E3E2-4D7C-9072-6363436C1B25}";
inline constexpr const char* kClassName = "Kavro device-information service";

void SetModule(HMODULE module);
HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** ppv);
bool CanUnload();
HRESULT Register();
HRESULT Unregister();

}  // namespace kavro::platform::win32::devinfo
