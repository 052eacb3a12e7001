// Integer natives beyond division: gcd, lcm, numerator and denominator, and the bit operations
// (two's complement on 64 bits).
#include <cstdint>
#include <numeric>

#include "natives/native_support.h"

namespace quarvel::natives {

namespace {

// |n| as an unsigned number, exact for the most negative integer (2^63).
constexpr std::uint64_t magnitude(std::int64_t n) {
  return n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
}

constexpr std::uint64_t kMaxInt = static_cast<std::uint64_t>(INT64_MAX);

// A gcd or lcm of 2^63 (only reachable through the most negative integer) has no Int.
VMError integer_overflow() { return VMError::value_error("integer overflow"); }

struct IntPair {
  std::int64_t a;
  std::int64_t b;
};

// Exact 2, both Int.
Result<IntPair, VMError> two_ints(NativeArgs args, const char* message) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  if (!args[0].is_int() || !args[1].is_int()) return fail(VMError::type_error(message));
  return IntPair{args[0].int_value(), args[1].int_value()};
}

// Exact 2, both Int: op of their two's-complement bits.
template <class Op>
NativeResult bitwise(NativeArgs args, const char* message, Op op) {
  auto ints = two_ints(args, message);
  if (!ints) return fail(std::move(ints).error());
  return VMValue::integer(static_cast<std::int64_t>(op(static_cast<std::uint64_t>(ints->a), ints->b)));
}

}  // namespace

NativeResult native_gcd(VM&, NativeArgs args) {
  auto ints = two_ints(args, "gcd requires integers");
  if (!ints) return fail(std::move(ints).error());
  const std::uint64_t g = std::gcd(magnitude(ints->a), magnitude(ints->b));
  if (g > kMaxInt) return fail(integer_overflow());
  return VMValue::integer(static_cast<std::int64_t>(g));
}

// |a| / gcd × |b|, wrapping on 64 bits; with the most negative integer the true result is a
// non-zero multiple of 2^63, which no Int holds, so that fails instead.
NativeResult native_lcm(VM&, NativeArgs args) {
  auto ints = two_ints(args, "lcm requires integers");
  if (!ints) return fail(std::move(ints).error());
  if (ints->a == 0 || ints->b == 0) return VMValue::integer(0);
  const std::uint64_t x = magnitude(ints->a), y = magnitude(ints->b);
  if (x > kMaxInt || y > kMaxInt) return fail(integer_overflow());
  return VMValue::integer(static_cast<std::int64_t>(x / std::gcd(x, y) * y));
}

NativeResult native_numerator(VM&, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  if (args[0].is_int()) return args[0];
  if (args[0].is_ratio()) return VMValue::integer(args[0].numer());
  return fail(VMError::type_error("numerator requires a ratio or integer"));
}

NativeResult native_denominator(VM&, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  if (args[0].is_int()) return VMValue::integer(1);
  if (args[0].is_ratio()) return VMValue::integer(args[0].denom());
  return fail(VMError::type_error("denominator requires a ratio or integer"));
}

NativeResult native_bit_and(VM&, NativeArgs args) {
  return bitwise(args, "bit-and requires integers",
                 [](std::uint64_t a, std::int64_t b) { return a & static_cast<std::uint64_t>(b); });
}

NativeResult native_bit_or(VM&, NativeArgs args) {
  return bitwise(args, "bit-or requires integers",
                 [](std::uint64_t a, std::int64_t b) { return a | static_cast<std::uint64_t>(b); });
}

NativeResult native_bit_xor(VM&, NativeArgs args) {
  return bitwise(args, "bit-xor requires integers",
                 [](std::uint64_t a, std::int64_t b) { return a ^ static_cast<std::uint64_t>(b); });
}

NativeResult native_bit_not(VM&, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  if (!args[0].is_int()) return fail(VMError::type_error("bit-not requires an integer"));
  return VMValue::integer(~args[0].int_value());
}

// Shift counts are taken modulo 64 (n AND 63), so (bit-shift-left 1 64) is 1.
NativeResult native_bit_shift_left(VM&, NativeArgs args) {
  return bitwise(args, "bit-shift-left requires integers",
                 [](std::uint64_t a, std::int64_t n) { return a << (static_cast<std::uint64_t>(n) & 63); });
}

// Arithmetic: the sign bit fills the vacated places.
NativeResult native_bit_shift_right(VM&, NativeArgs args) {
  return bitwise(args, "bit-shift-right requires integers", [](std::uint64_t a, std::int64_t n) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(a) >> (static_cast<std::uint64_t>(n) & 63));
  });
}

}  // namespace quarvel::natives
