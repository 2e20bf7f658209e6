// The fake's wide strings: BSTRs allocated, measured and freed, and the conversions between
// ANSI (UTF-8, as on posix) and UTF-16.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

int CFakePlatform::LiveStrings() const {
    CHold hold(m_impl->mutex);
    return m_impl->liveCount;
}

// The length comes from the text's own terminator, and a null text gives a null string, as does a
// call that Record reports as failed.
BSTR CFakePlatform::SysAllocString(const OLECHAR* text) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("SysAllocString", [&] {
        return text == nullptr ? "null" : Utf16ToUtf8(text, WideLength(text));
    });
    if (failed || text == nullptr) return nullptr;
    return m_impl->Allocate(text, WideLength(text));
}

// The length is the caller's, so null characters inside the text count as text. A null text is not
// turned away here as in SysAllocString: it goes on to Allocate with its length.
BSTR CFakePlatform::SysAllocStringLen(const OLECHAR* text, UINT length) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("SysAllocStringLen", [&] {
        return (text == nullptr ? std::string("null") : Utf16ToUtf8(text, length)) + ", " +
               std::to_string(length);
    });
    if (failed) return nullptr;
    return m_impl->Allocate(text, length);
}

UINT CFakePlatform::SysStringLen(BSTR text) {
    CHold hold(m_impl->mutex);
    m_impl->Record("SysStringLen", [&] { return m_impl->BstrText(text); });
    if (text == nullptr) return 0;
    // Checked before the length is read, because the four bytes before a freed string are no
    // longer its own.
    if (!m_impl->IsLive(text)) {
        ReportMisuse("SysStringLen of a string that is not live");
        return 0;
    }
    // A BSTR keeps its length in bytes in the four bytes before its first character. "Guide" has
    // 10 there, two for each UTF-16 unit, and answers 5.
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - 4, 4);
    return bytes / 2;
}

void CFakePlatform::SysFreeString(BSTR text) {
    CHold hold(m_impl->mutex);
    // A stale pointer is logged without its text, since reading that would touch freed memory, and
    // the return keeps it from being freed twice. Null passes this check: it is logged and frees
    // nothing.
    if (text != nullptr && !m_impl->IsLive(text)) {
        m_impl->Record("SysFreeString", [&] { return "<not live>"; });
        ReportMisuse("SysFreeString of a string that is not live");
        return;
    }
    m_impl->Record("SysFreeString", [&] { return m_impl->BstrText(text); });
    if (text != nullptr) m_impl->Free(text);
}

// ---- conversions -----------------------------------------------------------------------------------------

int CFakePlatform::MultiByteToWideChar(UINT codePage, DWORD flags, const char* source,
                                      int sourceBytes, OLECHAR* dest, int destChars) {
    CHold hold(m_impl->mutex);
    std::string text;
    // A negative length means the source ends at its null, which is then converted and counted
    // too: "abc" with -1 gives 4. An explicit length takes exactly that many bytes and adds no
    // terminator.
    if (source != nullptr)
        text = sourceBytes < 0 ? std::string(source) + '\0' : std::string(source, sourceBytes);
    const std::string shown = source == nullptr ? "null" : std::string(text.c_str());
    const bool failed = m_impl->Record("MultiByteToWideChar", [&] {
        return std::to_string(codePage) + ", " + std::to_string(flags) + ", " + shown + ", " +
               std::to_string(sourceBytes) + ", " + std::to_string(destChars);
    });
    if (failed || source == nullptr || sourceBytes == 0 || destChars < 0) {
        m_impl->lastError = kERROR_INVALID_PARAMETER;
        return 0;
    }
    const std::u16string wide = Utf8ToUtf16(text);
    const int needed = static_cast<int>(wide.size());
    if (destChars == 0) return needed;
    // A short buffer is left untouched: "abc" with -1 needs 4, so room for 3 answers 0 and sets
    // the last error. A size of 0 was a question about the room needed and has already been
    // answered.
    if (dest == nullptr || destChars < needed) {
        m_impl->lastError = kERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(dest, wide.data(), wide.size() * sizeof(OLECHAR));
    return needed;
}

int CFakePlatform::WideCharToMultiByte(UINT codePage, DWORD flags, const OLECHAR* source,
                                      int sourceChars, char* dest, int destBytes) {
    CHold hold(m_impl->mutex);
    std::string text;
    if (source != nullptr) {
        // The added 1 takes in the terminator, as a negative length asks. The result is counted in
        // UTF-8 bytes, so a single "é" with -1 needs 3: two for the letter and one for the null.
        const size_t length = sourceChars < 0 ? WideLength(source) + 1
                                              : static_cast<size_t>(sourceChars);
        text = Utf16ToUtf8(source, length);
    }
    const std::string shown = source == nullptr ? "null" : std::string(text.c_str());
    const bool failed = m_impl->Record("WideCharToMultiByte", [&] {
        return std::to_string(codePage) + ", " + std::to_string(flags) + ", " + shown + ", " +
               std::to_string(sourceChars) + ", " + std::to_string(destBytes);
    });
    if (failed || source == nullptr || sourceChars == 0 || destBytes < 0) {
        m_impl->lastError = kERROR_INVALID_PARAMETER;
        return 0;
    }
    const int needed = static_cast<int>(text.size());
    if (destBytes == 0) return needed;
    if (dest == nullptr || destBytes < needed) {
        m_impl->lastError = kERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    std::memcpy(dest, text.data(), text.size());
    return needed;
}

}  // namespace kavro::testing
