// The recording fake platform: construction, the call log and failure injection. Each
// facility's calls and script live in a file of its own, as the posix backend's do: fake_files,
// fake_profile, fake_registry, fake_windows, fake_help, fake_library, fake_launch, fake_system,
// fake_com, fake_bstr, fake_locks.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

// ---- misuse
// --------------------------------------------------------------------------------------

namespace {
std::atomic<MisuseHandler> g_misuseHandler{nullptr};
}

MisuseHandler SetMisuseHandler(MisuseHandler handler) { return g_misuseHandler.exchange(handler); }

namespace fake_detail {
void ReportMisuse(const std::string& what) {
    if (const MisuseHandler handler = g_misuseHandler.load()) {
        handler(what);
        return;
    }
    std::fprintf(stderr, "fake platform: %s\n", what.c_str());
    std::abort();
}
}  // namespace fake_detail

// ---- construction and the log ----------------------------------------------------------------

CFakePlatform::CFakePlatform(Recording recording) : m_impl(new Impl) {
    m_impl->self = this;
    m_impl->recording = recording == Recording::kOn;
    detail::RegisterLiveFake(this);
}

CFakePlatform::~CFakePlatform() {
    detail::UnregisterLiveFake(this);
    const std::vector<BSTR> live(m_impl->liveStrings.begin(), m_impl->liveStrings.end());
    for (BSTR text : live) m_impl->Free(text);
    delete m_impl;
}

std::vector<std::string> CFakePlatform::CallsNamed(std::string_view name) const {
    CHold hold(m_impl->mutex);
    std::vector<std::string> out;
    const std::string prefix = std::string(name) + "(";
    for (const std::string& line : m_calls)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

void CFakePlatform::FailCall(std::string_view name, int nth, bool fromThenOn) {
    CHold hold(m_impl->mutex);
    m_impl->rules.push_back({std::string(name), nth, fromThenOn});
}

void CFakePlatform::FailNthCall(int nth, bool fromThenOn) {
    CHold hold(m_impl->mutex);
    m_impl->rules.push_back({"", nth, fromThenOn});
}

// ---- helpers ----------------------------------------------------------------------------------------------------

std::u16string U16(std::string_view utf8) { return Utf8ToUtf16(utf8); }

std::string U8(const char16_t* text) {
    return text == nullptr ? std::string() : Utf16ToUtf8(text, WideLength(text));
}

}  // namespace kavro::testing
