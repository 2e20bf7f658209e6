// POSIX calls only.
//
// Wide strings and the ANSI/wide conversion.
//   - A BSTR is a char16_t* with a 4-byte byte-length prefix before it and a NUL after it,
//     allocated with malloc; the exported SysAllocString family (include/kavrolink.h) and the
//     platform members are the same functions, so a caller's device object can allocate the
//     identifier that the library frees. SysAllocStringLen with a null text leaves the
//     characters zeroed (Windows leaves them undefined). Lengths whose byte count does not
//     fit the prefix fail with null.
//   - ANSI is UTF-8: code pages CP_ACP (0), CP_OEMCP (1), CP_THREAD_ACP (3) and CP_UTF8
//     (65001) are converted as UTF-8; any other fails with ERROR_INVALID_PARAMETER.
//   - Bad input never crashes: each maximal ill-formed subsequence of the UTF-8 input becomes
//     one U+FFFD (the Unicode recommendation, which Windows follows), and an unpaired
//     surrogate of the UTF-16 input becomes U+FFFD (EF BF BD). With MB_ERR_INVALID_CHARS (8)
//     ill-formed UTF-8 fails instead, with ERROR_NO_UNICODE_TRANSLATION.
//   - Sizes as on Windows: a source length of -1 takes the text with its NUL (and writes the
//     NUL); a destination size of 0 asks for the size needed; a short destination fails with
//     ERROR_INSUFFICIENT_BUFFER; a source length of 0 fails with ERROR_INVALID_PARAMETER.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kavrolink.h"
#include "platform/posix/platform.h"
#include "platform/utf8.h"

namespace kavro::platform::posix {

namespace {

constexpr DWORD kMB_ERR_INVALID_CHARS = 0x8;

BSTR Allocate(const OLECHAR* text, UINT length) {
    if (length > (UINT32_MAX - 6) / 2) return nullptr;
    const size_t bytes = static_cast<size_t>(length) * 2;
    auto* block = static_cast<unsigned char*>(std::malloc(4 + bytes + 2));
    if (block == nullptr) return nullptr;
    const auto prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, 4);
    auto* chars = reinterpret_cast<OLECHAR*>(block + 4);
    if (text != nullptr) std::memcpy(chars, text, bytes);
    else std::memset(chars, 0, bytes);
    chars[length] = u'\0';
    return chars;
}

UINT Length(BSTR text) {
    if (text == nullptr) return 0;
    uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(text) - 4, 4);
    return prefix / 2;
}

void Free(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - 4);
}

// The ASCII fast path (nearly every text converted is ASCII: paths, keys, identifiers): the
// test and the copy 16 units at a time with SSE2 (every x86-64 processor has it), a word or a
// unit at a time elsewhere.
bool AllAscii(const char* text, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(v) != 0) return false;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, text + i, 8);
        if ((word & 0x8080808080808080ull) != 0) return false;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
}

bool AllAscii(const char16_t* text, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) != 0xFFFF)
            return false;
    }
#endif
    for (; i + 4 <= n; i += 4) {
        uint64_t word = 0;
        std::memcpy(&word, text + i, 8);
        if ((word & 0xFF80FF80FF80FF80ull) != 0) return false;
    }
    for (; i < n; ++i)
        if (text[i] >= 0x80) return false;
    return true;
}

// ASCII bytes to UTF-16 units, and back.
void WidenAscii(const char* source, size_t n, char16_t* dest) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i + 8), _mm_unpackhi_epi8(v, zero));
    }
    if (i + 8 <= n) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_unpacklo_epi8(v, zero));
        i += 8;
    }
#endif
    for (; i < n; ++i) dest[i] = static_cast<unsigned char>(source[i]);
}

void NarrowAscii(const char16_t* source, size_t n, char* dest) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i + 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + i), _mm_packus_epi16(a, b));
    }
    if (i + 8 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + i),
                         _mm_packus_epi16(a, _mm_setzero_si128()));
        i += 8;
    }
#endif
    for (; i < n; ++i) dest[i] = static_cast<char>(source[i]);
}

bool IsUtf8CodePage(UINT codePage) {
    return codePage == 0 || codePage == 1 || codePage == 3 || codePage == 65001;
}

}  // namespace

BSTR CPosixPlatform::SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != u'\0') ++length;
    return Allocate(text, length);
}

BSTR CPosixPlatform::SysAllocStringLen(const OLECHAR* text, UINT length) {
    return Allocate(text, length);
}

UINT CPosixPlatform::SysStringLen(BSTR text) { return Length(text); }

void CPosixPlatform::SysFreeString(BSTR text) { Free(text); }

int CPosixPlatform::MultiByteToWideChar(UINT codePage, DWORD flags, const char* source,
                                       int sourceBytes, OLECHAR* dest, int destChars) {
    if (!IsUtf8CodePage(codePage) || source == nullptr || sourceBytes == 0 ||
        sourceBytes < -1 || destChars < 0 || (destChars > 0 && dest == nullptr)) {
        detail::SetLastError(kERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t n = sourceBytes == -1 ? std::strlen(source) + 1 : static_cast<size_t>(sourceBytes);
    // ASCII text (paths, keys, identifiers: nearly every conversion of a call) converts unit for
    // unit, without building the result first.
    if (AllAscii(source, n)) {
        if (destChars == 0) return static_cast<int>(n);
        if (n > static_cast<size_t>(destChars)) {
            detail::SetLastError(kERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        WidenAscii(source, n, dest);
        return static_cast<int>(n);
    }
    bool invalid = false;
    const std::u16string out = Utf8ToUtf16(std::string_view(source, n), &invalid);
    if (invalid && (flags & kMB_ERR_INVALID_CHARS) != 0) {
        detail::SetLastError(kERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (destChars == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(destChars)) {
        detail::SetLastError(kERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dest, out.data(), out.size() * sizeof(char16_t));
    return static_cast<int>(out.size());
}

int CPosixPlatform::WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const OLECHAR* source,
                                       int sourceChars, char* dest, int destBytes) {
    if (!IsUtf8CodePage(codePage) || source == nullptr || sourceChars == 0 ||
        sourceChars < -1 || destBytes < 0 || (destBytes > 0 && dest == nullptr)) {
        detail::SetLastError(kERROR_INVALID_PARAMETER);
        return 0;
    }
    size_t n = 0;
    if (sourceChars == -1) {
        while (source[n] != u'\0') ++n;
        ++n;
    } else {
        n = static_cast<size_t>(sourceChars);
    }
    if (AllAscii(source, n)) {
        if (destBytes == 0) return static_cast<int>(n);
        if (n > static_cast<size_t>(destBytes)) {
            detail::SetLastError(kERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        NarrowAscii(source, n, dest);
        return static_cast<int>(n);
    }
    const std::string out = Utf16ToUtf8(source, n);
    if (destBytes == 0) return static_cast<int>(out.size());
    if (out.size() > static_cast<size_t>(destBytes)) {
        detail::SetLastError(kERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dest, out.data(), out.size());
    return static_cast<int>(out.size());
}

}  // namespace kavro::platform::posix

// The exported wide-string functions: the very allocator of the platform members.
extern "C" {

KAVRO_API KAVRO_BSTR SysAllocString(const KAVRO_OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    unsigned int length = 0;
    while (psz[length] != u'\0') ++length;
    return kavro::platform::posix::Allocate(psz, length);
}

KAVRO_API KAVRO_BSTR SysAllocStringLen(const KAVRO_OLECHAR* pch, unsigned int cch) {
    return kavro::platform::posix::Allocate(pch, cch);
}

KAVRO_API unsigned int SysStringLen(KAVRO_BSTR bstr) {
    return kavro::platform::posix::Length(bstr);
}

KAVRO_API void SysFreeString(KAVRO_BSTR bstr) { kavro::platform::posix::Free(bstr); }

}  // extern "C"
