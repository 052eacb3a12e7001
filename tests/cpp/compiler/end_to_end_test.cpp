// Source to value through the Runtime: the compiled forms behave as intended when they run.
#include <gtest/gtest.h>

#include <string>

#include "eval_support.h"
#include "runtime/runtime.h"

namespace quarvel::compiler::testing {
namespace {

class EndToEnd : public ::testing::TestWithParam<EvalCase> {
 protected:
  std::string eval(std::string_view source) { return eval_text(runtime, source); }

  runtime::Runtime runtime;
};

TEST_P(EndToEnd, Evaluates) { EXPECT_EQ(eval(GetParam().source), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    CoreForms, EndToEnd,
    ::testing::Values(
        EvalCase{"(+ 1 2 3)", "6"}, EvalCase{"(+)", "0"}, EvalCase{"(- 5)", "-5"}, EvalCase{"(< 1 2 3)", "true"},
        EvalCase{"(let [+ -] (+ 5 1))", "6"},
        // mod is floored whether written directly or applied; rem truncates.
        EvalCase{"(mod -7 3)", "2"}, EvalCase{"(apply mod [-7 3])", "2"}, EvalCase{"(rem -7 3)", "-1"},
        EvalCase{"(let [mod +] (mod 1 2))", "3"},
        EvalCase{"(mod 1 0)", "error: Value error: division by zero"},
        EvalCase{"(if false 1)", "nil"}, EvalCase{"(and 1 nil 2)", "nil"}, EvalCase{"(or nil 2)", "2"},
        EvalCase{"(and)", "true"}, EvalCase{"(or)", "nil"},
        EvalCase{"(def x 1)", "1"}, EvalCase{"(def x 1) (def y (+ x 1)) [x y]", "[1 2]"},
        EvalCase{"'(a b/c \"s\" [1 {:k #{2}}])", "(a b/c \"s\" [1 {:k #{2}}])"},
        EvalCase{"(get '{\"k\" 1} \"k\")", "1"},
        EvalCase{"(loop [x 0] (if (< x 3) (recur (+ x 1)) x))", "3"},
        EvalCase{"(loop [i 0 acc 0] (if (< i 100000) (recur (+ i 1) (+ acc i)) acc))", "4999950000"},
        EvalCase{"(assert (= 1 1))", "nil"}, EvalCase{"(assert false)", "error: Assertion failed: assertion failed"},
        EvalCase{"(assert (= 1 2) \"nope\")", "error: Assertion failed: nope"},
        EvalCase{"(do 0.0 (< (/ 1 -0.0) 0))", "true"}));

INSTANTIATE_TEST_SUITE_P(
    Functions, EndToEnd,
    ::testing::Values(
        EvalCase{"((fn [a & r] [a r]) 1 2 3)", "[1 (2 3)]"},
        EvalCase{"((fn ([a] 1) ([a b & r] 2)) 1 2 3)", "2"},
        EvalCase{"((fn ([a] 1) ([a b & r] 2)))", "error: Value error: Wrong number of arguments (0), function expects [1, 2+]"},
        EvalCase{"((fn [a b] a) 1)", "error: Value error: Wrong number of arguments (1), function expects [2]"},
        EvalCase{"(defn f ([n :when (< n 0)] :neg) ([0] :zero) ([n] :pos)) [(f -1) (f 0) (f 3)]",
                 "[:neg :zero :pos]"},
        EvalCase{"((fn [n :when (> n 10)] n) 5)", "error: No matching clause"},
        EvalCase{"(let [k 2] ((fn [x :when (= x k)] :hit) 2))", ":hit"},
        EvalCase{"(defn fact [n] (if (= n 0) 1 (* n (fact (- n 1))))) (fact 20)", "2432902008176640000"},
        EvalCase{"(defn down [n] (if (= n 0) :done (recur (- n 1)))) (down 1000000)", ":done"},
        EvalCase{"((fn [a b] (if (< a 5) (recur (+ a 1) (+ b a)) b)) 0 0)", "10"},
        // recur re-assigns the first slots, which with a literal parameter are the bound names and
        // then a spare slot; nothing else in the frame is touched.
        EvalCase{"((fn [0 acc] (if (= acc 0) (recur 5 6) [acc])) 0 0)", "[5]"},
        // Captured values are copied when the closure is made.
        EvalCase{"(let [x 1 f (fn [] x) x 2] [(f) x])", "[1 2]"},
        EvalCase{"(loop [i 0 fs []] (if (< i 3) (recur (+ i 1) (conj fs (fn [] i))) (map (fn [f] (f)) fs)))",
                 "[0 1 2]"},
        // Names resolve through any number of enclosing functions, never silently as globals.
        EvalCase{"(((((fn [a] (fn [b] (fn [c] (fn [] [a b c])))) 1) 2) 3))", "[1 2 3]"},
        EvalCase{"(let [x 10] (((((fn [] (fn [] (fn [] (fn [] x)))))))))", "10"},
        EvalCase{"(defn adder [n] (fn [m] (+ n m))) ((adder 3) 4)", "7"},
        EvalCase{"(let [a 1 b 2] [((fn ([x] b) ([x y] a)) 0) ((fn ([x] b) ([x y] a)) 0 0)])", "[2 1]"},
        EvalCase{"((let [x 1] (match 5 n (fn [] [x n]))))", "[1 5]"},
        EvalCase{"(fn f [n] (f n)) (def g (fn f [n] (f n))) (g 1)", "error: Undefined variable: f"}));

INSTANTIATE_TEST_SUITE_P(
    Patterns, EndToEnd,
    ::testing::Values(
        EvalCase{"((fn [[a b & r :as all]] [a b r all]) [1 2 3 4])", "[1 2 (3 4) [1 2 3 4]]"},
        EvalCase{"((fn [{:keys [x y] :or {y 10}}] [x y]) {:x 1})", "[1 10]"},
        EvalCase{"((fn [{:strs [n]} {:syms [s]}] [n s]) {\"n\" 1} {'s 2})", "[1 2]"},
        EvalCase{"((fn ([0] :zero) ([\"s\"] :s) ([:k] :k) ([n] n)) \"s\")", ":s"},
        EvalCase{"(let [[a b & r :as all] [1 2 3 4]] [r all])", "[[3 4] [1 2 3 4]]"},
        EvalCase{"(let [[a [b c]] [1 [2 3]]] [a b c])", "[1 2 3]"},
        EvalCase{"(let [{:keys [x] :or {x 5}} {}] x)", "5"},
        EvalCase{"(let [{:keys [x] :or {x 5}} {:x nil}] x)", "nil"},
        EvalCase{"(let [{:keys [x] :or {x 5}} nil] x)", "5"},
        EvalCase{"(let [{:keys [x] :or {x 5}} \"text\"] x)", "5"},
        // A default runs only when its key is absent.
        EvalCase{"(def n (atom 0)) (let [{:keys [x] :or {x (swap! n (fn [v] (+ v 1)))}} {:x 7}] [x @n])", "[7 0]"},
        EvalCase{"(def n (atom 0)) (let [{:keys [x] :or {x (swap! n (fn [v] (+ v 1)))}} {}] [x @n])", "[1 1]"},
        EvalCase{"(def n (atom 0)) (let [_ (swap! n (fn [v] (+ v 1)))] @n)", "1"},
        EvalCase{"(let [{a :a {b :b} :n :as m} {:a 1 :n {:b 2}}] [a b (count m)])", "[1 2 2]"},
        EvalCase{"(match 3 1 :one _ :other)", ":other"}, EvalCase{"(match [1 2 3] [a] :one [a & r] r)", "(2 3)"},
        EvalCase{"(match 7 8 :no)", "error: No matching clause"},
        EvalCase{"(defn depth [t] (if (vector? t) (match t [l r] (+ 1 (depth l) (depth r))) 0)) (depth [[1 [2 3]] 4])",
                 "3"},
        // A match inside a loop body that is not the function's result must return to it.
        EvalCase{"(+ 1 (loop [x 1] (match x _ x)))", "2"},
        EvalCase{"(def v (match 3 _ 4)) v", "4"},
        EvalCase{"(defn tailm [n] (match n 0 :done _ (tailm (- n 1)))) (tailm 10)", ":done"}));

TEST(EndToEndGlobals, PredictedSlotsStayCorrectInAnyRunOrder) {
  runtime::Runtime runtime;
  auto eval = [&](std::string_view source) -> std::string {
    auto result = runtime.eval_str(source);
    if (!result.ok()) return "error: " + result.error().display();
    return natives::value_to_pr_string(runtime.vm(), *result);
  };
  // a is predicted a slot but its definition never runs; b's slot follows a's.
  EXPECT_EQ(eval("(do (if false (def a 1)) (def b 2) [b])"), "[2]");
  EXPECT_EQ(eval("b"), "2");
  EXPECT_EQ(eval("a"), "error: Undefined variable: a");
  // Definitions running in the opposite order of compilation.
  EXPECT_EQ(eval("(do (defn set-d [] (def d 4)) (def c 3) (set-d) [c d])"), "[3 4]");
  EXPECT_EQ(eval("[c d a]"), "error: Undefined variable: a");
  EXPECT_EQ(eval("(def a 5) [a b c d]"), "[5 2 3 4]");
}

}  // namespace
}  // namespace quarvel::compiler::testing
