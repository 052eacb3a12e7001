// The interpreter's numeric rules for Add, Sub, Mul, Div, Rem, Neg and the ordering comparisons:
// integers wrap, floats contaminate, ratios are exact (128-bit intermediates, then normalised).
// The interpreter inlines the integer fast paths and calls these for everything else.
#pragma once

#include <cstdint>

#include "syntax/result.h"
#include "vm/value.h"
#include "vm/vm_error.h"

namespace quarvel::vm {

using ValueResult = Result<VMValue, VMError>;

// Two's-complement arithmetic on 64 bits that wraps on overflow.
constexpr std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrapping_neg(std::int64_t a) {
  return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a));
}

ValueResult arith_add(VMValue a, VMValue b);
ValueResult arith_sub(VMValue a, VMValue b);
ValueResult arith_mul(VMValue a, VMValue b);
ValueResult arith_div(VMValue a, VMValue b);
ValueResult arith_rem(VMValue a, VMValue b);
ValueResult arith_neg(VMValue a);

enum class Comparison : std::uint8_t { Lt, Le, Gt, Ge };
Result<bool, VMError> arith_compare(Comparison op, VMValue a, VMValue b);

// A number as a double: an Int converted, a Float itself, a Ratio as numerator / denominator.
bool number_to_double(VMValue v, double& out);

}  // namespace quarvel::vm
