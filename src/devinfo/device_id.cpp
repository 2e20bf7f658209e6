// Device identifiers: joining parts with "#" and taking an identifier apart.
#include "devinfo/device_id.h"

namespace kavro {

using platform::BSTR;
using platform::HRESULT;
using platform::OLECHAR;
using platform::UINT;

CWideString::~CWideString() {
    if (m_bstr != nullptr) m_platform.SysFreeString(m_bstr);
}

// Builds a new string of both lengths and swaps it in, so `text` may even point into the held
// string: the old one is freed only after both copies.
HRESULT CWideString::Append(const OLECHAR* text, UINT count) {
    const UINT held = m_bstr != nullptr ? m_platform.SysStringLen(m_bstr) : 0;
    BSTR joined = m_platform.SysAllocStringLen(nullptr, held + count);
    if (joined == nullptr) return platform::kE_OUTOFMEMORY;
    for (UINT i = 0; i < held; ++i) joined[i] = m_bstr[i];
    for (UINT i = 0; i < count; ++i) joined[held + i] = text[i];
    // Index held + count is the extra unit behind the counted text, where the terminator goes.
    joined[held + count] = 0;
    if (m_bstr != nullptr) m_platform.SysFreeString(m_bstr);
    m_bstr = joined;
    return platform::kS_OK;
}

// Ownership passes to the caller; clearing the field keeps the destructor from freeing the string
// too.
BSTR CWideString::Detach() {
    BSTR text = m_bstr;
    m_bstr = nullptr;
    return text;
}

namespace {
// Counts a null string as empty, so callers treat both alike.
UINT Length(platform::IPlatform& platform, BSTR text) {
    return text != nullptr ? platform.SysStringLen(text) : 0;
}
constexpr OLECHAR kSeparator[] = u"#";
}  // namespace

// Parts are positional: an empty part2 also drops part3, since "#a##c" would read back as one
// part. An empty part1 fails and leaves *pOut untouched.
HRESULT BuildDeviceId(platform::IPlatform& platform, BSTR part1, BSTR part2, BSTR part3,
                      BSTR* pOut) {
    if (pOut == nullptr) return platform::kE_POINTER;
    const UINT length1 = Length(platform, part1);
    if (length1 == 0) return platform::kE_FAIL;
    // A piece whose allocation fails is left out; only the final copy's failure counts.
    CWideString text(platform);
    text.Append(kSeparator, 1);
    text.Append(part1, length1);
    const UINT length2 = Length(platform, part2);
    if (length2 != 0) {
        text.Append(kSeparator, 1);
        text.Append(part2, length2);
        const UINT length3 = Length(platform, part3);
        if (length3 != 0) {
            text.Append(kSeparator, 1);
            text.Append(part3, length3);
        }
    }
    *pOut = platform.SysAllocStringLen(text.Get(), Length(platform, text.Get()));
    return *pOut != nullptr ? platform::kS_OK : platform::kE_OUTOFMEMORY;
}

// Walks `start` and `end` over the text: "#Tarnwick#M100" (length 14) gives 1 to 9, then 10 to 14,
// so count is 2. Without a leading '#' no part is written. Text after a third part is ignored.
HRESULT SplitDeviceId(platform::IPlatform& platform, BSTR deviceId, BSTR* pPart1, BSTR* pPart2,
                      BSTR* pPart3, int32_t* pCount) {
    const UINT length = Length(platform, deviceId);
    if (length == 0 || deviceId[0] != u'#') {
        if (pCount != nullptr) *pCount = 0;
        return platform::kE_INVALIDARG;
    }
    BSTR* const parts[3] = {pPart1, pPart2, pPart3};
    int32_t count = 0;
    UINT start = 1;
    for (int k = 0; k < 3; ++k) {
        UINT end = start;
        while (end < length && deviceId[end] != u'#') ++end;
        // In "#A#" the second pass starts at 3, the length, so count stays 1.
        if (end == start) break;  // an empty part ends the identifier
        count = k + 1;
        // A null out-argument skips the copy, but its part still counts.
        if (parts[k] != nullptr)
            *parts[k] = platform.SysAllocStringLen(deviceId + start, end - start);
        if (end == length) break;
        start = end + 1;
    }
    if (pCount != nullptr) *pCount = count;
    return platform::kS_OK;
}

}  // namespace kavro
