// Win32 calls only.
// COM initialisation and object creation. Our Guid has the layout of the system's GUID.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

#include <objbase.h>

namespace kavro::platform::win32 {

static_assert(sizeof(Guid) == sizeof(GUID));

HRESULT CWin32Platform::CoInitialize(void* reserved) {
    return ::CoInitialize(reserved);
}

void CWin32Platform::CoUninitialize() {
    ::CoUninitialize();
}

HRESULT CWin32Platform::CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                                        const Guid& iid, void** object) {
    return ::CoCreateInstance(reinterpret_cast<const GUID&>(clsid),
                              static_cast<IUnknown*>(outer), classContext,
                              reinterpret_cast<const IID&>(iid), object);
}

}  // namespace kavro::platform::win32
