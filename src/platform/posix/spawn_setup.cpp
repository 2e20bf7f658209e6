// POSIX calls only.
//
// The file actions and attributes of one start (spawn_setup.h).
#include "platform/posix/spawn_setup.h"

#include "platform/posix/syscall_table.h"

namespace kavro::platform::posix {

// Gathers the file actions and attributes of one start step by step, then hands both to
// posix_spawn. The posix_spawn setup calls return their error number instead of setting errno, so
// each result goes through Step, and Ok() guards the next call. The two flags record which object
// was really initialised, because the destructor may destroy only those.
CSpawnSetup::CSpawnSetup() {
    Step(::posix_spawn_file_actions_init(&m_actions));
    m_bActions = Ok();
    if (!m_bActions) return;
    Step(::posix_spawnattr_init(&m_attributes));
    m_bAttributes = Ok();
}

CSpawnSetup::~CSpawnSetup() {
    if (m_bActions) ::posix_spawn_file_actions_destroy(&m_actions);
    if (m_bAttributes) ::posix_spawnattr_destroy(&m_attributes);
}

void CSpawnSetup::Step(int result) {
    // The first error stays: ENOMEM followed by EINVAL remains ENOMEM, and a result of 0 changes
    // nothing.
    if (m_nError == 0 && result != 0) m_nError = result;
}

void CSpawnSetup::Fail(int error) { Step(error); }

void CSpawnSetup::EnterFolder(const std::string& folder) {
    if (Ok()) Step(::posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str()));
}

void CSpawnSetup::Open(int fd, const char* path, int flags) {
    if (Ok()) Step(::posix_spawn_file_actions_addopen(&m_actions, fd, path, flags, 0));
}

void CSpawnSetup::Dup(int from, int to) {
    if (Ok()) Step(::posix_spawn_file_actions_adddup2(&m_actions, from, to));
}

// Belongs after the Dup calls, since actions run in order: with a pipe at 7, Dup(7, 1) must come
// before CloseFrom(3), which closes 7.
void CSpawnSetup::CloseFrom(int lowest) {
    if (Ok()) Step(::posix_spawn_file_actions_addclosefrom_np(&m_actions, lowest));
}

// posix_spawnattr_setflags replaces the whole set: every setter sends all flags so far.
void CSpawnSetup::SetFlag(short flag) {
    m_flags = static_cast<short>(m_flags | flag);
    if (Ok()) Step(::posix_spawnattr_setflags(&m_attributes, m_flags));
}

void CSpawnSetup::ClearSignalMask() {
    sigset_t none;
    sigemptyset(&none);
    if (Ok()) Step(::posix_spawnattr_setsigmask(&m_attributes, &none));
    // posix_spawn ignores the stored mask unless this flag is set too; the signal defaults and the
    // process group work the same way.
    SetFlag(POSIX_SPAWN_SETSIGMASK);
}

void CSpawnSetup::SetDefaults(const sigset_t& signals) {
    if (Ok()) Step(::posix_spawnattr_setsigdefault(&m_attributes, &signals));
    SetFlag(POSIX_SPAWN_SETSIGDEF);
}

void CSpawnSetup::DefaultAllSignals() {
    sigset_t all;
    sigfillset(&all);
    SetDefaults(all);
}

void CSpawnSetup::DefaultSignals(std::initializer_list<int> signals) {
    sigset_t chosen;
    sigemptyset(&chosen);
    for (const int signal : signals) sigaddset(&chosen, signal);
    SetDefaults(chosen);
}

void CSpawnSetup::OwnProcessGroup() {
    // Group 0 makes the child's own process ID its group ID.
    if (Ok()) Step(::posix_spawnattr_setpgroup(&m_attributes, 0));
    SetFlag(POSIX_SPAWN_SETPGROUP);
}

int CSpawnSetup::Spawn(pid_t* pid, const char* program, char* const* argv,
                       char* const* envp) const {
    // On a failed setup *pid is left untouched.
    if (!Ok()) return m_nError;
    return syscalls::Table().posix_spawn(pid, program, &m_actions, &m_attributes, argv, envp);
}

std::vector<char*> SpawnVector(const std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& text : strings) pointers.push_back(const_cast<char*>(text.c_str()));
    // The null pointer marks the end of the list: two strings give three pointers. Changing or
    // moving the strings afterwards can leave the pointers dangling.
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace kavro::platform::posix
