// What every COM object that this project writes by hand shares: the device-file service
// (service/), the win32 COM server's wrapper and class factory, the tool's caching and tracing
// services, the recording fake's service object. Standard library only.
//
// A COM entry is called by code that may not be C++ at all (any program that creates the
// service through kavrodevinfo.dll): no exception may leave one. Each entry's body runs under
// GuardComEntry, and GuardedServiceTable builds a service's whole function table from plain
// functions that may throw:
//   HRESULT GetDeviceValue(IDeviceInfoService* self, BSTR device, BSTR key, BSTR* pValue);
//   ...
//   const DeviceInfoServiceVtbl& kVtbl = GuardedServiceTable<QueryInterface, AddRef, Release,
//       ComNotImplemented, GetCurrentDevice, GetDeviceValue>::kVtbl;
// CServiceObjectBase gives such an object its IUnknown: the layout, the count, QueryInterface,
// AddRef and Release.
#pragma once

#include <atomic>
#include <new>

#include "base/com.h"

namespace kavro::platform {

// Runs the body of an entry that answers an HRESULT: std::bad_alloc becomes E_OUTOFMEMORY,
// any other exception E_FAIL.
template <typename Body>
HRESULT GuardComEntry(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kE_OUTOFMEMORY;
    } catch (...) {
        return kE_FAIL;
    }
}

// Runs the body of AddRef or Release: an exception gives 0 (a count no caller may rely on).
template <typename Body>
ULONG GuardComCount(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return 0;
    }
}

// The answer of every slot that the library never calls.
inline HRESULT ComNotImplemented(IDeviceInfoService* /*self*/) { return kE_NOTIMPL; }

// The function table of a device-information service object: slots 0, 1, 2, 7 and 19 run the
// functions given, every other slot runs `Unused`; each under the guards above. The functions
// take the entry's arguments and may throw.
template <auto QueryInterfaceBody, auto AddRefBody, auto ReleaseBody, auto UnusedBody,
          auto GetCurrentDeviceBody, auto GetDeviceValueBody>
struct GuardedServiceTable {
    static HRESULT KAVRO_STDCALL QueryInterface(IDeviceInfoService* self, const Guid* riid,
                                                void** ppv) noexcept {
        return GuardComEntry([&] { return QueryInterfaceBody(self, riid, ppv); });
    }
    static ULONG KAVRO_STDCALL AddRef(IDeviceInfoService* self) noexcept {
        return GuardComCount([&] { return AddRefBody(self); });
    }
    static ULONG KAVRO_STDCALL Release(IDeviceInfoService* self) noexcept {
        return GuardComCount([&] { return ReleaseBody(self); });
    }
    static HRESULT KAVRO_STDCALL Unused(IDeviceInfoService* self) noexcept {
        return GuardComEntry([&] { return UnusedBody(self); });
    }
    static HRESULT KAVRO_STDCALL GetCurrentDevice(IDeviceInfoService* self,
                                                  BSTR* pText) noexcept {
        return GuardComEntry([&] { return GetCurrentDeviceBody(self, pText); });
    }
    static HRESULT KAVRO_STDCALL GetDeviceValue(IDeviceInfoService* self, BSTR deviceId,
                                                BSTR key, BSTR* pValue) noexcept {
        return GuardComEntry([&] { return GetDeviceValueBody(self, deviceId, key, pValue); });
    }

    static constexpr DeviceInfoServiceVtbl kVtbl = {
        QueryInterface, AddRef, Release, Unused, Unused, Unused, Unused,
        GetCurrentDevice, Unused, Unused, Unused, Unused, Unused, Unused,
        Unused, Unused, Unused, Unused, Unused, GetDeviceValue,
    };
};

// The IUnknown of a device-information service object written by hand: the interface first, so
// that the interface pointer is the object's address, then the reference count, which starts at
// the one reference of whoever made the object. An object derives from it,
//   struct CFileService : CServiceObjectBase<CFileService> { ... };
// sets m_interface.lpVtbl to a table that GuardedServiceTable builds from these entries and its
// own, and releases what it holds in its destructor, which the last Release runs.
// QueryInterface answers IUnknown and the service's interface alone; an object whose callers
// must hear that a null IID is a bad argument says so with kNullIidAnswer.
template <typename Object>
struct CServiceObjectBase {
    IDeviceInfoService m_interface{};
    std::atomic<ULONG> m_nRefs{1};

    static constexpr HRESULT kNullIidAnswer = kE_NOINTERFACE;

    static Object* Self(IDeviceInfoService* self) {
        return static_cast<Object*>(reinterpret_cast<CServiceObjectBase*>(self));
    }
    static HRESULT QueryInterface(IDeviceInfoService* self, const Guid* riid, void** ppv) {
        if (ppv == nullptr) return kE_POINTER;
        *ppv = nullptr;
        if (riid == nullptr) return Object::kNullIidAnswer;
        if (!(*riid == kIID_IUnknown || *riid == kIID_DeviceInfoService)) return kE_NOINTERFACE;
        AddRef(self);
        *ppv = self;
        return kS_OK;
    }
    static ULONG AddRef(IDeviceInfoService* self) { return ++Self(self)->m_nRefs; }
    static ULONG Release(IDeviceInfoService* self) {
        const ULONG left = --Self(self)->m_nRefs;
        if (left == 0) delete Self(self);
        return left;
    }
};

}  // namespace kavro::platform
