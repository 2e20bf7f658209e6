// The caching platform and the one-pass parse of a profile file.
//
// The parse goes line by line and lets the INI reader itself decide what each line is: a
// section line (ListProfileSections), an entry and its key (ListProfileKeys) and the finished
// value (FindProfileValue), each asked of a text that holds only that line. The reading rules
// thus live in one place, and the parse costs one pass over the file.
#include "caching_platform.h"

#include <cstring>
#include <new>

#include "base/ascii.h"
#include "base/case_fold.h"
#include "base/com_object.h"
#include "file_read.h"
#include "platform/posix/platform.h"
#include "service/profile_reader.h"

namespace kavro::tool {

using namespace kavro::platform;

namespace {

using kavro::platform::ascii::IsBlank;
using kavro::platform::FoldedName;
using kavro::platform::ascii::Trim;

// A section header under which every line is asked about. Its name cannot clash with a line
// of the file: the line comes after it, and the first section of a name wins.
constexpr std::string_view kProbeHeader = "[kavro-probe]\n";

// The cached service object: every question goes to the caching platform that made it.
struct CachedService : CServiceObjectBase<CachedService> {
    CCachingPlatform* owner = nullptr;
};

CachedService* Self(IDeviceInfoService* self) { return CachedService::Self(self); }

HRESULT KAVRO_STDCALL CsGetCurrentDevice(IDeviceInfoService* self, BSTR* pText) {
    return Self(self)->owner->AskCurrentDevice(pText);
}
HRESULT KAVRO_STDCALL CsGetDeviceValue(IDeviceInfoService* self, BSTR deviceId, BSTR key,
                                       BSTR* pValue) {
    return Self(self)->owner->Ask(deviceId, key, pValue);
}

const DeviceInfoServiceVtbl& kCachedVtbl =
    GuardedServiceTable<CachedService::QueryInterface, CachedService::AddRef,
                        CachedService::Release, ComNotImplemented,
                        CsGetCurrentDevice, CsGetDeviceValue>::kVtbl;

}  // namespace

CCachingPlatform::~CCachingPlatform() {
    if (m_pService != nullptr) m_pService->lpVtbl->Release(m_pService);
}

HRESULT CCachingPlatform::CoCreateInstance(const Guid& clsid, void* outer, DWORD classContext,
                                          const Guid& iid, void** object) {
    if (!(clsid == kCLSID_DeviceInfoService) || outer != nullptr || object == nullptr ||
        !(iid == kIID_DeviceInfoService || iid == kIID_IUnknown))
        return m_inner.CoCreateInstance(clsid, outer, classContext, iid, object);
    *object = nullptr;
    IDeviceInfoService* real = nullptr;
    HRESULT hr = RealService(&real);
    if (hr < 0) return hr;  // the same failure the real creation gave
    auto* s = new (std::nothrow) CachedService;
    if (s == nullptr) return kE_OUTOFMEMORY;
    s->m_interface.lpVtbl = &kCachedVtbl;
    s->owner = this;
    *object = &s->m_interface;
    return kS_OK;
}

HRESULT CCachingPlatform::RealService(IDeviceInfoService** service) {
    if (!m_bServiceTried) {
        m_bServiceTried = true;
        void* object = nullptr;
        m_hrService = m_inner.CoCreateInstance(kCLSID_DeviceInfoService, nullptr,
                                               kCLSCTX_INPROC_SERVER | kCLSCTX_LOCAL_SERVER,
                                               kIID_DeviceInfoService, &object);
        if (m_hrService >= 0) m_pService = static_cast<IDeviceInfoService*>(object);
    }
    *service = m_pService;
    return m_pService != nullptr ? kS_OK : (m_hrService < 0 ? m_hrService : kE_FAIL);
}

HRESULT CCachingPlatform::Hand(const Answer& answer, BSTR* out) {
    if (out == nullptr) return answer.hr;
    *out = nullptr;
    if (answer.bHasText) {
        *out = m_inner.SysAllocStringLen(answer.text.data(),
                                         static_cast<UINT>(answer.text.size()));
        if (*out == nullptr) return kE_OUTOFMEMORY;
    }
    return answer.hr;
}

HRESULT CCachingPlatform::Ask(BSTR deviceId, BSTR key, BSTR* pValue) {
    IDeviceInfoService* real = nullptr;
    HRESULT hr = RealService(&real);
    if (hr < 0) return hr;
    if (pValue == nullptr) return real->lpVtbl->GetDeviceValue(real, deviceId, key, pValue);
    // A null identifier and an empty one are asked apart: the service may tell them apart.
    std::u16string question = deviceId != nullptr ? u"#" : u"-";
    if (deviceId != nullptr) question.append(deviceId, m_inner.SysStringLen(deviceId));
    question += u'\0';
    if (key != nullptr) question.append(key, m_inner.SysStringLen(key));
    auto it = m_answers.find(question);
    if (it == m_answers.end()) {
        BSTR value = nullptr;
        Answer answer;
        answer.hr = real->lpVtbl->GetDeviceValue(real, deviceId, key, &value);
        ++m_nAsked;
        answer.bHasText = value != nullptr;
        if (value != nullptr) answer.text.assign(value, m_inner.SysStringLen(value));
        m_inner.SysFreeString(value);
        it = m_answers.emplace(std::move(question), std::move(answer)).first;
    }
    return Hand(it->second, pValue);
}

HRESULT CCachingPlatform::AskCurrentDevice(BSTR* pText) {
    IDeviceInfoService* real = nullptr;
    HRESULT hr = RealService(&real);
    if (hr < 0) return hr;
    if (pText == nullptr) return real->lpVtbl->GetCurrentDevice(real, pText);
    if (!m_currentDevice) {
        BSTR text = nullptr;
        Answer answer;
        answer.hr = real->lpVtbl->GetCurrentDevice(real, &text);
        ++m_nAsked;
        answer.bHasText = text != nullptr;
        if (text != nullptr) answer.text.assign(text, m_inner.SysStringLen(text));
        m_inner.SysFreeString(text);
        m_currentDevice = std::move(answer);
    }
    return Hand(*m_currentDevice, pText);
}

CProfileIndex::CProfileIndex(std::string_view bytes) {
    std::string storage;
    std::string_view text = service::PrepareProfileText(bytes, storage);

    // The lines before the first section line are a section with the empty name, the first
    // of all (it is not listed among the section names). Null in repeated sections.
    Section* current = &m_bySection[std::string()];
    std::string probe;
    size_t p = 0;
    while (p < text.size()) {
        size_t end = p;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        std::string_view line = text.substr(p, end - p);
        p = end;
        if (p < text.size()) p += (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ? 2 : 1;

        std::string_view body = line;
        while (!body.empty() && IsBlank(body.front())) body.remove_prefix(1);
        if (body.empty()) continue;

        if (body.front() == '[') {
            std::vector<std::string> names = service::ListProfileSections(line);
            if (!names.empty()) {
                std::string folded = FoldedName(names.front());
                auto [it, added] = m_bySection.try_emplace(folded);
                if (added) {
                    m_sections.push_back(names.front());
                    current = &it->second;
                } else {
                    current = nullptr;  // a later section of a known name is never searched
                }
                continue;
            }
        }
        if (current == nullptr) continue;

        probe.assign(kProbeHeader);
        probe.append(line);
        std::vector<std::string> keys = service::ListProfileKeys(probe, "kavro-probe");
        if (keys.empty()) continue;
        std::string folded = FoldedName(keys.front());
        if (current->values.count(folded) != 0) continue;  // the first entry of a key wins
        std::optional<std::string_view> value =
            service::FindProfileValue(probe, "kavro-probe", keys.front());
        if (!value) continue;
        current->keys.push_back(keys.front());
        current->values.emplace(std::move(folded), std::string(*value));
    }
}

std::optional<std::string_view> CProfileIndex::Find(std::string_view section,
                                                    std::string_view key) const {
    key = Trim(key);
    if (key.find('=') != std::string_view::npos) return std::nullopt;
    auto s = m_bySection.find(FoldedName(Trim(section)));
    if (s == m_bySection.end()) return std::nullopt;
    auto v = s->second.values.find(FoldedName(key));
    if (v == s->second.values.end()) return std::nullopt;
    return std::string_view(v->second);
}

std::vector<std::string> CProfileIndex::Keys(std::string_view section) const {
    auto s = m_bySection.find(FoldedName(Trim(section)));
    return s != m_bySection.end() ? s->second.keys : std::vector<std::string>{};
}

std::string LocalPath(std::string_view libraryPath) {
    return platform::posix::detail::ToNativePath(libraryPath);
}

const CProfileIndex* CCachingPlatform::File(const std::string& fileName) {
    auto it = m_files.find(fileName);
    if (it == m_files.end()) {
        std::unique_ptr<CProfileIndex> index;
        std::string bytes;
        if (ReadToolFile(LocalPath(fileName), bytes)) {
            index = std::make_unique<CProfileIndex>(bytes);
            ++m_nParsed;
        }
        it = m_files.emplace(fileName, std::move(index)).first;
    }
    return it->second.get();
}

DWORD CCachingPlatform::GetPrivateProfileStringA(const char* appName, const char* keyName,
                                                const char* defaultText, char* buffer,
                                                DWORD size, const char* fileName) {
    if (appName == nullptr || keyName == nullptr || fileName == nullptr || buffer == nullptr ||
        LocalPath(fileName).rfind('/', 0) != 0)
        return m_inner.GetPrivateProfileStringA(appName, keyName, defaultText, buffer, size,
                                                fileName);
    if (size == 0) return 0;
    const CProfileIndex* index = File(fileName);
    std::optional<std::string_view> value;
    if (index != nullptr) value = index->Find(appName, keyName);
    std::string_view result;
    if (value) {
        result = *value;
    } else {
        // As the real read gives the default: without its trailing blanks.
        result = defaultText != nullptr ? defaultText : "";
        while (!result.empty() && result.back() == ' ') result.remove_suffix(1);
    }
    size_t n = result.size() < size - 1 ? result.size() : size - 1;
    std::memcpy(buffer, result.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

}  // namespace kavro::tool
