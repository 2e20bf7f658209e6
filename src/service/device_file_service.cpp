// Portable: standard library only (the posix backend and the Windows COM server both use it).
//
// The device-file service; its rules are in device_file_service.h.
#include "service/device_file_service.h"

#include <atomic>
#include <new>

#include "platform/ascii.h"
#include "service/profile_reader.h"

namespace kavro::service {

using platform::BSTR;
using platform::HRESULT;
using platform::IDeviceInfoService;
using platform::IPlatform;
using platform::ULONG;

namespace {

constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);

using kavro::platform::ascii::EqualNoCase;

struct CDeviceFileService {
    IDeviceInfoService base;  // first: the object pointer is the interface pointer
    std::atomic<ULONG> nRefs{1};
    IPlatform* pPlatform;
    CDeviceFile file;
};

CDeviceFileService* Self(IDeviceInfoService* self) {
    return reinterpret_cast<CDeviceFileService*>(self);
}

std::string ToText(IPlatform& platform, BSTR text) {
    const platform::UINT length = platform.SysStringLen(text);
    if (text == nullptr || length == 0) return "";
    const int n = platform.WideCharToMultiByte(platform::kCP_ACP, 0, text,
                                               static_cast<int>(length), nullptr, 0);
    if (n <= 0) return "";
    std::string out(static_cast<size_t>(n), '\0');
    platform.WideCharToMultiByte(platform::kCP_ACP, 0, text, static_cast<int>(length),
                                 out.data(), n);
    return out;
}

// A new BSTR of `text`; null when memory runs out.
BSTR ToBstr(IPlatform& platform, const std::string& text) {
    if (text.empty()) return platform.SysAllocStringLen(u"", 0);
    const int n = platform.MultiByteToWideChar(platform::kCP_ACP, 0, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return platform.SysAllocStringLen(u"", 0);
    BSTR out = platform.SysAllocStringLen(nullptr, static_cast<platform::UINT>(n));
    if (out == nullptr) return nullptr;
    platform.MultiByteToWideChar(platform::kCP_ACP, 0, text.data(),
                                 static_cast<int>(text.size()), out, n);
    return out;
}

ULONG KAVRO_STDCALL AddRef(IDeviceInfoService* self) { return ++Self(self)->nRefs; }

ULONG KAVRO_STDCALL Release(IDeviceInfoService* self) {
    const ULONG left = --Self(self)->nRefs;
    if (left == 0) delete Self(self);
    return left;
}

HRESULT KAVRO_STDCALL QueryInterface(IDeviceInfoService* self, const platform::Guid* riid,
                                     void** ppv) {
    if (ppv == nullptr) return platform::kE_POINTER;
    *ppv = nullptr;
    if (riid == nullptr) return platform::kE_INVALIDARG;
    if (*riid == platform::kIID_IUnknown || *riid == platform::kIID_DeviceInfoService) {
        AddRef(self);
        *ppv = self;
        return platform::kS_OK;
    }
    return platform::kE_NOINTERFACE;
}

HRESULT KAVRO_STDCALL Unused(IDeviceInfoService* /*self*/) { return platform::kE_NOTIMPL; }

HRESULT KAVRO_STDCALL GetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    if (pText == nullptr) return platform::kE_POINTER;
    IPlatform& platform = *Self(self)->pPlatform;
    *pText = ToBstr(platform, Self(self)->file.CurrentDevice());
    return *pText != nullptr ? platform::kS_OK : platform::kE_OUTOFMEMORY;
}

HRESULT KAVRO_STDCALL GetDeviceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                     BSTR* pValue) {
    if (pValue == nullptr) return platform::kE_POINTER;
    *pValue = nullptr;
    IPlatform& platform = *Self(self)->pPlatform;
    const std::string device = ToText(platform, deviceId);
    const std::string name = ToText(platform, key);
    if (device.empty() || name.empty()) return platform::kE_INVALIDARG;
    const CDeviceFile& file = Self(self)->file;
    if (!file.Readable()) return kFileNotFound;
    const auto value = file.Lookup(device, name);
    if (!value) return platform::kE_FAIL;
    *pValue = ToBstr(platform, *value);
    return *pValue != nullptr ? platform::kS_OK : platform::kE_OUTOFMEMORY;
}

const platform::DeviceInfoServiceVtbl kVtbl = {
    QueryInterface, AddRef,  Release, Unused, Unused, Unused, Unused,
    GetCurrentDevice, Unused, Unused,  Unused, Unused, Unused, Unused,
    Unused, Unused, Unused, Unused, Unused, GetDeviceValue,
};

}  // namespace

std::vector<std::string> CDeviceFile::LookupOrder(std::string_view deviceId) {
    std::vector<std::string> order;
    if (deviceId.empty()) return order;
    std::string_view current = deviceId;
    order.emplace_back(current);
    for (size_t cut = current.rfind('#'); cut != std::string_view::npos && cut > 0;
         cut = current.rfind('#')) {
        current = current.substr(0, cut);
        order.emplace_back(current);
    }
    order.emplace_back("*");
    return order;
}

bool CDeviceFile::Readable() const {
    std::string bytes;
    return ReadProfileFile(m_strPath, bytes);
}

std::optional<std::string> CDeviceFile::Lookup(std::string_view deviceId,
                                               std::string_view key) const {
    std::string bytes;
    if (!ReadProfileFile(m_strPath, bytes)) return std::nullopt;
    std::string storage;
    const std::string_view text = PrepareProfileText(bytes, storage);
    for (const std::string& section : LookupOrder(deviceId)) {
        if (const auto value = FindProfileValue(text, section, key)) return std::string(*value);
    }
    return std::nullopt;
}

std::string CDeviceFile::CurrentDevice() const {
    std::string bytes;
    if (!ReadProfileFile(m_strPath, bytes)) return "";
    std::string storage;
    const std::string_view text = PrepareProfileText(bytes, storage);
    const auto value = FindProfileValue(text, "Service", "CurrentDevice");
    return value ? std::string(*value) : std::string();
}

std::vector<std::string> CDeviceFile::Devices() const {
    std::vector<std::string> devices;
    std::string bytes;
    if (!ReadProfileFile(m_strPath, bytes)) return devices;
    std::string storage;
    for (std::string& name : ListProfileSections(PrepareProfileText(bytes, storage))) {
        if (EqualNoCase(name, "Service") || name == "*") continue;
        devices.push_back(std::move(name));
    }
    return devices;
}

IDeviceInfoService* CreateDeviceFileService(IPlatform& platform, std::string path) {
    auto* service = new (std::nothrow) CDeviceFileService{
        {&kVtbl}, {1}, &platform, CDeviceFile(std::move(path))};
    return service != nullptr ? &service->base : nullptr;
}

}  // namespace kavro::service
