// Portable: standard library only (the posix backend and the test fake both use it).
//
// The buffer steps of GetPrivateProfileStringA around the INI reader (profile_reader.h): how
// a value, the default text or a list of names is copied into the caller's buffer, as the
// Windows call copies them. Every function takes a buffer of at least one byte (`size` > 0);
// the call itself answers 0 to a null buffer or a size of 0 before it gets here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::service {

// At most size - 1 characters of `value` and a NUL; the number of characters copied.
//   CopyProfileValue("abcdef", buffer, 4)   -> 3, buffer "abc"
uint32_t CopyProfileValue(std::string_view value, char* buffer, uint32_t size);

// The default text of a read that found nothing, without its trailing blanks (as Windows
// drops them), a null default being the empty text; copied as a value.
//   CopyProfileDefault("none  ", buffer, 260)   -> 4, buffer "none"
uint32_t CopyProfileDefault(const char* defaultText, char* buffer, uint32_t size);

// Each name with its NUL, and one more NUL at the end; the result counts the names and their
// NULs, not the last NUL. When the list does not fit, it is cut to size - 2 characters
// followed by two NULs and the result is size - 2. An empty list is two NULs (one when
// size is 1) and gives 0.
//   CopyProfileList({"a", "bc"}, buffer, 260)   -> 5, buffer "a\0bc\0\0"
//   CopyProfileList({"a", "bc"}, buffer, 4)     -> 2, buffer "a\0\0\0"
uint32_t CopyProfileList(const std::vector<std::string>& names, char* buffer, uint32_t size);

}  // namespace kavro::service
