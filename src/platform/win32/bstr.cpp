// Win32 calls only.
// Wide strings: the system's BSTRs (wchar_t and char16_t share a representation here), and
// the ANSI / wide conversions.
#include "platform/win32/native.h"
#include "platform/win32/platform.h"

#include <oleauto.h>

namespace kavro::platform::win32 {

// The helpers below recast pointers without converting text, so both character types must have one
// size; otherwise lengths and terminators would be misread.
static_assert(sizeof(wchar_t) == sizeof(OLECHAR));

namespace {
const wchar_t* Native(const kavro::platform::OLECHAR* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
wchar_t* Native(kavro::platform::OLECHAR* text) {
    return reinterpret_cast<wchar_t*>(text);
}
// Only the pointer's type changes: the string stays the system's allocation, to be released
// through SysFreeString.
BSTR Portable(::BSTR text) {
    return reinterpret_cast<BSTR>(text);
}
}  // namespace

BSTR CWin32Platform::SysAllocString(const OLECHAR* text) {
    return Portable(::SysAllocString(Native(text)));
}

// The length counts characters, not bytes, and leaves out the terminator the system adds; embedded
// nulls are copied like other characters.
BSTR CWin32Platform::SysAllocStringLen(const OLECHAR* text, UINT length) {
    return Portable(::SysAllocStringLen(Native(text), length));
}

UINT CWin32Platform::SysStringLen(BSTR text) {
    return ::SysStringLen(Native(text));
}

void CWin32Platform::SysFreeString(BSTR text) {
    ::SysFreeString(Native(text));
}

int CWin32Platform::MultiByteToWideChar(UINT codePage, DWORD flags, const char* source,
                                       int sourceBytes, OLECHAR* dest, int destChars) {
    // With destChars 0 nothing is written and the result is the size needed, in wide characters.
    return ::MultiByteToWideChar(codePage, flags, source, sourceBytes, Native(dest), destChars);
}

int CWin32Platform::WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source,
                                       int sourceChars, char* dest, int destBytes) {
    // The two nulls select the system's default character for unmappable text, and the caller
    // isn't told of the substitution.
    return ::WideCharToMultiByte(codePage, flags, Native(source), sourceChars, dest, destBytes,
                                 nullptr, nullptr);
}

}  // namespace kavro::platform::win32
