// The only state that outlives an exported call: the cached debug flag and the HTML Help
// binding. Both only ever go from unset to set. One object holds them so that a test can make
// a fresh one; the exports use the process's own (DefaultProcessState).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace kavro {

class CProcessState {
public:
    explicit CProcessState(platform::IPlatform& platform);
    ~CProcessState();
    CProcessState(const CProcessState&) = delete;
    CProcessState& operator=(const CProcessState&) = delete;

    // The debug flag: -1 not read yet, 1 reporting on, anything else off. Read from the
    // registry at most once per process (by the first report).
    std::atomic<int32_t> m_nDebugFlag{-1};

    // The HTML Help binding. The library, once loaded, is never unloaded; the latch, once set
    // by a failed load, is never cleared. m_lockHtmlHelp makes the first set-up safe when
    // several threads make their first HTML Help link at the same moment.
    std::atomic<platform::HMODULE> m_hHtmlHelpLib{nullptr};
    std::atomic<platform::PFN_HtmlHelpA> m_pfnHtmlHelpA{nullptr};
    std::atomic<bool> m_bHtmlHelpFailed{false};
    platform::LockHandle m_lockHtmlHelp = nullptr;

private:
    platform::IPlatform& m_platform;
};

// The process's own state, made on first use with the default platform.
CProcessState& DefaultProcessState();

// Puts `state` in place of the process's own (null restores it). For tests.
void SetDefaultProcessState(CProcessState* state);

}  // namespace kavro
