// The one text form of a double shared by the printer, the syntax debug printer and the host
// display: the shortest digits that read back as the same double, in positional notation.
#pragma once

#include <string>

namespace quarvel::syntax {

// Appends the shortest round-trip decimal text of `d`, never with an exponent: 2.0 -> "2",
// 1e23 -> "100000000000000000000000", 1e-7 -> "0.0000001", -0.0 -> "-0", NaN -> "NaN",
// infinities -> "inf" / "-inf". Integral values get no decimal point.
void append_float(std::string& out, double d);

// As append_float, with ".0" after a finite integral value so the text still reads as a float
// (2.0 -> "2.0", 1e21 -> "1000000000000000000000.0", 0.5 -> "0.5").
void append_float_with_point(std::string& out, double d);

}  // namespace quarvel::syntax
