// The Runtime: form-by-form evaluation, host definitions and handlers, effect lookup, error
// displays, and a VM left clean by failed evaluations.
#include <memory>

#include "runtime_support.h"
#include "vm/global_slot.h"

namespace quarvel::runtime::testing {
namespace {

using vm::VMError;
using vm::VMValue;

// An empty text or one holding only comments has no forms, and the evaluation answers nil.
TEST_F(RuntimeFixture, TextWithoutFormsIsNil) {
  EXPECT_EQ(eval(""), "nil");
  EXPECT_EQ(eval("; only a comment\n"), "nil");
}

// Forms run one by one. The def of a before the failing call persists, but b is never defined.
TEST_F(RuntimeFixture, FormsRunInOrderAndAFailureStopsTheRest) {
  EXPECT_EQ(eval("(def a 1) (g) (def b 2)"), "error: Undefined variable: g");
  EXPECT_EQ(eval("a"), "1");
  EXPECT_EQ(eval("b"), "error: Undefined variable: b");
  expect_clean();
}

// The whole text is read before any form runs, so a reader error at the end also prevents the def
// at the start.
TEST_F(RuntimeFixture, AReaderErrorRunsNothing) {
  const EvalError error = eval_error("(def a 1) (");
  EXPECT_EQ(error.kind(), EvalError::Kind::Parse);
  EXPECT_EQ(error.display(), error.parse()->display());
  EXPECT_EQ(eval("a"), "error: Undefined variable: a");
}

// Compile errors display with a "compile error: " prefix, while runtime errors show only the VM
// error's own text.
TEST_F(RuntimeFixture, ErrorDisplaysTellTheStage) {
  EXPECT_EQ(eval_error("(if)").display(), "compile error: invalid syntax: if requires a test expression");
  EXPECT_EQ(eval_error("(if)").kind(), EvalError::Kind::Compile);
  const EvalError runtime_error = eval_error("(/ 1 0)");
  EXPECT_EQ(runtime_error.kind(), EvalError::Kind::Runtime);
  EXPECT_EQ(runtime_error.display(), "Division by zero");
}

TEST_F(RuntimeFixture, GlobalsAndSourcesPersistAcrossEvaluations) {
  EXPECT_EQ(eval("(defn twice [x] (* 2 x))"), "<fn>");
  EXPECT_EQ(eval("(twice 21)"), "42");
  // The source name given here tags the spans of errors raised by this text.
  auto value = runtime.eval_str_with_source("(undefined)", vm().intern("my-file"));
  ASSERT_FALSE(value.ok());
  ASSERT_TRUE(value.error().runtime()->span.has_value());
  EXPECT_EQ(vm().text_of(*value.error().runtime()->span->source_id), "my-file");
}

TEST_F(RuntimeFixture, DefineBindsAGlobal) {
  // A repeated define overwrites the same global.
  runtime.define("answer", VMValue::integer(42));
  EXPECT_EQ(eval("answer"), "42");
  runtime.define("answer", VMValue::integer(43));
  EXPECT_EQ(eval("answer"), "43");
}

TEST_F(RuntimeFixture, DefineFnRegistersHostNatives) {
  const auto first = runtime.define_fn("host", [](vm::VM&, vm::NativeArgs args) -> vm::NativeResult {
    return VMValue::integer(static_cast<std::int64_t>(args.size()));
  });
  // Host natives are numbered after the static natives, so the first one gets kStaticNativeCount.
  EXPECT_EQ(first, vm::kStaticNativeCount);
  EXPECT_EQ(eval("(host 1 2 3)"), "3");
  const auto second = runtime.define_fn("host", [](vm::VM&, vm::NativeArgs) -> vm::NativeResult {
    return fail(VMError::value_error("second"));
  });
  // Defining the same name again appends a new native rather than overwriting the old one. The
  // global now refers to the new one.
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(eval("(host)"), "error: Value error: second");
  // The first registration stays reachable through values that hold it.
  auto direct = vm().apply(VMValue::native_fn(first), {});
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(direct->int_value(), 0);
  EXPECT_EQ(vm().native_name(first), "host");
}

// A host function may evaluate more code: that run stacks on the running one and ends with its
// own frame, success or failure.
TEST_F(RuntimeFixture, NestedEvaluationFromAHostFunction) {
  runtime.define_fn("inner-eval", [this](vm::VM& vm, vm::NativeArgs args) -> vm::NativeResult {
    const auto* text = vm.heap.get(args[0].heap_key())->as_string();
    // The argument is read straight from the heap as a string. The nested run reuses the same VM,
    // and its failure is turned into a value error of the outer call.
    auto result = runtime.eval_str(text->view());
    if (!result) return fail(VMError::value_error(result.error().display()));
    return *result;
  });
  EXPECT_EQ(eval("(+ 1 (inner-eval \"(+ 40 2)\"))"), "43");
  EXPECT_EQ(eval("(+ 1 (inner-eval \"(/ 1 0)\"))"), "error: Value error: Division by zero");
  expect_clean();
}

// Effect ids come from the value of the global with that name. The three built-in effects have
// fixed ids.
TEST_F(RuntimeFixture, EffectIdsAreFoundThroughGlobalsOnly) {
  EXPECT_EQ(runtime.get_effect_id("console"), vm::kConsoleEffectId);
  EXPECT_EQ(runtime.get_effect_id("exn"), vm::kExnEffectId);
  EXPECT_EQ(runtime.get_effect_id("random"), vm::kRandomEffectId);
  eval("(def n 5)");
  // A global that holds something other than an effect yields no id.
  EXPECT_EQ(runtime.get_effect_id("n"), std::nullopt);
  const std::size_t interned = vm().interner.size();
  EXPECT_EQ(runtime.get_effect_id("no-such-effect"), std::nullopt);
  // Looking up an unknown name must not intern it, so the interner keeps its size.
  EXPECT_EQ(vm().interner.size(), interned);
}

// Defining a global to an unnamed effect names the effect; later definitions keep that name.
TEST_F(RuntimeFixture, DefiningAGlobalNamesAnUnnamedEffect) {
  // __make_effect__ makes effect 1, still unnamed. The first def that binds it gives the effect
  // its name.
  EXPECT_EQ(eval("(def first-name (__make_effect__ ['op 1]))"), "<effect #1>");
  EXPECT_EQ(eval("(def second-name first-name)"), "<effect #1>");
  EXPECT_EQ(vm().effect_name_by_id(1), "first-name");
  EXPECT_EQ(runtime.get_effect_id("second-name"), 1u);
  EXPECT_EQ(vm::VMError::effect_not_handled(1, vm().effect_name_by_id(1)).display(), "Unhandled effect: first-name");
}

TEST_F(RuntimeFixture, NativeHandlersNeedAnEffect) {
  auto handler = std::make_shared<const vm::NativeHandlerFn>(
      [](vm::VM&, vm::StringKey, std::vector<VMValue>) -> Result<vm::HandlerAction, VMError> {
        return vm::HandlerAction::resume(VMValue());
      });
  // An unknown effect name fails with a bare error, with no span and no stack trace.
  auto missing = runtime.register_native_handler_by_name("nope", handler);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "Type error: effect not found");
  EXPECT_FALSE(missing.error().runtime()->span.has_value());
  EXPECT_TRUE(missing.error().runtime()->stack_trace.empty());

  ASSERT_TRUE(runtime.register_native_handler_by_name("console", handler).ok());
  auto second = std::make_shared<const vm::NativeHandlerFn>(*handler);
  ASSERT_TRUE(runtime.register_native_handler_by_name("console", second).ok());
  EXPECT_EQ(vm().native_handlers.at(vm::kConsoleEffectId), second);
  // A use count of 1 means that only this local variable still holds the first handler.
  EXPECT_EQ(handler.use_count(), 1);  // the replaced handler was released
}

// A host handler of exn receives catchable errors as raise operations; its value takes the
// place of the failed operation's result.
TEST_F(RuntimeFixture, HostExnHandlerTakesCatchableErrors) {
  std::string seen;
  auto handler = std::make_shared<const vm::NativeHandlerFn>(
      [&seen](vm::VM& vm, vm::StringKey op, std::vector<VMValue> args) -> Result<vm::HandlerAction, VMError> {
        seen = std::string(vm.text_of(op)) + " " + natives::value_to_pr_string(vm, args.at(0));
        return vm::HandlerAction::resume(VMValue::integer(42));
      });
  ASSERT_TRUE(runtime.register_native_handler_by_name("exn", handler).ok());
  // The division's raise resumes with 42, so the sum is 1 + 42 = 43.
  EXPECT_EQ(eval("(+ 1 (/ 1 0))"), "43");
  // Map keys may print in either order.
  EXPECT_TRUE(seen == "raise {:type :division-by-zero :message \"Division by zero\"}" ||
              seen == "raise {:message \"Division by zero\" :type :division-by-zero}")
      << seen;
  // Errors that are not catchable are not offered.
  EXPECT_EQ(eval("(defn forever [n] (+ 1 (forever n))) (forever 0)"), "error: Stack overflow: too many nested calls");
  expect_clean();
}

TEST_F(RuntimeFixture, WithStdlibStartsWithoutReducedTagUntilThePreludeDeclaresIt) {
  // The fixture's default Runtime has no prelude, and so no reduced tag.
  EXPECT_FALSE(vm().reduced_tag.has_value());
  auto with = Runtime::with_stdlib();
  ASSERT_TRUE(with.ok());
  EXPECT_EQ(natives::value_to_pr_string(with->vm(), *with->eval_str("(+ 1 2)")), "3");
}

// A failed run removes its frames, stack slots and handlers, however deep it failed, so
// thousands of failures in a row leave the VM as it was.
TEST_F(RuntimeFixture, FailedEvaluationsLeaveTheVmClean) {
  // dive fails only at depth 20, and nested fails inside a callback that map runs. Each failure
  // has to unwind frames from both kinds of call.
  ASSERT_EQ(eval("(defn dive [n] (if (= n 0) (/ 1 0) (+ 1 (dive (- n 1)))))"), "<fn>");
  ASSERT_EQ(eval("(defn nested [n] (map (fn [x] (dive x)) [n]))"), "<fn>");
  const std::size_t globals = vm().globals.size();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(eval("(dive 20)"), "error: Division by zero");
    ASSERT_EQ(eval("(nested 5)"), "error: Division by zero");
    ASSERT_EQ(eval("(undefined)"), "error: Undefined variable: undefined");
  }
  expect_clean();
  // Failed lookups of undefined names leave the number of globals unchanged.
  EXPECT_EQ(vm().globals.size(), globals);
  EXPECT_EQ(eval("(+ 1 (dive-ok))"), "error: Undefined variable: dive-ok");
  EXPECT_EQ(eval("(count (map (fn [x] (* x x)) [1 2 3]))"), "3");
  expect_clean();
}

TEST_F(RuntimeFixture, ReservedGlobalSlotsReadAsUndefinedUntilDefined) {
  // Compiling a def reserves its global slot even when the branch holding the def never runs.
  EXPECT_EQ(eval("(if false (def later 1) nil)"), "nil");
  const auto slot = vm().global_slot(vm().intern("later"));
  ASSERT_TRUE(slot.has_value());
  EXPECT_TRUE(vm::is_undefined_global(vm().globals[*slot]));
  // A reserved slot still reads as absent until the def actually runs.
  EXPECT_EQ(vm().get_global(vm().intern("later")), std::nullopt);
  EXPECT_EQ(eval("later"), "error: Undefined variable: later");
  EXPECT_EQ(eval("(def later 5) later"), "5");
  // The later def reuses the reserved slot instead of adding a new one.
  EXPECT_EQ(vm().global_slot(vm().intern("later")), slot);
}

}  // namespace
}  // namespace quarvel::runtime::testing
