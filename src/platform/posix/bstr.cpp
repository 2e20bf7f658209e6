// POSIX calls only.
//
// Wide strings and the ANSI/wide conversion.
//   - A BSTR is a char16_t* with a 4-byte byte-length prefix before it and a NUL after it,
//     allocated with malloc; the exported SysAllocString family (include/kavrolink.h) and the
//     platform members are the same functions, so a caller's device object can allocate the
//     identifier that the library frees. SysAllocStringLen with a null text leaves the
//     characters zeroed (Windows leaves them undefined). Lengths whose byte count does not
//     fit the prefix fail with null.
//   - A call allocates and frees some twenty short BSTRs (identifiers, keys, paths, answers):
//     the thread keeps a few freed blocks of each of four sizes (up to 15, 31, 63 and 127
//     characters) for the next allocations of that size. A short BSTR is allocated at the
//     full size of its class, so any kept block of the class fits it; under AddressSanitizer
//     the unused rest and every kept block are poisoned, so a use past the NUL or after the
//     free is still reported.
//   - ANSI is UTF-8: code pages CP_ACP (0), CP_OEMCP (1), CP_THREAD_ACP (3) and CP_UTF8
//     (65001) are converted as UTF-8; any other fails with ERROR_INVALID_PARAMETER.
//   - Bad input never crashes: each maximal ill-formed subsequence of the UTF-8 input becomes
//     one U+FFFD (the Unicode recommendation, which Windows follows), and an unpaired
//     surrogate of the UTF-16 input becomes U+FFFD (EF BF BD). With MB_ERR_INVALID_CHARS (8)
//     ill-formed UTF-8 fails instead, with ERROR_NO_UNICODE_TRANSLATION.
//   - Sizes as on Windows: a source length of -1 takes the text with its NUL (and writes the
//     NUL); a destination size of 0 asks for the size needed; a short destination fails with
//     ERROR_INSUFFICIENT_BUFFER; a source length of 0 fails with ERROR_INVALID_PARAMETER.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sanitizer/asan_interface.h>

#include "base/utf8.h"
#include "kavrolink.h"
#include "platform/posix/platform.h"
#include "platform/posix/thread_kept.h"

namespace kavro::platform::posix {

namespace {

constexpr DWORD kMB_ERR_INVALID_CHARS = 0x8;

// The size classes of short BSTRs: class c holds up to (16 << c) - 1 characters, its block
// 4 + (32 << c) bytes (the prefix, the characters and the NUL).
constexpr int kClasses = 4;
constexpr UINT kMaxShort = (16u << (kClasses - 1)) - 1;

int ClassOf(UINT length) { return length < 16 ? 0 : std::bit_width(length) - 4; }

size_t BlockBytes(int c) { return 4 + (size_t{32} << c); }

// A thread's freed blocks, by class, for its next allocations.
struct CBlockPool {
    static constexpr size_t kKept = 8;
    unsigned char* blocks[kClasses][kKept] = {};
    size_t nKept[kClasses] = {};
    ~CBlockPool();
};
thread_local CThreadKept<CBlockPool> t_pool;
// The thread's pool once reached, null before and after its thread's exit destroyed it. A
// plain pointer, reached in one step: each access of a thread_local object of a shared library
// is a call into the dynamic loader, and one with a destructor a check of its initialisation too.
thread_local CBlockPool* t_pBlocks = nullptr;

CBlockPool::~CBlockPool() {
    t_pBlocks = nullptr;
    for (int c = 0; c < kClasses; ++c)
        for (size_t i = 0; i < nKept[c]; ++i) std::free(blocks[c][i]);
}

CBlockPool* Pool() {
    if (CBlockPool* pool = t_pBlocks) return pool;
    if (!t_pool.Usable()) return nullptr;
    t_pBlocks = &t_pool.value;
    return t_pBlocks;
}

unsigned char* TakeBlock(UINT length) {
    const size_t used = 4 + length * size_t{2} + 2;
    if (length > kMaxShort) return static_cast<unsigned char*>(std::malloc(used));
    const int c = ClassOf(length);
    const size_t bytes = BlockBytes(c);
    unsigned char* block = nullptr;
    CBlockPool* pool = Pool();
    if (pool != nullptr && pool->nKept[c] > 0) {
        block = pool->blocks[c][--pool->nKept[c]];
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
    } else {
        block = static_cast<unsigned char*>(std::malloc(bytes));
        if (block == nullptr) return nullptr;
    }
    // Past the NUL, the block is not the string's.
    ASAN_POISON_MEMORY_REGION(block + used, bytes - used);
    return block;
}

BSTR Allocate(const OLECHAR* text, UINT length) {
    if (length > (UINT32_MAX - 6) / 2) return nullptr;
    const size_t bytes = static_cast<size_t>(length) * 2;
    auto* block = TakeBlock(length);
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
    if (text == nullptr) return;
    unsigned char* block = reinterpret_cast<unsigned char*>(text) - 4;
    const UINT length = Length(text);
    if (length <= kMaxShort) {
        const int c = ClassOf(length);
        CBlockPool* pool = Pool();
        if (pool != nullptr && pool->nKept[c] < CBlockPool::kKept) {
            pool->blocks[c][pool->nKept[c]++] = block;
            ASAN_POISON_MEMORY_REGION(block, BlockBytes(c));
            return;
        }
    }
    std::free(block);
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
