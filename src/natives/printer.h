// The two text forms of every runtime value: the display form (str, print, println, format, join)
// and the readable form (pr-str, prn, the host's renderings).
#pragma once

#include <string>

#include "vm/value.h"

namespace quarvel::vm {
class VM;
}

namespace quarvel::natives {

std::string value_to_string(const vm::VM& vm, vm::VMValue value);
std::string value_to_pr_string(const vm::VM& vm, vm::VMValue value);

// Shortest round-trip decimal text of a double, positional (no exponent): 2.0 -> "2", 1e-7 ->
// "0.0000001", -0.0 -> "-0", NaN -> "NaN", infinities -> "inf" / "-inf".
void append_float(std::string& out, double d);

// Appends the readable form of a string: quotes around it, backslash and double quote escaped.
void append_quoted(std::string& out, std::string_view text);

}  // namespace quarvel::natives
