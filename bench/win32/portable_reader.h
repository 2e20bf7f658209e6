// The library's portable INI reader (service/profile_reader.h) used the way the posix layer's
// GetPrivateProfileStringA uses it: read the file whole, find the value, cut it to a 260-byte
// buffer, or give the default "KeyNotFound!".
#pragma once

#include <string>

namespace kavro::bench {

std::string PortableRead(const std::string& path, const std::string& section,
                         const std::string& key);

}  // namespace kavro::bench
