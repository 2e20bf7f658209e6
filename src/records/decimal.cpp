// Decimal reading of link IDs and numeric fields.
#include "records/decimal.h"

#include <limits>

namespace kavro::detail {

// Skips white space, notes the sign, then gathers digits in 64 bits and clamps the result to 32.
int32_t ReadDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    // One past the largest positive value, so that "-2147483648" is reached exactly.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping at every digit keeps the next multiplication by ten far inside 64 bits, however
        // long the text.
        if (value > kLimit) value = kLimit;  // stays above the range; clamped below
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace kavro::detail
