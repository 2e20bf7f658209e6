// The traced service object.
#include "tracing_service.h"

#include <cstdio>
#include <new>
#include <string>

#include "platform/com_object.h"
#include "text.h"
#include "tracing_platform.h"

namespace kavro::tool {

using namespace kavro::platform;

namespace {

struct TracedService {
    IDeviceInfoService iface;  // first: the object pointer is the interface pointer
    IDeviceInfoService* inner;
    CTracingPlatform* tracer;
    ULONG refs;
};

TracedService* Self(IDeviceInfoService* self) { return reinterpret_cast<TracedService*>(self); }

std::string Status(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

HRESULT KAVRO_STDCALL QueryInterface(IDeviceInfoService* self, const Guid* riid, void** ppv) {
    TracedService* s = Self(self);
    HRESULT hr = s->inner->lpVtbl->QueryInterface(s->inner, riid, ppv);
    if (hr >= 0 && ppv != nullptr && *ppv == s->inner) {
        // The caller gets the wrapper; the reference the real object just added is ours.
        s->inner->lpVtbl->Release(s->inner);
        ++s->refs;
        *ppv = self;
    }
    return hr;
}

ULONG KAVRO_STDCALL AddRef(IDeviceInfoService* self) { return ++Self(self)->refs; }

ULONG KAVRO_STDCALL Release(IDeviceInfoService* self) {
    TracedService* s = Self(self);
    ULONG left = --s->refs;
    if (left == 0) {
        s->inner->lpVtbl->Release(s->inner);
        delete s;
    }
    return left;
}

HRESULT KAVRO_STDCALL GetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    TracedService* s = Self(self);
    HRESULT hr = s->inner->lpVtbl->GetCurrentDevice(s->inner, pText);
    BSTR text = pText != nullptr ? *pText : nullptr;
    std::string answer = s->tracer->BstrText(text);
    nlohmann::json detail = {{"call", "GetCurrentDevice"},
                             {"status", Status(hr)},
                             {"answer", text != nullptr ? nlohmann::json(answer) : nullptr}};
    s->tracer->Record("service",
                      "current device -> " + (text != nullptr ? Quote(answer) : "null") +
                          (hr < 0 ? " (status " + Status(hr) + ")" : ""),
                      std::move(detail));
    return hr;
}

HRESULT KAVRO_STDCALL GetDeviceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                     BSTR* pValue) {
    TracedService* s = Self(self);
    HRESULT hr = s->inner->lpVtbl->GetDeviceValue(s->inner, deviceId, key, pValue);
    BSTR value = pValue != nullptr ? *pValue : nullptr;
    std::string device = s->tracer->BstrText(deviceId);
    std::string keyText = s->tracer->BstrText(key);
    std::string answer = s->tracer->BstrText(value);
    nlohmann::json detail = {
        {"call", "GetDeviceValue"},
        {"device", deviceId != nullptr ? nlohmann::json(device) : nullptr},
        {"key", keyText},
        {"status", Status(hr)},
        {"answer", value != nullptr ? nlohmann::json(answer) : nullptr}};
    std::string text = keyText + " for " + (deviceId != nullptr ? Quote(device) : "null") +
                       " -> " + (hr < 0 ? "failed (" + Status(hr) + ")" : Quote(answer));
    s->tracer->Record("service", std::move(text), std::move(detail));
    return hr;
}

const DeviceInfoServiceVtbl& kTracedVtbl =
    GuardedServiceTable<QueryInterface, AddRef, Release, ComNotImplemented, GetCurrentDevice,
                        GetDeviceValue>::kVtbl;

}  // namespace

IDeviceInfoService* WrapService(CTracingPlatform& tracer, IDeviceInfoService* inner) {
    auto* s = new (std::nothrow) TracedService{{&kTracedVtbl}, inner, &tracer, 1};
    if (s == nullptr) return inner;  // untraced, but the run goes on
    return &s->iface;
}

}  // namespace kavro::tool
