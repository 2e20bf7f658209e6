// The ten exported functions. Each builds one request, asks it one question and destroys it;
// nothing is kept between calls, and no exception leaves a function.
//
// The framework's module-state guard of the original design has no counterpart here: the
// library finds its messages through the platform (the win32 backend keeps the DLL's module
// handle from DllMain; other backends answer from the compiled table).
#define KAVRO_DEFINE_HELPINFO  // HELPINFO with the Windows layout, also on Windows
#include "kavrolink.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "request/link_request.h"

namespace kavro {
namespace {

using platform::IPlatform;

// The device identifier of one call, freed on every way out.
class CDeviceIdHolder {
public:
    explicit CDeviceIdHolder(IPlatform& platform) : m_platform(platform) {}
    ~CDeviceIdHolder() {
        if (m_bstr != nullptr) m_platform.SysFreeString(m_bstr);
    }
    CDeviceIdHolder(const CDeviceIdHolder&) = delete;
    CDeviceIdHolder& operator=(const CDeviceIdHolder&) = delete;

    // The ANSI identifier, converted whole with its terminator. A null pointer or a failed
    // conversion gives no string.
    void FromAnsi(const char* pszDeviceId) {
        if (pszDeviceId == nullptr) return;
        const int needed =
            m_platform.MultiByteToWideChar(platform::kCP_ACP, 0, pszDeviceId, -1, nullptr, 0);
        if (needed <= 0) return;
        std::vector<platform::OLECHAR> wide(static_cast<size_t>(needed));
        const int written = m_platform.MultiByteToWideChar(platform::kCP_ACP, 0, pszDeviceId,
                                                           -1, wide.data(), needed);
        if (written <= 0) return;
        m_bstr = m_platform.SysAllocStringLen(wide.data(),
                                              static_cast<platform::UINT>(written - 1));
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
    IPlatform& m_platform;
    BSTR m_bstr = nullptr;
};

enum class DeviceSource { Ansi, Object };

// The shared course of the working functions. `withWindow`: the functions that open a link
// hand the caller's window to the request.
template <typename Question>
int RunRequest(DeviceSource source, const char* pszDeviceId, void* pDevice, bool withWindow,
               HWND hWnd, Question question) {
    try {
        IPlatform& platform = platform::DefaultPlatform();
        CProcessState& state = DefaultProcessState();
        CDeviceIdHolder deviceId(platform);
        int result = 0;
        {
            std::unique_ptr<CLinkRequest> request(new (std::nothrow)
                                                      CLinkRequest(platform, state));
            if (request == nullptr) return 0;
            if (source == DeviceSource::Ansi)
                deviceId.FromAnsi(pszDeviceId);
            else
                deviceId.FromDeviceObject(pDevice);
            const int located = withWindow ? request->SetDevice(deviceId.ForRequest(), hWnd)
                                           : request->SetDevice(deviceId.ForRequest());
            if (located == 1) result = question(*request);
        }  // the request, and its COM initialisation, end before the identifier is freed
        return result;
    } catch (...) {
        return 0;
    }
}

std::string LinkName(const char* pszLinkName) {
    return pszLinkName != nullptr ? std::string(pszLinkName) : std::string();
}

// The control that a static label (ID 65535) stands for: the first following sibling with
// an ID of its own. A host whose sibling chain loops must not hang the call.
constexpr int kStaticId = 65535;
constexpr int kMaxSiblings = 65536;

int LabelledControlId(IPlatform& platform, HWND label) {
    HWND window = label;
    for (int i = 0; i < kMaxSiblings; ++i) {
        window = platform.GetWindow(window, platform::kGW_HWNDNEXT);
        if (window == nullptr) break;
        const int id = platform.GetDlgCtrlID(window);
        if (id != kStaticId) return id;
    }
    return kStaticId;
}

}  // namespace
}  // namespace kavro

using kavro::CLinkRequest;
using kavro::DeviceSource;
using kavro::RunRequest;

extern "C" {

KAVRO_API int KAVRO_CALL KAVROLookupLinkIDByName(const char* pszLinkName, void* pDevice) {
    try {
        const std::string name = kavro::LinkName(pszLinkName);
        return RunRequest(DeviceSource::Object, nullptr, pDevice, false, nullptr,
                          [&](CLinkRequest& request) { return request.LookupIdByName(name); });
    } catch (...) {
        return 0;
    }
}

KAVRO_API int KAVRO_CALL KAVROGetLinkHelpType(int linkId, void* pDevice) {
    return RunRequest(DeviceSource::Object, nullptr, pDevice, false, nullptr,
                      [&](CLinkRequest& request) { return request.GetHelpType(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROLink(int linkId, const char* pszDeviceId, KAVRO_HWND hWnd) {
    return RunRequest(DeviceSource::Ansi, pszDeviceId, nullptr, true,
                      reinterpret_cast<kavro::HWND>(hWnd),
                      [&](CLinkRequest& request) { return request.Link(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROLinkEx(int linkId, void* pDevice, KAVRO_HWND hWnd) {
    return RunRequest(DeviceSource::Object, nullptr, pDevice, true,
                      reinterpret_cast<kavro::HWND>(hWnd),
                      [&](CLinkRequest& request) { return request.Link(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROLookupLinkIDByNameEx(const char* pszLinkName, void* pDevice) {
    return KAVROLookupLinkIDByName(pszLinkName, pDevice);
}

KAVRO_API int KAVRO_CALL KAVROPreLinkTestLink(int linkId, const char* pszDeviceId) {
    return RunRequest(DeviceSource::Ansi, pszDeviceId, nullptr, false, nullptr,
                      [&](CLinkRequest& request) { return request.TestLink(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROPreLinkTestLinkEx(int linkId, void* pDevice) {
    if (pDevice == nullptr) return 0;  // refused before any request exists
    return RunRequest(DeviceSource::Object, nullptr, pDevice, false, nullptr,
                      [&](CLinkRequest& request) { return request.TestLink(linkId); });
}

KAVRO_API int KAVRO_CALL KavroHandleContextSensitiveHelp(void* pDevice,
                                                         const KAVRO_HELPENTRY* pHelpTable,
                                                         struct tagHELPINFO* pHelpInfo) {
    try {
        if (pHelpInfo == nullptr || pHelpTable == nullptr) return 0;
        if (pHelpInfo->iContextType != 1) return 0;  // HELPINFO_WINDOW only, no menu items
        int id = pHelpInfo->iCtrlId;
        auto* const item = static_cast<kavro::HWND>(pHelpInfo->hItemHandle);
        if (id == kavro::kStaticId)
            id = kavro::LabelledControlId(kavro::platform::DefaultPlatform(), item);
        if (id == 0) return 0;
        for (const KAVRO_HELPENTRY* entry = pHelpTable; entry->nCtrlId != 0; ++entry) {
            if (entry->nCtrlId != id) continue;
            if (entry->nLinkId == 0) return 0;
            // The control that help was asked for owns the link, not the sibling found.
            return KAVROLinkEx(entry->nLinkId, pDevice, reinterpret_cast<KAVRO_HWND>(item));
        }
        return 0;
    } catch (...) {
        return 0;
    }
}

KAVRO_API int KAVRO_CALL KavroHandleHelpButton(KAVRO_HWND hWnd, void* pDevice, int linkId) {
    return KAVROLinkEx(linkId, pDevice, hWnd);
}

KAVRO_API int KAVRO_CALL KavroValidateLink(void* pDevice, int linkId) {
    return KAVROPreLinkTestLinkEx(linkId, pDevice);
}

}  // extern "C"
