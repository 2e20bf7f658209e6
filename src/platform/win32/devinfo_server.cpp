// Win32 calls only.
// kavrodevinfo.dll: the device-information service as an in-process COM server. One class
// (the service's class ID) whose objects are the portable device-file service of
// service/device_file_service.h, over the file named by the string value "DeviceInfo" under
// HKLM\Software\Tarnwick\Vistane\Kavro (read when an object is made). Each object is wrapped
// in a thin one of this module so that the module knows when it may be unloaded: the wrapper
// counts itself and forwards entries 7 and 19; every other entry answers E_NOTIMPL.
// The device file's section and key names are its ANSI text, matched as the system's profile
// functions match them (SameAnsiName), not by the UTF-8 folding of the posix service.
#include <atomic>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "base/com.h"
#include "base/com_object.h"
#include "platform/platform.h"
#include "platform/win32/devinfo_server.h"
#include "platform/win32/native.h"
#include "service/device_file_service.h"

#include <objbase.h>
#include <oleauto.h>

namespace kavro::platform::win32::devinfo {

namespace {

std::atomic<int32_t> g_nObjects{0};  // live service objects and class factories
std::atomic<int32_t> g_nLocks{0};    // IClassFactory::LockServer count
HMODULE g_hModule = nullptr;

// The registration of the class could not be written (SELFREG_E_CLASS).
constexpr HRESULT kSELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

// The device file's path from the registry, or empty when it is not set. The value is looked
// up in this DLL's own registry view, then, when that view has none, in the other one: each
// architecture's installer may have written it in either view.
std::string DeviceFilePath() {
    for (const ::REGSAM view : {::REGSAM{0}, static_cast<::REGSAM>(kKEY_WOW64_OTHER_VIEW)}) {
        ::HKEY key = nullptr;
        ::LONG status = ::RegOpenKeyExA(static_cast<::HKEY>(kHKEY_LOCAL_MACHINE), kServiceKey, 0,
                                        KEY_QUERY_VALUE | view, &key);
        ::DWORD type = 0;
        ::DWORD size = 0;
        std::string path;
        if (status == ERROR_SUCCESS) {
            status = ::RegQueryValueExA(key, kDeviceFileValue, nullptr, &type, nullptr, &size);
            if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
                path.resize(size);
                if (::RegQueryValueExA(key, kDeviceFileValue, nullptr, &type,
                                       reinterpret_cast<BYTE*>(path.data()), &size) ==
                    ERROR_SUCCESS) {
                    path.resize(size);
                    while (!path.empty() && path.back() == '\0') path.pop_back();
                } else {
                    path.clear();
                }
            }
            ::RegCloseKey(key);
        }
        if (status != ERROR_FILE_NOT_FOUND) return path;
    }
    return std::string();
}

// Section and key names compared as the system's profile functions compare them on ANSI
// text: both decoded by the ANSI code page (the A functions hand the names and the file's
// text on in UTF-16 that way), then compared without regard to case by the system's own
// uppercase table (CompareStringOrdinal), which is the same for every locale. Names of pure
// ASCII, most of them, are compared here: every ANSI code page holds ASCII as it is.
bool SameAnsiName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    bool ascii = true;
    for (size_t i = 0; i < a.size() && ascii; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x | y) >= 0x80) {
            ascii = false;
        } else if (x != y) {
            const unsigned small = x | 0x20u;
            if (small != (y | 0x20u) || small < 'a' || small > 'z') return false;
        }
    }
    if (ascii) return true;
    if (a.size() > static_cast<size_t>(INT_MAX / 2)) return false;
    const int length = static_cast<int>(a.size());
    std::wstring wideA(a.size(), L'\0');
    std::wstring wideB(b.size(), L'\0');
    const int unitsA = ::MultiByteToWideChar(CP_ACP, 0, a.data(), length, wideA.data(), length);
    const int unitsB = ::MultiByteToWideChar(CP_ACP, 0, b.data(), length, wideB.data(), length);
    if (unitsA <= 0 || unitsB <= 0) return a == b;
    return ::CompareStringOrdinal(wideA.data(), unitsA, wideB.data(), unitsB, TRUE) == CSTR_EQUAL;
}

// The device file, read anew for every query, its names compared by SameAnsiName.
std::shared_ptr<service::IProfileText> ReadAnsiProfileText(const std::string& path,
                                                           bool* tooLarge) {
    return service::ReadProfileTextComparing(path, tooLarge, &SameAnsiName);
}

// ---- the service object ------------------------------------------------------------------

// The wrapper holds one reference on the device-file service, released with it.
struct CServiceObject : CServiceObjectBase<CServiceObject> {
    ~CServiceObject() {
        if (m_pInner != nullptr) m_pInner->lpVtbl->Release(m_pInner);
        g_nObjects.fetch_sub(1);
    }
    IDeviceInfoService* m_pInner = nullptr;  // the device-file service, one reference
};

CServiceObject* Self(IDeviceInfoService* service) { return CServiceObject::Self(service); }

HRESULT KAVRO_STDCALL ServiceGetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    IDeviceInfoService* inner = Self(self)->m_pInner;
    return inner->lpVtbl->GetCurrentDevice(inner, pText);
}

HRESULT KAVRO_STDCALL ServiceGetDeviceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                            BSTR* pValue) {
    IDeviceInfoService* inner = Self(self)->m_pInner;
    return inner->lpVtbl->GetDeviceValue(inner, deviceId, key, pValue);
}

constexpr const DeviceInfoServiceVtbl& kServiceVtbl =
    GuardedServiceTable<CServiceObject::QueryInterface, CServiceObject::AddRef,
                        CServiceObject::Release, ComNotImplemented, ServiceGetCurrentDevice,
                        ServiceGetDeviceValue>::kVtbl;

// ---- the class factory -------------------------------------------------------------------

class CClassFactory final : public IClassFactory {
public:
    CClassFactory() { g_nObjects.fetch_add(1); }

    ::HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ::ULONG STDMETHODCALLTYPE AddRef() override { return m_nRefs.fetch_add(1) + 1; }
    ::ULONG STDMETHODCALLTYPE Release() override {
        ::ULONG const left = m_nRefs.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
            g_nObjects.fetch_sub(1);
        }
        return left;
    }
    ::HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return GuardComEntry([&] { return Create(outer, riid, ppv); });
    }
    ::HRESULT STDMETHODCALLTYPE LockServer(::BOOL lock) override {
        if (lock)
            g_nLocks.fetch_add(1);
        else
            g_nLocks.fetch_sub(1);
        return S_OK;
    }

private:
    ::HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        IDeviceInfoService* inner =
            service::CreateDeviceFileService(SystemPlatform(), DeviceFilePath(),
                                             &ReadAnsiProfileText);
        if (inner == nullptr) return E_OUTOFMEMORY;
        auto* object = new (std::nothrow) CServiceObject;
        if (object == nullptr) {
            inner->lpVtbl->Release(inner);
            return E_OUTOFMEMORY;
        }
        object->m_interface.lpVtbl = &kServiceVtbl;
        object->m_pInner = inner;
        g_nObjects.fetch_add(1);
        HRESULT const hr = CServiceObject::QueryInterface(
            &object->m_interface, reinterpret_cast<const Guid*>(&riid), ppv);
        CServiceObject::Release(&object->m_interface);  // the reference of `new`; QI holds its own
        return hr;
    }

    std::atomic<::ULONG> m_nRefs{1};
};

// ---- registration ------------------------------------------------------------------------

std::string ClassKey() {
    return std::string("CLSID\\") + kClassIdText;
}

::LONG SetString(::HKEY key, const char* name, const std::string& value) {
    return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<::DWORD>(value.size() + 1));
}

}  // namespace

void SetModule(HMODULE module) {
    g_hModule = module;
}

HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** ppv) {
    if (ppv == nullptr) return kE_POINTER;
    *ppv = nullptr;
    if (!(clsid == kCLSID_DeviceInfoService)) return kCLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CClassFactory;
    if (factory == nullptr) return kE_OUTOFMEMORY;
    HRESULT const hr = factory->QueryInterface(reinterpret_cast<const IID&>(iid), ppv);
    factory->Release();
    return hr;
}

bool CanUnload() {
    return g_nObjects.load() == 0 && g_nLocks.load() == 0;
}

HRESULT Register() {
    return GuardComEntry([&]() -> HRESULT {
        char path[MAX_PATH + 1];
        ::DWORD const length = ::GetModuleFileNameA(static_cast<::HMODULE>(g_hModule), path,
                                                    sizeof path);
        if (length == 0 || length >= sizeof path) return kE_FAIL;
        ::HKEY classKey = nullptr;
        if (::RegCreateKeyExA(static_cast<::HKEY>(kHKEY_CLASSES_ROOT), ClassKey().c_str(), 0, nullptr, 0, KEY_WRITE,
                              nullptr, &classKey, nullptr) != ERROR_SUCCESS)
            return kSELFREG_E_CLASS;
        LONG status = SetString(classKey, nullptr, kClassName);
        ::HKEY serverKey = nullptr;
        if (status == ERROR_SUCCESS)
            status = ::RegCreateKeyExA(classKey, "InprocServer32", 0, nullptr, 0, KEY_WRITE,
                                       nullptr, &serverKey, nullptr);
        if (status == ERROR_SUCCESS) {
            status = SetString(serverKey, nullptr, std::string(path, length));
            if (status == ERROR_SUCCESS)
                status = SetString(serverKey, "ThreadingModel", "Apartment");
            ::RegCloseKey(serverKey);
        }
        ::RegCloseKey(classKey);
        return status == ERROR_SUCCESS ? kS_OK : kSELFREG_E_CLASS;
    });
}

HRESULT Unregister() {
    return GuardComEntry([&]() -> HRESULT {
        std::string const key = ClassKey();
        LONG status = ::RegDeleteKeyA(static_cast<::HKEY>(kHKEY_CLASSES_ROOT), (key + "\\InprocServer32").c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return kSELFREG_E_CLASS;
        status = ::RegDeleteKeyA(static_cast<::HKEY>(kHKEY_CLASSES_ROOT), key.c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return kSELFREG_E_CLASS;
        return kS_OK;
    });
}

}  // namespace kavro::platform::win32::devinfo

// ---- the DLL's exports ---------------------------------------------------------------------

namespace devinfo = kavro::platform::win32::devinfo;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        devinfo::SetModule(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
    return devinfo::GetClassObject(reinterpret_cast<const kavro::platform::Guid&>(clsid),
                                   reinterpret_cast<const kavro::platform::Guid&>(iid), ppv);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return devinfo::CanUnload() ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    return devinfo::Register();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    return devinfo::Unregister();
}
