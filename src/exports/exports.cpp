// The ten exported functions. Each builds one request, asks it one question and destroys it;
// nothing is kept between calls, and no exception leaves a function.
//
// No module state is switched on entry: the library finds its messages through the platform
// (the win32 backend keeps the DLL's module handle from DllMain; other backends answer from
// the compiled table).
#define KAVRO_DEFINE_HELPINFO  // HELPINFO with the Windows layout, also on Windows
#include "kavrolink.h"

#include <cstddef>
#include <optional>
#include <string>

#include "request/run_request.h"

// HELPINFO as the system lays it out: the item's handle and the context ID are pointer-sized,
// so x64 pads after the control ID (28 bytes on 32-bit Windows, 40 on x64).
static_assert(offsetof(HELPINFO, hItemHandle) == (sizeof(void*) == 8 ? 16 : 12));
static_assert(offsetof(HELPINFO, dwContextId) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(offsetof(HELPINFO, MousePos) == (sizeof(void*) == 8 ? 32 : 20));
static_assert(sizeof(HELPINFO) == (sizeof(void*) == 8 ? 40 : 28));

namespace kavro {
namespace {

using platform::IPlatform;

// The course of a working function (request/run_request.h) on the process's platform and
// state; no exception leaves it.
template <typename Question>
int RunExport(DeviceSource device, std::optional<HWND> window, Question question) {
    try {
        return RunRequest(platform::DefaultPlatform(), DefaultProcessState(), device, window,
                          question);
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

using kavro::DeviceSource;
using kavro::CLinkRequest;
using kavro::RunExport;

extern "C" {

KAVRO_API int KAVRO_CALL KAVROLookupLinkIDByName(const char* pszLinkName, void* pDevice) {
    try {
        const std::string name = kavro::LinkName(pszLinkName);
        return RunExport(DeviceSource::Object(pDevice), std::nullopt,
                         [&](CLinkRequest& request) { return request.LookupIdByName(name); });
    } catch (...) {
        return 0;
    }
}

KAVRO_API int KAVRO_CALL KAVROGetLinkHelpType(int linkId, void* pDevice) {
    return RunExport(DeviceSource::Object(pDevice), std::nullopt,
                     [&](CLinkRequest& request) { return request.GetHelpType(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROLink(int linkId, const char* pszDeviceId, KAVRO_HWND hWnd) {
    return RunExport(DeviceSource::Ansi(pszDeviceId), reinterpret_cast<kavro::HWND>(hWnd),
                     [&](CLinkRequest& request) { return request.Link(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROLinkEx(int linkId, void* pDevice, KAVRO_HWND hWnd) {
    return RunExport(DeviceSource::Object(pDevice), reinterpret_cast<kavro::HWND>(hWnd),
                     [&](CLinkRequest& request) { return request.Link(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROLookupLinkIDByNameEx(const char* pszLinkName, void* pDevice) {
    return KAVROLookupLinkIDByName(pszLinkName, pDevice);
}

KAVRO_API int KAVRO_CALL KAVROPreLinkTestLink(int linkId, const char* pszDeviceId) {
    return RunExport(DeviceSource::Ansi(pszDeviceId), std::nullopt,
                     [&](CLinkRequest& request) { return request.TestLink(linkId); });
}

KAVRO_API int KAVRO_CALL KAVROPreLinkTestLinkEx(int linkId, void* pDevice) {
    if (pDevice == nullptr) return 0;  // refused before any request exists
    return RunExport(DeviceSource::Object(pDevice), std::nullopt,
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
