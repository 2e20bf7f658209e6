// CLinkRequest: construction with its COM initialisation, Reset, SetDevice, LookupIdByName,
// and the string helpers every subsystem shares.
#include "request/link_request.h"

#include <algorithm>

namespace kavro {

CLinkRequest::CLinkRequest(platform::IPlatform& platform, CProcessState& state)
    : m_platform(platform), m_state(state) {
    Construct();
}

CLinkRequest::CLinkRequest() : CLinkRequest(platform::DefaultPlatform(), DefaultProcessState()) {}

void CLinkRequest::Construct() {
    // The result is only kept: a thread whose COM mode refuses the call still gets a working
    // request, and the destructor must then not uninitialise what it did not initialise.
    m_hrComInit = m_platform.CoInitialize(nullptr);
    Reset();
}

CLinkRequest::~CLinkRequest() {
    if (m_hrComInit >= 0) m_platform.CoUninitialize();
    FreeBstr(m_bstrDeviceId);
    FreeBstr(m_bstrHelpDir);
    FreeBstr(m_bstrProductDb);
    FreeBstr(m_bstrModelId);
}

void CLinkRequest::Reset() {
    m_nLinkType = 0;
    m_nHelpType = 0;
    m_nHelpCommand = 0;
    m_nLinkId = 0;
    m_bResolved = 0;
    m_bResolveTried = 0;
    m_bCheckingDir = 0;
    m_bVerifyTarget = 1;
    m_strTarget.clear();
    m_strWorkDir.clear();
    m_strArgs.clear();
    m_strErrorDetail.clear();
    m_strHelpPath.clear();
    m_strRecord.clear();
    m_strDatabase.clear();
    m_strProductDatabase.clear();
}

int CLinkRequest::SetDevice(BSTR deviceId) {
    Reset();
    if (deviceId != m_bstrDeviceId) {
        FreeBstr(m_bstrDeviceId);
        if (deviceId != nullptr) {
            // An identifier ends at its first NUL, wherever it comes from: a device object's
            // BSTR may hold one, the ANSI identifier of the other exports cannot. Cut here,
            // every use (service questions, messages, macros, command lines, the entry point)
            // sees the same identifier.
            const platform::UINT length = m_platform.SysStringLen(deviceId);
            platform::UINT used = 0;
            while (used < length && deviceId[used] != 0) ++used;
            m_bstrDeviceId = m_platform.SysAllocStringLen(deviceId, used);
        }
    }
    return LocateDatabases();
}

int CLinkRequest::SetDevice(BSTR deviceId, HWND hWndCaller) {
    // Reset leaves the caller's window alone, so storing it first is the same as storing it
    // between the reset and the identifier.
    m_hWndCaller = hWndCaller;
    return SetDevice(deviceId);
}

int CLinkRequest::LookupIdByName(const std::string& name) {
    m_strLinkName = name;
    // A name that LinkNames maps is answered even when Links lacks its record: the caller
    // asked for the number, not for the link.
    LookUpLink();
    return m_nLinkId;
}

// ---- string helpers ----------------------------------------------------------------------

void CLinkRequest::ReadProfile(const std::string& file, const char* section,
                               const std::string& key, std::string& out) {
    // Stored databases rely on the 259-character cut of this fixed buffer.
    char buffer[kProfileBufferSize] = {};
    const platform::DWORD copied = m_platform.GetPrivateProfileStringA(
        section, key.c_str(), kKeyNotFound, buffer, kProfileBufferSize, file.c_str());
    const size_t length = std::min<size_t>(copied, kProfileBufferSize - 1);
    out.assign(buffer, std::find(buffer, buffer + length, '\0'));
}

std::string CLinkRequest::ToAnsi(BSTR text) {
    return platform::BstrToAnsi(m_platform, text);
}

BSTR CLinkRequest::ToBstr(const std::string& text) {
    return platform::AnsiToBstr(m_platform, text);
}

void CLinkRequest::FreeBstr(BSTR& text) {
    if (text == nullptr) return;
    m_platform.SysFreeString(text);
    text = nullptr;
}

}  // namespace kavro
