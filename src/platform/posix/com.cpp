// POSIX calls only.
//
// COM as far as the library needs it, without a COM run-time:
//   - CoInitialize counts per thread: S_OK the first time on a thread (again after the count
//     went back to 0), S_FALSE while it is already initialised; CoUninitialize counts down
//     (never below 0). Nothing else depends on the count: objects work on any thread.
//   - CoCreateInstance knows one class, the device-information service: its class ID with
//     the service's interface ID or IUnknown gives a new built-in service object over the
//     device file named by the settings (service/device_file_service.h, settings.h), read
//     through the profile cache when the object answers a query (a kept parse under the
//     freshness rule of file_stamp.h; a file above kMaxConfigBytes is refused). An outer object fails with CLASS_E_NOAGGREGATION, a
//     class context without the in-process or local server bit and any other class with
//     REGDB_E_CLASSNOTREG, another interface with E_NOINTERFACE; *object is then null.
//     Within an exported call a creation over the same device file as the thread's last one
//     gives that object again, with a reference of its own.
#include "platform/posix/call_scope.h"
#include "platform/posix/regular_file.h"
#include "platform/posix/platform.h"
#include "platform/posix/profile_cache.h"
#include "platform/posix/settings.h"
#include "platform/posix/thread_kept.h"
#include "service/device_file_service.h"

namespace kavro::platform::posix {

namespace {
thread_local int t_nComInit = 0;
constexpr HRESULT kCLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);

std::shared_ptr<service::IProfileText> OpenDeviceFile(const std::string& path, bool* tooLarge) {
    return OpenProfileFile(path, kMaxConfigBytes, tooLarge);
}

// Within a call the thread's last service object over the same device file is handed out
// again (a new reference), not made anew: a call creates one for every question it asks, and
// the object holds nothing but the file's path (every query still opens the file under the
// freshness rule). Outside a call every creation makes a new object.
struct CKeptService {
    IDeviceInfoService* pService = nullptr;
    std::string strPath;
    uint64_t nCall = 0;  // the last call that took it

    void Replace(IDeviceInfoService* service, const std::string& path) {
        Drop();
        try {
            strPath = path;
        } catch (...) {
            return;  // not kept
        }
        service->lpVtbl->AddRef(service);
        pService = service;
    }
    void Drop() {
        if (pService != nullptr) pService->lpVtbl->Release(pService);
        pService = nullptr;
    }
    ~CKeptService() { Drop(); }
};
thread_local CThreadKept<CKeptService> t_kept;
}  // namespace

HRESULT CPosixPlatform::CoInitialize(void* /*reserved*/) {
    return t_nComInit++ == 0 ? kS_OK : kS_FALSE;
}

void CPosixPlatform::CoUninitialize() {
    if (t_nComInit > 0) --t_nComInit;
}

HRESULT CPosixPlatform::CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                                        const Guid& iid, void** object) {
    if (object == nullptr) return kE_POINTER;
    *object = nullptr;
    if (!(clsid == kCLSID_DeviceInfoService) ||
        (classContext & (kCLSCTX_INPROC_SERVER | kCLSCTX_LOCAL_SERVER)) == 0)
        return kREGDB_E_CLASSNOTREG;
    if (outer != nullptr) return kCLASS_E_NOAGGREGATION;
    if (!(iid == kIID_DeviceInfoService) && !(iid == kIID_IUnknown)) return kE_NOINTERFACE;
    const uint64_t call = CallScopeId();
    const bool inCall = call != 0 && t_kept.Usable();
    CKeptService& kept = t_kept.value;
    // The settings hold for the whole call (settings.h): an object this call took already is
    // over the device file they name.
    if (inCall && kept.pService != nullptr && kept.nCall == call) {
        kept.pService->lpVtbl->AddRef(kept.pService);
        *object = kept.pService;
        return kS_OK;
    }
    std::string path = settings::DeviceInfoPath();
    if (inCall && kept.pService != nullptr && kept.strPath == path) {
        kept.nCall = call;
        kept.pService->lpVtbl->AddRef(kept.pService);
        *object = kept.pService;
        return kS_OK;
    }
    IDeviceInfoService* service =
        service::CreateDeviceFileService(SystemPlatform(), path, OpenDeviceFile);
    if (service == nullptr) return kE_OUTOFMEMORY;
    if (inCall) {
        kept.Replace(service, path);
        if (kept.pService == service) kept.nCall = call;
    }
    *object = service;
    return kS_OK;
}

}  // namespace kavro::platform::posix
