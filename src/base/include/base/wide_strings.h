// The wide-string part of the platform interface (BSTR allocation and the ANSI/wide
// conversion), and the two conversions between ANSI text and a BSTR built on it. It sits below
// the rest of the interface so that the service code (service/), which needs nothing else of
// a platform, can use it: IPlatform is one of these.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace kavro::platform {

class IWideStrings {
public:
    virtual ~IWideStrings() = default;

    // ---- wide strings (BSTR) ---------------------------------------------------------------
    virtual BSTR SysAllocString(const OLECHAR* text) = 0;
    virtual BSTR SysAllocStringLen(const OLECHAR* text, UINT length) = 0;
    virtual UINT SysStringLen(BSTR text) = 0;
    virtual void SysFreeString(BSTR text) = 0;

    // ---- ANSI / wide conversion ------------------------------------------------------------
    // As Windows: a source length of -1 includes the NUL; a destination size of 0 asks for the
    // size needed. Returns the number of units written (or needed), 0 on failure.
    virtual int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source,
                                    int sourceBytes, OLECHAR* dest, int destChars) = 0;
    virtual int WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source,
                                    int sourceChars, char* dest, int destBytes) = 0;
};

// `text` in the system ANSI code page: its length asked for first, then converted. A null or
// empty BSTR, or a failed conversion, gives "".
inline std::string BstrToAnsi(IWideStrings& strings, BSTR text) {
    if (text == nullptr) return std::string();
    const auto length = static_cast<int>(strings.SysStringLen(text));
    if (length == 0) return std::string();
    const int needed = strings.WideCharToMultiByte(kCP_ACP, 0, text, length, nullptr, 0);
    if (needed <= 0) return std::string();
    std::string out(static_cast<size_t>(needed), '\0');
    const int written =
        strings.WideCharToMultiByte(kCP_ACP, 0, text, length, out.data(), needed);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

// `bytes` bytes of `text` from the system ANSI code page (-1: up to and with its NUL), its
// length asked for first, then converted; `take(units, length)` gets the result (without the
// NUL that a length of -1 converts) and its answer is returned; `failed` when the conversion
// fails.
template <typename Result, typename Take>
Result WithAnsiAsWide(IWideStrings& strings, const char* text, int bytes, Result failed,
                      Take&& take) {
    const int needed = strings.MultiByteToWideChar(kCP_ACP, 0, text, bytes, nullptr, 0);
    if (needed <= 0) return failed;
    // Short texts (paths, keys, identifiers) convert on the stack.
    OLECHAR small[256];
    std::vector<OLECHAR> large;
    OLECHAR* wide = small;
    if (static_cast<size_t>(needed) > std::size(small)) {
        large.resize(static_cast<size_t>(needed));
        wide = large.data();
    }
    const int written = strings.MultiByteToWideChar(kCP_ACP, 0, text, bytes, wide, needed);
    if (written <= 0) return failed;
    return take(static_cast<const OLECHAR*>(wide),
                static_cast<UINT>(bytes < 0 ? written - 1 : written));
}

// The conversion both of the next two make: WithAnsiAsWide, and the BSTR of the result
// allocated. Null when the conversion fails or memory runs out.
inline BSTR AnsiBytesToBstr(IWideStrings& strings, const char* text, int bytes) {
    return WithAnsiAsWide(strings, text, bytes, BSTR{nullptr},
                          [&](const OLECHAR* wide, UINT length) {
                              return strings.SysAllocStringLen(wide, length);
                          });
}

// A new BSTR of `text` from the system ANSI code page, which the caller frees: "" is
// SysAllocString(u""), anything else is converted and then allocated with its length. Null
// when the conversion fails or memory runs out.
inline BSTR AnsiToBstr(IWideStrings& strings, std::string_view text) {
    if (text.empty()) return strings.SysAllocString(u"");
    return AnsiBytesToBstr(strings, text.data(), static_cast<int>(text.size()));
}

// A new BSTR of the NUL-terminated `text` from the system ANSI code page, which the caller
// frees, as the exports take their device identifiers: converted whole with its terminator
// (a length of -1), then allocated without it. Null for a null pointer, a failed conversion
// or no memory.
inline BSTR AnsiTextToBstr(IWideStrings& strings, const char* text) {
    if (text == nullptr) return nullptr;
    return AnsiBytesToBstr(strings, text, -1);
}

}  // namespace kavro::platform
