// The help reader's limits and Landlock rules (see sandbox.h). Landlock is reached through
// its three system calls directly; the kernel's own header gives their numbers and the rule
// layouts, and the ABI version the kernel reports decides which rights it knows.
#include "reader/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace kavro::reader {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool Limit(int resource, uint64_t value) {
    rlimit current{};
    if (::getrlimit(resource, &current) != 0) return false;
    rlim_t wanted = static_cast<rlim_t>(value);
    // Never above what the reader was given.
    if (current.rlim_max != RLIM_INFINITY && current.rlim_max < wanted) wanted = current.rlim_max;
    const rlimit lowered{wanted, wanted};
    return ::setrlimit(resource, &lowered) == 0;
}

#ifdef SYS_landlock_create_ruleset
long CreateRuleset(const landlock_ruleset_attr* attr, size_t size, uint32_t flags) {
    return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}
long AddRule(int ruleset, landlock_rule_type type, const void* attr, uint32_t flags) {
    return ::syscall(SYS_landlock_add_rule, ruleset, type, attr, flags);
}
long RestrictSelf(int ruleset, uint32_t flags) {
    return ::syscall(SYS_landlock_restrict_self, ruleset, flags);
}
#endif

}  // namespace

bool ApplyLimits(uint64_t maxFileBytes) {
    // A file write beyond the limit fails (EFBIG) instead of ending the reader.
    ::signal(SIGXFSZ, SIG_IGN);
    bool ok = Limit(RLIMIT_CORE, 0);
    ok = Limit(RLIMIT_CPU, kCpuSeconds) && ok;
    if (!kSanitized) ok = Limit(RLIMIT_AS, kAddressSpaceBytes) && ok;
    ok = Limit(RLIMIT_FSIZE, maxFileBytes) && ok;
    ok = Limit(RLIMIT_NOFILE, kOpenFiles) && ok;
    ok = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ok;
    // No core file, and no other process of the user may attach to it.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    return ok;
}

Confinement RestrictWrites(const std::vector<std::string>& writable) {
#ifndef SYS_landlock_create_ruleset
    (void)writable;
    return Confinement::kUnavailable;
#else
    const long abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return Confinement::kUnavailable;  // ENOSYS or EOPNOTSUPP: no Landlock here
    uint64_t writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                      LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                      LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                      LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
    if (abi >= 2) writes |= LANDLOCK_ACCESS_FS_REFER;
#endif
#ifdef LANDLOCK_ACCESS_FS_TRUNCATE
    if (abi >= 3) writes |= LANDLOCK_ACCESS_FS_TRUNCATE;
#endif
    // Reading stays free (the help file, the cache); writing is handled, and so is execution,
    // which no rule grants.
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = writes | LANDLOCK_ACCESS_FS_EXECUTE;
    const long ruleset = CreateRuleset(&attr, sizeof attr, 0);
    if (ruleset < 0) return Confinement::kFailed;
    const int rules = static_cast<int>(ruleset);
    bool ok = true;
    for (const std::string& folder : writable) {
        const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;  // a folder that cannot be had is simply not writable
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = writes;
        beneath.parent_fd = fd;
        ok = AddRule(rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0 && ok;
        ::close(fd);
    }
    ok = ok && RestrictSelf(rules, 0) == 0;
    ::close(rules);
    return ok ? Confinement::kApplied : Confinement::kFailed;
#endif
}

}  // namespace kavro::reader
