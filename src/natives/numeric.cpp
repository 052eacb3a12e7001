// Numeric natives: arithmetic and comparison over the numeric tower, integer division, parity and
// number tests. The math library, gcd/lcm and bits, parsing, and constants are in numeric_*.cpp.
#include "natives/native_support.h"
#include "vm/arithmetic.h"
#include "vm/int128.h"

namespace quarvel::natives {

namespace {

using vm::Int128;

// An exact number as a 128-bit fraction.
struct Fraction {
  // Built from an Int as n/1 or copied from a ratio's parts; it is not kept reduced between steps
  // unless fold_step reduces it.
  Int128 numer;
  Int128 denom;
};

// Leaves out untouched and returns false for Floats and non-numbers, so callers must either check
// the result or have already validated the argument.
bool to_fraction(VMValue v, Fraction& out) {
  if (v.is_int()) {
    out = {Int128(v.int_value()), Int128(1)};
    return true;
  }
  if (v.is_ratio()) {
    out = {Int128(v.numer()), Int128(v.denom())};
    return true;
  }
  return false;
}

// Used by fold to validate every argument before any arithmetic starts.
bool is_number(VMValue v) { return v.is_int() || v.is_float() || v.is_ratio(); }

// Shared by every exact path whose intermediate or final value leaves the representable range.
const VMError kRatioOverflow = VMError::type_error("ratio overflow");

// Turns normalization failures into errors: a zero denominator becomes division by zero and an
// out-of-range result becomes "ratio overflow". A normalized denominator of 1 yields an Int
// instead of a ratio.
NativeResult fraction_to_value(const Fraction& f) {
  const vm::NormalizedRatio r = vm::normalize_ratio(f.numer, f.denom);
  switch (r.status) {
    case vm::RatioStatus::DivisionByZero:
      return fail(VMError::division_by_zero());
    case vm::RatioStatus::Overflow:
      return fail(kRatioOverflow);
    case vm::RatioStatus::Ok:
      break;
  }
  if (r.denom == 1) return VMValue::integer(r.numer);
  return VMValue::ratio(r.numer, r.denom);
}

// Divides both parts by their gcd, keeping the intermediates small.
void reduce(Fraction& f) {
  // A gcd of 0 or 1 leaves the fraction as it is. Otherwise both parts are divided by it, for
  // example 6/4 with gcd 2 becomes 3/2.
  const vm::UInt128 g = Int128::gcd(f.numer, f.denom);
  if (g.is_zero() || g == vm::UInt128(1)) return;
  const Int128 divisor = Int128::from_bits(g);
  f.numer = Int128::divmod(f.numer, divisor).quot;
  f.denom = Int128::divmod(f.denom, divisor).quot;
}

enum class FoldOp : std::uint8_t { Add, Sub, Mul };

// The exact fold of +, - and *; false when an intermediate leaves 128 bits.
bool fold_step(FoldOp op, Fraction& acc, const Fraction& x) {
  Fraction next;
  if (op == FoldOp::Mul) {
    // For a product, a/b times c/d has numerator a*c; the denominator b*d is computed below for
    // every operation.
    if (!Int128::checked_mul(acc.numer, x.numer, next.numer)) return false;
  } else {
    Int128 left, right;
    // For a sum or difference, a/b ± c/d becomes (a*d ± c*b)/(b*d). For 1/2 + 1/3 that gives left
    // 3, right 2, numerator 5 and denominator 6.
    if (!Int128::checked_mul(acc.numer, x.denom, left) || !Int128::checked_mul(x.numer, acc.denom, right)) return false;
    if (!(op == FoldOp::Add ? Int128::checked_add(left, right, next.numer)
                            : Int128::checked_sub(left, right, next.numer)))
      return false;
  }
  if (!Int128::checked_mul(acc.denom, x.denom, next.denom)) return false;
  // Reducing after each step keeps long folds from overflowing. acc is assigned only on success,
  // so a failed step leaves it unchanged.
  reduce(next);
  acc = next;
  return true;
}

// +, * and - with two or more arguments: floating-point when any argument is a Float.
NativeResult fold(NativeArgs args, FoldOp op, const Fraction& start, double float_start, bool from_first,
                  const char* message) {
  bool any_float = false;
  // Every argument is type-checked first, so a non-number fails even when a Float elsewhere would
  // have sent the fold down the double path.
  for (const VMValue& v : args) {
    if (!is_number(v)) return fail(VMError::type_error(message));
    any_float = any_float || v.is_float();
  }
  std::size_t i = 0;
  // One Float switches the whole fold to doubles, converting exact arguments too: (+ 1/2 0.25)
  // gives 0.75.
  if (any_float) {
    double acc = float_start;
    // Subtraction starts from the first argument rather than from float_start. Addition and
    // multiplication start from the identity value 0.0 or 1.0.
    if (from_first) vm::number_to_double(args[i++], acc);
    for (; i < args.size(); ++i) {
      double x;
      vm::number_to_double(args[i], x);
      acc = op == FoldOp::Add ? acc + x : op == FoldOp::Sub ? acc - x : acc * x;
    }
    return VMValue::floating(acc);
  }
  Fraction acc = start;
  // The same rule applies on the exact path, which is why the empty start value passed by
  // native_sub is never used.
  if (from_first) to_fraction(args[i++], acc);
  for (; i < args.size(); ++i) {
    Fraction x;
    to_fraction(args[i], x);
    if (!fold_step(op, acc, x)) return fail(kRatioOverflow);
  }
  return fraction_to_value(acc);
}

NativeResult divide_two(VMValue a, VMValue b) {
  if (a.is_float() || b.is_float()) {
    double x, y;
    if (!vm::number_to_double(a, x) || !vm::number_to_double(b, y)) return fail(VMError::type_error("/ requires numbers"));
    // A Float zero divisor fails here, unlike the one-argument Float reciprocal in native_div.
    if (y == 0.0) return fail(VMError::division_by_zero());
    return VMValue::floating(x / y);
  }
  Fraction x, y;
  if (!to_fraction(a, x) || !to_fraction(b, y)) return fail(VMError::type_error("/ requires numbers"));
  // Checks the divisor's numerator, so both 0 and a zero ratio fail before any multiplication
  // happens.
  if (y.numer.is_zero()) return fail(VMError::division_by_zero());
  Fraction q;
  // Computes (a/b)/(c/d) as (a*d)/(b*c), for example (1/2)/(3/4) gives 4/6, and leaves reduction
  // and sign handling to fraction_to_value.
  if (!Int128::checked_mul(x.numer, y.denom, q.numer) || !Int128::checked_mul(x.denom, y.numer, q.denom))
    return fail(kRatioOverflow);
  return fraction_to_value(q);
}

// compare_numbers: -1, 0 or 1.
Result<int, VMError> compare_numbers(VMValue a, VMValue b) {
  if (a.is_float() || b.is_float()) {
    double x, y;
    if (!vm::number_to_double(a, x) || !vm::number_to_double(b, y))
      return fail(VMError::type_error("comparison requires numbers"));
    if (x < y) return -1;
    if (x > y) return 1;
    if (x == y) return 0;
    // Only a NaN makes all three tests false, so any comparison involving NaN fails instead of
    // returning an order.
    return fail(VMError::type_error("invalid float"));
  }
  Fraction x, y;
  if (!to_fraction(a, x) || !to_fraction(b, y)) return fail(VMError::type_error("comparison requires numbers"));
  // Cross-multiplies so no division is needed. For 1/3 against 1/2, l is 1*2=2 and r is 1*3=3, so
  // the result is -1.
  Int128 l = Int128::mul64(x.numer.to_i64(), y.denom.to_i64()), r = Int128::mul64(y.numer.to_i64(), x.denom.to_i64());
  // Multiplying by a negative denominator flips the inequality, so the products are negated when
  // exactly one denominator is negative.
  if (x.denom.is_negative() != y.denom.is_negative()) {
    l = -l;
    r = -r;
  }
  return l < r ? -1 : (l > r ? 1 : 0);
}

// <, <=, >, >=: every adjacent pair must satisfy the relation.
template <class Holds>
NativeResult compare_chain(NativeArgs args, Holds holds) {
  // Compares each adjacent pair in order and returns at the first error or the first pair that
  // does not hold.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto order = compare_numbers(args[i - 1], args[i]);
    if (!order) return fail(std::move(order).error());
    if (!holds(*order)) return VMValue::boolean(false);
  }
  return VMValue::boolean(true);
}

// Both arguments of an exact-2 integer native.
Result<std::pair<std::int64_t, std::int64_t>, VMError> two_ints(NativeArgs args, const char* message) {
  // Checks the arity before the types, so (quot 1) reports an arity mismatch rather than a type
  // error.
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  if (!args[0].is_int() || !args[1].is_int()) return fail(VMError::type_error(message));
  return std::pair{args[0].int_value(), args[1].int_value()};
}

}  // namespace

NativeResult native_add(VM&, NativeArgs args) {
  // Starts from 0/1 and 0.0, so (+) gives the Int 0.
  return fold(args, FoldOp::Add, {Int128(0), Int128(1)}, 0.0, false, "+ requires numbers");
}

NativeResult native_mul(VM&, NativeArgs args) {
  return fold(args, FoldOp::Mul, {Int128(1), Int128(1)}, 1.0, false, "* requires numbers");
}

NativeResult native_sub(VM&, NativeArgs args) {
  // With no arguments it returns 0 directly, because fold would otherwise read args[0] when
  // starting from the first argument.
  if (args.empty()) return VMValue::integer(0);
  if (args.size() == 1) {
    const VMValue x = args[0];
    if (x.is_int()) return VMValue::integer(vm::wrapping_neg(x.int_value()));
    if (x.is_float()) return VMValue::floating(-x.float_value());
    // Negating the numerator and renormalizing keeps the sign handling in one place.
    if (x.is_ratio()) return fraction_to_value({-Int128(x.numer()), Int128(x.denom())});
    return fail(VMError::type_error("- requires numbers"));
  }
  return fold(args, FoldOp::Sub, {}, 0.0, true, "- requires numbers");
}

NativeResult native_div(VM&, NativeArgs args) {
  if (args.empty()) return fail(VMError::arity_mismatch(1, 0));
  if (args.size() == 1) {
    // A Float 0.0 is not checked, so IEEE division gives an infinity here.
    if (args[0].is_float()) return VMValue::floating(1.0 / args[0].float_value());
    return divide_two(VMValue::integer(1), args[0]);
  }
  // acc holds each partial quotient, and the first failing division ends the chain with its error.
  VMValue acc = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto q = divide_two(acc, args[i]);
    if (!q) return q;
    acc = *q;
  }
  return acc;
}

NativeResult native_eq(VM& vm, NativeArgs args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (!vm.values_equal(args[i - 1], args[i])) return VMValue::boolean(false);
  return VMValue::boolean(true);
}

NativeResult native_lt(VM&, NativeArgs args) {
  return compare_chain(args, [](int o) { return o < 0; });
}
NativeResult native_le(VM&, NativeArgs args) {
  return compare_chain(args, [](int o) { return o <= 0; });
}
NativeResult native_gt(VM&, NativeArgs args) {
  return compare_chain(args, [](int o) { return o > 0; });
}
NativeResult native_ge(VM&, NativeArgs args) {
  return compare_chain(args, [](int o) { return o >= 0; });
}

NativeResult native_is_number(VM&, NativeArgs args) { return VMValue::boolean(is_number(arg_or_nil(args, 0))); }
NativeResult native_is_ratio(VM&, NativeArgs args) { return VMValue::boolean(arg_or_nil(args, 0).is_ratio()); }

NativeResult native_is_int(VM&, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  return VMValue::boolean(args[0].is_int());
}

NativeResult native_is_float(VM&, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  return VMValue::boolean(args[0].is_float());
}

// quot, rem, mod: the quotient of the most negative integer by -1 (2^63) has no Int and fails;
// the remainders there are 0, which fits.
NativeResult native_quot(VM&, NativeArgs args) {
  auto ints = two_ints(args, "quot requires integers");
  if (!ints) return fail(std::move(ints).error());
  const auto [a, b] = *ints;
  // Here a zero divisor is a value error, while the / path reports division_by_zero.
  if (b == 0) return fail(VMError::value_error("division by zero"));
  if (b == -1 && a == INT64_MIN) return fail(VMError::value_error("integer overflow"));
  // -1 is handled apart from the / operator, because the one overflowing case was rejected just
  // above.
  if (b == -1) return VMValue::integer(-a);
  return VMValue::integer(a / b);
}

NativeResult native_rem(VM&, NativeArgs args) {
  auto ints = two_ints(args, "rem requires integers");
  if (!ints) return fail(std::move(ints).error());
  const auto [a, b] = *ints;
  if (b == 0) return fail(VMError::value_error("division by zero"));
  // Returns 0 directly, because C++'s % is undefined for INT64_MIN % -1.
  if (b == -1) return VMValue::integer(0);
  return VMValue::integer(a % b);
}

NativeResult native_mod(VM&, NativeArgs args) {
  auto ints = two_ints(args, "mod requires integers");
  if (!ints) return fail(std::move(ints).error());
  const auto [a, b] = *ints;
  if (b == 0) return fail(VMError::value_error("division by zero"));
  if (b == -1) return VMValue::integer(0);
  std::int64_t r = a % b;
  // For (mod -7 3), r is -1, which has a different sign from 3, so the result becomes -1 + 3 = 2.
  if (r != 0 && ((r < 0) != (b < 0))) r += b;  // the sign of the divisor
  return VMValue::integer(r);
}

NativeResult native_is_even(VM&, NativeArgs args) {
  if (args.empty() || !args[0].is_int()) return fail(VMError::type_error("even? requires an integer"));
  // Testing the low bit also works for negative Ints: -3 & 1 is 1, so -3 is odd.
  return VMValue::boolean((args[0].int_value() & 1) == 0);
}

NativeResult native_is_odd(VM&, NativeArgs args) {
  if (args.empty() || !args[0].is_int()) return fail(VMError::type_error("odd? requires an integer"));
  return VMValue::boolean((args[0].int_value() & 1) != 0);
}

}  // namespace quarvel::natives
