// The fake's COM: CoInitialize, CoUninitialize, CoCreateInstance and the device-information
// service object it makes, answering from the script.
#include "support/fake_platform_impl.h"

#include "base/com_object.h"

namespace kavro::testing {

namespace {

// The interface pointer a caller holds is the address of a FakeService's com member, so the cast
// back needs com to stay first in that struct. It runs before the lock is taken, because the mutex
// lives in the Impl it finds.
CFakePlatform::Impl& ImplOf(IDeviceInfoService* object) {
    return *reinterpret_cast<FakeService*>(object)->owner->m_impl;
}

HRESULT KAVRO_STDCALL ServiceQueryInterface(IDeviceInfoService* self, const Guid* riid,
                                            void** ppv) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    const bool failed =
        impl.Record("Service.QueryInterface", [&] { return riid ? RenderGuid(*riid) : "null"; });
    if (ppv == nullptr) return kE_POINTER;
    *ppv = nullptr;
    // The out pointer is already null here, so a refused query leaves the caller nothing to
    // release.
    if (failed || riid == nullptr ||
        !(*riid == kIID_DeviceInfoService || *riid == kIID_IUnknown))
        return kE_NOINTERFACE;
    // Success adds a reference that the caller must release: a new object stands at 1, and at 2
    // after one query.
    ++impl.Service(self)->refs;
    *ppv = self;
    return kS_OK;
}

ULONG KAVRO_STDCALL ServiceAddRef(IDeviceInfoService* self) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    impl.Record("Service.AddRef");
    return static_cast<ULONG>(++impl.Service(self)->refs);
}

ULONG KAVRO_STDCALL ServiceRelease(IDeviceInfoService* self) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    impl.Record("Service.Release");
    FakeService* service = impl.Service(self);
    // A count already at zero is reported and left there, so one release too many cannot take it
    // below zero or remove the object again.
    if (service->refs <= 0) {
        ReportMisuse("service object released more often than referenced");
        return 0;
    }
    if (--service->refs > 0) return static_cast<ULONG>(service->refs);
    service->alive = false;
    // Not recording, nothing is kept to catch a call on it later: the object goes.
    if (!impl.recording) {
        // The vector owns the object, so the erase destroys it and service dangles afterwards;
        // nothing may use it past this point. The search finds it because CoCreateInstance puts
        // each object it makes in this list.
        auto& services = impl.services;
        services.erase(std::find_if(services.begin(), services.end(),
                                    [&](const auto& kept) { return kept.get() == service; }));
    }
    return 0;
}

HRESULT KAVRO_STDCALL ServiceUnused(IDeviceInfoService* self) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    impl.Record("Service.Unused");
    return kE_NOTIMPL;
}

HRESULT KAVRO_STDCALL ServiceGetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    const bool failed = impl.Record("Service.GetCurrentDevice");
    impl.Service(self);
    if (pText == nullptr) return kE_POINTER;
    if (failed) return kE_FAIL;
    // With no current device scripted the call succeeds and leaves pText as it was, so the caller
    // must set it to null first to tell this case from an answer.
    if (!impl.currentDevice) return kS_OK;
    const std::u16string text = Utf8ToUtf16(*impl.currentDevice);
    *pText = impl.Allocate(text.c_str(), text.size());
    return *pText != nullptr ? kS_OK : kE_OUTOFMEMORY;
}

HRESULT KAVRO_STDCALL ServiceGetDeviceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                            BSTR* pValue) {
    CFakePlatform::Impl& impl = ImplOf(self);
    CHold hold(impl.mutex);
    const std::string device = impl.BstrText(deviceId);
    const std::string name = impl.BstrText(key);
    const bool failed = impl.Record("Service.GetDeviceValue", [&] { return device + ", " + name; });
    impl.Service(self);
    if (pValue == nullptr) return kE_POINTER;
    *pValue = nullptr;
    if (failed) return kE_FAIL;
    // A null device becomes an empty optional, a key of its own, so it finds what was scripted
    // with std::nullopt and not what was scripted for a device with empty text.
    std::optional<std::string> deviceKey;
    if (deviceId != nullptr) deviceKey = device;
    HRESULT hr = kE_FAIL;
    std::optional<std::string> value;
    // A scripted entry wins even when it is a failure; the fallback is asked only when the pair of
    // device and key has no entry. With neither, the answer stays kE_FAIL.
    auto answer = impl.service.find({deviceKey, name});
    if (answer != impl.service.end()) {
        hr = answer->second.hr;
        // Only a success code hands out the value. A failure set by SetServiceFailure returns its
        // own code, and the out pointer stays null.
        if (hr >= 0) value = answer->second.value;
    } else if (impl.serviceFallback) {
        value = impl.serviceFallback(deviceKey, name);
        if (value) hr = kS_OK;
    }
    if (!value) return hr;
    const std::u16string text = Utf8ToUtf16(*value);
    *pValue = impl.Allocate(text.c_str(), text.size());
    return *pValue != nullptr ? hr : kE_OUTOFMEMORY;
}

const DeviceInfoServiceVtbl& kServiceVtbl =
    GuardedServiceTable<ServiceQueryInterface, ServiceAddRef, ServiceRelease, ServiceUnused,
                        ServiceGetCurrentDevice, ServiceGetDeviceValue>::kVtbl;

}  // namespace

void CFakePlatform::SetServiceValue(std::optional<std::string> device, const std::string& key,
                                   const std::string& value) {
    // Values and failures share one map, so for the same device and key the last of
    // SetServiceValue and SetServiceFailure replaces the earlier one.
    m_impl->service[{std::move(device), key}] = {value, kS_OK};
}
void CFakePlatform::SetServiceFailure(std::optional<std::string> device, const std::string& key,
                                     HRESULT hr) {
    m_impl->service[{std::move(device), key}] = {"", hr};
}
void CFakePlatform::SetCurrentDevice(std::optional<std::string> text) {
    m_impl->currentDevice = std::move(text);
}
void CFakePlatform::SetServiceRegistered(bool registered) {
    m_impl->serviceRegistered = registered;
}
void CFakePlatform::SetServiceFallback(ServiceFallback answer) {
    m_impl->serviceFallback = std::move(answer);
}
int CFakePlatform::ServiceObjectsCreated() const { return m_impl->servicesCreated; }
// Released objects that are still kept count 0, so a total of 0 means that no reference is
// outstanding. ServiceObjectsCreated, by contrast, never goes down.
int CFakePlatform::ServiceReferences() const {
    int refs = 0;
    for (const auto& service : m_impl->services) refs += service->refs;
    return refs;
}
void CFakePlatform::SetCoInitializeResult(HRESULT result) { m_impl->coInitializeResult = result; }

// ---- IPlatform ------------------------------------------------------------------------------

HRESULT CFakePlatform::CoInitialize(void* reserved) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("CoInitialize", [&] { return RenderHandle(reserved); });
    const HRESULT hr = failed ? kRPC_E_CHANGED_MODE : m_impl->coInitializeResult;
    // Any success code counts, S_FALSE included, because COM wants one CoUninitialize for each
    // successful CoInitialize. A failed call must not be paired: its CoUninitialize would take the
    // balance to -1.
    if (hr >= 0) ++m_comBalance;
    return hr;
}

void CFakePlatform::CoUninitialize() {
    CHold hold(m_impl->mutex);
    m_impl->Record("CoUninitialize");
    --m_comBalance;
}

HRESULT CFakePlatform::CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                                       const Guid& iid, void** object) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("CoCreateInstance", [&] {
        return RenderGuid(clsid) + ", " + RenderHandle(outer) + ", " +
               std::to_string(classContext) + ", " + RenderGuid(iid);
    });
    if (object == nullptr) return kE_POINTER;
    *object = nullptr;
    // The class is checked before the interface, so an unknown class with an unknown interface
    // answers kREGDB_E_CLASSNOTREG, not kE_NOINTERFACE.
    if (failed || !m_impl->serviceRegistered || !(clsid == kCLSID_DeviceInfoService))
        return kREGDB_E_CLASSNOTREG;
    if (!(iid == kIID_DeviceInfoService || iid == kIID_IUnknown)) return kE_NOINTERFACE;
    auto service = std::make_unique<FakeService>();
    service->com.lpVtbl = &kServiceVtbl;
    service->owner = this;
    // This first reference belongs to the caller, who gives it back through Release.
    service->refs = 1;
    service->alive = true;
    *object = &service->com;
    // The caller's pointer is taken before this move, which leaves service null. It stays valid
    // because only the owning pointer moves, not the object, even when the vector grows.
    m_impl->services.push_back(std::move(service));
    ++m_impl->servicesCreated;
    return kS_OK;
}

}  // namespace kavro::testing
