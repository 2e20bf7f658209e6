// Device identifiers: "#maker", "#maker#model" or "#maker#model#third" as wide strings.
//
//   BuildDeviceId(u"Tarnwick", u"M100", nullptr, &id)   -> S_OK, id = "#Tarnwick#M100"
//   SplitDeviceId(u"#Tarnwick#M100#X", &a, &b, &c, &n)   -> S_OK, n = 3
//   SplitDeviceId(u"Tarnwick#M100", ...)                 -> E_INVALIDARG, n = 0
//
// Every string handed out is allocated with the platform's SysAllocString family and is the
// receiver's to free; what an out-argument held before is never freed.
#pragma once

#include "platform/platform.h"

namespace kavro {

// A held wide string with the one operation identifiers are joined with.
class CWideString {
public:
    explicit CWideString(platform::IPlatform& platform) : m_platform(platform) {}
    ~CWideString();
    CWideString(const CWideString&) = delete;
    CWideString& operator=(const CWideString&) = delete;

    // Appends the first `count` characters of `text`. S_OK or E_OUTOFMEMORY (held unchanged).
    platform::HRESULT Append(const platform::OLECHAR* text, platform::UINT count);
    platform::BSTR Get() const { return m_bstr; }
    platform::BSTR Detach();

private:
    platform::IPlatform& m_platform;
    platform::BSTR m_bstr = nullptr;
};

platform::HRESULT BuildDeviceId(platform::IPlatform& platform, platform::BSTR part1,
                                platform::BSTR part2, platform::BSTR part3,
                                platform::BSTR* pOut);

platform::HRESULT SplitDeviceId(platform::IPlatform& platform, platform::BSTR deviceId,
                                platform::BSTR* pPart1, platform::BSTR* pPart2,
                                platform::BSTR* pPart3, int32_t* pCount);

}  // namespace kavro
