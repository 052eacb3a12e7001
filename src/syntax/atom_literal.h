// Interpretation of reader tokens as literals: nil, booleans, ratios, hex, radix, floats,
// integers, and otherwise symbols.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "syntax/result.h"
#include "syntax/value.h"

namespace quarvel::syntax {

// The value of a non-empty token that is not a keyword, or the reader message for a bad literal.
Result<Value, std::string> parse_atom(std::string_view token);

// A signed 64-bit integer in `base` with an optional leading sign; nullopt when malformed or
// out of range.
std::optional<std::int64_t> parse_integer(std::string_view text, unsigned base);

// numer/denom in lowest terms with a positive denominator, or nullopt when that does not fit in
// 64 bits (only possible with the most negative integer). Precondition: denom != 0.
std::optional<Ratio> reduce_ratio(std::int64_t numer, std::int64_t denom);

}  // namespace quarvel::syntax
