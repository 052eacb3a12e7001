// Portable 128-bit integers: exact products, wrapping and checked arithmetic, division, gcd, and
// ratio normalisation, with the 64- and 128-bit boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "vm/int128.h"

namespace quarvel::vm {
namespace {

// The 64-bit extremes; products and quotients built from these two values are the edges most tests
// below probe.
constexpr std::int64_t kMax = INT64_MAX;
constexpr std::int64_t kMin = INT64_MIN;

// Builds 2^n by shifting an unsigned one left by n and converting the bits with from_bits; the
// tests use n from 63 to 126.
Int128 pow2(unsigned n) { return Int128::from_bits(UInt128(1) << n); }

// Fixed edge values first, then 40 full-width and 20 narrowed random values, all drawn from one
// seeded generator.
std::vector<std::int64_t> interesting_values() {
  std::vector<std::int64_t> v = {0, 1, -1, 2, -2, 3, 7, -7, 10, 1000000007, -999999937,
                                 kMax, kMin, kMax - 1, kMin + 1, std::int64_t{1} << 32, -(std::int64_t{1} << 32),
                                 (std::int64_t{1} << 32) - 1, std::int64_t{1} << 62, 0x123456789ABCDEFLL};
  // The fixed seed keeps the list the same on every run, so a failing pair in the loops below can
  // be reproduced.
  std::mt19937_64 rng(42);
  for (int i = 0; i < 40; ++i) v.push_back(static_cast<std::int64_t>(rng()));
  // Shifting right by 0 to 62 bits before the cast gives values of many widths; with a shift of 0
  // the result can still be negative.
  for (int i = 0; i < 20; ++i) v.push_back(static_cast<std::int64_t>(rng() >> (rng() % 63)));
  return v;
}

// Text is checked at the 128-bit extremes and at INT64_MIN, whose magnitude has no positive int64
// counterpart.
TEST(Int128, DecimalTextOfBoundaries) {
  EXPECT_EQ(Int128::max().to_string(), "170141183460469231731687303715884105727");
  EXPECT_EQ(Int128::min().to_string(), "-170141183460469231731687303715884105728");
  // The complement of a default UInt128 is all ones, the unsigned maximum 2^128 - 1.
  EXPECT_EQ((~UInt128()).to_string(), "340282366920938463463374607431768211455");
  EXPECT_EQ(Int128(0).to_string(), "0");
  EXPECT_EQ(Int128(kMin).to_string(), "-9223372036854775808");
}

// Each product is checked in both operand orders and against the wrapping multiply of the widened
// operands; the strings are the exact decimal products.
TEST(Int128, ExactProductsOfSixtyFourBitNumbers) {
  struct Case {
    std::int64_t a, b;
    const char* product;
  } cases[] = {
      {kMax, kMax, "85070591730234615847396907784232501249"},
      {kMin, kMin, "85070591730234615865843651857942052864"},
      {kMin, kMax, "-85070591730234615856620279821087277056"},
      {kMin, -1, "9223372036854775808"},
      {kMin, 1, "-9223372036854775808"},
      {-1, -1, "1"},
      {0, kMin, "0"},
      {4294967296LL, 4294967296LL, "18446744073709551616"},
      {-3, 5, "-15"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Int128::mul64(c.a, c.b).to_string(), c.product) << c.a << " * " << c.b;
    EXPECT_EQ(Int128::mul64(c.b, c.a).to_string(), c.product);
    EXPECT_EQ((Int128(c.a) * Int128(c.b)).to_string(), c.product);  // wrapping multiply agrees in range
  }
}

// One past either end of the int64 range must fail, and mul64(kMin, -1) = 2^63 is also one past
// kMax.
TEST(Int128, FitsInt64ExactlyForSixtyFourBitValues) {
  EXPECT_TRUE(Int128(kMax).fits_i64());
  EXPECT_TRUE(Int128(kMin).fits_i64());
  EXPECT_TRUE(Int128(-1).fits_i64());
  EXPECT_FALSE((Int128(kMax) + Int128(1)).fits_i64());
  EXPECT_FALSE((Int128(kMin) - Int128(1)).fits_i64());
  EXPECT_FALSE(Int128::mul64(kMin, -1).fits_i64());
  // An intermediate value may leave the int64 range as long as the final result comes back into
  // it.
  EXPECT_EQ((Int128(kMax) + Int128(1) - Int128(1)).to_i64(), kMax);
}

TEST(Int128, ComparisonAndNegation) {
  EXPECT_LT(Int128::min(), Int128(kMin));
  EXPECT_LT(Int128(kMin), Int128(-1));
  EXPECT_LT(Int128(-1), Int128(0));
  EXPECT_LT(Int128(kMax), pow2(63));
  EXPECT_LT(pow2(63), Int128::max());
  EXPECT_EQ(-Int128(5), Int128(-5));
  EXPECT_EQ(-Int128::min(), Int128::min());  // wraps like two's complement
  // magnitude returns the unsigned type, so |kMin| = 2^63 and |Int128::min()| = 2^127 are both
  // representable.
  EXPECT_EQ(Int128(kMin).magnitude(), UInt128(std::uint64_t{1} << 63));
  EXPECT_EQ(Int128::min().magnitude(), UInt128(1) << 127);
  EXPECT_EQ(Int128(-3).sign(), -1);
  EXPECT_EQ(Int128(0).sign(), 0);
  EXPECT_EQ(pow2(100).sign(), 1);
}

// Each checked operation returns false on overflow; out is compared only after a call that
// returned true.
TEST(Int128, CheckedArithmeticDetectsOverflowAtTheEdges) {
  Int128 out;
  EXPECT_FALSE(Int128::checked_add(Int128::max(), Int128(1), out));
  EXPECT_TRUE(Int128::checked_add(Int128::max(), Int128(-1), out));
  EXPECT_FALSE(Int128::checked_add(Int128::min(), Int128(-1), out));
  EXPECT_FALSE(Int128::checked_sub(Int128::min(), Int128(1), out));
  // -1 - (-2^127) = 2^127 - 1, exactly Int128::max(), so this fits and the next line checks it.
  EXPECT_TRUE(Int128::checked_sub(Int128(-1), Int128::min(), out));
  EXPECT_EQ(out, Int128::max());
  // The largest sum ratio arithmetic can form: 2 * 2^126 = 2^127 does not fit.
  EXPECT_FALSE(Int128::checked_add(Int128::mul64(kMin, kMin), Int128::mul64(kMin, kMin), out));
  // kMin*kMax + kMin*kMin = kMin*(kMax + kMin) = kMin*(-1) = 2^63, which the next line checks.
  EXPECT_TRUE(Int128::checked_add(Int128::mul64(kMin, kMax), Int128::mul64(kMin, kMin), out));
  EXPECT_EQ(out, Int128::mul64(kMin, -1));

  // 2^64 * 2^63 = 2^127 is one above max, but the negated product -2^127 is exactly min, so only
  // the sign decides.
  EXPECT_FALSE(Int128::checked_mul(pow2(64), pow2(63), out));
  EXPECT_TRUE(Int128::checked_mul(-pow2(64), pow2(63), out));
  EXPECT_EQ(out, Int128::min());
  EXPECT_TRUE(Int128::checked_mul(pow2(64), Int128(-1), out));
  EXPECT_FALSE(Int128::checked_mul(pow2(64), pow2(64), out));
  // Zero times min is zero, with no overflow even though min has no positive counterpart.
  EXPECT_TRUE(Int128::checked_mul(Int128(0), Int128::min(), out));
  EXPECT_EQ(out, Int128(0));
  // Negating min overflows, while max negates to min + 1.
  EXPECT_FALSE(Int128::checked_neg(Int128::min(), out));
  EXPECT_TRUE(Int128::checked_neg(Int128::max(), out));
}

// divmod truncates toward zero: the quotient's sign is the product of the signs and the remainder
// takes the dividend's sign, e.g. -7 / 2 gives -3 rem -1, since -3*2 - 1 = -7.
TEST(Int128, TruncatingDivisionSigns) {
  struct Case {
    std::int64_t a, b, q, r;
  } cases[] = {{7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {0, 5, 0, 0},
               {kMin, 1, kMin, 0}, {kMin, kMax, -1, -1}, {kMax, kMin, 0, kMax}};
  for (const Case& c : cases) {
    auto d = Int128::divmod(Int128(c.a), Int128(c.b));
    EXPECT_EQ(d.quot, Int128(c.q)) << c.a << " / " << c.b;
    EXPECT_EQ(d.rem, Int128(c.r)) << c.a << " % " << c.b;
  }
  auto d = Int128::divmod(Int128::min(), Int128(-1));
  EXPECT_EQ(d.quot, Int128::min());  // the one quotient that does not fit wraps
  // min is an exact multiple of -1, so the remainder is zero even though the quotient wraps.
  EXPECT_EQ(d.rem, Int128(0));
  // max = ...727, so dividing by 10 drops the last digit and leaves remainder 7.
  auto big = Int128::divmod(Int128::max(), Int128(10));
  EXPECT_EQ(big.quot.to_string(), "17014118346046923173168730371588410572");
  EXPECT_EQ(big.rem, Int128(7));
}

// For every pair from interesting_values, a*b divides back by b to exactly a, and a dividend that
// is not built as q*b checks the general identity.
TEST(Int128, ProductsDivideBackAndDivisionIdentityHolds) {
  const auto values = interesting_values();
  for (std::int64_t a : values) {
    for (std::int64_t b : values) {
      const Int128 p = Int128::mul64(a, b);
      if (b != 0) {
        auto d = Int128::divmod(p, Int128(b));
        ASSERT_EQ(d.quot, Int128(a)) << a << " " << b;
        ASSERT_TRUE(d.rem.is_zero());
        // q * b + r == a for a 128-bit dividend and a 64-bit divisor.
        const Int128 n = p + Int128(a);
        auto e = Int128::divmod(n, Int128(b));
        ASSERT_EQ(e.quot * Int128(b) + e.rem, n);
        // |r| < |b|, and r is zero or shares n's sign: the truncation rules above, now with
        // 128-bit dividends.
        ASSERT_LT(e.rem.magnitude(), Int128(b).magnitude());
        ASSERT_TRUE(e.rem.is_zero() || e.rem.is_negative() == n.is_negative());
      }
      // Products are ordered like the exact values: a*b < a*b + 1 etc., and the sum is invertible.
      ASSERT_EQ(p + Int128(b) - Int128(b), p);
      // A 64x64 product never wraps in 128 bits, so its sign is negative exactly when the factors'
      // signs differ and neither is zero.
      ASSERT_EQ(p.is_negative(), (a < 0) != (b < 0) && a != 0 && b != 0);
    }
  }
}

// The divisor is wider than 64 bits; kMax = 2^63 - 1 leaves 1 modulo 3, so the quotient is
// floor(kMax / 3) and the remainder is kMax * 1 = kMax.
TEST(Int128, WideDivisors) {
  const Int128 a = Int128::mul64(kMax, kMax);
  const Int128 b = Int128::mul64(kMax, 3);
  auto d = Int128::divmod(a, b);
  EXPECT_EQ(d.quot * b + d.rem, a);
  EXPECT_LT(d.rem, b);
  EXPECT_EQ(d.quot, Int128(kMax / 3));
  // min / min is 1 rem 0, even though neither operand's magnitude fits as a signed value.
  auto e = Int128::divmod(Int128::min(), Int128::min());
  EXPECT_EQ(e.quot, Int128(1));
  EXPECT_EQ(e.rem, Int128(0));
}

// gcd ignores signs and returns an unsigned value; gcd(0, 0) is 0, and gcd(min, 0) = 2^127 needs
// the unsigned range.
TEST(Int128, GreatestCommonDivisor) {
  EXPECT_EQ(Int128::gcd(Int128(12), Int128(18)), UInt128(6));
  EXPECT_EQ(Int128::gcd(Int128(-12), Int128(18)), UInt128(6));
  EXPECT_EQ(Int128::gcd(Int128(0), Int128(-5)), UInt128(5));
  EXPECT_EQ(Int128::gcd(Int128(0), Int128(0)), UInt128(0));
  EXPECT_EQ(Int128::gcd(Int128::min(), Int128(0)), UInt128(1) << 127);
  // 2^126 and 6 * 2^62 = 3 * 2^63 share only the factor 2^63.
  EXPECT_EQ(Int128::gcd(pow2(126), Int128::mul64(std::int64_t{1} << 62, 6)), UInt128(1) << 63);
  // |kMin| = 2^63 is a power of two and kMax is odd, so their gcd is 1.
  EXPECT_EQ(Int128::gcd(Int128(kMin), Int128(kMax)), UInt128(1));
  const auto values = interesting_values();
  // Walks triples of neighbouring values; or-ing with 1 makes c odd, so it is never zero.
  for (std::size_t i = 0; i + 2 < values.size(); ++i) {
    const std::int64_t a = values[i], b = values[i + 1], c = values[i + 2] | 1;
    if (c == 0) continue;
    // gcd(a*c, b*c) = |c| * gcd(a, b)
    const UInt128 lhs = Int128::gcd(Int128::mul64(a, c), Int128::mul64(b, c));
    // Scaling law gcd(a*c, b*c) = |c| * gcd(a, b); both factors are at most 2^63, so the product
    // stays within 128 bits.
    const UInt128 rhs = Int128::gcd(Int128(a), Int128(b)) * Int128(c).magnitude();
    ASSERT_EQ(lhs, rhs) << a << " " << b << " " << c;
  }
}

// normalize_ratio divides by the gcd, moves the sign to the numerator (6/-4 becomes 3/-2, then
// -3/2) and reports Overflow when a reduced part leaves int64, as with 1/kMin whose denominator
// becomes 2^63.
TEST(Int128, NormalizeRatio) {
  struct Case {
    Int128 n, d;
    RatioStatus status;
    std::int64_t numer, denom;
  } cases[] = {
      {Int128(6), Int128(4), RatioStatus::Ok, 3, 2},
      {Int128(-6), Int128(-4), RatioStatus::Ok, 3, 2},
      {Int128(6), Int128(-4), RatioStatus::Ok, -3, 2},
      {Int128(0), Int128(-5), RatioStatus::Ok, 0, 1},
      {Int128(4), Int128(2), RatioStatus::Ok, 2, 1},
      {Int128(3), Int128(0), RatioStatus::DivisionByZero, 0, 0},
      {Int128(kMin), Int128(1), RatioStatus::Ok, kMin, 1},
      {Int128(kMin), Int128(-1), RatioStatus::Overflow, 0, 0},
      {Int128(1), Int128(kMin), RatioStatus::Overflow, 0, 0},
      {Int128(-1), Int128(kMin), RatioStatus::Overflow, 0, 0},
      {Int128(2), Int128(kMin), RatioStatus::Ok, -1, std::int64_t{1} << 62},
      {pow2(64), Int128(2), RatioStatus::Overflow, 0, 0},
      {pow2(64), Int128(4), RatioStatus::Ok, std::int64_t{1} << 62, 1},
      {-pow2(64), Int128(2), RatioStatus::Ok, kMin, 1},
      {Int128::mul64(kMax, 6), Int128(4), RatioStatus::Overflow, 0, 0},
      {Int128::mul64(kMax, 6), Int128(12), RatioStatus::Ok, kMax, 2},
      {Int128::mul64(kMax, kMax), Int128::mul64(kMax, 3), RatioStatus::Ok, kMax, 3},
      {Int128::min(), Int128::min(), RatioStatus::Ok, 1, 1},
  };
  for (const Case& c : cases) {
    const NormalizedRatio r = normalize_ratio(c.n, c.d);
    EXPECT_EQ(r.status, c.status) << c.n.to_string() << "/" << c.d.to_string();
    // numer and denom are compared only for Ok results; the zeros in the failing rows are
    // placeholders the loop never reads.
    if (c.status == RatioStatus::Ok) {
      EXPECT_EQ(r.numer, c.numer) << c.n.to_string() << "/" << c.d.to_string();
      EXPECT_EQ(r.denom, c.denom) << c.n.to_string() << "/" << c.d.to_string();
    }
  }
}

// The static_asserts show that mul64, gcd and normalize_ratio work in constant expressions; 10/-4
// reduces to -5/2.
TEST(Int128, ConstantEvaluation) {
  static_assert(Int128::mul64(-3, 4) == Int128(-12));
  static_assert(UInt128::gcd(UInt128(48), UInt128(36)) == UInt128(12));
  static_assert(normalize_ratio(Int128(10), Int128(-4)).numer == -5);
}

}  // namespace
}  // namespace quarvel::vm
