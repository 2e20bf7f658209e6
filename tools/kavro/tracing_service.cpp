// The traced service object.
#include "tracing_service.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "base/com_object.h"
#include "text.h"
#include "tracing_platform.h"

namespace kavro::tool {

using namespace kavro::platform;

namespace {

// The wrapper holds one reference on the real object, released with it.
struct TracedService : CServiceObjectBase<TracedService> {
    // The count WrapService took over is given back here, so `inner` must be set before the
    // wrapper's last Release can run.
    ~TracedService() { inner->lpVtbl->Release(inner); }
    IDeviceInfoService* inner = nullptr;
    // Not owned: the tracer has to outlive every call made through the wrapper.
    CTracingPlatform* tracer = nullptr;
};

TracedService* Self(IDeviceInfoService* self) { return TracedService::Self(self); }

// A text member, null being the empty text.
std::string TextOf(const nlohmann::json& record, const char* member) {
    // `at` throws when the member is missing, so a record must carry each member its line reads,
    // even if null.
    const nlohmann::json& v = record.at(member);
    return v.is_string() ? v.get<std::string>() : std::string();
}

HRESULT KAVRO_STDCALL QueryInterface(IDeviceInfoService* self, const Guid* riid, void** ppv) {
    TracedService* s = Self(self);
    HRESULT hr = s->inner->lpVtbl->QueryInterface(s->inner, riid, ppv);
    // Only an answer that is the very pointer we wrap is swapped. Any other interface pointer
    // passes through as it came, and calls on it are not recorded.
    if (hr >= 0 && ppv != nullptr && *ppv == s->inner) {
        // The caller gets the wrapper; the reference the real object just added is ours.
        s->inner->lpVtbl->Release(s->inner);
        // The two counts stay separate: the real object goes up by one and down by one, while the
        // wrapper gains the reference the caller will release.
        TracedService::AddRef(self);
        *ppv = self;
    }
    return hr;
}

HRESULT KAVRO_STDCALL GetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    TracedService* s = Self(self);
    HRESULT hr = s->inner->lpVtbl->GetCurrentDevice(s->inner, pText);
    BSTR text = pText != nullptr ? *pText : nullptr;
    std::string answer = s->tracer->BstrText(text);
    // JSON null keeps a null answer apart from an empty text, which ServiceLine prints
    // differently.
    nlohmann::json detail = {{"call", "GetCurrentDevice"},
                             {"status", ServiceStatus(hr)},
                             {"answer", text != nullptr ? nlohmann::json(answer) : nullptr}};
    // The line is rendered before `detail` is moved into the step.
    std::string line = ServiceLine(detail);
    s->tracer->Record("service", std::move(line), std::move(detail));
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
    // A null device is stored as null, but the key is always stored as text.
    nlohmann::json detail = {
        {"call", "GetDeviceValue"},
        {"device", deviceId != nullptr ? nlohmann::json(device) : nullptr},
        {"key", keyText},
        {"status", ServiceStatus(hr)},
        {"answer", value != nullptr ? nlohmann::json(answer) : nullptr}};
    std::string line = ServiceLine(detail);
    s->tracer->Record("service", std::move(line), std::move(detail));
    return hr;
}

// The arguments go by position. ComNotImplemented fills the place between Release and
// GetCurrentDevice, so that call is not forwarded.
const DeviceInfoServiceVtbl& kTracedVtbl =
    GuardedServiceTable<QueryInterface, TracedService::AddRef, TracedService::Release,
                        ComNotImplemented, GetCurrentDevice, GetDeviceValue>::kVtbl;

}  // namespace

std::string ServiceStatus(HRESULT hr) {
    // Ten characters and the terminator fit.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
    return buf;
}

// Works from the record alone, with no live object. For example, 0x80004005 has bit 31 set and
// counts as failed, while 0x00000001 counts as success.
std::string ServiceLine(const nlohmann::json& r) {
    const std::string status = TextOf(r, "status");
    // The status is the HRESULT's hex: a failure has its top bit set.
    const bool failed = (std::strtoul(status.c_str(), nullptr, 16) & 0x80000000ul) != 0;
    const std::string call = TextOf(r, "call");
    if (call == "CoCreateInstance")
        return "create the device-information service" +
               (failed ? " -> failed (" + status + ")" : std::string());
    // Read only after the creation case has returned, so that record needs no "answer".
    const nlohmann::json& answer = r.at("answer");
    if (call == "GetCurrentDevice")
        return "current device -> " + (answer.is_null() ? "null" : Quote(TextOf(r, "answer"))) +
               (failed ? " (status " + status + ")" : "");
    // Here a failure replaces the answer, whereas the current-device line shows both.
    return TextOf(r, "key") + " for " +
           (r.at("device").is_null() ? "null" : Quote(TextOf(r, "device"))) + " -> " +
           (failed ? "failed (" + status + ")" : Quote(TextOf(r, "answer")));
}

IDeviceInfoService* WrapService(CTracingPlatform& tracer, IDeviceInfoService* inner) {
    auto* s = new (std::nothrow) TracedService;
    // The caller's reference stays with the pointer handed back, so ownership is the same either
    // way.
    if (s == nullptr) return inner;  // untraced, but the run goes on
    s->m_interface.lpVtbl = &kTracedVtbl;
    s->inner = inner;
    s->tracer = &tracer;
    return &s->m_interface;
}

}  // namespace kavro::tool
