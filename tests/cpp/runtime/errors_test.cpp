// Runtime errors: display texts, error-type names, catchability, and the span and stack trace
// of an error that leaves the VM.
#include "runtime_support.h"

namespace quarvel::runtime::testing {
namespace {

using vm::VMError;

// display is the error's text, type is what error_type returns, and catchable is what is_catchable
// must report.
struct ErrorCase {
  VMError error;
  const char* display;
  const char* type;
  bool catchable;
};

// The rows marked false are the errors is_catchable rejects: stack underflow, invalid opcode,
// invalid continuation, unhandled effects and operations, and stack overflow. Unhandled effects
// and operations use the effect's name when given, and "effect #<id>" when it is absent.
TEST(VMErrorTest, DisplaysTypesAndCatchability) {
  const ErrorCase cases[] = {
      {VMError::type_error("expected numbers"), "Type error: expected numbers", "type-error", true},
      {VMError::value_error("bad value"), "Value error: bad value", "value-error", true},
      {VMError::stack_underflow(), "Stack underflow", "stack-underflow", false},
      {VMError::invalid_opcode(43), "Invalid opcode: 43", "invalid-opcode", false},
      {VMError::undefined_global("x"), "Undefined variable: x", "undefined-variable", true},
      {VMError::not_callable(), "Value is not callable", "not-callable", true},
      {VMError::arity_mismatch(1, 2), "Wrong number of arguments: expected 1, got 2", "arity-error", true},
      {VMError::index_out_of_bounds(-1, 3), "Index -1 out of bounds for length 3", "index-out-of-bounds", true},
      {VMError::invalid_continuation(), "Invalid continuation", "invalid-continuation", false},
      {VMError::effect_not_handled(9, "console"), "Unhandled effect: console", "effect-not-handled", false},
      {VMError::effect_not_handled(7, std::nullopt), "Unhandled effect: effect #7", "effect-not-handled", false},
      {VMError::operation_not_handled(3, "state", "get"), "Unhandled operation 'state/get' ",
       "operation-not-handled", false},
      {VMError::operation_not_handled(3, std::nullopt, "get"), "Unhandled operation 'get' on effect #3",
       "operation-not-handled", false},
      {VMError::division_by_zero(), "Division by zero", "division-by-zero", true},
      {VMError::assertion_failed("boom"), "Assertion failed: boom", "assertion-failed", true},
      {VMError::no_matching_clause(), "No matching clause", "no-matching-clause", true},
      {VMError::stack_overflow("Stack overflow: too many nested calls"), "Stack overflow: too many nested calls",
       "stack-overflow", false},
  };
  for (const ErrorCase& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.error_type(), c.type) << c.display;
    EXPECT_EQ(c.error.is_catchable(), c.catchable) << c.display;
  }
}

// The first and last kinds must keep indices 0 and 13. 300 kept in a byte is 300 - 256 = 44, so
// both arity errors compare equal.
TEST(VMErrorTest, KindsKeepTheirOrder) {
  EXPECT_EQ(static_cast<int>(VMError::type_error("x").kind()), 0);
  EXPECT_EQ(static_cast<int>(VMError::no_matching_clause().kind()), 13);
  EXPECT_EQ(VMError::arity_mismatch(300, 2), VMError::arity_mismatch(44, 2));  // counts are bytes
  EXPECT_EQ(VMError::type_error("same"), VMError::type_error("same"));
  EXPECT_FALSE(VMError::type_error("one") == VMError::type_error("two"));
}

TEST_F(RuntimeFixture, RichErrorPointsAtTheFailingInstructionWithTheInnermostFrameFirst) {
  ASSERT_EQ(eval("(defn inner [x]\n  (/ x 0))\n(defn outer [x] (+ 1 (inner x)))"), "<fn>");
  const EvalError error = eval_error("(outer 5)");
  const vm::RichVMError* rich = error.runtime();
  ASSERT_NE(rich, nullptr);
  EXPECT_EQ(rich->kind.kind(), vm::VMErrorKind::DivisionByZero);
  ASSERT_TRUE(rich->span.has_value());
  EXPECT_EQ(rich->span->line, 1u);  // (/ x 0) on the second line
  EXPECT_EQ(rich->span->col, 2u);
  ASSERT_EQ(rich->stack_trace.size(), 3u);
  EXPECT_EQ(rich->stack_trace[0].name, "inner");
  EXPECT_EQ(rich->stack_trace[0].span, rich->span);
  EXPECT_EQ(rich->stack_trace[1].name, "outer");
  EXPECT_FALSE(rich->stack_trace[2].name.has_value());  // the top-level form has no name
  ASSERT_TRUE(rich->stack_trace[2].span.has_value());
  // The top-level frame's span is the start of "(outer 5)", column 0.
  EXPECT_EQ(rich->stack_trace[2].span->col, 0u);
  expect_clean();
}

// Frames a native's callback ran in are gone when the error reaches the top, but the trace keeps
// them, innermost first.
TEST_F(RuntimeFixture, RichErrorKeepsFramesUnwoundThroughNatives) {
  // bad runs as map's callback, and its frame is unwound inside the native before the error
  // surfaces. It still appears first, followed by via-map and the top level.
  ASSERT_EQ(eval("(defn bad [x] (/ x 0))\n(defn via-map [xs] (map bad xs))"), "<fn>");
  const EvalError error = eval_error("(via-map [1 2])");
  const vm::RichVMError* rich = error.runtime();
  ASSERT_NE(rich, nullptr);
  ASSERT_EQ(rich->stack_trace.size(), 3u);
  EXPECT_EQ(rich->stack_trace[0].name, "bad");
  EXPECT_EQ(rich->stack_trace[1].name, "via-map");
  EXPECT_FALSE(rich->stack_trace[2].name.has_value());
  ASSERT_TRUE(rich->span.has_value());
  // Column 14, 0-based, is where "(/ x 0)" starts in "(defn bad [x] (/ x 0))".
  EXPECT_EQ(rich->span->col, 14u);  // the division inside bad
  // The frames from inside the native are merged into this one trace, so no nested trace is
  // attached.
  EXPECT_EQ(rich->kind.nested_trace(), nullptr);
  expect_clean();
}

// A call that cannot start names its callee first in the trace; the error still points at the call
// and its text stays the same.
TEST_F(RuntimeFixture, CallsThatCannotStartNameTheirCallee) {
  ASSERT_EQ(eval("(defn two [a b] a)\n(defn one [1] 1)\n(def n 5)\n(defn via-map [f] (map f [1]))"), "<fn>");
  struct CalleeCase {
    const char* source;
    const char* display;
    std::optional<std::string> callee;
    std::optional<std::uint32_t> callee_line;  // 0-based line of the callee's definition
    std::uint32_t call_col;                   // 0-based column of the failing call
    std::size_t frames;
  };
  // Closure callees carry their definition line (0 for two, 1 for one). Natives, keywords and
  // plain values have no span, and the anonymous fn has no name. A long string used as the callee
  // is shortened to its first 40 characters plus "...".
  const CalleeCase cases[] = {
      {"(two 1)", "Value error: Wrong number of arguments (1), function expects [2]", "two", 0, 0, 2},
      {"(one 2)", "No matching clause", "one", 1, 0, 2},
      {"  (n 1)", "Value is not callable", "5", std::nullopt, 2, 2},
      {"(:k 1 2 3)", "Wrong number of arguments: expected 1, got 3", ":k", std::nullopt, 0, 2},
      {"(sqrt 1 2)", "Wrong number of arguments: expected 1, got 2", "sqrt", std::nullopt, 0, 2},
      {"((fn [] 1) 1)", "Value error: Wrong number of arguments (1), function expects [0]", std::nullopt, 0, 0, 2},
      // Through a native's callback: the callee, then the frame whose native call failed.
      {"(via-map two)", "Value error: Wrong number of arguments (1), function expects [2]", "two", 0, 0, 3},
      {"(via-map \"a long string that is cut short when it names the callee\")", "Value is not callable",
       "\"a long string that is cut short when it...", std::nullopt, 0, 3},
  };
  for (const CalleeCase& c : cases) {
    const EvalError error = eval_error(c.source);
    const vm::RichVMError* rich = error.runtime();
    ASSERT_NE(rich, nullptr) << c.source;
    EXPECT_EQ(rich->display(), c.display) << c.source;
    ASSERT_EQ(rich->stack_trace.size(), c.frames) << c.source;
    // The first frame names the callee even though its body never started running.
    const vm::VMStackFrame& callee = rich->stack_trace[0];
    EXPECT_EQ(callee.name, c.callee) << c.source;
    EXPECT_EQ(callee.span.has_value(), c.callee_line.has_value()) << c.source;
    if (callee.span && c.callee_line) {
      EXPECT_EQ(callee.span->line, *c.callee_line) << c.source;
    }
    // The error points at the call, in the frame that made it.
    ASSERT_TRUE(rich->span.has_value()) << c.source;
    // The error's span is the caller's frame, one below the callee.
    EXPECT_EQ(rich->span, rich->stack_trace[1].span) << c.source;
    // With three frames the failing call is the one inside via-map, "(map f [1])", which starts at
    // 0-based column 18 of its definition line.
    EXPECT_EQ(rich->span->col, c.frames == 2 ? c.call_col : 18u) << c.source;
    expect_clean();
  }
}

// A variadic clause is listed as its fixed count with "+". The second call has five arguments, so
// it picks the "a b c & d" clause, and d collects (4 5).
TEST_F(RuntimeFixture, ArityMessageOfClosuresListsEveryClause) {
  EXPECT_EQ(eval("((fn ([a] a) ([a b & r] b)))"),
            "error: Value error: Wrong number of arguments (0), function expects [1, 2+]");
  EXPECT_EQ(eval("((fn ([a] a) ([a b] b) ([a b c & d] d)) 1 2 3 4 5)"), "(4 5)");
}

}  // namespace
}  // namespace quarvel::runtime::testing
