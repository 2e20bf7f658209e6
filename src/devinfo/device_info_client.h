// CDeviceInfoClient: the library's client of the device-information service. Each user makes
// one for one operation, with a device identifier, asks one or more values and destroys it.
// The service object is created on first use (CoCreateInstance) and released on destruction.
//
// Example:
//   CDeviceInfoClient client(platform, request.m_bstrDeviceId);
//   client.SelectDevice(request.m_bstrDeviceId);   // empty identifier -> service's current one
//   BSTR value = nullptr;
//   HRESULT hr = client.QueryValue(key, &value);    // value is the caller's to free
#pragma once

#include "platform/platform.h"

namespace kavro {

class CDeviceInfoClient {
public:
    CDeviceInfoClient(platform::IPlatform& platform, platform::BSTR deviceId);
    virtual ~CDeviceInfoClient();
    CDeviceInfoClient(const CDeviceInfoClient&) = delete;
    CDeviceInfoClient& operator=(const CDeviceInfoClient&) = delete;

    void Attach(platform::BSTR deviceId, int bInitCom);
    void SelectDevice(platform::BSTR deviceId);
    platform::HRESULT GetService(platform::IDeviceInfoService** ppService);
    platform::HRESULT QueryValue(platform::BSTR key, platform::BSTR* pValue);
    virtual void ClearDevice();
    virtual void Disconnect();

    // The identifier that the next query sends (may be null). For tests and tracing.
    platform::BSTR Device() const { return m_bstrDevice; }

private:
    platform::IPlatform& m_platform;
    int32_t m_bInitCom = 0;
    platform::BSTR m_bstrDevice = nullptr;
    platform::LockHandle m_lock = nullptr;
    platform::IDeviceInfoService* m_pService = nullptr;
    platform::IDeviceInfoService* m_pAux1 = nullptr;
    platform::IDeviceInfoService* m_pAux2 = nullptr;
    platform::IDeviceInfoService* m_pAux3 = nullptr;
};

}  // namespace kavro
