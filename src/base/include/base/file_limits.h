// The size limit of a profile read whole, for every layer that reads one: the portable reader
// (service/profile_reader.h) and the posix backend's reads (platform/posix/regular_file.h).
// Standard library only.
#pragma once

#include <cstddef>

namespace kavro::platform {

// The size limit of a profile (an INI file) read whole without the profile cache in front (the
// lists of sections and keys, a value of a UTF-16 file larger than the cache keeps, a file the
// portable reader reads): no INI file in use comes near it, and it keeps one call from taking
// gigabytes of the host's memory. A larger file is refused as a whole.
inline constexpr std::size_t kMaxProfileBytes = std::size_t{256} << 20;

}  // namespace kavro::platform
