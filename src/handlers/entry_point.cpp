// TD links: load a link library, call its KAVROEntryPoint with the link ID and the device
// identifier, unload it again, and pass the entry point's result through.
#include "request/link_request.h"
#include "resources/messages.h"

namespace kavro {

int CLinkRequest::PrepareEntryPoint() { return Resolve(); }

int CLinkRequest::LinkEntryPoint(int linkId) {
    m_nLinkId = linkId;
    if (PrepareEntryPoint() != 1) return 0;

    // A file that is no library is not a failure of the link library; nothing to report.
    const platform::HMODULE library = m_platform.LoadLibraryA(m_strTarget.c_str());
    if (library == nullptr) return 0;

    int result = 0;
    const platform::FARPROC proc = m_platform.GetProcAddress(library, "KAVROEntryPoint");
    if (proc != nullptr) {
        // Entry points may rely on getting a string: a request without a device identifier
        // hands over an empty one, never null.
        BSTR emptyId = nullptr;
        BSTR deviceId = m_bstrDeviceId;
        if (deviceId == nullptr) deviceId = emptyId = ToBstr(std::string());
        const auto entryPoint = reinterpret_cast<platform::PFN_KAVROEntryPoint>(proc);
        result = entryPoint(m_nLinkId, deviceId);
        if (emptyId != nullptr) FreeBstr(emptyId);
    }
    // Nothing of the library may outlive the call: each TD link loads it anew.
    m_platform.FreeLibrary(library);

    if (result == 0) {
        m_strErrorDetail = m_strTarget;
        ReportError(IDS_TD_FAILURE);
    }
    return result;
}

}  // namespace kavro
