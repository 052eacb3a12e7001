// Cases of source text evaluated through a runtime, and the readable result each must give.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "natives/printer.h"
#include "runtime/runtime.h"

namespace quarvel::compiler::testing {

struct EvalCase {
  const char* source;
  const char* expected;  // readable form of the value, or "error: " and the error's display
};

inline std::ostream& operator<<(std::ostream& out, const EvalCase& c) { return out << c.source; }

// The readable form of the last form's value, or "error: " and the error's display.
inline std::string eval_text(runtime::Runtime& rt, std::string_view source) {
  auto result = rt.eval_str(source);
  if (!result.ok()) return "error: " + result.error().display();
  return natives::value_to_pr_string(rt.vm(), *result);
}

}  // namespace quarvel::compiler::testing
