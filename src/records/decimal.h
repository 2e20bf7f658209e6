// The decimal reading that link IDs and numeric fields share, as the C run-time's atoi reads:
// leading white space skipped, an optional sign, then digits up to the first other character.
//
//   ReadDecimal("  57")  -> 57      ReadDecimal("12abc") -> 12     ReadDecimal("abc") -> 0
//   ReadDecimal("-7")    -> -7      ReadDecimal("")      -> 0
//
// A number beyond the 32-bit range reads as the nearest limit, as strtol clamps it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavro::detail {

int32_t ReadDecimal(std::string_view text);

}  // namespace kavro::detail
