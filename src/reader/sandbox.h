// The help reader's own confinement, applied by the reader to itself before it reads a byte of
// the help file:
//   - resource limits: CPU time (kCpuSeconds), address space (kAddressSpaceBytes; not in
//     sanitizer builds, whose shadow memory needs terabytes of it), the size of any file it
//     writes (the cache's per-archive cap, so a write beyond it fails), open files (kOpenFiles)
//     and no core dumps; the limits are lowered hard and soft, so nothing the reader starts
//     or becomes can raise them again;
//   - no new privileges (PR_SET_NO_NEW_PRIVS): nothing it could execute gains any;
//   - where the kernel has Landlock, writes only beneath the folders named (the cache's), no
//     execution of any file at all; a kernel without it (or with it turned off) is left
//     quietly at the limits above.
// Example:
//   ApplyLimits(uint64_t{1} << 30);
//   RestrictWrites({"/home/u/.cache/kavro/chm"});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::reader {

inline constexpr uint64_t kCpuSeconds = 60;
inline constexpr uint64_t kAddressSpaceBytes = uint64_t{2} << 30;
inline constexpr uint64_t kOpenFiles = 64;
// The wall-clock bound of the unpack that goes on after the answer (main.cpp).
inline constexpr unsigned kBackgroundSeconds = 300;

// False when a limit could not be set (the reader then refuses to read).
bool ApplyLimits(uint64_t maxFileBytes);

// Landlock: what the kernel confined. kApplied: writes only beneath `writable`; kUnavailable:
// the kernel has no Landlock (nothing changed); kFailed: it has, but the rules could not be
// made (the reader then refuses to read).
enum class Confinement { kApplied, kUnavailable, kFailed };
Confinement RestrictWrites(const std::vector<std::string>& writable);

}  // namespace kavro::reader
