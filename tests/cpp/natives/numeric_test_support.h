// Shared fixture of the numeric and atom native tests: evaluates source in a runtime without the
// prelude and renders the result so that the numeric kind shows (a Float always has a point or is
// inf/NaN: 2.0, -0.0), or the error as "error: " and its display text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "natives/printer.h"
#include "runtime/runtime.h"

namespace quarvel::natives::testing {

// A source text and what evaluating it gives.
struct EvalCase {
  const char* source;
  const char* expected;
};

inline std::ostream& operator<<(std::ostream& out, const EvalCase& c) { return out << c.source; }

// The readable form, with ".0" added to a finite Float printed without a point.
inline std::string describe(const vm::VM& vm, vm::VMValue v) {
  if (!v.is_float()) return value_to_pr_string(vm, v);
  std::string text;
  append_float(text, v.float_value());
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

class NativeEvalTest : public ::testing::Test {
 protected:
  std::string eval(std::string_view source) {
    auto result = runtime.eval_str(source);
    if (!result) return "error: " + result.error().display();
    return describe(runtime.vm(), *result);
  }

  void expect_cases(std::initializer_list<EvalCase> cases) {
    for (const EvalCase& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
  }

  vm::VM& vm() { return runtime.vm(); }

  runtime::Runtime runtime;
};

}  // namespace quarvel::natives::testing
