// POSIX layer; standard library and <sys/stat.h> only.
//
// The name of a compiled help file's unpacked copy in the cache, "<path key>-<stamp key>":
// hashes of the file's absolute path and of its size, modification and change times, inode
// and device, so any change of the file gives a new name. The library makes it from fstat of
// the descriptor it hands the help reader, and the reader checks it against the same
// descriptor before and after it unpacks, so a copy is only ever published under the name of
// the file that was read.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro::platform::posix::chm {

// "0123456789abcdef-0123456789abcdef" for the file at `path` (absolute) with status `info`.
std::string CopyName(std::string_view path, const struct stat& info);

// The 64-bit FNV-1a hash of `size` bytes, continuing from `hash` (kFnvBasis to start), and a
// value as 16 lower-case hex digits: the two pieces of a copy's name, also used by the cache
// for the names of its temporary trees.
inline constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
uint64_t Fnv1a(uint64_t hash, const void* data, size_t size);
std::string Hex16(uint64_t value);

// True when `name` has the form CopyName gives (33 characters: 16 hex digits, "-", 16 more).
bool IsCopyName(std::string_view name);

}  // namespace kavro::platform::posix::chm
