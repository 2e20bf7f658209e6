// Binary layouts of the two COM interfaces the library calls: the device-information service
// and the caller's device object. Both are reached through their function tables by slot
// number, so these are plain C layouts that a real COM object, the posix built-in service and
// the test fake all fill the same way.
#pragma once

#include "base/types.h"

namespace kavro::platform {

// {68961B23-E3E2-4D7C-9072-6363436C1B25}
inline constexpr Guid kCLSID_DeviceInfoService = {
    0x68961B23, 0xE3E2, 0x4D7C, {0x90, 0x72, 0x63, 0x63, 0x43, 0x6C, 0x1B, 0x25}};
// {544F2668-6F5D-4FA6-B335-A913527A4261}
inline constexpr Guid kIID_DeviceInfoService = {
    0x544F2668, 0x6F5D, 0x4FA6, {0xB3, 0x35, 0xA9, 0x13, 0x52, 0x7A, 0x42, 0x61}};
// {00000000-0000-0000-C000-000000000046}
inline constexpr Guid kIID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IDeviceInfoService;

using PFN_QueryInterface = HRESULT(KAVRO_STDCALL*)(IDeviceInfoService* self, const Guid* riid,
                                                   void** ppv);
using PFN_AddRef = ULONG(KAVRO_STDCALL*)(IDeviceInfoService* self);
using PFN_Release = ULONG(KAVRO_STDCALL*)(IDeviceInfoService* self);
// Slots the library never calls; a server answers E_NOTIMPL from each.
using PFN_Unused = HRESULT(KAVRO_STDCALL*)(IDeviceInfoService* self);
// Entry 7: the service's current device. *pText receives a new BSTR owned by the caller.
using PFN_GetCurrentDevice = HRESULT(KAVRO_STDCALL*)(IDeviceInfoService* self, BSTR* pText);
// Entry 19: the value of `key` for `deviceId` (may be null). *pValue receives a new BSTR.
using PFN_GetDeviceValue = HRESULT(KAVRO_STDCALL*)(IDeviceInfoService* self, BSTR deviceId,
                                                   BSTR key, BSTR* pValue);

// Function table of the service interface, slot by slot (0 = QueryInterface).
struct DeviceInfoServiceVtbl {
    PFN_QueryInterface QueryInterface;  // 0
    PFN_AddRef AddRef;                  // 1
    PFN_Release Release;                // 2
    PFN_Unused Unused3;                 // 3..6: IDispatch-style entries, unused
    PFN_Unused Unused4;
    PFN_Unused Unused5;
    PFN_Unused Unused6;
    PFN_GetCurrentDevice GetCurrentDevice;  // 7
    PFN_Unused Unused8;                     // 8..18
    PFN_Unused Unused9;
    PFN_Unused Unused10;
    PFN_Unused Unused11;
    PFN_Unused Unused12;
    PFN_Unused Unused13;
    PFN_Unused Unused14;
    PFN_Unused Unused15;
    PFN_Unused Unused16;
    PFN_Unused Unused17;
    PFN_Unused Unused18;
    PFN_GetDeviceValue GetDeviceValue;  // 19
};

struct IDeviceInfoService {
    const DeviceInfoServiceVtbl* lpVtbl;
};

static_assert(offsetof(DeviceInfoServiceVtbl, GetCurrentDevice) == 7 * sizeof(void*));
static_assert(offsetof(DeviceInfoServiceVtbl, GetDeviceValue) == 19 * sizeof(void*));

// The caller's device object: only entry 7 of its table is used. It receives the object and
// the address of a BSTR set to null, and stores a new BSTR holding the device identifier.
using PFN_DeviceObjectGetId = HRESULT(KAVRO_STDCALL*)(void* self, BSTR* pDeviceId);

inline PFN_DeviceObjectGetId DeviceObjectEntry7(void* pDevice) {
    auto* const* table = *static_cast<void* const* const*>(pDevice);
    return reinterpret_cast<PFN_DeviceObjectGetId>(table[7]);
}

}  // namespace kavro::platform
