// A readable rendering of syntax values for tests and diagnostics (not the language's printer).
#pragma once

#include <string>

#include "syntax/value.h"

namespace quarvel::syntax {

struct DebugStringOptions {
  // Appends "@start..end" after every Meta-wrapped form.
  bool show_spans = false;
};

// Map entries and set elements are sorted by their text, so the output does not depend on
// hash order. Values nested deeper than a fixed bound print as #<...> below it.
std::string to_debug_string(const Value& value, DebugStringOptions options = {});

}  // namespace quarvel::syntax
