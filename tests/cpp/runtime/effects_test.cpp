// Effect handling seen from C++: dispatch failures and their texts, host handlers beside language
// handlers, continuations kept past their handler, and the VM's state after every kind of exit.
#include <memory>
#include <string>
#include <vector>

#include "runtime_support.h"

namespace quarvel::runtime::testing {
namespace {

using vm::VMError;
using vm::VMValue;

struct EffectsTest : RuntimeFixture {
  void SetUp() override { ASSERT_EQ(eval("(def Ask (effect (ask []) (tell [x])))"), "<effect #1>"); }

  // Registers a host handler for `effect` answering every operation with `action`.
  void host_handler(const char* effect, vm::HandlerAction action, int* calls) {
    auto handler = std::make_shared<const vm::NativeHandlerFn>(
        [action, calls](vm::VM&, vm::StringKey, std::vector<VMValue>) -> Result<vm::HandlerAction, VMError> {
          ++*calls;
          return action;
        });
    ASSERT_TRUE(runtime.register_native_handler_by_name(effect, handler).ok());
  }
};

TEST_F(EffectsTest, RuntimeEffectsTakeConsecutiveIdentities) {
  EXPECT_EQ(runtime.get_effect_id("Ask"), 1u);
  eval("(def Second (effect (op [])))");
  EXPECT_EQ(runtime.get_effect_id("Second"), 2u);
  EXPECT_EQ(vm().next_effect_id, 3u);
}

TEST_F(EffectsTest, DispatchFailuresNameTheEffectAndOperation) {
  const Case cases[] = {
      {"(with-handler Ask {'ask (fn [k] (k 1))} (Ask/tell 1))", "error: Unhandled operation 'Ask/tell' "},
      {"(Ask/ask)", "error: Unhandled effect: Ask"},
      {"(with-handler [exn] :handle (raise [e k] :caught) (Ask/ask))", "error: Unhandled effect: Ask"},
      {"(with-handler [Ask] :handle (ask [k] (do (k 1) (k 2))) (Ask/ask))", "error: Invalid continuation"},
      {"(with-handler Ask (fn ([x k] :two)) (Ask/ask))", "error: Value error: Wrong number of arguments (1), function expects [2]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eval(c.source), c.expected) << c.source;
    expect_clean();
  }
}

// With no language handler enabled the host's handler answers: resuming makes the perform
// evaluate to the value, aborting ends the evaluation with it. A language handler takes precedence.
TEST_F(EffectsTest, HostHandlersAnswerWhenNoLanguageHandlerIsEnabled) {
  int resumed = 0, aborted = 0;
  host_handler("Ask", vm::HandlerAction::resume(VMValue::integer(5)), &resumed);
  EXPECT_EQ(eval("(+ 1 (Ask/ask))"), "6");
  EXPECT_EQ(eval("(with-handler [Ask] :handle (ask [k] (k 100)) (Ask/ask))"), "100");
  EXPECT_EQ(eval("(with-handler [Ask] :handle (ask [k] (k (+ 1 (Ask/ask)))) (Ask/ask))"), "6");
  EXPECT_EQ(resumed, 2);
  host_handler("Ask", vm::HandlerAction::abort(VMValue::integer(7)), &aborted);
  EXPECT_EQ(eval("(+ 1 (Ask/ask))"), "7");
  EXPECT_EQ(aborted, 1);
  expect_clean();
}

TEST_F(EffectsTest, HostHandlerErrorsAreOfferedToExn) {
  auto failing = std::make_shared<const vm::NativeHandlerFn>(
      [](vm::VM&, vm::StringKey, std::vector<VMValue>) -> Result<vm::HandlerAction, VMError> {
        return fail(VMError::value_error("handler error: no"));
      });
  ASSERT_TRUE(runtime.register_native_handler_by_name("Ask", failing).ok());
  EXPECT_EQ(eval("(Ask/ask)"), "error: Value error: handler error: no");
  EXPECT_EQ(eval("(with-handler [exn] :handle (raise [e k] (:message e)) (Ask/ask))"),
            "\"Value error: handler error: no\"");
  expect_clean();
}

// A continuation kept after its handled region ended cannot be resumed there.
TEST_F(EffectsTest, ContinuationsDoNotOutliveTheirRegion) {
  eval("(def saved (atom nil))");
  EXPECT_EQ(eval("(with-handler [Ask] :handle (ask [k] (do (reset! saved k) :escaped)) (Ask/ask))"), ":escaped");
  EXPECT_EQ(eval("(@saved 1)"), "error: Value error: Continuation resumed outside the handler that captured it");
  expect_clean();
  EXPECT_EQ(eval("(with-handler [Ask] :handle (ask [k] (k 3)) (Ask/ask))"), "3");
}

// Deep recursion through handled regions ends in a clear error, and the VM stays usable.
TEST_F(EffectsTest, RunawayHandlersEndInStackOverflow) {
  EXPECT_EQ(eval("(defn nest [n] (with-handler [Ask] :handle (ask [k] (k n)) (+ (Ask/ask) (nest (+ n 1))))) (nest 0)"),
            "error: Stack overflow: too many nested calls");
  expect_clean();
  EXPECT_EQ(eval("(defn many [n acc] (if (= n 0) acc (many (- n 1) (+ acc (Ask/ask))))) "
                 "(with-handler [Ask] :handle (ask [k] (k 1)) (many 2000 0))"),
            "2000");
  expect_clean();
}

// Continuations, handler closures and captured stack values survive collections while live (the
// loop allocates past the collection floor).
TEST_F(EffectsTest, CapturedStateSurvivesCollections) {
  const std::uint64_t before = vm().heap.collections();
  EXPECT_EQ(eval("(with-handler [Ask] :handle (ask [k] (let [junk (loop [i 0 acc []] (if (< i 30000) (recur (+ i 1) [(str i)]) acc))] "
                 "(k (count junk)))) (let [s (str \"a\" \"b\")] [s (Ask/ask) s]))"),
            "[\"ab\" 1 \"ab\"]");
  EXPECT_GT(vm().heap.collections(), before);
  expect_clean();
}

}  // namespace
}  // namespace quarvel::runtime::testing
