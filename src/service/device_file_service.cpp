// Portable: standard library only (the posix backend and the Windows COM server both use it).
//
// The device-file service; its rules are in device_file_service.h.
#include "device_file_service.h"

#include <atomic>
#include <new>

#include "base/ascii.h"
#include "base/com_object.h"
#include "profile_reader.h"

namespace kavro::service {

using platform::BSTR;
using platform::HRESULT;
using platform::IDeviceInfoService;
using platform::IWideStrings;
using platform::ULONG;

namespace {

// Win32 error codes 2 and 223 in HRESULT form, so a caller can tell a missing file from one
// refused for its size.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002u);
constexpr HRESULT kFileTooLarge = static_cast<HRESULT>(0x800700DFu);

using kavro::platform::ascii::EqualNoCase;

// A null IID is a bad argument to this object's QueryInterface (E_INVALIDARG).
struct CDeviceFileService : platform::CServiceObjectBase<CDeviceFileService> {
    // The string functions are borrowed through a plain pointer and must outlive the service; the
    // device file is moved in and owned.
    CDeviceFileService(IWideStrings& strings, CDeviceFile deviceFile)
        : pStrings(&strings), file(std::move(deviceFile)) {}
    static constexpr HRESULT kNullIidAnswer = platform::kE_INVALIDARG;
    IWideStrings* pStrings;
    CDeviceFile file;
};

CDeviceFileService* Self(IDeviceInfoService* self) { return CDeviceFileService::Self(self); }

HRESULT KAVRO_STDCALL GetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    // An unreadable file or a missing entry reaches this point as empty text from CurrentDevice,
    // so neither has an error status of its own here.
    if (pText == nullptr) return platform::kE_POINTER;
    *pText = platform::AnsiToBstr(*Self(self)->pStrings, Self(self)->file.CurrentDevice());
    return *pText != nullptr ? platform::kS_OK : platform::kE_OUTOFMEMORY;
}

// The units of a BSTR (none for null).
std::u16string_view Units(IWideStrings& strings, BSTR text) {
    if (text == nullptr) return {};
    // The length comes from the BSTR itself, so a NUL inside the text does not end the view. The
    // view borrows the caller's string and is valid only as long as that string is.
    return std::u16string_view(text, strings.SysStringLen(text));
}

// Answers in two stages: first from what the opened text remembers for the wide identifier and
// key, then by converting both to ANSI and searching the sections. A searched answer, found or
// not, is handed to KeepDeviceValue for the next call.
HRESULT KAVRO_STDCALL GetDeviceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                     BSTR* pValue) {
    if (pValue == nullptr) return platform::kE_POINTER;
    *pValue = nullptr;
    IWideStrings& strings = *Self(self)->pStrings;
    const std::u16string_view wideDevice = Units(strings, deviceId);
    const std::u16string_view wideKey = Units(strings, key);
    // Empty as they are given, empty in ANSI.
    if (wideDevice.empty() || wideKey.empty()) return platform::kE_INVALIDARG;
    bool tooLarge = false;
    // Held until the call returns, so the recall, the search and the keeping all work on the same
    // version, even if the file changes meanwhile.
    const std::shared_ptr<IProfileText> text = Self(self)->file.Open(&tooLarge);
    // A question this version answered before: its answer as it was handed out.
    if (text != nullptr) {
        // kNone is a remembered absence and ends the call without a search. The break of kUnknown
        // leaves only the switch, and the search below follows.
        switch (text->RecallDeviceValue(wideDevice, wideKey, strings, pValue)) {
            case IProfileText::Recalled::kUnknown: break;
            case IProfileText::Recalled::kNone: return platform::kE_FAIL;
            case IProfileText::Recalled::kValue:
                return *pValue != nullptr ? platform::kS_OK : platform::kE_OUTOFMEMORY;
        }
    }
    const std::string device = platform::BstrToAnsi(strings, deviceId);
    const std::string name = platform::BstrToAnsi(strings, key);
    // Tested before the missing file is reported, so an unusable argument gives E_INVALIDARG
    // whether or not the file can be read.
    if (device.empty() || name.empty()) return platform::kE_INVALIDARG;
    if (text == nullptr) return tooLarge ? kFileTooLarge : kFileNotFound;
    const auto value = CDeviceFile::Lookup(*text, device, name);
    if (!value) {
        // Absence is kept as nullopt, while an entry with no text is kept below as an empty view:
        // the first is answered with E_FAIL, the second with an empty string.
        text->KeepDeviceValue(wideDevice, wideKey, std::nullopt);
        return platform::kE_FAIL;
    }
    // AnsiToBstr's conversion, its text kept before the BSTR is made.
    if (value->empty()) {
        text->KeepDeviceValue(wideDevice, wideKey, std::u16string_view());
        *pValue = strings.SysAllocString(u"");
    } else {
        *pValue = platform::WithAnsiAsWide(
            strings, value->data(), static_cast<int>(value->size()), BSTR{nullptr},
            [&](const platform::OLECHAR* wide, platform::UINT length) {
                text->KeepDeviceValue(wideDevice, wideKey, std::u16string_view(wide, length));
                return strings.SysAllocStringLen(wide, length);
            });
    }
    return *pValue != nullptr ? platform::kS_OK : platform::kE_OUTOFMEMORY;
}

// No exception leaves an entry: the object is handed to callers outside the library (through
// kavrodevinfo.dll).
const platform::DeviceInfoServiceVtbl& kVtbl =
    platform::GuardedServiceTable<CDeviceFileService::QueryInterface, CDeviceFileService::AddRef,
                                  CDeviceFileService::Release, platform::ComNotImplemented,
                                  GetCurrentDevice, GetDeviceValue>::kVtbl;

}  // namespace

// From the most specific section to the most general: "A#B#C" gives "A#B#C", "A#B", "A", "*". A
// '#' in first place is not cut at, so "#A" gives "#A", "*". An empty identifier gives no
// sections, not even "*".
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

namespace {

// A version of the file read just now.
class CReadText final : public IProfileText {
public:
    std::string m_strBytes;
    std::string m_strStorage;
    // Made by PrepareProfileText from the two strings above, which must stay unchanged for as long
    // as this view is used.
    std::string_view m_text;
    NameEquality m_equal = nullptr;

    std::optional<std::string> Find(std::string_view section, std::string_view key) override {
        // The value found is copied into a string of its own, so the answer outlives this object.
        const auto value = FindProfileValue(m_text, section, key, m_equal);
        return value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    }
    std::vector<std::string> Sections() override { return ListProfileSections(m_text, m_equal); }
};

}  // namespace

std::shared_ptr<IProfileText> ReadProfileText(const std::string& path, bool* tooLarge) {
    return ReadProfileTextComparing(path, tooLarge, nullptr);
}

std::shared_ptr<IProfileText> ReadProfileTextComparing(const std::string& path, bool* tooLarge,
                                                       NameEquality equal) {
    if (tooLarge != nullptr) *tooLarge = false;
    // Memory exhausted: read as an unreadable file.
    try {
        auto text = std::make_shared<CReadText>();
        text->m_equal = equal;
        if (!ReadProfileFile(path, text->m_strBytes, tooLarge)) return nullptr;
        // The strings are filled in their final place inside the shared object. Moving them after
        // this call could leave the view pointing at their old storage.
        text->m_text = PrepareProfileText(text->m_strBytes, text->m_strStorage);
        return text;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<IProfileText> CDeviceFile::Open(bool* tooLarge) const {
    bool large = false;
    // The opener gets a real flag to write to even when the caller passed null for tooLarge.
    std::shared_ptr<IProfileText> text = m_pOpener(m_strPath, &large);
    if (tooLarge != nullptr) *tooLarge = large;
    return text;
}

bool CDeviceFile::Readable() const { return Open() != nullptr; }

IProfileText::Recalled IProfileText::RecallDeviceValue(std::u16string_view /*deviceId*/,
                                                       std::u16string_view /*key*/,
                                                       IWideStrings& /*strings*/,
                                                       BSTR* /*value*/) {
    // The default remembers nothing: kUnknown sends GetDeviceValue on to the full search each
    // time.
    return Recalled::kUnknown;
}

void IProfileText::KeepDeviceValue(std::u16string_view /*deviceId*/, std::u16string_view /*key*/,
                                   std::optional<std::u16string_view> /*value*/) {}

// Must visit the same sections in the same order as LookupOrder; a change to one needs the same
// change in the other.
std::optional<std::string> IProfileText::FindForDevice(std::string_view deviceId,
                                                       std::string_view key) {
    // LookupOrder's sections, walked without building them.
    if (deviceId.empty()) return std::nullopt;
    std::string_view current = deviceId;
    for (;;) {
        // The test is whether an entry exists, not whether it has text: an empty value under "A#B"
        // hides a value under "A" or "*".
        if (auto value = Find(current, key)) return value;
        const size_t cut = current.rfind('#');
        if (cut == std::string_view::npos || cut == 0) break;
        current = current.substr(0, cut);
    }
    return Find("*", key);
}

std::optional<std::string> CDeviceFile::Lookup(IProfileText& text, std::string_view deviceId,
                                               std::string_view key) {
    return text.FindForDevice(deviceId, key);
}

std::optional<std::string> CDeviceFile::Lookup(std::string_view deviceId,
                                               std::string_view key) const {
    // Opens the file for this one question; a caller with several questions can open once and use
    // the overload that takes the text.
    const std::shared_ptr<IProfileText> text = Open();
    if (text == nullptr) return std::nullopt;
    return Lookup(*text, deviceId, key);
}

std::string CDeviceFile::CurrentDevice() const {
    const std::shared_ptr<IProfileText> text = Open();
    if (text == nullptr) return "";
    return text->Find("Service", "CurrentDevice").value_or("");
}

std::vector<std::string> CDeviceFile::Devices() const {
    std::vector<std::string> devices;
    const std::shared_ptr<IProfileText> text = Open();
    if (text == nullptr) return devices;
    for (std::string& name : text->Sections()) {
        // Each remaining section counts as a device, so a shared section "A" is listed beside
        // "A#B".
        if (EqualNoCase(name, "Service") || name == "*") continue;
        devices.push_back(std::move(name));
    }
    return devices;
}

IDeviceInfoService* CreateDeviceFileService(IWideStrings& strings, std::string path,
                                            ProfileOpener opener) {
    auto* service =
        new (std::nothrow) CDeviceFileService(strings, CDeviceFile(std::move(path), opener));
    if (service == nullptr) return nullptr;
    // The table must be in place before the pointer is handed out, since callers reach the methods
    // only through it.
    service->m_interface.lpVtbl = &kVtbl;
    return &service->m_interface;
}

}  // namespace kavro::service
