// Portable 128-bit integers (two 64-bit halves, no compiler extension) for exact ratio arithmetic:
// products of two 64-bit numbers, sums of such products, gcd, and normalisation back to 64 bits.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <cstdint>
#include <string>
#include <utility>

namespace quarvel::vm {

// Implements unsigned and two's-complement signed 128-bit integers from two 64-bit words, so exact
// products and sums of 64-bit values never lose bits. UInt128 holds the raw words together with
// the carry, shift, comparison, division and gcd logic. Int128 wraps a UInt128 bit pattern and
// derives sign, magnitude and checked operations from it, handing division and gcd to the unsigned
// versions on magnitudes. normalize_ratio chains these: it divides a 128-bit numerator and
// denominator by their gcd, then checks that both reduced terms fit int64 before narrowing. Plain
// operators wrap modulo 2^128; only the checked_* functions detect overflow.
class UInt128 {
 public:
  constexpr UInt128() = default;
  constexpr UInt128(std::uint64_t v) : hi_(0), lo_(v) {}
  constexpr UInt128(std::uint64_t hi, std::uint64_t lo) : hi_(hi), lo_(lo) {}

  constexpr std::uint64_t hi() const { return hi_; }
  constexpr std::uint64_t lo() const { return lo_; }
  constexpr bool is_zero() const { return (hi_ | lo_) == 0; }
  constexpr bool fits_u64() const { return hi_ == 0; }

  // Full 64 x 64 -> 128 product.
  static constexpr UInt128 mul64(std::uint64_t a, std::uint64_t b) {
    // Splitting each operand into 32-bit halves makes every partial product fit in 64 bits; e.g. a
    // = b = 2^32 has only hh = 1, so the result is hi 1, lo 0, which is 2^64.
    const std::uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
    const std::uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
    const std::uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
    // mid collects the three terms that land on bits 32..63; each is below 2^32, so their sum
    // cannot overflow, and its upper half carries into the high word.
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    // The high word adds the upper halves of the cross products and the carry out of mid; it
    // cannot overflow because the true product of two 64-bit values is below 2^128.
    return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
  }

  friend constexpr UInt128 operator+(UInt128 a, UInt128 b) {
    const std::uint64_t lo = a.lo_ + b.lo_;
    // An unsigned low-word sum that wrapped is smaller than either addend, which is how the carry
    // into hi is detected; a carry out of hi is discarded.
    return {a.hi_ + b.hi_ + (lo < a.lo_ ? 1 : 0), lo};
  }
  friend constexpr UInt128 operator-(UInt128 a, UInt128 b) {
    // Borrows one from the high word when the low word underflows; when b exceeds a the result
    // wraps modulo 2^128.
    return {a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0), a.lo_ - b.lo_};
  }
  // Wrapping product modulo 2^128.
  friend constexpr UInt128 operator*(UInt128 a, UInt128 b) {
    UInt128 r = mul64(a.lo_, b.lo_);
    // The hi*hi term only affects bits 128 and up, and the upper halves of the cross products are
    // dropped too, which makes this the product modulo 2^128.
    r.hi_ += a.hi_ * b.lo_ + a.lo_ * b.hi_;
    return r;
  }
  friend constexpr UInt128 operator<<(UInt128 a, unsigned n) {
    // The early return for zero avoids the shift by 64 - n below, which would be undefined for a
    // 64-bit word; shifts of 128 or more give zero.
    if (n == 0) return a;
    if (n >= 128) return {};
    if (n >= 64) return {a.lo_ << (n - 64), 0};
    return {(a.hi_ << n) | (a.lo_ >> (64 - n)), a.lo_ << n};
  }
  friend constexpr UInt128 operator>>(UInt128 a, unsigned n) {
    if (n == 0) return a;
    if (n >= 128) return {};
    if (n >= 64) return {0, a.hi_ >> (n - 64)};
    return {a.hi_ >> n, (a.lo_ >> n) | (a.hi_ << (64 - n))};
  }
  friend constexpr UInt128 operator~(UInt128 a) { return {~a.hi_, ~a.lo_}; }
  friend constexpr bool operator==(UInt128 a, UInt128 b) = default;
  friend constexpr std::strong_ordering operator<=>(UInt128 a, UInt128 b) {
    if (a.hi_ != b.hi_) return a.hi_ <=> b.hi_;
    return a.lo_ <=> b.lo_;
  }

  // Overflow-checked arithmetic: false when the exact result does not fit in 128 bits.
  static constexpr bool checked_add(UInt128 a, UInt128 b, UInt128& out) {
    out = a + b;
    // The sum wrapped exactly when it is less than a, since a true sum is never smaller than
    // either addend.
    return !(out < a);
  }
  static constexpr bool checked_mul(UInt128 a, UInt128 b, UInt128& out) {
    // If both high words are non-zero the product is at least 2^128, so this fails at once; past
    // this check at most one cross product is non-zero.
    if (a.hi_ != 0 && b.hi_ != 0) return false;
    UInt128 cross1 = mul64(a.hi_, b.lo_), cross2 = mul64(a.lo_, b.hi_);
    // Each cross product is shifted up by 64 bits in the result, so it must itself fit in 64 bits.
    if (cross1.hi_ != 0 || cross2.hi_ != 0) return false;
    const std::uint64_t cross = cross1.lo_ + cross2.lo_;  // one of them is 0
    UInt128 r = mul64(a.lo_, b.lo_);
    const std::uint64_t hi = r.hi_ + cross;
    // Adding the cross term to the high word of lo*lo can carry out of 64 bits; the wrapped sum is
    // then smaller than r.hi_.
    if (hi < r.hi_) return false;
    out = {hi, r.lo_};
    return true;
  }

  // Counts within hi, or 64 plus the count within lo, so zero yields 128 because std::countl_zero
  // of a zero word is 64.
  constexpr unsigned leading_zeros() const {
    if (hi_ != 0) return static_cast<unsigned>(std::countl_zero(hi_));
    return 64 + static_cast<unsigned>(std::countl_zero(lo_));
  }
  constexpr unsigned trailing_zeros() const {
    if (lo_ != 0) return static_cast<unsigned>(std::countr_zero(lo_));
    return 64 + static_cast<unsigned>(std::countr_zero(hi_));
  }

  struct DivMod;
  // Quotient and remainder; the divisor must not be zero.
  static constexpr DivMod divmod(UInt128 a, UInt128 b);
  static constexpr UInt128 gcd(UInt128 a, UInt128 b);

  std::string to_string() const;

 private:
  std::uint64_t hi_ = 0;
  std::uint64_t lo_ = 0;
};

struct UInt128::DivMod {
  UInt128 quot;
  UInt128 rem;
};

constexpr UInt128::DivMod UInt128::divmod(UInt128 a, UInt128 b) {
  // When both values fit in 64 bits, native division is used; a zero divisor here would be
  // undefined behaviour, which is why the divisor must be non-zero.
  if (a.hi_ == 0 && b.hi_ == 0) return {UInt128(a.lo_ / b.lo_), UInt128(a.lo_ % b.lo_)};
  if (a < b) return {UInt128(), a};
  // Shift-subtract over the bits where the quotient can be non-zero.
  const unsigned shift = b.leading_zeros() - a.leading_zeros();
  UInt128 d = b << shift;
  UInt128 q;
  UInt128 r = a;
  // Each round shifts the quotient left, subtracts the aligned divisor when it fits and sets the
  // new low bit, then halves d so the next round tests one bit lower.
  for (unsigned i = 0; i <= shift; ++i) {
    q = q << 1;
    if (!(r < d)) {
      r = r - d;
      q = q + UInt128(1);
    }
    d = d >> 1;
  }
  return {q, r};
}

// Binary gcd; gcd(0, x) = x.
constexpr UInt128 UInt128::gcd(UInt128 a, UInt128 b) {
  // A zero input returns the other value, so gcd(0, 0) is 0.
  if (a.is_zero()) return b;
  if (b.is_zero()) return a;
  // The shared power of two is removed once and shifted back at the end; e.g. gcd(12, 18) has
  // common = 1, reduces a to 3, runs Euclid on 3 and 18 to get 3, and returns 3 << 1 = 6.
  const unsigned common = std::min(a.trailing_zeros(), b.trailing_zeros());
  a = a >> a.trailing_zeros();
  while (!b.is_zero()) {
    // Once both fit in 64 bits, Euclid's algorithm with native modulo finishes the job; a is odd,
    // so any factors of two still in b cannot enter the result.
    if (a.fits_u64() && b.fits_u64()) {  // finish in native width
      std::uint64_t x = a.lo_, y = b.lo_;
      while (y != 0) {
        const std::uint64_t t = x % y;
        x = y;
        y = t;
      }
      return UInt128(x) << common;
    }
    // Stripping b's factors of two keeps both values odd, so after ordering a <= b the difference
    // b - a is even and non-negative; b shrinks until it reaches zero, leaving the odd gcd in a.
    b = b >> b.trailing_zeros();
    if (a > b) std::swap(a, b);
    b = b - a;
  }
  return a << common;
}

// Two's-complement signed 128-bit integer.
class Int128 {
 public:
  constexpr Int128() = default;
  // Sign-extends into the high word, e.g. -1 becomes all 128 bits set.
  constexpr Int128(std::int64_t v) : bits_(v < 0 ? ~std::uint64_t{0} : 0, static_cast<std::uint64_t>(v)) {}
  static constexpr Int128 from_bits(UInt128 bits) {
    Int128 r;
    r.bits_ = bits;
    return r;
  }
  static constexpr Int128 from_parts(std::int64_t hi, std::uint64_t lo) {
    return from_bits(UInt128(static_cast<std::uint64_t>(hi), lo));
  }
  static constexpr Int128 max() { return from_parts(INT64_MAX, ~std::uint64_t{0}); }
  static constexpr Int128 min() { return from_parts(INT64_MIN, 0); }

  constexpr UInt128 bits() const { return bits_; }
  constexpr std::int64_t hi() const { return static_cast<std::int64_t>(bits_.hi()); }
  constexpr std::uint64_t lo() const { return bits_.lo(); }
  constexpr bool is_negative() const { return hi() < 0; }
  constexpr bool is_zero() const { return bits_.is_zero(); }
  constexpr int sign() const { return is_negative() ? -1 : (is_zero() ? 0 : 1); }
  // |x| as an unsigned number (exact even for min()).
  constexpr UInt128 magnitude() const { return is_negative() ? UInt128() - bits_ : bits_; }

  // The value fits when the high word is the sign extension of the low word's top bit; e.g. lo =
  // 2^63 fits only when hi is all ones (INT64_MIN), and with hi 0 the value is 2^63, which does
  // not fit.
  constexpr bool fits_i64() const { return bits_.hi() == (static_cast<std::int64_t>(bits_.lo()) < 0 ? ~std::uint64_t{0} : 0); }
  constexpr std::int64_t to_i64() const { return static_cast<std::int64_t>(bits_.lo()); }  // when fits_i64()

  // Exact 64 x 64 product.
  static constexpr Int128 mul64(std::int64_t a, std::int64_t b) {
    // abs64 of INT64_MIN is 2^63, exact as an unsigned value, and the largest product 2^126 fits,
    // so the negated 128-bit result is always exact.
    const bool neg = (a < 0) != (b < 0);
    const UInt128 m = UInt128::mul64(abs64(a), abs64(b));
    return from_bits(neg ? UInt128() - m : m);
  }

  // Wrapping arithmetic modulo 2^128.
  friend constexpr Int128 operator+(Int128 a, Int128 b) { return from_bits(a.bits_ + b.bits_); }
  friend constexpr Int128 operator-(Int128 a, Int128 b) { return from_bits(a.bits_ - b.bits_); }
  friend constexpr Int128 operator*(Int128 a, Int128 b) { return from_bits(a.bits_ * b.bits_); }
  friend constexpr Int128 operator-(Int128 a) { return from_bits(UInt128() - a.bits_); }
  friend constexpr bool operator==(Int128 a, Int128 b) = default;
  friend constexpr std::strong_ordering operator<=>(Int128 a, Int128 b) {
    if (a.hi() != b.hi()) return a.hi() <=> b.hi();
    return a.lo() <=> b.lo();
  }

  // Overflow-checked arithmetic: false when the exact result does not fit.
  static constexpr bool checked_add(Int128 a, Int128 b, Int128& out) {
    out = a + b;
    // Overflow is only possible when both operands have the same sign, and it shows as a wrapped
    // sum with the opposite sign.
    return !((a.is_negative() == b.is_negative()) && (out.is_negative() != a.is_negative()));
  }
  static constexpr bool checked_sub(Int128 a, Int128 b, Int128& out) {
    out = a - b;
    // Subtraction can overflow only when the signs differ, which shows as a result whose sign
    // differs from a's.
    return !((a.is_negative() != b.is_negative()) && (out.is_negative() != a.is_negative()));
  }
  static constexpr bool checked_mul(Int128 a, Int128 b, Int128& out) {
    UInt128 m;
    if (!UInt128::checked_mul(a.magnitude(), b.magnitude(), m)) return false;
    // A zero product is never treated as negative, so 0 * -5 is checked against the positive
    // limit; a negative result may reach magnitude 2^127 (min()), one more than max().
    const bool neg = a.is_negative() != b.is_negative() && !m.is_zero();
    const UInt128 limit = neg ? UInt128(std::uint64_t{1} << 63, 0) : max().bits_;
    if (m > limit) return false;
    out = from_bits(neg ? UInt128() - m : m);
    return true;
  }
  static constexpr bool checked_neg(Int128 a, Int128& out) {
    // min() has no positive counterpart: -min() wraps back to min().
    if (a == min()) return false;
    out = -a;
    return true;
  }

  struct DivMod;
  // Truncating division (the remainder has the dividend's sign). The divisor must not be zero;
  // min() / -1 wraps to min().
  static constexpr DivMod divmod(Int128 a, Int128 b);
  // Greatest common divisor of the magnitudes (non-negative; gcd(0, 0) = 0).
  static constexpr UInt128 gcd(Int128 a, Int128 b) { return UInt128::gcd(a.magnitude(), b.magnitude()); }

  std::string to_string() const;

 private:
  static constexpr std::uint64_t abs64(std::int64_t v) {
    return v < 0 ? ~static_cast<std::uint64_t>(v) + 1 : static_cast<std::uint64_t>(v);
  }

  UInt128 bits_;
};

struct Int128::DivMod {
  Int128 quot;
  Int128 rem;
};

constexpr Int128::DivMod Int128::divmod(Int128 a, Int128 b) {
  const UInt128::DivMod m = UInt128::divmod(a.magnitude(), b.magnitude());
  const Int128 q = from_bits(m.quot), r = from_bits(m.rem);
  // The quotient's sign follows the operand signs and the remainder's follows the dividend; e.g.
  // -7 / 2 has magnitudes 3 and 1, giving quotient -3 and remainder -1.
  return {(a.is_negative() != b.is_negative()) ? -q : q, a.is_negative() ? -r : r};
}

// Exact fraction reduced to lowest terms with a positive denominator, when it fits in 64 bits.
enum class RatioStatus : std::uint8_t { Ok, DivisionByZero, Overflow };
struct NormalizedRatio {
  RatioStatus status = RatioStatus::Ok;
  std::int64_t numer = 0;
  std::int64_t denom = 1;  // 1 means the value is the integer numer
};

constexpr NormalizedRatio normalize_ratio(Int128 numer, Int128 denom) {
  // A zero denominator reports DivisionByZero with denom 0; a zero numerator returns 0/1 before
  // the gcd, whatever the denominator's sign.
  if (denom.is_zero()) return {RatioStatus::DivisionByZero, 0, 0};
  if (numer.is_zero()) return {RatioStatus::Ok, 0, 1};
  const bool negative = numer.is_negative() != denom.is_negative();
  UInt128 n = numer.magnitude(), d = denom.magnitude();
  // The sign is set aside and reapplied after reduction, so the denominator comes out positive;
  // e.g. 6 / -4 has gcd 2, reduces to 3 and 2, and returns -3/2. The divisions are skipped when
  // the gcd is 1.
  const UInt128 g = UInt128::gcd(n, d);
  if (g != UInt128(1)) {
    n = UInt128::divmod(n, g).quot;
    d = UInt128::divmod(d, g).quot;
  }
  const UInt128 max_pos(static_cast<std::uint64_t>(INT64_MAX));
  const UInt128 max_neg(std::uint64_t{1} << 63);
  // The denominator must fit a positive int64, while a negative numerator may reach magnitude
  // 2^63, which is INT64_MIN.
  if (d > max_pos || n > (negative ? max_neg : max_pos)) return {RatioStatus::Overflow, 0, 0};
  // Negation happens in unsigned arithmetic, so a magnitude of 2^63 becomes INT64_MIN without
  // signed overflow.
  const std::int64_t num = negative ? static_cast<std::int64_t>(~n.lo() + 1) : static_cast<std::int64_t>(n.lo());
  return {RatioStatus::Ok, num, static_cast<std::int64_t>(d.lo())};
}

}  // namespace quarvel::vm
