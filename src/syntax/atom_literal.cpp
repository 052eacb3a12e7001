// Literal syntax of reader atoms. Numbers are tried in a fixed order: ratio, hex, radix, float,
// integer; whatever does not parse as a number is a symbol.
#include "syntax/atom_literal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include "syntax/reader.h"

namespace quarvel::syntax {

namespace {

constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
// 2^63, the magnitude of the most negative int64; it fits in uint64 but not in int64.
constexpr std::uint64_t kInt64MinMagnitude = kInt64Max + 1;
constexpr unsigned kMinRadix = 2;
constexpr unsigned kMaxRadix = 36;

// Letters of either case are digits 10 to 35, covering bases up to 36; any other character gives
// -1.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// 2^63 cannot be cast to int64 before negating, so the most negative value is returned directly.
std::int64_t negate_magnitude(std::uint64_t magnitude) {
  if (magnitude == kInt64MinMagnitude) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(magnitude);
}

std::uint64_t magnitude_of(std::int64_t value) {
  // Subtracting from zero in unsigned arithmetic gives the magnitude without negating the most
  // negative int64.
  return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// The radix named before the first 'r' when it is a valid base, else nullopt (not a radix literal).
std::optional<unsigned> radix_prefix(std::string_view prefix) {
  // Only a plus sign is skipped; a leading minus makes the prefix not a radix.
  if (!prefix.empty() && prefix.front() == '+') prefix.remove_prefix(1);
  if (prefix.empty()) return std::nullopt;
  unsigned base = 0;
  for (char c : prefix) {
    if (!is_decimal_digit(c)) return std::nullopt;
    // Growth stops once base passes 36, so a long prefix cannot overflow: "1000" goes 1, 10, 100
    // and then stays at 100, which is refused.
    if (base <= kMaxRadix) base = base * 10 + static_cast<unsigned>(c - '0');
  }
  if (base < kMinRadix || base > kMaxRadix) return std::nullopt;
  return base;
}

// Decimal float syntax: [sign] (digits [. digits*] | . digits) [(e|E) [sign] digits].
bool is_float_syntax(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    std::size_t begin = i;
    while (i < text.size() && is_decimal_digit(text[i])) ++i;
    return i - begin;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa_digits = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa_digits += digits();
  }
  // At least one mantissa digit is required, so "1." and ".5" pass but "." and "e5" do not.
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent marker needs digits after it, so "1e" and "1e+" are refused.
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// Whether a float literal that does not fit a double is too large (rather than too small).
bool overflows(std::string_view text) {
  std::int64_t exponent = 0;
  std::size_t e = text.find_first_of("eE");
  if (e != std::string_view::npos) {
    // Clamp huge exponents; only the sign of the final estimate matters.
    std::string_view digits = text.substr(e + 1);
    bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (char c : digits) {
      // Digits stop adding once the exponent reaches 100000, which keeps it in range for any
      // length of input.
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
    text = text.substr(0, e);
  }
  // Position of the leading significant digit relative to the decimal point.
  std::size_t point = text.find('.');
  // leading is the count of integer digits from the first nonzero one, or minus the count of zeros
  // right after the point when the integer part is all zeros. In "0.001e400", leading is -2 and -2
  // + 400 > 0 means overflow; in "123e-400", 3 - 400 ≤ 0 means underflow.
  std::string_view integer_part = text.substr(0, point);
  std::int64_t leading = 0;
  bool seen_nonzero = false;
  for (char c : integer_part) {
    if (c >= '1' && c <= '9') seen_nonzero = true;
    if (seen_nonzero && is_decimal_digit(c)) ++leading;
  }
  if (!seen_nonzero && point != std::string_view::npos) {
    for (char c : text.substr(point + 1)) {
      if (c != '0') break;
      --leading;
    }
  }
  return leading + exponent > 0;
}

double parse_float(std::string_view text) {
  // std::from_chars accepts no leading plus sign, so it is stripped first.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::general);
  (void)end;
  // On out of range, from_chars leaves value unset, so the result is built here as a signed
  // infinity or a signed zero.
  if (ec == std::errc::result_out_of_range) {
    bool negative = text.front() == '-';
    double magnitude = overflows(text) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
  }
  return value;
}

}  // namespace

std::optional<std::int64_t> parse_integer(std::string_view text, unsigned base) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The limit depends on the sign, so "-9223372036854775808" parses while the same digits without
  // the minus are refused.
  const std::uint64_t limit = negative ? kInt64MinMagnitude : kInt64Max;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    int digit = digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    // The test runs before the multiply, so magnitude * base + digit never exceeds the limit or
    // wraps.
    if (magnitude > (limit - static_cast<std::uint64_t>(digit)) / base) return std::nullopt;
    magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
  }
  return negative ? negate_magnitude(magnitude) : static_cast<std::int64_t>(magnitude);
}

std::optional<Ratio> reduce_ratio(std::int64_t numer, std::int64_t denom) {
  // Unsigned magnitudes keep the most negative integer representable while reducing.
  const bool negative = (numer < 0) != (denom < 0);
  std::uint64_t n = magnitude_of(numer);
  std::uint64_t d = magnitude_of(denom);
  // std::gcd(0, d) is d, so 0/5 reduces to 0/1.
  const std::uint64_t divisor = std::gcd(n, d);
  n /= divisor;
  d /= divisor;
  // A denominator of 2^63, as in 1/-9223372036854775808, cannot be an int64 and is refused.
  if (d > kInt64Max) return std::nullopt;
  // The sign is carried by the numerator alone, and a zero numerator is never negative.
  if (negative && n != 0) {
    if (n > kInt64MinMagnitude) return std::nullopt;
    return Ratio{negate_magnitude(n), static_cast<std::int64_t>(d)};
  }
  if (n > kInt64Max) return std::nullopt;
  return Ratio{static_cast<std::int64_t>(n), static_cast<std::int64_t>(d)};
}

Result<Value, std::string> parse_atom(std::string_view token) {
  if (token == "nil") return Value::nil();
  if (token == "true") return Value::boolean(true);
  if (token == "false") return Value::boolean(false);

  // Both sides of the slash must be decimal integers; otherwise the token goes on to the later
  // forms and may end up a namespaced symbol.
  if (std::size_t slash = token.find('/'); slash != std::string_view::npos) {
    std::optional<std::int64_t> numer = parse_integer(token.substr(0, slash), 10);
    std::optional<std::int64_t> denom = parse_integer(token.substr(slash + 1), 10);
    if (numer && denom) {
      if (*denom == 0) return fail(std::string("Division by zero in ratio literal"));
      std::optional<Ratio> ratio = reduce_ratio(*numer, *denom);
      if (!ratio) return fail(std::string("Ratio literal out of range"));
      return Value(*ratio);
    }
  }

  // Once the token starts with 0x, digits that do not parse as hex are an error, not a symbol.
  if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    std::optional<std::int64_t> value = parse_integer(token.substr(2), 16);
    if (!value) return fail(std::string("Invalid hex literal"));
    return Value::integer(*value);
  }

  // Only the first 'r' is tried; if what comes before it is not a base from 2 to 36, as in "rest",
  // the token falls through, while "2r102" is an error.
  if (std::size_t r = token.find('r'); r != std::string_view::npos) {
    if (std::optional<unsigned> base = radix_prefix(token.substr(0, r))) {
      std::optional<std::int64_t> value = parse_integer(token.substr(r + 1), *base);
      if (!value) return fail(std::string("Invalid radix literal"));
      return Value::integer(*value);
    }
  }

  // The search for '.', 'e' or 'E' is done before the full syntax check; a token such as "e5"
  // fails that check and is tried as an integer and then as a symbol.
  if (token.find_first_of(".eE") != std::string_view::npos && is_float_syntax(token)) {
    return Value::floating(parse_float(token));
  }

  if (std::optional<std::int64_t> value = parse_integer(token, 10)) return Value::integer(*value);

  // A token that reaches here becomes a symbol, with a namespace when split_namespace finds one.
  NamespaceSplit split = split_namespace(token);
  if (split.namespace_) return Value::symbol(*split.namespace_, split.name);
  return Value::symbol(split.name);
}

}  // namespace quarvel::syntax
