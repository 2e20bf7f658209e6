// CDeviceInfoClient: one client of the device-information service per operation.
#include "devinfo/device_info_client.h"

#include "devinfo/device_id.h"

namespace kavro {

using platform::BSTR;
using platform::HRESULT;
using platform::IDeviceInfoService;

namespace {

// Takes the client's lock for a scope. The lock is re-entrant: SelectDevice holds it while
// GetService takes it again.
class CLockHold {
public:
    // A null handle makes both ends of the hold do nothing.
    CLockHold(platform::IPlatform& platform, platform::LockHandle lock)
        : m_platform(platform), m_lock(lock) {
        if (m_lock != nullptr) m_platform.EnterCriticalSection(m_lock);
    }
    ~CLockHold() {
        if (m_lock != nullptr) m_platform.LeaveCriticalSection(m_lock);
    }
    // A copy would leave the lock twice for one entry.
    CLockHold(const CLockHold&) = delete;
    CLockHold& operator=(const CLockHold&) = delete;

private:
    platform::IPlatform& m_platform;
    platform::LockHandle m_lock;
};

// Takes the pointer by reference so that the field itself becomes null and a repeated call does
// nothing.
void ReleaseAndClear(IDeviceInfoService*& reference) {
    if (reference == nullptr) return;
    reference->lpVtbl->Release(reference);
    reference = nullptr;
}

}  // namespace

// The lock is made before anything can need it. Attach copies the identifier, so the caller keeps
// its own.
CDeviceInfoClient::CDeviceInfoClient(platform::IPlatform& platform, BSTR deviceId)
    : m_platform(platform) {
    m_lock = m_platform.InitializeCriticalSection();
    Attach(deviceId, 0);
}

CDeviceInfoClient::~CDeviceInfoClient() {
    // Runs first because the service reference must be gone before COM is uninitialized. Called
    // from a destructor, it is this class's version, not an override in a derived class.
    Disconnect();
    if (m_lock != nullptr) m_platform.DeleteCriticalSection(m_lock);
    if (m_bInitCom != 0) m_platform.CoUninitialize();
}

// Null leaves the held identifier in place; another string replaces it with a copy.
void CDeviceInfoClient::Attach(BSTR deviceId, int bInitCom) {
    m_bInitCom = bInitCom;
    // SelectDevice re-attaches the identifier it holds: that one must not be freed.
    if (deviceId != nullptr && deviceId != m_bstrDevice) {
        if (m_bstrDevice != nullptr) m_platform.SysFreeString(m_bstrDevice);
        m_bstrDevice = m_platform.SysAllocStringLen(deviceId, m_platform.SysStringLen(deviceId));
    }
    // Paired with CoUninitialize in the destructor, which tests the same flag.
    if (m_bInitCom != 0) m_platform.CoInitialize(nullptr);
}

// `deviceId` must not be the client's own Device(): ClearDevice frees that string before the
// argument is read.
void CDeviceInfoClient::SelectDevice(BSTR deviceId) {
    {
        CLockHold hold(m_platform, m_lock);
        ClearDevice();
        if (deviceId != nullptr && m_platform.SysStringLen(deviceId) > 0) {
            m_bstrDevice =
                m_platform.SysAllocStringLen(deviceId, m_platform.SysStringLen(deviceId));
        } else {
            // No identifier: the service's current device stands in for it.
            IDeviceInfoService* service = nullptr;
            if (GetService(&service) >= 0) {
                BSTR text = nullptr;
                service->lpVtbl->GetCurrentDevice(service, &text);
                // The service's text becomes the first part, so "Tarnwick" is held as "#Tarnwick".
                // With no text the build fails and the identifier stays null, as ClearDevice left
                // it.
                BuildDeviceId(m_platform, text, nullptr, nullptr, &m_bstrDevice);
                if (text != nullptr) m_platform.SysFreeString(text);
                service->lpVtbl->Release(service);
            }
        }
    }
    // Passes the held pointer itself, so Attach makes no copy and only sets the COM flag.
    Attach(m_bstrDevice, 0);
}

// Creates the service once and keeps it. On success the caller gets a reference of its own to
// release; a null `ppService` only makes sure that the service exists.
HRESULT CDeviceInfoClient::GetService(IDeviceInfoService** ppService) {
    CLockHold hold(m_platform, m_lock);
    HRESULT result = platform::kS_OK;
    if (m_pService == nullptr) {
        void* object = nullptr;
        result = m_platform.CoCreateInstance(
            platform::kCLSID_DeviceInfoService, nullptr,
            platform::kCLSCTX_INPROC_SERVER | platform::kCLSCTX_LOCAL_SERVER,
            platform::kIID_DeviceInfoService, &object);
        // A failed creation leaves nothing behind; the next use tries again.
        m_pService = result >= 0 ? static_cast<IDeviceInfoService*>(object) : nullptr;
        // Turns success without an object into a failure, so callers may use the pointer after any
        // non-negative status.
        if (result >= 0 && m_pService == nullptr) result = platform::kE_POINTER;
    }
    if (m_pService != nullptr) {
        if (ppService != nullptr) {
            *ppService = m_pService;
            m_pService->lpVtbl->AddRef(m_pService);
        }
        result = platform::kS_OK;
    }
    return result;
}

// `pValue` is not touched when the service cannot be reached; otherwise the service's own status
// is returned.
HRESULT CDeviceInfoClient::QueryValue(BSTR key, BSTR* pValue) {
    IDeviceInfoService* service = nullptr;
    const HRESULT status = GetService(&service);
    if (status < 0) return status;
    const HRESULT result = service->lpVtbl->GetDeviceValue(service, m_bstrDevice, key, pValue);
    service->lpVtbl->Release(service);
    return result;
}

// Keeps m_pService, so SelectDevice can change the identifier and still use the same service
// object.
void CDeviceInfoClient::ClearDevice() {
    if (m_bstrDevice != nullptr) m_platform.SysFreeString(m_bstrDevice);
    m_bstrDevice = nullptr;
    ReleaseAndClear(m_pAux2);
    ReleaseAndClear(m_pAux1);
    ReleaseAndClear(m_pAux3);
}

// Also drops the service; a later GetService would create it anew.
void CDeviceInfoClient::Disconnect() {
    ClearDevice();
    ReleaseAndClear(m_pService);
}

}  // namespace kavro
