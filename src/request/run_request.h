// The course of one exported call, which the tool's session takes too: a request over a
// platform and a process state; the caller's device identifier, as a wide string the call owns
// (from ANSI text, or from entry 7 of the caller's device object); SetDevice; one question
// when SetDevice found the databases; the request destroyed, and with it its COM
// initialisation, before the identifier is freed. Nothing is kept between calls.
#pragma once

#include <memory>
#include <new>
#include <optional>

#include "request/link_request.h"
#include "request/process_state.h"

namespace kavro {

// Where a call's device identifier comes from.
struct DeviceSource {
    const char* pszAnsi = nullptr;  // ANSI text; null: none
    void* pDevice = nullptr;        // a caller's device object; null: none
    bool bObject = false;           // which of the two

    static DeviceSource Ansi(const char* text) { return {text, nullptr, false}; }
    static DeviceSource Object(void* device) { return {nullptr, device, true}; }
};

namespace detail {

// The device identifier of one call, freed on every way out.
class CDeviceIdHolder {
public:
    explicit CDeviceIdHolder(platform::IPlatform& platform) : m_platform(platform) {}
    ~CDeviceIdHolder() {
        if (m_bstr != nullptr) m_platform.SysFreeString(m_bstr);
    }
    CDeviceIdHolder(const CDeviceIdHolder&) = delete;
    CDeviceIdHolder& operator=(const CDeviceIdHolder&) = delete;

    // The ANSI identifier, converted whole with its terminator. A null pointer or a failed
    // conversion gives no string.
    void FromAnsi(const char* pszDeviceId) {
        m_bstr = platform::AnsiTextToBstr(m_platform, pszDeviceId);
    }

    // Entry 7 of the caller's device object stores a new string, which is ours to free. Its
    // status is not examined: an object that stores nothing gives no string.
    void FromDeviceObject(void* pDevice) {
        if (pDevice == nullptr) return;
        BSTR text = nullptr;
        platform::DeviceObjectEntry7(pDevice)(pDevice, &text);
        m_bstr = text;
    }

    // What SetDevice receives: the identifier, or an empty string when there is none.
    BSTR ForRequest() {
        if (m_bstr == nullptr) m_bstr = m_platform.SysAllocString(u"");
        return m_bstr;
    }

private:
    platform::IPlatform& m_platform;
    BSTR m_bstr = nullptr;
};

struct CNoInspection {
    void operator()(CLinkRequest&, int) const {}
};

// One call's course, as the platform sees it (IPlatform::BeginCall).
class CCallScope {
public:
    explicit CCallScope(platform::IPlatform& platform) : m_platform(platform) {
        m_platform.BeginCall();
    }
    ~CCallScope() { m_platform.EndCall(); }
    CCallScope(const CCallScope&) = delete;
    CCallScope& operator=(const CCallScope&) = delete;

private:
    platform::IPlatform& m_platform;
};

}  // namespace detail

// Runs one call's course and returns the question's answer, or 0 when SetDevice did not find
// the databases (or the request could not be made). `window`: the calls that open a link hand
// the caller's window to SetDevice; the others call its one-argument form. `question(request)`
// is asked only when SetDevice returned 1; `inspect(request, located)` then sees the request
// after it, whatever SetDevice returned, before the request is destroyed. The whole course is
// one call scope of the platform (BeginCall ... EndCall). Exceptions pass through: the exports
// turn them into 0.
template <typename Question, typename Inspect = detail::CNoInspection>
int RunRequest(platform::IPlatform& platform, CProcessState& state, DeviceSource device,
               std::optional<HWND> window, Question question, Inspect inspect = {}) {
    const detail::CCallScope scope(platform);
    detail::CDeviceIdHolder deviceId(platform);
    int result = 0;
    {
        std::unique_ptr<CLinkRequest> request(new (std::nothrow) CLinkRequest(platform, state));
        if (request == nullptr) return 0;
        if (device.bObject)
            deviceId.FromDeviceObject(device.pDevice);
        else
            deviceId.FromAnsi(device.pszAnsi);
        const int located = window ? request->SetDevice(deviceId.ForRequest(), *window)
                                   : request->SetDevice(deviceId.ForRequest());
        if (located == 1) result = question(*request);
        inspect(*request, located);
    }  // the request, and its COM initialisation, end before the identifier is freed
    return result;
}

}  // namespace kavro
