// Helpers for runtime tests: evaluate source through a Runtime and look at the readable result
// or the error's display text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "natives/printer.h"
#include "runtime/runtime.h"

namespace quarvel::runtime::testing {

struct RuntimeFixture : ::testing::Test {
  Runtime runtime;

  vm::VM& vm() { return runtime.vm(); }

  // The readable form of the value of the last form, or "error: " and the error's display.
  std::string eval(std::string_view source) {
    auto result = runtime.eval_str(source);
    if (!result) return "error: " + result.error().display();
    return natives::value_to_pr_string(runtime.vm(), *result);
  }

  // The error of evaluating source (failing the test when there is none).
  EvalError eval_error(std::string_view source) {
    auto result = runtime.eval_str(source);
    EXPECT_FALSE(result.ok()) << source << " evaluated to " << natives::value_to_pr_string(runtime.vm(), *result);
    if (result.ok()) return EvalError(vm::RichVMError{vm::VMError::stack_underflow(), std::nullopt, {}});
    return std::move(result).error();
  }

  // The interpreter's own state is back to empty.
  void expect_clean() {
    EXPECT_TRUE(vm().stack.empty()) << vm().stack.size() << " stack values left";
    EXPECT_TRUE(vm().frames.empty()) << vm().frames.size() << " frames left";
    EXPECT_TRUE(vm().handlers.empty());
    EXPECT_EQ(vm().native_depth, 0u);
    EXPECT_EQ(vm().heap.gc_inhibit_depth, 0u);
    EXPECT_EQ(vm().heap.pinned_count(), 0u) << "pins left by a native";
    EXPECT_FALSE(vm().heap.pin_new_keys);
  }
};

// A source text and the readable form (or "error: " display) it must evaluate to.
struct Case {
  const char* source;
  const char* expected;
};

inline std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.source; }

}  // namespace quarvel::runtime::testing
