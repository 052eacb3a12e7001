// The static native table: its names in order, documentation entries, globals, shared
// functions, and the calling conventions every native follows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "natives/native_table.h"
#include "natives/printer.h"
#include "runtime/runtime.h"

namespace quarvel::natives {
namespace {

using vm::VMValue;

// The expected table in order; a name's position is its NativeIndex, and tests below rely on
// positions 3, 33 and 38 and on the length, 164.
constexpr const char* kNames[] = {
    "nth", "first", "rest", "cons", "conj", "count", "empty?", "seq", "get", "assoc", "dissoc", "keys",
    "vals", "contains?", "atom", "deref", "reset!", "swap!", "+", "-", "*", "/", "=", "<", "<=", ">", ">=",
    "nil?", "number?", "string?", "keyword?", "symbol?", "fn?", "list?", "vector?", "map?", "set?", "coll?",
    "seq?", "ratio?", "str", "subs", "string-length", "pr-str", "re-pattern", "re-find", "re-matches",
    "re-seq", "view", "view-all", "over", "sett", "*>", "<*", "_idx", "filtered", "_slice", "_when",
    "_first", "lens", "xpath", "println", "print", "map", "filter", "reduce", "take", "drop", "split",
    "join", "upper-case", "lower-case", "__subvec", "__throw-arity", "__make_effect__", "effect?", "list",
    "assert-failed", "symbol", "keyword", "name", "namespace", "concat", "vec", "vector", "set", "apply",
    "type", "hash-map", "hash-set", "empty", "last", "into", "reverse", "drop-last", "repeat", "range",
    "mod", "read-string", "even?", "odd?", "floor", "ceil", "round", "pow", "sqrt", "exp", "log", "log2",
    "log10", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sinh", "cosh", "tanh", "asinh", "acosh",
    "atanh", "hypot", "signum", "quot", "rem", "gcd", "lcm", "numerator", "denominator", "parse-int",
    "parse-double", "bit-and", "bit-or", "bit-xor", "bit-not", "bit-shift-left", "bit-shift-right", "pi",
    "e", "Infinity", "-Infinity", "NaN", "int?", "float?", "optic?", "trim", "triml", "trimr",
    "starts-with?", "ends-with?", "replace", "replace-first", "format", "prn", "sort", "sort-by",
    "nano-time", "__doc-text", "__doc-kind", "__doc-names", "__global-names", "compare",
};

TEST(NativeTableTest, HasEveryNameInOrder) {
  const auto table = build_native_table();
  ASSERT_EQ(table.size(), std::size(kNames));
  // The length is checked against the array and against a literal, so adding a native means
  // updating both.
  ASSERT_EQ(table.size(), 164u);
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].name, kNames[i]) << i;
}

TEST(NativeTableTest, DocumentationEntries) {
  // A fresh VM is enough, so the documentation entries come from the table itself.
  vm::VM vm;
  const auto table = build_native_table();
  std::size_t documented = 0;
  for (const auto& entry : table) {
    const auto it = vm.docs.find(vm.intern(entry.name));
    // A native without documentation must not appear in the docs map at all.
    if (entry.doc.empty()) {
      EXPECT_EQ(it, vm.docs.end()) << entry.name;
      continue;
    }
    ++documented;
    ASSERT_NE(it, vm.docs.end()) << entry.name;
    // A documented native's entry repeats its doc text, is of kind Native, and carries no source
    // span.
    EXPECT_EQ(it->second.docstring, entry.doc);
    EXPECT_EQ(it->second.kind, vm::DefKind::Native);
    EXPECT_FALSE(it->second.span.has_value());
    // A signature line, one line feed, a one-line description.
    EXPECT_EQ(std::count(entry.doc.begin(), entry.doc.end(), '\n'), 1) << entry.name;
  }
  // 156 of the 164 natives are documented; the remaining 8 are exactly the internal names listed
  // next.
  EXPECT_EQ(documented, 156u);
  for (const char* internal : {"__subvec", "__throw-arity", "__make_effect__", "assert-failed", "__doc-text",
                               "__doc-kind", "__doc-names", "__global-names"})
    EXPECT_EQ(vm.docs.count(vm.intern(internal)), 0u) << internal;
  EXPECT_EQ(vm.docs.at(vm.intern("+")).docstring, "Num ... -> Num\nAddition.");
  EXPECT_EQ(vm.docs.at(vm.intern("nth")).docstring, "Coll a \u00d7 Int -> a\nReturns element at index.");
  EXPECT_EQ(vm.docs.at(vm.intern("nano-time")).docstring, "-> Int\nCurrent time in nanoseconds.");
}

TEST(NativeTableTest, SeqAndListShareOneFunction) {
  const auto table = build_native_table();
  // list? at 33 and seq? at 38 point to the same function, and no entry's function is null.
  EXPECT_EQ(table[33].name, "list?");
  EXPECT_EQ(table[38].name, "seq?");
  EXPECT_EQ(table[33].func, table[38].func);
  for (const auto& entry : table) EXPECT_NE(entry.func, nullptr) << entry.name;
}

struct NativeCallFixture : ::testing::Test {
  runtime::Runtime runtime;

  // Gives the printed result, or "error: " followed by the error's display text, so success and
  // failure compare as strings.
  std::string eval(std::string_view source) {
    auto result = runtime.eval_str(source);
    if (!result) return "error: " + result.error().display();
    return value_to_pr_string(runtime.vm(), *result);
  }
};

// Natives are reached directly by name, as values through the global, or through apply.
TEST_F(NativeCallFixture, DirectCallsIgnoreRedefinitionsOfTheName) {
  // defn + makes a global that the direct call bypasses, giving 3, while apply reads the global
  // and gets the user function's 0.
  EXPECT_EQ(eval("(defn + [a b] 0)"), "<fn>");
  EXPECT_EQ(eval("(+ 1 2)"), "3");
  EXPECT_EQ(eval("(apply + [1 2])"), "0");
  // A local named count shadows the native, and calling the integer 3 fails; a local bound to
  // count's value still reaches the native.
  EXPECT_EQ(eval("(let [count 3] (count))"), "error: Value is not callable");
  EXPECT_EQ(eval("(let [f count] (f [1 2]))"), "2");
}

TEST_F(NativeCallFixture, ArityPolicies) {
  // exact
  EXPECT_EQ(eval("(int? 1 2)"), "error: Wrong number of arguments: expected 1, got 2");
  EXPECT_EQ(eval("(pr-str 1 2)"), "error: Wrong number of arguments: expected 1, got 2");
  // at least n
  EXPECT_EQ(eval("(count)"), "error: Wrong number of arguments: expected 1, got 0");
  EXPECT_EQ(eval("(nth [1])"), "error: Wrong number of arguments: expected 2, got 1");
  EXPECT_EQ(eval("(first [7] :ignored)"), "7");
  // unchecked
  EXPECT_EQ(eval("(nil?)"), "false");
  EXPECT_EQ(eval("(nil? nil 1)"), "true");
  // variadic
  EXPECT_EQ(eval("(list)"), "()");
  EXPECT_EQ(eval("(vector 1 2 3)"), "[1 2 3]");
}

// The documentation entries and global names as the language reads them: natives and definitions
// with a docstring, by symbol, keyword or string, without interning unknown names.
TEST_F(NativeCallFixture, DocumentationEntriesAndGlobalNames) {
  // Three definitions carry docstrings and plain has none; the macro form prints nil.
  ASSERT_EQ(eval("(defn twice \"Int -> Int\\n  Doubles.\" [x] (* 2 x))"), "<fn>");
  ASSERT_EQ(eval("(defmacro unless \"Bool × a -> a\\n  Inverted when.\" [t x] `(if ~t nil ~x))"), "nil");
  ASSERT_EQ(eval("(def limit \"Int\\n  The limit.\" 10)"), "10");
  ASSERT_EQ(eval("(defn plain [x] x)"), "<fn>");
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"(__doc-text 'map)", "\"(a -> b) × Coll a -> Vector b\nApplies f to each element.\""},
      {"(__doc-kind 'map)", ":native"},
      {"(__doc-text \"twice\")", "\"Int -> Int\n  Doubles.\""},
      {"(__doc-kind :twice)", ":defn"},
      {"(__doc-kind 'unless)", ":defmacro"},
      {"(__doc-kind 'limit)", ":def"},
      {"(__doc-text 'plain)", "nil"},
      {"(__doc-kind 'plain)", "nil"},
      {"(__doc-text \"never-interned-name\")", "nil"},
      {"(__doc-text 42)", "nil"},
      {"(__doc-text)", "error: Wrong number of arguments: expected 1, got 0"},
      {"(__doc-names 1)", "error: Wrong number of arguments: expected 0, got 1"},
      {"(count (filter #{'twice 'unless 'limit 'map} (__doc-names)))", "4"},
      {"(contains? (set (__doc-names)) 'plain)", "false"},
      {"(contains? (set (__global-names)) 'plain)", "true"},
      {"(contains? (set (__global-names)) 'unless)", "false"},
      {"(= (__global-names) (sort-by name (__global-names)))", "true"},
      {"(= (__doc-names) (sort-by name (__doc-names)))", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.source), c.expected) << c.source;
  // The string lookup above must not have put the unknown name into the interner.
  EXPECT_FALSE(runtime.vm().interner.lookup("never-interned-name").has_value());
}

TEST_F(NativeCallFixture, ErrorsOfCallbacksComeBackUnchanged) {
  // Errors raised inside callbacks arrive unchanged, while keywords and sets called as functions
  // act as lookups.
  EXPECT_EQ(eval("(map (fn [x] (/ x 0)) [1])"), "error: Division by zero");
  EXPECT_EQ(eval("(map 5 [1])"), "error: Value is not callable");
  EXPECT_EQ(eval("(map :a [{:a 1} {:a 2}])"), "[1 2]");
  EXPECT_EQ(eval("(map #{1} [1 2])"), "[1 nil]");
  EXPECT_EQ(eval("(map inc-missing [1])"), "error: Undefined variable: inc-missing");
}

TEST_F(NativeCallFixture, DynamicNativesExtendTheTable) {
  vm::VM& vm = runtime.vm();
  // Dynamic natives are appended after the 164 static entries, so the first gets 164, and
  // registering the same name again gets 165 rather than replacing it.
  const auto first = vm.register_dynamic_native("host-fn", [](vm::VM&, vm::NativeArgs) -> vm::NativeResult {
    return VMValue::integer(1);
  });
  const auto second = vm.register_dynamic_native("host-fn", [](vm::VM&, vm::NativeArgs) -> vm::NativeResult {
    return VMValue::integer(2);
  });
  EXPECT_EQ(first, 164);
  EXPECT_EQ(second, 165);
  EXPECT_EQ(vm.dynamic_natives.size(), 2u);
  // The global name resolves to the newest registration, while the old index still calls the first
  // function.
  EXPECT_EQ(eval("(host-fn)"), "2");
  auto old = vm.call_native_by_idx(first, {});
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(*old, VMValue::integer(1));
  EXPECT_EQ(vm.native_name(first), "host-fn");
  // native_name answers for dynamic and static indices alike.
  EXPECT_EQ(vm.native_name(3), "cons");
}

// CallNative keeps the arguments on the stack while the native runs (so collections keep them),
// pins what the native allocates, lets collection run, and takes it all away afterwards.
TEST_F(NativeCallFixture, CallNativeRootsArgumentsAndPinsAllocations) {
  vm::VM& vm = runtime.vm();
  std::size_t stack_seen = 0, pinned_by_alloc = 0;
  bool pinning = false;
  std::uint32_t depth = 1;
  // The probe captures the stack size, pin flag and inhibit depth as they are while a native runs.
  vm.register_dynamic_native("probe", [&](vm::VM& v, vm::NativeArgs args) -> vm::NativeResult {
    stack_seen = v.stack.size();
    pinning = v.heap.pin_new_keys;
    depth = v.heap.gc_inhibit_depth;
    const std::size_t before = v.heap.pinned_count();
    // The pinned count is measured around one allocation, so exactly one new key counts as pinned.
    const VMValue text = v.alloc_string("kept while the native runs");
    pinned_by_alloc = v.heap.pinned_count() - before;
    std::vector<vm::HeapKey> roots = v.roots();
    v.heap.collect(roots);  // pinned keys survive even an explicit collection
    EXPECT_TRUE(v.heap.contains(text.heap_key()));
    // Arguments survive because they sit on the stack, which includes the string made by (str 10).
    for (const VMValue& a : args) EXPECT_TRUE(!a.is_heap_ref() || v.heap.contains(a.heap_key()));
    return VMValue::integer(static_cast<std::int64_t>(args.size()));
  });
  // Ten arguments are passed, nine integers and one string, and the native answers their count.
  EXPECT_EQ(eval("(probe 1 2 3 4 5 6 7 8 9 (str 10))"), "10");
  EXPECT_GE(stack_seen, 10u);
  EXPECT_TRUE(pinning);
  // A depth of 0 inside the native shows that collection was not inhibited during the call.
  EXPECT_EQ(depth, 0u);
  EXPECT_EQ(pinned_by_alloc, 1u);
  // After the call every pin is released, pinning of new keys is off again, and the stack is
  // empty.
  EXPECT_EQ(vm.heap.pinned_count(), 0u);
  EXPECT_FALSE(vm.heap.pin_new_keys);
  EXPECT_TRUE(vm.stack.empty());
}

}  // namespace
}  // namespace quarvel::natives
