// parse-int and parse-double: strict number syntax (no spaces, prefixes or separators); text that
// does not match, or an integer outside 64 bits, gives nil.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "natives/native_support.h"

namespace quarvel::natives {

namespace {

constexpr std::int64_t kMinRadix = 2;
constexpr std::int64_t kMaxRadix = 36;

// The value of a digit character in any radix up to 36, or 36 for a non-digit.
unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
  return 36;
}

// An optional single sign, then one or more digits of the radix; none outside 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text, unsigned radix) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t magnitude = 0;
  for (char c : text) {
    const unsigned d = digit_value(c);
    if (d >= radix) return std::nullopt;
    if (magnitude > (limit - d) / radix) return std::nullopt;
    magnitude = magnitude * radix + d;
  }
  return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}

std::size_t count_digits(std::string_view text, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
  return n;
}

// Decimal text: digits with an optional fraction (at least one digit on either side of the point)
// and an optional exponent. Answers whether the value is at least 1 in magnitude when it is not
// zero, which decides between infinity and zero when the value is out of the double range.
struct DecimalShape {
  bool valid = false;
  bool large = false;
};

DecimalShape decimal_shape(std::string_view text) {
  std::size_t pos = 0;
  const std::size_t int_digits = count_digits(text, pos);
  pos += int_digits;
  std::size_t frac_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    frac_digits = count_digits(text, pos + 1);
    pos += 1 + frac_digits;
  }
  if (int_digits + frac_digits == 0) return {};
  const std::size_t mantissa_end = pos;
  std::int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    const std::size_t exp_digits = count_digits(text, pos);
    if (exp_digits == 0) return {};
    for (std::size_t i = 0; i < exp_digits; ++i)  // saturates: only its size class matters
      exponent = std::min<std::int64_t>(exponent * 10 + (text[pos + i] - '0'), std::int64_t{1} << 40);
    pos += exp_digits;
    if (negative) exponent = -exponent;
  }
  if (pos != text.size()) return {};
  // Decimal order of the leading non-zero digit.
  std::int64_t order = static_cast<std::int64_t>(int_digits) - 1;
  for (std::size_t i = 0; i < mantissa_end; ++i) {
    if (text[i] == '.') continue;
    if (text[i] != '0') break;
    --order;
  }
  return {true, order + exponent >= 0};
}

std::optional<double> parse_float(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity"))
    return sign * std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(text, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  const DecimalShape shape = decimal_shape(text);
  if (!shape.valid) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) return sign * (shape.large ? std::numeric_limits<double>::infinity() : 0.0);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return sign * value;
}

}  // namespace

// (parse-int text) or (parse-int text radix); a radix outside 2 to 36 is refused.
NativeResult native_parse_int(VM& vm, NativeArgs args) {
  if (args.empty() || args.size() > 2) return fail(VMError::arity_mismatch(1, args.size()));
  const StringObject* text = as_string(vm, args[0]);
  if (!text) return fail(VMError::type_error("expected a string"));
  std::int64_t radix = 10;
  if (args.size() == 2) {
    if (!args[1].is_int()) return fail(VMError::type_error("radix must be integer"));
    radix = args[1].int_value();
    if (radix < kMinRadix || radix > kMaxRadix)
      return fail(VMError::value_error("parse-int radix must be between 2 and 36"));
  }
  const std::optional<std::int64_t> value = parse_integer(text->view(), static_cast<unsigned>(radix));
  return value ? VMValue::integer(*value) : VMValue();
}

NativeResult native_parse_double(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* text = as_string(vm, args[0]);
  if (!text) return fail(VMError::type_error("expected a string"));
  const std::optional<double> value = parse_float(text->view());
  return value ? VMValue::floating(*value) : VMValue();
}

}  // namespace quarvel::natives
