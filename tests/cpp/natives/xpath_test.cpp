// XPath-like queries: every segment and predicate kind, literals, and every syntax error text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "natives/printer.h"
#include "runtime/runtime.h"

namespace quarvel::natives {
namespace {

// Case pairs a query with the exact text eval must return for it. For a failure, that text is
// "error: " followed by the error's display text.
struct Case {
  const char* source;
  const char* expected;
};

// gtest builds a new fixture for each test, so each test starts with its own runtime holding only
// inc and db. Definitions made inside one test, such as q, never reach another.
class XPathTest : public ::testing::Test {
 protected:
  // db is shaped to reach edge cases. cy's :age is the string "old", the third item has no :price
  // or :id, and the items' :n values are 3, 3.0 and 4. ASSERT_TRUE stops the test if these
  // definitions fail.
  void SetUp() override {
    ASSERT_TRUE(runtime
                    .eval_str("(def inc (fn [x] (+ x 1)))"
                              "(def db {:users [{:name \"ann\" :age 30 :active true}"
                              "                 {:name \"bob\" :age 12}"
                              "                 {:name \"cy\" :age \"old\" :active false}]"
                              "         :items [{:price 5 :status \"active\" :n 3 :id 41}"
                              "                 {:price 20 :status \"gone\" :n 3.0 :id 42}"
                              "                 {:status \"active\" :n 4}]"
                              "         :xs [1 2 3 4]})")
                    .ok());
  }

  // Successes are printed in readable form, so strings keep their quotes, as in "\"ann\"".
  // Failures become "error: " plus the display text, so both kinds compare as plain strings.
  std::string eval(std::string_view source) {
    auto result = runtime.eval_str(source);
    if (!result) return "error: " + result.error().display();
    return natives::value_to_pr_string(runtime.vm(), *result);
  }

  void expect_cases(std::initializer_list<Case> cases) {
    // EXPECT rather than ASSERT, so every case in a list runs. The streamed source names the
    // failing case.
    for (const Case& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
  }

  runtime::Runtime runtime;
};

TEST_F(XPathTest, Segments) {
  expect_cases({
      {"(view (xpath \"/\") 5)", "5"},
      {"(view (xpath \" / \") [1])", "[1]"},
      {"(view (xpath \"/xs\") db)", "[1 2 3 4]"},
      {"(view #x\"/xs/0\" db)", "1"},
      {"(view-all (xpath \"/users/*/name\") db)", "[\"ann\" \"bob\" \"cy\"]"},
      {"(view (xpath \"/xs/-1\") db)", "4"},
      {"(view-all (xpath \"/xs/1:3\") db)", "[2 3]"},
      {"(view-all (xpath \"/xs/:2\") db)", "[1 2]"},
      {"(view-all (xpath \"/xs/1:\") db)", "[2 3 4]"},
      {"(view-all (xpath \"/xs/:\") db)", "[1 2 3 4]"},
      {"(view-all (xpath \"/xs/-2:\") db)", "[3 4]"},
      {"(count (view-all (xpath \"/**\") {:a [1]}))", "3"},
      {"(view-all (xpath \"/**/name\") db)", "[\"ann\" \"bob\" \"cy\"]"},
      {"(view-all (xpath \"/@keys\") {:a 1})", "[:a]"},
      {"(view-all (xpath \"/@vals\") {:a 1})", "[1]"},
      {"(view-all (xpath \"/@\") {:a 1})", "[1]"},
      {"(get (view (xpath \"/#id=42\") db) :price)", "20"},
      {"(view (xpath \"/#id=43\") db)", "nil"},
      {"(get (view (xpath \"/#id=\\\"x\\\"\") [{:id \"x\" :v 1}]) :v)", "1"},
      {"(view (xpath \"/a b\") {:a 1})", "1"},
      {"(view (xpath \"/a/ b\") {:a {:b 2}})", "2"},
      {"(view (xpath \"/a/\") {:a 1})", "1"},
      {"(view (xpath \"/é-x?_1\") {:é-x?_1 7})", "7"},
      {"(view (xpath \"//\") {(keyword \"\") 3})", "3"},
      {"(= (view (xpath \"/a/b\") {:a {:b 1}}) (view [:a :b] {:a {:b 1}}))", "true"},
      {"(sett (xpath \"/a/b\") 1 {})", "{:a {:b 1}}"},
      {"(over (xpath \"/xs/*\") inc {:xs [1 2]})", "{:xs [2 3]}"},
      {"(optic? (xpath \"/a\"))", "true"},
  });
}

// [:active] keeps only nodes with a truthy value, so cy (false) and bob (absent) drop out. cy's
// string age "old" passes neither < 18 nor >= 18. [.n = 3] and [.n = 3.0] both match ids 41 and
// 42. The bare word active matches the string "active". A predicate may follow an index or a
// slice. sett through a predicate changes only the matching element.
TEST_F(XPathTest, Predicates) {
  expect_cases({
      {"(view-all (xpath \"/users/*[:active]/name\") db)", "[\"ann\"]"},
      {"(view-all (xpath \"/users/*[!:active]/name\") db)", "[\"bob\" \"cy\"]"},
      {"(view-all (xpath \"/users/*[ .age >= 18 ]/name\") db)", "[\"ann\"]"},
      {"(view-all (xpath \"/users/*[.age<18]/name\") db)", "[\"bob\"]"},
      {"(view-all (xpath \"/users/*[.age<=12]/name\") db)", "[\"bob\"]"},
      {"(view-all (xpath \"/users/*[.age>12]/name\") db)", "[\"ann\"]"},
      {"(view-all (xpath \"/items/*[.price > 10]/price\") db)", "[20]"},
      {"(view-all (xpath \"/items/*[.status = active]/n\") db)", "[3 4]"},
      {"(view-all (xpath \"/items/*[.status != active]/n\") db)", "[3]"},
      {"(view-all (xpath \"/items/*[.n = 3]/id\") db)", "[41 42]"},
      {"(view-all (xpath \"/items/*[.n = 3.0]/id\") db)", "[41 42]"},
      {"(view-all (xpath \"/items/*[.n = 4.5]/id\") db)", "[]"},
      {"(view-all (xpath \"/items/*[.status = \\\"gone\\\"]/id\") db)", "[42]"},
      {"(view-all (xpath \"/items/*[.n = -4]/id\") db)", "[]"},
      {"(view (xpath \"/users[:x]\") {:users {:x 1}})", "{:x 1}"},
      {"(view (xpath \"/users[:x]\") {:users {:x nil}})", "nil"},
      {"(view-all (xpath \"/xs/0[:a]\") {:xs [{:a 1}]})", "[{:a 1}]"},
      {"(view-all (xpath \"/xs/0:[:a]\") {:xs [{:a 1} {:b 1}]})", "[{:a 1}]"},
      {"(sett (xpath \"/items/*[.price > 10]/price\") 0 {:items [{:price 5} {:price 11}]})",
       "{:items [{:price 5} {:price 0}]}"},
  });
}

// Each malformed query must fail with exactly this text. "/-" and an over-long index report
// "expected number", while the same inputs inside a comparison literal report "invalid integer".
// Arity and argument type have their own error kinds.
TEST_F(XPathTest, ErrorMessages) {
  expect_cases({
      {"(xpath \"a/b\")", "error: Value error: xpath must start with /"},
      {"(xpath \"\")", "error: Value error: xpath must start with /"},
      {"(xpath \"/#id\")", "error: Value error: expected '=' after #identifier in xpath"},
      {"(xpath \"/#id 5\")", "error: Value error: expected '=' after #identifier in xpath"},
      {"(xpath \"/#id= 5\")", "error: Value error: expected literal value"},
      {"(xpath \"/-\")", "error: Value error: expected number in xpath"},
      {"(xpath \"/99999999999999999999\")", "error: Value error: expected number in xpath"},
      {"(xpath \"/a[\")", "error: Value error: expected ] after predicate"},
      {"(xpath \"/a[?x]\")", "error: Value error: expected ] after predicate"},
      {"(xpath \"/a[]\")", "error: Value error: unsupported predicate syntax"},
      {"(xpath \"/a[ ]\")", "error: Value error: unsupported predicate syntax"},
      {"(xpath \"/a[!]\")", "error: Value error: expected : after ! in predicate"},
      {"(xpath \"/a[!x]\")", "error: Value error: expected ] after predicate"},
      {"(xpath \"/a[.x ! 1]\")", "error: Value error: expected = after !"},
      {"(xpath \"/a[.x ~ 1]\")", "error: Value error: expected comparison operator"},
      {"(xpath \"/a[.x\")", "error: Value error: expected comparison operator"},
      {"(xpath \"/n[.x == 1]\")", "error: Value error: expected literal value"},
      {"(xpath \"/a[.x = ]\")", "error: Value error: expected literal value"},
      {"(xpath \"/a[.x = -.]\")", "error: Value error: invalid float"},
      {"(xpath \"/a[.x = -]\")", "error: Value error: invalid integer"},
      {"(xpath \"/a[.x = 99999999999999999999]\")", "error: Value error: invalid integer"},
      {"(xpath \"/a[:x\")", "error: Value error: expected ] after predicate"},
      {"(xpath :a)", "error: Type error: xpath requires a string"},
      {"(xpath)", "error: Wrong number of arguments: expected 1, got 0"},
      {"(xpath \"/a\" \"/b\")", "error: Wrong number of arguments: expected 1, got 2"},
  });
}

TEST_F(XPathTest, RepeatedDescendantStepsRepeatFociOncePerChain) {
  // Every chain of descendant steps that reaches a node gives its foci again, in chain order.
  expect_cases({
      {"(view-all (xpath \"/**/**/name\") {:a {:name 1}})", "[1 1]"},
      {"(view-all (xpath \"/**/**\") [[1]])", "[[[1]] [1] 1 [1] 1 1]"},
      {"(view-all (xpath \"/**/*/**/n\") [[{:n 1}]])", "[1 1]"},
  });
}

TEST_F(XPathTest, RepeatedDescendantStepsDoNotRewalkPlacesWithoutFoci) {
  // Two hundred descendant steps reach the nodes of db through astronomically many chains; where
  // the rest of the query finds nothing, a node is searched once, so these answer at once.
  ASSERT_TRUE(runtime.eval_str("(def q (apply str \"/\" (repeat 200 \"**/\")))").ok());
  expect_cases({
      {"(view-all (xpath (str q \"missing\")) db)", "[]"},
      {"(view-all (xpath (str q \"users/*[.age > 18]/name\")) db)", "[\"ann\"]"},
      {"(view (_first (xpath (str q \"missing\"))) db)", "nil"},
      {"(view (_first (xpath (str q \"*[.n = 5]\"))) db)", "nil"},
      {"(view (_first (xpath (str q \"*[.n = 4]/status\"))) db)", "\"active\""},
      {"(= db (over (_first (xpath (str q \"missing\"))) inc db))", "true"},
      {"(= db (sett (_first (xpath (str q \"items/5\"))) 0 db))", "true"},
      {"(view (_first (xpath (str q \"#n=4/status\"))) db)", "\"active\""},
  });
}

// The expected results show that the bare words true and nil match the strings "true" and "nil",
// not the boolean or nil values. An unclosed quoted string takes in the ], so the query fails for
// a missing ].
TEST_F(XPathTest, LiteralsAreValues) {
  expect_cases({
      {"(view (xpath \"/*[.v = 2.5]\") [{:v 2.5}])", "{:v 2.5}"},
      {"(view (xpath \"/*[.v = -7]\") [{:v -7}])", "{:v -7}"},
      {"(view-all (xpath \"/*[.v = true]\") [{:v true} {:v \"true\"}])", "[{:v \"true\"}]"},
      {"(view-all (xpath \"/*[.v = nil]\") [{:v nil} {:v \"nil\"}])", "[{:v \"nil\"}]"},
      {"(view (xpath \"/*[.v = \\\"a b\\\"]\") [{:v \"a b\"}])", "{:v \"a b\"}"},
      {"(view (xpath \"/*[.v = \\\"open]\") [{:v \"open]\"}])", "error: Value error: expected ] after predicate"},
  });
}

}  // namespace
}  // namespace quarvel::natives
