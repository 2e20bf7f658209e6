// The fake's libraries: the scripted link libraries, loaded, searched and freed, and their
// KAVROEntryPoint.
#include "support/fake_platform_impl.h"

namespace kavro::testing {

namespace {

// Reached as a plain function pointer, with no object passed in, so it finds the fake through
// LiveFake, records the call there and answers from the script. Without a live fake it reports
// misuse and, if the handler returns, gives 0.
int KAVRO_STDCALL FakeEntryPoint(int linkId, const OLECHAR* constDeviceId) {
    // Only read: the BSTR lookups of the fake take the pointer as it was allocated.
    const BSTR deviceId = const_cast<BSTR>(constDeviceId);
    CFakePlatform* fake = detail::LiveFake();
    if (fake == nullptr) {
        ReportMisuse("KAVROEntryPoint called without a live CFakePlatform");
        return 0;
    }
    CFakePlatform::Impl& impl = *fake->m_impl;
    std::function<void()> action;
    int result = 0;
    {
        // The hold ends with this block, before the action runs; otherwise an action that waits
        // for another thread's call to the fake would deadlock.
        CHold hold(impl.mutex);
        const bool failed = impl.Record("KAVROEntryPoint", [&] {
            return std::to_string(linkId) + ", " + impl.BstrText(deviceId);
        });
        // An injected failure overrides the scripted result and skips the action.
        if (failed) return 0;
        // Copied, so that the action can call SetEntryPointAction without destroying the function
        // being run.
        action = impl.entryPointAction;
        result = impl.entryPointResult;
    }
    if (action) action();
    return result;
}

void FakeOtherExport() {}

}  // namespace

void CFakePlatform::AddLibrary(const std::string& path, std::set<std::string> exports) {
    m_impl->libraries.push_back({path, std::move(exports), 0});
}
void CFakePlatform::SetEntryPointResult(int result) { m_impl->entryPointResult = result; }

void CFakePlatform::SetEntryPointAction(std::function<void()> action) {
    m_impl->entryPointAction = std::move(action);
}
// Sums references, not libraries: one library loaded twice and freed once counts 1.
int CFakePlatform::LoadedLibraries() const {
    int loaded = 0;
    for (const auto& library : m_impl->libraries) loaded += library.refs;
    return loaded;
}

// ---- IPlatform ------------------------------------------------------------------------------

HMODULE CFakePlatform::LoadLibraryA(const char* fileName) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("LoadLibraryA", [&] { return RenderText(fileName); });
    if (!failed && fileName != nullptr) {
        for (size_t i = 0; i < m_impl->libraries.size(); ++i) {
            // The match is exact, case included; of two entries with the same path the first is
            // taken.
            if (m_impl->libraries[i].path != fileName) continue;
            ++m_impl->libraries[i].refs;
            return reinterpret_cast<HMODULE>(kLibraryBase + 1 + i);
        }
    }
    m_impl->lastError = kERROR_MOD_NOT_FOUND;
    return nullptr;
}

FARPROC CFakePlatform::GetProcAddress(HMODULE module, const char* procName) {
    CHold hold(m_impl->mutex);
    std::string name;
    // The ordinal test must come before the pointer is read as text, since an ordinal is a number
    // in the pointer's place: 14 becomes "#14".
    if (procName == nullptr)
        name = "null";
    else if (IsIntResource(procName))
        name = "#" + std::to_string(reinterpret_cast<uintptr_t>(procName));
    else
        name = procName;
    const bool failed =
        m_impl->Record("GetProcAddress", [&] { return RenderHandle(module) + ", " + name; });
    // Reverses the handle arithmetic of LoadLibraryA: 0x3001 gives index 0. A null handle wraps
    // round to a huge unsigned value, which the bound check rejects.
    const uintptr_t index = reinterpret_cast<uintptr_t>(module) - kLibraryBase - 1;
    if (failed || index >= m_impl->libraries.size() || m_impl->libraries[index].refs == 0 ||
        m_impl->libraries[index].exports.count(name) == 0) {
        m_impl->lastError = kERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    if (name == "KAVROEntryPoint") return reinterpret_cast<FARPROC>(&FakeEntryPoint);
    if (name == "#14" || name == "HtmlHelpA") return reinterpret_cast<FARPROC>(&FakeHtmlHelpA);
    return &FakeOtherExport;
}

BOOL CFakePlatform::FreeLibrary(HMODULE module) {
    CHold hold(m_impl->mutex);
    const bool failed = m_impl->Record("FreeLibrary", [&] { return RenderHandle(module); });
    const uintptr_t index = reinterpret_cast<uintptr_t>(module) - kLibraryBase - 1;
    // Tested before the injected failure, so a bad handle is reported even then; a failed call on
    // a loaded library keeps its reference.
    if (index >= m_impl->libraries.size() || m_impl->libraries[index].refs == 0) {
        ReportMisuse("FreeLibrary of a library that is not loaded: " + RenderHandle(module));
        return 0;
    }
    if (failed) return 0;
    --m_impl->libraries[index].refs;
    return 1;
}

}  // namespace kavro::testing
