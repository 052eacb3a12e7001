// Optics end to end: source evaluated in a runtime without the prelude, results compared in their
// readable form (or the error's display text).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "natives/optics.h"
#include "natives/printer.h"
#include "runtime/runtime.h"

namespace quarvel::natives {
namespace {

// A source text and the readable form or error text it should give; when the printed forms differ,
// the expected text is itself evaluated as source, so it must be valid source unless it begins
// with "error:".
struct Case {
  const char* source;
  const char* expected;
};

// Each test gets its own runtime, so definitions made in one test never reach another, while the
// cases inside one test run in order against the same runtime.
class OpticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Many cases below pass inc to over; defining it here makes it exist in every test's runtime,
    // and ASSERT_TRUE stops the test before any case runs if the definition fails.
    ASSERT_TRUE(runtime.eval_str("(def inc (fn [x] (+ x 1)))").ok());
  }

  // Produces the same two shapes the expected strings use: the printed value, or "error: "
  // followed by the error's display text.
  std::string eval(std::string_view source) {
    auto result = runtime.eval_str(source);
    if (!result) return "error: " + result.error().display();
    return value_to_pr_string(runtime.vm(), *result);
  }

  // Maps and sets print in a random order, so a value that prints differently must still be of
  // the same kind and equal (=) to the expected one.
  void expect_cases(std::initializer_list<Case> cases) {
    // An exact textual match passes at once; only a mismatch pays for a second evaluation.
    for (const Case& c : cases) {
      const std::string got = eval(c.source);
      if (got == c.expected) continue;
      const std::string expected = c.expected;
      bool same = false;
      // Both sides must be values, begin with the same character and have the same length: a cheap
      // filter that only lets through reorderings such as "{:a 1 :b 2}" against "{:b 2 :a 1}"; a
      // vector "[...]" never matches a set "#{...}" here.
      if (got.rfind("error:", 0) != 0 && expected.rfind("error:", 0) != 0 && got[0] == expected[0] &&
          got.size() == expected.size()) {
        // The case's source runs a second time, so a side effect in it (such as swap! on an atom)
        // happens twice, but only when its printed form differed from the expected text.
        auto a = runtime.eval_str(c.source);
        // Rooting a keeps it reachable while the expected text is evaluated, which may allocate;
        // it is popped afterwards so the root list returns to its earlier size.
        if (a.ok()) runtime.vm().scratch_roots.push_back(*a);  // kept alive while b evaluates
        auto b = runtime.eval_str(c.expected);
        // Equality comes from the VM's own values_equal, so a map or set matches regardless of
        // print order.
        same = a.ok() && b.ok() && runtime.vm().values_equal(*a, *b);
        if (a.ok()) runtime.vm().scratch_roots.pop_back();
      }
      // same stays false for every error mismatch and for every value filtered out above, so those
      // report both texts side by side.
      EXPECT_TRUE(same) << c.source << "\n  got:      " << got << "\n  expected: " << expected;
    }
  }

  // Shared by every case in one test, which is why state such as @calls carries from one case to
  // the next.
  runtime::Runtime runtime;
};

// view returns a single focus or nil: -1 indexes from the end, so [1 2 3] gives 3, while index 5
// gives nil; nil input gives nil for key and index optics, but a value of the wrong kind is a type
// error.
TEST_F(OpticsTest, ViewByKind) {
  // The last cases contrast paths: [each :a] on [{:b 1} {:a 2}] yields the missing :a of the first
  // map as nil, while _first over the same path yields 2.
  expect_cases({
      {"(view :a {:a 1})", "1"},
      {"(view :a nil)", "nil"},
      {"(view :a 5)", "error: Type error: key optic requires a map or variant"},
      {"(view \"a\" {\"a\" 2})", "2"},
      {"(view 'a {'a 3})", "3"},
      {"(view -1 [1 2 3])", "3"},
      {"(view 5 [1 2 3])", "nil"},
      {"(view 0 nil)", "nil"},
      {"(view 0 {:a 1})", "error: Type error: index optic requires a sequence"},
      {"(view (_idx 1) '(7 8))", "8"},
      {"(view [:a 0] {:a [7 8]})", "7"},
      {"(view [] {:a 1})", "{:a 1}"},
      {"(view (_slice 1 nil) [1 2 3])", "2"},
      {"(view (_slice 1 nil) 5)", "error: Type error: slice requires a sequence"},
      {"(view each [4 5])", "4"},
      {"(view each nil)", "nil"},
      {"(view each 5)", "error: Type error: each requires a sequence or set"},
      {"(view _vals {:a 1})", "1"},
      {"(view _keys {:a 1})", ":a"},
      {"(view _vals [1])", "error: Type error: vals requires a map"},
      {"(view deep [1])", "[1]"},
      {"(view _some 4)", "4"},
      {"(view (filtered :ok) {:ok true})", "{:ok true}"},
      {"(view (filtered :ok) {:ok false})", "nil"},
      {"(view (_when even?) 3)", "nil"},
      {"(view (_when (fn [x] (> x 2))) 3)", "3"},
      {"(view (_first [each :a]) [{:b 1} {:a 2}])", "2"},
      {"(view [each :a] [{:b 1} {:a 2}])", "nil"},
      {"(view [:a _vals] {})", "error: Type error: vals requires a map"},
  });
}

// view-all collects every focus into a vector; slices clamp to the sequence, so (_slice -10 1) on
// [1 2] gives [1] and a start after the end gives [], and deep lists a node before its children,
// e.g. {:a [1]} gives [{:a [1]} [1] 1], with strings as leaves.
TEST_F(OpticsTest, ViewAllByKind) {
  expect_cases({
      {"(view-all :a {:a 1})", "[1]"},
      {"(view-all :a {})", "[]"},
      {"(view-all 1 [1 2])", "[2]"},
      {"(view-all each nil)", "[]"},
      {"(view-all each '(1 2))", "[1 2]"},
      {"(view-all each #{7})", "[7]"},
      {"(view-all each {:a 1})", "error: Type error: each requires a sequence or set"},
      {"(view-all (_slice -2 nil) [1 2 3])", "[2 3]"},
      {"(view-all (_slice 2 1) [1 2 3])", "[]"},
      {"(view-all (_slice nil 10) [1 2])", "[1 2]"},
      {"(view-all (_slice -10 1) [1 2])", "[1]"},
      {"(view-all (_slice 0 1) nil)", "[]"},
      {"(view-all (_slice 0 1) :x)", "error: Type error: slice requires a sequence"},
      {"(view-all _vals {:a 1})", "[1]"},
      {"(view-all _keys {:a 1})", "[:a]"},
      {"(view-all _vals nil)", "error: Type error: vals requires a map"},
      {"(view-all _keys nil)", "error: Type error: keys requires a map"},
      {"(view-all deep {:a [1]})", "[{:a [1]} [1] 1]"},
      {"(view-all deep [#{2} \"s\"])", "[[#{2} \"s\"] #{2} 2 \"s\"]"},
      {"(view-all _some nil)", "[]"},
      {"(view-all [each (filtered :ok) :n] [{:ok 1 :n 1} {:n 2} {:ok true :n 3}])", "[1 3]"},
      {"(view-all [each (filtered even?)] [1 2 3 4])", "[2 4]"},
      {"(view-all [each (_when odd?)] [1 2 3])", "[1 3]"},
      {"(view-all (_first each) [])", "[]"},
      {"(view-all (_first each) [5 6])", "[5]"},
      {"(view-all [] 3)", "[3]"},
      {"(view-all [each each] [[1 2] [3]])", "[1 2 3]"},
      {"(view-all (*> each :a) [{:a 1} {:a 2}])", "[1 2]"},
      {"(view-all (<* :a each) [{:a 1} {:a 2}])", "[1 2]"},
      {"(view-all [each :a] [{:a 1} 5])", "error: Type error: key optic requires a map or variant"},
  });
}

// Of the nodes deep reaches, only the three maps have :name; the vector and the number 7, where
// the key step would fail, are dropped instead of raising, and the names come in visiting order.
TEST_F(OpticsTest, DeepFollowedByMoreOpticsSkipsNodesWhereTheRestFails) {
  expect_cases({
      {"(view-all [deep :name] {:name \"r\" :kids [{:name \"a\"} {:x 1 :name \"b\"} 7]})", "[\"r\" \"a\" \"b\"]"},
  });
}

// In [[1]], deep from the root reaches three nodes, from [1] two and from 1 one, so two deep steps
// form 3+2+1 = 6 chains and never runs six times.
TEST_F(OpticsTest, RepeatedDeepStepsCallPredicatesOncePerChain) {
  // A function in the path may count or print, so every chain calls it, as many times as before:
  // [[1]] has three nodes, reached by six chains of two deep steps.
  ASSERT_TRUE(runtime.eval_str("(def calls (atom 0)) (def never (_when (fn [x] (swap! calls (fn [n] (+ n 1))) false)))").ok());
  // never always answers false, so _first finds no focus, tries all six chains and adds six more
  // calls, giving 12.
  expect_cases({
      {"(view-all (*> deep deep never) [[1]])", "[]"},
      {"@calls", "6"},
      {"(view (_first (*> deep deep never)) [[1]])", "nil"},
      {"@calls", "12"},
  });
}

// Keywords, strings, symbols, integers and vectors of such items, nested or composed, act as
// optics; nil, floats, lists and vectors holding nil do not, and optic? is true for keywords,
// strings, each and _idx results but false for integers and vectors that only coerce.
TEST_F(OpticsTest, Coercion) {
  expect_cases({
      {"(view nil {})", "error: Type error: expected an optic"},
      {"(view 1.5 [1])", "error: Type error: expected an optic"},
      {"(view '(:a) {:a 1})", "error: Type error: expected an optic"},
      {"(view [:a nil] {:a 1})", "error: Type error: expected an optic"},
      {"(view [[:a] [0]] {:a [9]})", "9"},
      {"(view [(*> :a :b) :c] {:a {:b {:c 4}}})", "4"},
      {"(optic? :a)", "true"},
      {"(optic? 0)", "false"},
      {"(optic? [:a])", "false"},
      {"(optic? each)", "true"},
      {"(optic? (_idx 0))", "true"},
      {"(optic? \"a\")", "false"},
      {"(optic?)", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// Constructors check their arguments when called, not when the optic is used; *> reads its optics
// left to right and <* right to left, so (<* :b :a) reads :a and then :b.
TEST_F(OpticsTest, Constructors) {
  expect_cases({
      {"(*>)", "error: Wrong number of arguments: expected 1, got 0"},
      {"(<*)", "error: Wrong number of arguments: expected 1, got 0"},
      {"(*> nil)", "error: Type error: expected an optic"},
      {"(view (<* :b :a) {:a {:b 1}})", "1"},
      {"(_idx :a)", "error: Type error: _idx requires an integer"},
      {"(_idx 1 2)", "error: Wrong number of arguments: expected 1, got 2"},
      {"(filtered 1)", "error: Type error: filtered requires a predicate function or keyword"},
      {"(_slice 1.0 nil)", "error: Type error: _slice start must be integer or nil"},
      {"(_slice nil :x)", "error: Type error: _slice end must be integer or nil"},
      {"(_when :a)", "error: Type error: _when requires a predicate function"},
      {"(_first nil)", "error: Type error: expected an optic"},
      {"(lens first (fn [s v] v))", "error: Type error: lens getter must be a function"},
      {"(lens (fn [s] s) 3)", "error: Type error: lens setter must be a function"},
      {"(view)", "error: Wrong number of arguments: expected 2, got 0"},
      {"(over :a inc)", "error: Wrong number of arguments: expected 3, got 2"},
      {"(sett :a 1 {} 2)", "error: Wrong number of arguments: expected 3, got 4"},
  });
}

// A key optic on nil builds a map and an out-of-range index leaves the sequence unchanged; over
// each works on sets while sett each rejects them, _keys may map keys to non-keywords, and sett
// [:a :b :c] on {} builds the nested maps.
TEST_F(OpticsTest, OverAndSettByKind) {
  expect_cases({
      {"(over :a inc {:a 1})", "{:a 2}"},
      {"(over :a (fn [x] [x]) nil)", "{:a [nil]}"},
      {"(sett :a 1 nil)", "{:a 1}"},
      {"(over :a (fn [x] x) 5)", "error: Type error: key optic requires a map or variant"},
      {"(sett \"k\" 1 {\"k\" 0})", "{\"k\" 1}"},
      {"(over 1 inc [1 2 3])", "[1 3 3]"},
      {"(over -1 inc '(1 2 3))", "(1 2 4)"},
      {"(over 5 inc [1 2 3])", "[1 2 3]"},
      {"(sett 0 9 nil)", "error: Type error: index optic requires a sequence"},
      {"(over (_slice 1 nil) inc [1 2 3])", "[1 3 4]"},
      {"(sett (_slice nil -1) 0 '(1 2 3))", "(0 0 3)"},
      {"(sett (_slice 0 1) 0 nil)", "error: Type error: slice optic requires a sequence"},
      {"(over each inc [1 2])", "[2 3]"},
      {"(over each inc #{1 2})", "#{2 3}"},
      {"(over each inc nil)", "error: Type error: each optic requires a sequence or set"},
      {"(sett each 0 '(1 2))", "(0 0)"},
      {"(sett each 0 #{1})", "error: Type error: each optic requires a sequence"},
      {"(over _vals inc {:a 1})", "{:a 2}"},
      {"(sett _vals 0 [1])", "error: Type error: vals optic requires a map"},
      {"(over _keys name {:a 1})", "{\"a\" 1}"},
      {"(over _keys (fn [k] 0) {:a 1})", "{0 1}"},
      {"(over _keys name [1])", "error: Type error: keys optic requires a map"},
      {"(sett _keys 1 {:a 1})", "error: Type error: set not supported for keys optic"},
      {"(over deep (fn [x] (if (number? x) (+ x 1) x)) [1 [2 {:a 3}]])", "[2 [3 {:a 4}]]"},
      {"(sett deep 0 [1 [2]])", "[0 0]"},
      {"(sett deep 0 {:a 1})", "{:a 0}"},
      {"(sett deep 0 nil)", "0"},
      {"(over _some inc 1)", "2"},
      {"(over _some inc nil)", "nil"},
      {"(over (filtered :ok) (fn [m] :hit) {:ok 1})", ":hit"},
      {"(over (filtered :ok) (fn [m] :hit) {})", "{}"},
      {"(sett (_when even?) 0 2)", "0"},
      {"(sett (_when even?) 0 3)", "3"},
      {"(sett [:a :b :c] 1 {})", "{:a {:b {:c 1}}}"},
      {"(over [:a :b :c] (fn [_] 1) {})", "error: Type error: key requires map or variant"},
      {"(sett [:a :b] 1 {})", "{:a {:b 1}}"},
      {"(over [:a :b] (fn [_] 1) {})", "{:a {:b 1}}"},
      {"(sett (*> each :a) 0 [{:a 1 :b 1} {:a 2 :b 2}])", "[{:a 0 :b 1} {:a 0 :b 2}]"},
      {"(over [each :a] inc '({:a 1}))", "({:a 2})"},
      {"(over [0 :a] inc [{:a 1} {:a 5}])", "[{:a 2} {:a 5}]"},
      {"(over [9 :a] inc [{:a 1}])", "[{:a 1}]"},
      {"(over [:a 0 :b] inc {:a 3})", "error: Type error: index requires sequence"},
      {"(over [each :a] inc {:a 3})", "error: Type error: each requires sequence"},
      {"(over [_vals :a] inc {:x {:a 1}})", "{:x {:a 2}}"},
      {"(over [_vals :a] inc [1])", "error: Type error: vals requires map"},
      {"(over [_keys _some] name {:a 1})", "{\"a\" 1}"},
      {"(over [(_slice 1 nil) :a] inc [{:a 1} {:a 1}])", "[{:a 1} {:a 2}]"},
      {"(over [_some :a] inc {:a 1})", "{:a 2}"},
      {"(over [_some :a] inc nil)", "nil"},
      {"(over [(filtered :ok) :n] inc {:ok true :n 1})", "{:ok true :n 2}"},
      {"(over [(filtered :ok) :n] inc {:n 1})", "{:n 1}"},
      {"(sett [each (filtered :ok) :n] 0 [{:ok true :n 1} {:n 1}])", "[{:ok true :n 0} {:n 1}]"},
      {"(sett [_vals :a] 0 5)", "error: Type error: vals requires a map"},
      {"(sett [each :a] 0 nil)", "error: Type error: each optic requires a sequence"},
      {"(sett [each :a] 0 #{{:a 1}})", "error: Type error: each optic requires a sequence"},
      {"(sett [each :a] 0 5)", "error: Type error: each requires a sequence or set"},
      {"(sett [(_slice 0 1) :a] 0 nil)", "error: Type error: slice optic requires a sequence"},
      {"(sett [_keys :a] 0 {:a 1})", "error: Type error: set not supported for keys optic"},
      {"(sett [_keys :a] 0 [1])", "error: Type error: keys requires a map"},
      {"(sett [:a 5] 0 {:a 5})", "error: Type error: index optic requires a sequence"},
  });
}

// Only map nodes that hold :a are changed; the number 5 and the string are passed over, and an
// error from the update function, here 1 divided by 0, ends the whole call.
TEST_F(OpticsTest, DeepUpdatesInsideAPath) {
  expect_cases({
      {"(over (*> deep :a) inc {:a 1 :b {:a 2} :c \"s\"})", "{:a 2 :b {:a 3} :c \"s\"}"},
      {"(sett [deep :a] 0 [{:a 1} 5 [{:a 2 :b {:a 3}}]])", "[{:a 0} 5 [{:a 0 :b {:a 0}}]]"},
      {"(over [deep :n] (fn [x] (/ 1 x)) {:n 0})", "error: Division by zero"},
      {"(view-all [deep _vals] {:a {:b 1}})", "[{:b 1} 1]"},
  });
}

// Only the first focus changes and every later one is kept, e.g. inc through (_first each) turns
// [1 2 3] into [2 2 3]; with no focus the input comes back unchanged.
TEST_F(OpticsTest, FirstUpdatesOnlyTheFirstFocus) {
  expect_cases({
      {"(over (_first each) inc [1 2 3])", "[2 2 3]"},
      {"(sett (_first each) 0 [1 2 3])", "[0 2 3]"},
      {"(over (_first each) inc #{1})", "#{1}"},
      {"(over (_first each) inc nil)", "nil"},
      {"(over (_first each) inc [nil 1])", "[nil 1]"},
      {"(over (_first :a) inc {:b 1})", "{:b 1}"},
      {"(sett (_first :a) 1 {})", "{}"},
      {"(over (_first :a) inc {:a 1})", "{:a 2}"},
      {"(over (_first (_slice 1 nil)) inc [1 2 3])", "[1 3 3]"},
      {"(over (_first _vals) inc {:a 1})", "{:a 2}"},
      {"(over (_first _keys) name {:a 1})", "{\"a\" 1}"},
      {"(sett (_first _keys) 0 {:a 1})", "error: Type error: set not supported for keys optic"},
      {"(sett (_first deep) 0 [1])", "0"},
      {"(over (_first (*> each (filtered :ok) :n)) inc [{:n 1} {:ok 1 :n 1} {:ok 1 :n 1}])",
       "[{:n 1} {:ok 1 :n 2} {:ok 1 :n 1}]"},
      {"(over (_first [each each]) inc [[] [nil 1] [5]])", "[[] [nil 1] [6]]"},
      {"(sett (_first [deep :id]) 0 {:x [{:y 1} {:id 1} {:id 2}]})", "{:x [{:y 1} {:id 0} {:id 2}]}"},
      {"(sett (_first [deep (filtered :id)]) :hit [#{{:id 1}} [{:id 2}]])", "[#{{:id 1}} [:hit]]"},
      {"(sett (_first [:a :b]) 1 {})", "{}"},
      {"(over (_first [:a (lens (fn [s] 0) (fn [s v] v))]) inc {})", "{:a 1}"},
      {"(sett (_first [_keys :a]) 0 {{:a 1} 1})", "error: Type error: set not supported for keys optic"},
      {"(over [(_first each) :a] inc [{:b 1} {:a 1}])", "[{:b 1} {:a 2}]"},
      {"(sett [(_first each) :a] 0 [{:b 1} {:a 1}])", "[{:b 1 :a 0} {:a 1}]"},
      {"(view (_first [deep :id]) {:x [{:id 4}] :id nil})", "4"},
  });
}

// second-lens reads and writes position 1 of a two-element vector; a nil from the getter counts as
// no focus in view-all, and lenses compose with key optics on either side.
TEST_F(OpticsTest, CustomLenses) {
  ASSERT_TRUE(runtime
                  .eval_str("(def second-lens (lens (fn [s] (nth s 1)) (fn [s v] (vector (nth s 0) v))))")
                  .ok());
  expect_cases({
      {"(view second-lens [1 2])", "2"},
      {"(view-all second-lens [1 nil])", "[]"},
      {"(over second-lens inc [1 2])", "[1 3]"},
      {"(sett second-lens 0 [1 2])", "[1 0]"},
      {"(sett [:p second-lens] 0 {:p [1 2]})", "{:p [1 0]}"},
      {"(over [second-lens :a] inc [0 {:a 1}])", "[0 {:a 2}]"},
      {"(over (lens (fn [s] (/ 1 0)) (fn [s v] v)) inc 1)", "error: Division by zero"},
  });
}

// sett returns a new structure and leaves data equal to its old value; comparing heap_key shows
// the branch under :b, which the path never touched, is the same object in both.
TEST_F(OpticsTest, UpdatesShareWhatTheyDoNotChange) {
  ASSERT_TRUE(runtime.eval_str("(def data {:a [1 2] :b {:c 3}}) (def out (sett [:a 0] 9 data))").ok());
  EXPECT_EQ(eval("(= out {:a [9 2] :b {:c 3}})"), "true");
  EXPECT_EQ(eval("(= data {:a [1 2] :b {:c 3}})"), "true");
  // The untouched branch is the same object.
  const auto key_of = [&](const char* src) { return runtime.eval_str(src)->heap_key(); };
  EXPECT_EQ(key_of("(get data :b)"), key_of("(get out :b)"));
}

// Wrapping every number in a vector gives deep a new number to visit at each level, so the update
// ends with a stack-overflow error rather than running on.
TEST_F(OpticsTest, DeepOverThatKeepsGrowingStopsWithAnError) {
  EXPECT_EQ(eval("(over deep (fn [x] (if (number? x) [x] x)) 1)"),
            "error: Stack overflow: data nested too deeply for a deep update");
}

// nest wraps 0 in 9000 vectors, giving 9001 nodes; deep reads, updates and _first searches at this
// depth all complete, and the innermost 0 is the only number.
TEST_F(OpticsTest, DeeplyNestedDataDoesNotExhaustTheStack) {
  ASSERT_TRUE(runtime.eval_str("(def nest (fn [n] (loop [i 0 acc 0] (if (= i n) acc (recur (+ i 1) [acc])))))"
                               "(def big (nest 9000))")
                  .ok());
  EXPECT_EQ(eval("(count (view-all deep big))"), "9001");
  EXPECT_EQ(eval("(view (_first [deep (_when number?)]) big)"), "0");
  EXPECT_EQ(eval("(view-all [deep (_when number?)] (over deep (fn [x] (if (number? x) 1 x)) big))"), "[1]");
  EXPECT_EQ(eval("(view (_first [deep (_when number?)]) (sett (_first [deep (_when number?)]) 5 big))"), "5");
}

// A path of 5000 keys ends in an error, while 3000 nested one-element vectors around :a still view
// 1; the trailing nil in the last case keeps the printed result short, so it only checks that a
// 200-key sett on nil succeeds.
TEST_F(OpticsTest, LongPathsFailInsteadOfRecursingWithoutBound) {
  EXPECT_EQ(eval("(sett (vec (repeat 5000 :a)) 1 {})"), "error: Stack overflow: optic nested too deeply");
  EXPECT_EQ(eval("(view (loop [i 0 o :a] (if (= i 3000) o (recur (+ i 1) [o]))) {:a 1})"), "1");
  EXPECT_EQ(eval("(sett (vec (repeat 200 :a)) 1 nil) nil"), "nil");
}

}  // namespace
}  // namespace quarvel::natives
