// Float text: the shortest digits come from the scientific form d.ddde±x, then the decimal point
// moves x+1 places, padding with zeros on either side.
#include "syntax/float_text.h"

#include <charconv>
#include <cmath>

namespace quarvel::syntax {

void append_float(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  // At most 17 significant digits, a sign, a point and a three-digit exponent.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  if (ec != std::errc()) return;  // cannot happen: the buffer holds every double
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  char digits[20];
  int length = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits[length++] = c;
  }
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  int exp = 0;
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), exp);
  const int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else if (point >= length) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(point - length), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits + point, static_cast<std::size_t>(length - point));
  }
}

void append_float_with_point(std::string& out, double d) {
  append_float(out, d);
  if (std::isfinite(d) && d == std::trunc(d)) out += ".0";
}

}  // namespace quarvel::syntax
