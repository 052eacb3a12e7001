// The two text forms of every runtime value: the display form (str, print, println, format, join)
// and the readable form (pr-str, prn, the host's renderings).
#pragma once

#include <string>

#include "syntax/float_text.h"
#include "vm/value.h"

namespace quarvel::vm {
class VM;
}

namespace quarvel::natives {

std::string value_to_string(const vm::VM& vm, vm::VMValue value);
std::string value_to_pr_string(const vm::VM& vm, vm::VMValue value);

// Floats print with the system's one float text (shortest round-trip digits, positional).
using syntax::append_float;

// Appends the readable form of a string: quotes around it, backslash and double quote escaped.
void append_quoted(std::string& out, std::string_view text);

}  // namespace quarvel::natives
