// Win32 calls only.
// Inside kavrodevinfo.dll: the COM plumbing (devinfo_server.cpp) and the two answers of the
// service, computed from the device file (devinfo_answers.cpp, over the portable service).
#pragma once

#include <string>

#include "platform/types.h"

namespace kavro::platform::win32::devinfo {

inline constexpr const char* kServiceKey = "Software\\Tarnwick\\Vistane\\Kavro";
inline constexpr const char* kDeviceFileValue = "DeviceInfo";
inline constexpr const char* kClassIdText = "{68961B23-E3E2-4D7C-9072-6363436C1B25}";
inline constexpr const char* kClassName = "Kavro device-information service";

// Entry 7: the current device of the file at `deviceFile` (an empty text when it names none).
HRESULT CurrentDevice(const std::string& deviceFile, std::u16string* pText);
// Entry 19: the value of `key` for the device (`hasDevice` false: a null identifier), or a
// negative HRESULT when no section of the file holds the key.
HRESULT LookUpValue(const std::string& deviceFile, bool hasDevice, const std::u16string& device,
                    const std::u16string& key, std::u16string* pValue);

void SetModule(HMODULE module);
HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** ppv);
bool CanUnload();
HRESULT Register();
HRESULT Unregister();

}  // namespace kavro::platform::win32::devinfo
