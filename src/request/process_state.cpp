// The state that outlives an exported call: the debug flag and the HTML Help binding.
#include "request/process_state.h"

#include <atomic>

namespace kavro {

CProcessState::CProcessState(platform::IPlatform& platform) : m_platform(platform) {
    m_lockHtmlHelp = m_platform.InitializeCriticalSection();
}

CProcessState::~CProcessState() {
    if (m_lockHtmlHelp != nullptr) m_platform.DeleteCriticalSection(m_lockHtmlHelp);
}

namespace {
std::atomic<CProcessState*> g_pStateOverride{nullptr};
}

CProcessState& DefaultProcessState() {
    if (CProcessState* state = g_pStateOverride.load(std::memory_order_acquire)) return *state;
    // Never destroyed: the HTML Help library it binds stays loaded for the life of the
    // process anyway, and a destructor running at unload would call into a platform that may
    // already be gone.
    static CProcessState* const s_pOwn = new CProcessState(platform::DefaultPlatform());
    return *s_pOwn;
}

void SetDefaultProcessState(CProcessState* state) {
    g_pStateOverride.store(state, std::memory_order_release);
}

}  // namespace kavro
