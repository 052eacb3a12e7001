// The slow paths of the interpreter's arithmetic and comparison operations.
#include "vm/arithmetic.h"

#include <cmath>

#include "vm/int128.h"

namespace quarvel::vm {

namespace {

// Message shared by every operation that meets a non-number.
const char* const kExpectedNumbers = "expected numbers";

// An Int n counts as n/1.
bool exact_parts(VMValue v, std::int64_t& numer, std::int64_t& denom) {
  // Fails for floats and non-numbers, which callers use as their type check.
  if (v.is_int()) {
    numer = v.int_value();
    denom = 1;
    return true;
  }
  if (v.is_ratio()) {
    numer = v.numer();
    denom = v.denom();
    return true;
  }
  return false;
}

bool is_number(VMValue v) { return v.is_int() || v.is_float() || v.is_ratio(); }

// Reduces the 128-bit fraction with normalize_ratio; a result whose denominator is 1 becomes an
// Int, so 6/3 gives 2 while 1/2 stays a ratio. A zero denominator and an overflow status each
// become errors.
ValueResult from_fraction(Int128 numer, Int128 denom) {
  const NormalizedRatio r = normalize_ratio(numer, denom);
  switch (r.status) {
    case RatioStatus::DivisionByZero:
      return fail(VMError::division_by_zero());
    case RatioStatus::Overflow:
      return fail(VMError::type_error("ratio overflow"));
    case RatioStatus::Ok:
      break;
  }
  if (r.denom == 1) return VMValue::integer(r.numer);
  return VMValue::ratio(r.numer, r.denom);
}

enum class Op : std::uint8_t { Add, Sub, Mul };

// Floats contaminate: if either operand is a float, both become doubles, so 1/2 + 0.25 gives Float
// 0.75.
ValueResult float_or_exact(Op op, VMValue a, VMValue b) {
  if (a.is_float() || b.is_float()) {
    double x, y;
    if (!number_to_double(a, x) || !number_to_double(b, y)) return fail(VMError::type_error(kExpectedNumbers));
    switch (op) {
      case Op::Add:
        return VMValue::floating(x + y);
      case Op::Sub:
        return VMValue::floating(x - y);
      case Op::Mul:
        return VMValue::floating(x * y);
    }
  }
  // Exact path: a/b + c/d = (a*d + c*b)/(b*d). Each product of two 64-bit values fits in 128 bits,
  // so 1/2 + 1/3 = (3 + 2)/6 = 5/6 without overflow.
  std::int64_t n1, d1, n2, d2;
  if (!exact_parts(a, n1, d1) || !exact_parts(b, n2, d2)) return fail(VMError::type_error(kExpectedNumbers));
  switch (op) {
    case Op::Add:
      return from_fraction(Int128::mul64(n1, d2) + Int128::mul64(n2, d1), Int128::mul64(d1, d2));
    case Op::Sub:
      return from_fraction(Int128::mul64(n1, d2) - Int128::mul64(n2, d1), Int128::mul64(d1, d2));
    case Op::Mul:
      return from_fraction(Int128::mul64(n1, n2), Int128::mul64(d1, d2));
  }
  // Not reached: the switch above returns for every Op.
  return fail(VMError::type_error(kExpectedNumbers));
}

}  // namespace

// A ratio becomes the quotient of its two parts as doubles, so very large parts lose precision.
bool number_to_double(VMValue v, double& out) {
  if (v.is_int()) {
    out = static_cast<double>(v.int_value());
  } else if (v.is_float()) {
    out = v.float_value();
  } else if (v.is_ratio()) {
    out = static_cast<double>(v.numer()) / static_cast<double>(v.denom());
  } else {
    return false;
  }
  return true;
}

ValueResult arith_add(VMValue a, VMValue b) {
  // Int with Int wraps instead of promoting: INT64_MAX + 1 gives INT64_MIN.
  if (a.is_int() && b.is_int()) return VMValue::integer(wrapping_add(a.int_value(), b.int_value()));
  return float_or_exact(Op::Add, a, b);
}

ValueResult arith_sub(VMValue a, VMValue b) {
  if (a.is_int() && b.is_int()) return VMValue::integer(wrapping_sub(a.int_value(), b.int_value()));
  return float_or_exact(Op::Sub, a, b);
}

ValueResult arith_mul(VMValue a, VMValue b) {
  if (a.is_int() && b.is_int()) return VMValue::integer(wrapping_mul(a.int_value(), b.int_value()));
  return float_or_exact(Op::Mul, a, b);
}

// Int divided by Int stays an Int only when exact: 6 / 3 gives 2, while 7 / 2 gives the ratio 7/2
// through from_fraction.
ValueResult arith_div(VMValue a, VMValue b) {
  if (a.is_int() && b.is_int()) {
    const std::int64_t x = a.int_value(), y = b.int_value();
    if (y == 0) return fail(VMError::division_by_zero());
    // The quotient of the most negative integer by -1 does not fit: it is a ratio overflow.
    if (y == -1 && x == INT64_MIN) return fail(VMError::type_error("ratio overflow"));
    if (x % y == 0) return VMValue::integer(x / y);
    return from_fraction(Int128(x), Int128(y));
  }
  // With a float operand, a zero divisor raises an error only when the other side is a ratio; a
  // float or Int divided by 0.0 or 0 follows IEEE rules, e.g. 1.0 / 0 gives infinity.
  if (a.is_float() || b.is_float()) {
    // Checked first because the results of number_to_double are ignored below.
    if (!is_number(a) || !is_number(b)) return fail(VMError::type_error(kExpectedNumbers));
    double x, y;
    number_to_double(a, x);
    number_to_double(b, y);
    if (a.is_float() && b.is_ratio() && y == 0.0) return fail(VMError::division_by_zero());
    if (a.is_ratio() && b.is_float() && y == 0.0) return fail(VMError::division_by_zero());
    return VMValue::floating(x / y);
  }
  std::int64_t n1, d1, n2, d2;
  if (!exact_parts(a, n1, d1) || !exact_parts(b, n2, d2)) return fail(VMError::type_error(kExpectedNumbers));
  // (a/b) / (c/d) = (a*d)/(b*c), so a zero c leaves a zero denominator, which from_fraction
  // reports as division by zero; (1/2) / (3/4) gives 4/6, reduced to 2/3.
  return from_fraction(Int128::mul64(n1, d2), Int128::mul64(d1, n2));
}

ValueResult arith_rem(VMValue a, VMValue b) {
  if (a.is_int() && b.is_int()) {
    const std::int64_t x = a.int_value(), y = b.int_value();
    if (y == 0) return fail(VMError::division_by_zero());
    if (y == -1) return VMValue::integer(0);  // also the most negative integer, whose quotient overflows
    return VMValue::integer(x % y);
  }
  // Ints and floats mix here through fmod, whose result takes the dividend's sign (-7.0 rem 2
  // gives -1.0); any ratio operand is rejected.
  const bool a_ok = a.is_int() || a.is_float(), b_ok = b.is_int() || b.is_float();
  if (a_ok && b_ok) return VMValue::floating(std::fmod(*a.as_float(), *b.as_float()));
  return fail(VMError::type_error(kExpectedNumbers));
}

ValueResult arith_neg(VMValue a) {
  // Negation wraps like the other Int operations, so INT64_MIN negates to itself; a ratio negates
  // its numerator and keeps its denominator.
  if (a.is_int()) return VMValue::integer(wrapping_neg(a.int_value()));
  if (a.is_float()) return VMValue::floating(-a.float_value());
  if (a.is_ratio()) return VMValue::ratio(wrapping_neg(a.numer()), a.denom());
  return fail(VMError::type_error("expected number"));
}

Result<bool, VMError> arith_compare(Comparison op, VMValue a, VMValue b) {
  int order;  // -1, 0, 1
  if (a.is_int() && b.is_int()) {
    order = a.int_value() < b.int_value() ? -1 : (a.int_value() > b.int_value() ? 1 : 0);
  } else if ((a.is_int() || a.is_float()) && (b.is_int() || b.is_float())) {
    // Int and float mixes return here, comparing as doubles, so a NaN makes every comparison false
    // instead of raising an error.
    const double x = *a.as_float(), y = *b.as_float();
    switch (op) {  // comparisons with NaN are simply false here
      case Comparison::Lt:
        return x < y;
      case Comparison::Le:
        return x <= y;
      case Comparison::Gt:
        return x > y;
      case Comparison::Ge:
        return x >= y;
    }
    return false;
  } else if ((a.is_float() && b.is_ratio()) || (a.is_ratio() && b.is_float())) {
    double x, y;
    number_to_double(a, x);
    number_to_double(b, y);
    if (std::isnan(x) || std::isnan(y)) return fail(VMError::type_error("invalid float"));
    order = x < y ? -1 : (x > y ? 1 : 0);
  } else {
    std::int64_t n1, d1, n2, d2;
    // What remains is exact on both sides, Int with ratio or ratio with ratio, compared without
    // rounding.
    if (!exact_parts(a, n1, d1) || !exact_parts(b, n2, d2)) return fail(VMError::type_error(kExpectedNumbers));
    // Cross-multiply with positive denominators.
    Int128 l = Int128::mul64(n1, d2), r = Int128::mul64(n2, d1);
    // Cross-multiplying by d1*d2 flips the inequality when exactly one denominator is negative,
    // and negating both sides undoes that: for 1/-2 against 1/3, l = 3 and r = -2 become -3 and 2,
    // so order is -1.
    if ((d1 < 0) != (d2 < 0)) {
      l = -l;
      r = -r;
    }
    order = l < r ? -1 : (l > r ? 1 : 0);
  }
  // Maps the three-way order onto the requested comparison for every path except the Int and float
  // one.
  switch (op) {
    case Comparison::Lt:
      return order < 0;
    case Comparison::Le:
      return order <= 0;
    case Comparison::Gt:
      return order > 0;
    case Comparison::Ge:
      return order >= 0;
  }
  return false;
}

}  // namespace quarvel::vm
