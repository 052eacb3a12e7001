// Decimal text of 128-bit integers (diagnostics and tests).
#include "vm/int128.h"

#include <algorithm>

namespace quarvel::vm {

// Produces decimal text for UInt128 by dividing by ten repeatedly, collecting digits least
// significant first and then reversing them. Int128 prints its magnitude, prefixed with a minus
// sign when negative.
std::string UInt128::to_string() const {
  if (is_zero()) return "0";
  std::string out;
  UInt128 v = *this;
  while (!v.is_zero()) {
    const DivMod d = divmod(v, UInt128(10));
    out.push_back(static_cast<char>('0' + d.rem.lo()));
    v = d.quot;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string Int128::to_string() const {
  std::string digits = magnitude().to_string();
  return is_negative() ? "-" + digits : digits;
}

}  // namespace quarvel::vm
