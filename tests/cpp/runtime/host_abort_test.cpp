// A host handler that aborts ends the whole evaluation with its value, from wherever the perform
// ran: nested calls, native callbacks, guards, language handler clauses and resumed continuations,
// macro expansion. The VM is left clean and usable, and later forms of the same text do not run.
#include <memory>
#include <string>
#include <vector>

#include "runtime_support.h"

namespace quarvel::runtime::testing {
namespace {

using vm::HandlerAction;
using vm::VMError;
using vm::VMValue;

struct HostAbortTest : RuntimeFixture {
  int calls = 0;

  // Host handler of Ask: `ask` resumes with 5, `tell` aborts with its argument.
  void SetUp() override {
    ASSERT_EQ(eval("(def Ask (effect (ask []) (tell [x])))"), "<effect #1>");
    ASSERT_EQ(eval("(def Log (effect (log [m])))"), "<effect #2>");
    auto handler = std::make_shared<const vm::NativeHandlerFn>(
        [this](vm::VM& machine, vm::StringKey op, std::vector<VMValue> args) -> Result<HandlerAction, VMError> {
          ++calls;
          if (machine.text_of(op) == "ask") return HandlerAction::resume(VMValue::integer(5));
          return HandlerAction::abort(args.empty() ? VMValue() : args[0]);
        });
    ASSERT_TRUE(runtime.register_native_handler_by_name("Ask", handler).ok());
  }

  void expect_clean_and_usable() {
    expect_clean();
    EXPECT_TRUE(vm().scratch_roots.empty());
    EXPECT_FALSE(vm().host_abort.has_value());
    EXPECT_FALSE(vm().pending_abort.has_value());
    EXPECT_EQ(vm().run_floor, 0u);
    EXPECT_EQ(eval("(+ (Ask/ask) 1)"), "6");
  }
};

TEST_F(HostAbortTest, AbortEndsTheEvaluationWithItsValueFromAnywhere) {
  const Case cases[] = {
      {"(+ 1 (Ask/tell 7))", "7"},
      {"(+ 1 (Ask/tell [1 \"two\" {:three 3}]))", "[1 \"two\" {:three 3}]"},
      {"(defn twice [x] (* 2 (Ask/tell x))) (+ 1 (twice 3))", "3"},
      {"(defn down [n] (if (= n 0) (Ask/tell :bottom) (+ 1 (down (- n 1))))) (down 50)", ":bottom"},
      // Through native calls that call back into the language, however deep.
      {"(map (fn [x] (Ask/tell x)) [4 5])", "4"},
      {"(reduce + 0 (map (fn [x] (if (= x 2) (Ask/tell :mid) x)) [1 2 3]))", ":mid"},
      {"(map (fn [v] (map (fn [x] (Ask/tell [:deep x])) v)) [[1] [2]])", "[:deep 1]"},
      {"(sort (fn [a b] (Ask/tell :sorting)) [3 1 2])", ":sorting"},
      {"((fn [x :when (Ask/tell :guard)] x) 1)", ":guard"},
      // Through language handlers: inside a clause, inside a resumed continuation, past exn.
      {"(with-handler [Log] :handle (log [m k] (k (Ask/tell m))) (+ 1 (Log/log 9)))", "9"},
      {"(with-handler [Log] :handle (log [m k] (+ 100 (k m))) (+ 1 (Log/log 2) (Ask/tell :late)))", ":late"},
      {"(with-handler [exn] :handle (raise [e k] :caught) (Ask/tell :out))", ":out"},
      {"(with-handler [Log] :handle (log [m k] (k m)) (map (fn [x] (+ (Log/log x) (Ask/tell :inside))) [1]))",
       ":inside"},
      // A language handler of the same effect still comes first.
      {"(with-handler [Ask] :handle (tell [x k] (k 0)) (+ 1 (Ask/tell 5)))", "1"},
      // Macro expansion runs code while the form compiles.
      {"(defmacro at-expansion [] (Ask/tell :expanding)) (at-expansion)", ":expanding"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.source), c.expected) << c.source;
    expect_clean_and_usable();
  }
}

TEST_F(HostAbortTest, LaterFormsOfTheSameTextDoNotRun) {
  EXPECT_EQ(eval("(def a 1) (Ask/tell :first) (def a 2) (Ask/tell :second)"), ":first");
  EXPECT_EQ(eval("a"), "1");
  EXPECT_EQ(calls, 1);
  expect_clean_and_usable();
}

TEST_F(HostAbortTest, AnExnHandlerOfTheHostMayAbortTheFailingEvaluation) {
  auto handler = std::make_shared<const vm::NativeHandlerFn>(
      [](vm::VM& machine, vm::StringKey, std::vector<VMValue> args) -> Result<HandlerAction, VMError> {
        return HandlerAction::abort(args.empty() ? VMValue() : VMValue::keyword(machine.intern("failed")));
      });
  ASSERT_TRUE(runtime.register_native_handler_by_name("exn", handler).ok());
  EXPECT_EQ(eval("(+ 1 (/ 1 0))"), ":failed");
  expect_clean();
  EXPECT_EQ(eval("(map (fn [x] (/ x 0)) [1 2])"), ":failed");
  expect_clean();
  // sort passes over failures of a comparator's reverse question, but not over an abort.
  eval("(def calls (atom 0))");
  EXPECT_EQ(eval("(sort (fn [a b] (swap! calls (fn [n] (+ n 1))) (if (= a 2) false (/ 1 0))) [1 2 3 4])"), ":failed");
  EXPECT_EQ(eval("@calls"), "2");
  expect_clean();
  EXPECT_EQ(eval("(with-handler [exn] :handle (raise [e k] (k 10)) (+ 1 (/ 1 0)))"), "11");
  expect_clean_and_usable();
}

}  // namespace
}  // namespace quarvel::runtime::testing
