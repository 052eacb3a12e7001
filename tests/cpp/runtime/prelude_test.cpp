// The standard prelude: every definition with its documentation, the console and random effects
// its functions perform, early-stopping reduce, and what a runtime without the prelude lacks.
// Behaviour tables of the definitions themselves live in tests/lang/prelude_*.qv.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "natives/printer.h"
#include "runtime/runtime.h"
#include "vm/global_slot.h"

namespace quarvel::runtime {
namespace {

using vm::VMError;
using vm::VMValue;

// Each kind is checked in its own way in the first test: a data type through the type registry, a
// function or value through its global and fn?, and a macro through the runtime's macro table. The
// underlying integers 0 to 3 index that test's counts array, so a fifth kind would overflow it.
enum class Kind { DataType, Function, Value, Macro };

// One row per prelude name. The docs entry is expected to hold the signature, a newline, two
// spaces and then the description. For inc that gives "Num -> Num\n  Increments by one."
struct Definition {
  const char* name;
  Kind kind;
  const char* signature;    // nullptr: no docstring
  // Read only when signature is non-null.
  const char* description;
};

// Every definition, in the order of the prelude's source.
constexpr Definition kDefinitions[] = {
    {"ReduceSignal", Kind::DataType, nullptr, nullptr},
    {"reduced?", Kind::Function, "a -> Bool",
     "True if value is a Reduced wrapper."},
    {"unreduced", Kind::Function, "Reduced a -> a",
     "Extracts value from Reduced wrapper."},
    {"is", Kind::Macro, "a -> Nil",
     "Asserts test is truthy."},
    {"print", Kind::Function, "a ... -> <console> Nil",
     "Prints arguments to console."},
    {"println", Kind::Function, "a ... -> <console> Nil",
     "Prints arguments with newline."},
    {"prn", Kind::Function, "a ... -> <console> Nil",
     "Prints readable representation with newline."},
    {"time", Kind::Macro, "a -> <console> a",
     "Evaluates expr, prints elapsed time, returns result."},
    {"when", Kind::Macro, "Bool × a ... -> a | Nil",
     "Evaluates body when test is truthy."},
    {"when-not", Kind::Macro, "Bool × a ... -> a | Nil",
     "Evaluates body when test is falsy."},
    {"if-not", Kind::Macro, "Bool × a × a -> a",
     "Reversed if: then on false, else on true."},
    {"not", Kind::Function, "a -> Bool",
     "Logical complement."},
    {"not=", Kind::Function, "a × a -> Bool",
     "True if not equal."},
    {"some?", Kind::Function, "a -> Bool",
     "True if not nil."},
    {"true?", Kind::Function, "a -> Bool",
     "True if value is true."},
    {"false?", Kind::Function, "a -> Bool",
     "True if value is false."},
    {"inc", Kind::Function, "Num -> Num",
     "Increments by one."},
    {"dec", Kind::Function, "Num -> Num",
     "Decrements by one."},
    {"pos?", Kind::Function, "Num -> Bool",
     "True if positive."},
    {"neg?", Kind::Function, "Num -> Bool",
     "True if negative."},
    {"zero?", Kind::Function, "Num -> Bool",
     "True if zero."},
    {"abs", Kind::Function, "Num -> Num",
     "Absolute value."},
    {"min", Kind::Function, "Num ... -> Num",
     "Returns the smallest argument."},
    {"max", Kind::Function, "Num ... -> Num",
     "Returns the largest argument."},
    {"second", Kind::Function, "Coll a -> a | Nil",
     "Returns the second element."},
    {"identity", Kind::Function, "a -> a",
     "Returns its argument."},
    {"constantly", Kind::Function, "a -> (b ... -> a)",
     "Returns a function that always returns x."},
    {"comp", Kind::Function, "(b -> c) × (a -> b) -> (a -> c)",
     "Composes functions right-to-left."},
    {"partial", Kind::Function, "(a ... -> b) × a ... -> (a ... -> b)",
     "Partially applies f with leading arguments."},
    {"->", Kind::Macro, "a × Form ... -> b",
     "Threads value through forms as first argument."},
    {"->>", Kind::Macro, "a × Form ... -> b",
     "Threads value through forms as last argument."},
    {"cond", Kind::Macro, "(Bool × a) ... -> a | Nil",
     "Evaluates test-expr pairs, returns first truthy branch."},
    {"case", Kind::Macro, "a × (a × b) ... -> b | Nil",
     "Matches value against literal keys."},
    {"get-in", Kind::Function, "Map k v × Vector k -> v | Nil",
     "Looks up nested key path."},
    {"update", Kind::Function, "Map k v × k × (v -> v) -> Map k v",
     "Updates value at key by applying f."},
    {"update-in", Kind::Function, "Map k v × Vector k × (v -> v) -> Map k v",
     "Updates value at nested key path."},
    {"merge", Kind::Function, "Map k v ... -> Map k v",
     "Merges maps left-to-right."},
    {"some", Kind::Function, "(a -> Bool) × Coll a -> a | Nil",
     "First element satisfying pred, or nil."},
    {"every?", Kind::Function, "(a -> Bool) × Coll a -> Bool",
     "True if all elements satisfy pred."},
    {"frequencies", Kind::Function, "Coll a -> Map a Int",
     "Counts occurrences of each element."},
    {"partition", Kind::Function, "Int × Coll a -> Vector (Vector a)",
     "Partitions into groups of n (drops incomplete)."},
    {"partition-all", Kind::Function, "Int × Coll a -> Vector (Vector a)",
     "Partitions into groups of n (keeps incomplete)."},
    {"interpose", Kind::Function, "a × Coll a -> Vector a",
     "Inserts separator between elements."},
    {"interleave", Kind::Function, "Coll a ... -> Vector a",
     "Interleaves elements from collections."},
    {"flatten", Kind::Function, "Coll a -> Vector a",
     "Recursively flattens nested collections."},
    {"distinct", Kind::Function, "Coll a -> Vector a",
     "Removes duplicates, preserving order."},
    {"group-by", Kind::Function, "(a -> k) × Coll a -> Map k (Vector a)",
     "Groups elements by the value of f."},
    {"op-curry", Kind::Function, nullptr, nullptr},
    {"+=", Kind::Value, "Optic s Num × Num × s -> s",
     "Adds n at optic focus."},
    {"-=", Kind::Value, "Optic s Num × Num × s -> s",
     "Subtracts n at optic focus."},
    {"*=", Kind::Value, "Optic s Num × Num × s -> s",
     "Multiplies by n at optic focus."},
    {"set=", Kind::Function, "Optic s a × a × s -> s",
     "Sets value at optic focus."},
    {"++=", Kind::Value, "Optic s Coll × Coll × s -> s",
     "Concatenates at optic focus."},
    {"conj=", Kind::Value, "Optic s Coll × a × s -> s",
     "Conjoins element at optic focus."},
    {"+>>", Kind::Macro, "Optic × Form ... × s -> s",
     "Threads data through ops at optic focus."},
    {"deflens", Kind::Macro, "Symbol × (Vector | :get × Fn × :set × Fn) -> Optic",
     "Defines a named lens from path or getter/setter."},
    {"butlast", Kind::Function, "Coll a -> Vector a | Nil",
     "All but the last element."},
    {"assoc-in", Kind::Function, "Map k v × Vector k × v -> Map k v",
     "Associates value at nested key path."},
    {"select-keys", Kind::Function, "Map k v × Coll k -> Map k v",
     "Returns map with only specified keys."},
    {"zipmap", Kind::Function, "Coll k × Coll v -> Map k v",
     "Creates map from keys and values."},
    {"update-keys", Kind::Function, "Map k v × (k -> k2) -> Map k2 v",
     "Applies f to each key."},
    {"update-vals", Kind::Function, "Map k v × (v -> v2) -> Map k v2",
     "Applies f to each value."},
    {"mapcat", Kind::Function, "(a -> Coll b) × Coll a -> Vector b",
     "Maps f then concatenates results."},
    {"complement", Kind::Function, "(a -> Bool) -> (a -> Bool)",
     "Returns negation of predicate."},
    {"remove", Kind::Function, "(a -> Bool) × Coll a -> Vector a",
     "Elements not satisfying pred."},
    {"keep", Kind::Function, "(a -> b | Nil) × Coll a -> Vector b",
     "Maps f, keeps non-nil results."},
    {"take-while", Kind::Function, "(a -> Bool) × Coll a -> Vector a",
     "Takes elements while pred holds."},
    {"drop-while", Kind::Function, "(a -> Bool) × Coll a -> Vector a",
     "Drops elements while pred holds."},
    {"partition-by", Kind::Function, "(a -> k) × Coll a -> Vector (Vector a)",
     "Splits when f returns a new value."},
    {"includes?", Kind::Function, "Coll a × a -> Bool",
     "True if collection contains element."},
    {"not-any?", Kind::Function, "(a -> Bool) × Coll a -> Bool",
     "True if no element satisfies pred."},
    {"clamp", Kind::Function, "Num × Num × Num -> Num",
     "Clamps value between min and max."},
    {"degrees", Kind::Function, "Num -> Float",
     "Converts radians to degrees."},
    {"radians", Kind::Function, "Num -> Float",
     "Converts degrees to radians."},
    {"juxt", Kind::Function, "(a -> b) ... -> (a -> Vector b)",
     "Applies each fn, returns vector of results."},
    {"blank?", Kind::Function, "String | Nil -> Bool",
     "True if nil, empty, or all whitespace."},
    {"as->", Kind::Macro, "a × Symbol × Form ... -> b",
     "Threads through forms, binding to name."},
    {"if-let", Kind::Macro, "[Symbol × a] × b × b -> b",
     "Binds test result; then if truthy, else otherwise."},
    {"when-let", Kind::Macro, "[Symbol × a] × b ... -> b | Nil",
     "Binds test result; evaluates body if truthy."},
    {"condp", Kind::Macro, "(a × b -> Bool) × b × (a × c) ... -> c | Nil",
     "Matches using a shared predicate and expression."},
    {"doseq", Kind::Macro, "[Symbol × Coll] × a ... -> Nil",
     "Iterates over collection for side effects."},
    {"dotimes", Kind::Macro, "[Symbol × Int] × a ... -> Nil",
     "Executes body n times."},
    {"for", Kind::Macro, "[Symbol × Coll] × a -> Vector a",
     "List comprehension."},
    {"nthnext", Kind::Function, "Coll a × Int -> List a | Nil",
     "Drops first n elements as seq."},
    {"nthrest", Kind::Function, "Coll a × Int -> Vector a",
     "Drops first n elements as vector."},
    {"take-last", Kind::Function, "Int × Coll a -> Vector a",
     "Returns last n elements."},
    {"split-at", Kind::Function, "Int × Coll a -> [Vector a, Vector a]",
     "Splits collection at index n."},
    {"split-with", Kind::Function, "(a -> Bool) × Coll a -> [Vector a, Vector a]",
     "Splits where predicate first fails."},
    {"iterate", Kind::Function, "(a -> a) × a -> Vector a",
     "Repeatedly applies f, collecting results."},
    {"repeatedly", Kind::Function, "Int × (-> a) -> Vector a",
     "Calls f n times, collects results."},
    {"cycle", Kind::Function, "Coll a × Int -> Vector a",
     "Repeats collection n times."},
    {"mapv", Kind::Function, "(a -> b) × Coll a -> Vector b",
     "Maps f, returns vector."},
    {"filterv", Kind::Function, "(a -> Bool) × Coll a -> Vector a",
     "Filters, returns vector."},
    {"reduce-kv", Kind::Function, "(b × k × v -> b) × b × Map k v -> b",
     "Reduces over map entries with key and value."},
    {"map-indexed", Kind::Function, "(Int × a -> b) × Coll a -> Vector b",
     "Maps with index."},
    {"map-indexed-helper", Kind::Function, nullptr, nullptr},
    {"keep-indexed", Kind::Function, "(Int × a -> b | Nil) × Coll a -> Vector b",
     "Maps with index, keeps non-nil."},
    {"find", Kind::Function, "Map k v × k -> [k, v] | Nil",
     "Returns key-value pair if key exists."},
    {"not-empty", Kind::Function, "Coll a -> Coll a | Nil",
     "Returns nil if empty, otherwise coll."},
    {"bounded-count", Kind::Function, "Int × Coll a -> Int",
     "Returns count capped at n."},
    {"rand-nth", Kind::Function, "Coll a -> <random> a | Nil",
     "Random element from collection."},
    {"by-all", Kind::Function, "Keyword × a -> Optic s s",
     "Traversal over all elements where key equals value."},
    {"by-all-id", Kind::Function, "a -> Optic s s",
     "Traversal by :id."},
    {"by", Kind::Function, "Keyword × a -> Optic s s",
     "Focuses first element where key equals value."},
    {"by-id", Kind::Function, "a -> Optic s s",
     "Focuses first element by :id."},
    {"shuffle", Kind::Function, "Coll a -> <random> Vector a",
     "Randomly shuffles collection."},
    {"__print-doc", Kind::Function, nullptr, nullptr},
    {"find-doc", Kind::Function, "String -> <console> Nil",
     "Prints the documentation of every name whose name or text contains the string, ignoring case."},
    {"doc", Kind::Macro, "Symbol | String -> <console> Nil",
     "Prints the documentation of a name; given a string, searches names and texts like find-doc."},
    {"keywordize-keys", Kind::Function, "a -> a",
     "Turns the string keys of maps into keywords, at any depth of maps, vectors, lists and sets."},
    {"stringify-keys", Kind::Function, "a -> a",
     "Turns the keyword keys of maps into strings (:a/b becomes \"a/b\"), at any depth of maps, vectors, lists "
     "and sets."},
};

// A failed load records a non-fatal failure and returns a default Runtime, so the fixture can
// still be built. The tests then fail on missing names instead of on an empty result.
Runtime runtime_with_prelude() {
  auto made = Runtime::with_stdlib();
  EXPECT_TRUE(made.ok()) << made.error().display();
  return made.ok() ? std::move(*made) : Runtime();
}

// Folds success and failure into one string. A test can then compare either with a single
// EXPECT_EQ, for example "error: Undefined variable: inc".
std::string eval_in(Runtime& rt, std::string_view source) {
  auto result = rt.eval_str(source);
  if (!result) return "error: " + result.error().display();
  return natives::value_to_pr_string(rt.vm(), *result);
}

// A name can have a slot whose value is still the undefined marker. runtime_test shows a slot
// being reserved by a def that never ran. Such a name does not count as defined here.
bool has_global(Runtime& rt, const char* name) {
  const auto slot = rt.vm().global_slot(rt.vm().intern(name));
  return slot && !vm::is_undefined_global(rt.vm().globals[*slot]);
}

// Each test gets a fresh runtime with the prelude loaded, so the redefinitions some tests make do
// not reach the others.
class PreludeTest : public ::testing::Test {
 protected:
  Runtime runtime = runtime_with_prelude();

  std::string eval(std::string_view source) { return eval_in(runtime, source); }
};

TEST_F(PreludeTest, DefinesEveryNameWithItsKindAndDocumentationInOrder) {
  // Indexed by the underlying value of Kind. The totals are checked after the loop.
  int counts[4] = {};
  // Starts at zero and the check is strict. The first documented definition must therefore start
  // past offset 0, and each later one must start past the one before it.
  std::uint32_t previous_start = 0;
  for (const Definition& def : kDefinitions) {
    SCOPED_TRACE(def.name);
    ++counts[static_cast<int>(def.kind)];
    const vm::StringKey key = runtime.vm().intern(def.name);
    switch (def.kind) {
      case Kind::DataType:
        // The data type has no global under its own name. Its constructor and predicates are
        // checked in the next test.
        EXPECT_TRUE(runtime.vm().type_registry.name_to_id(key).has_value());
        break;
      case Kind::Function:
      case Kind::Value:
        // ASSERT aborts the whole test, because the fn? check below would be meaningless without
        // the global.
        ASSERT_TRUE(has_global(runtime, def.name));
        // Value rows (+=, -= and so on) are functions too. They differ from Function rows only in
        // being made with def, which the docs kind below checks.
        EXPECT_EQ(eval(std::string("(fn? ") + def.name + ")"), "true");
        break;
      case Kind::Macro:
        // Macros are looked up in the runtime's macro table, not among the globals.
        EXPECT_EQ(runtime.macros().count(key), 1u);
        break;
    }
    const auto doc = runtime.vm().docs.find(key);
    // Helpers without a signature, such as op-curry and __print-doc, must have no docs entry at
    // all, not even an empty one.
    if (def.signature == nullptr) {
      EXPECT_EQ(doc, runtime.vm().docs.end());
      continue;
    }
    ASSERT_NE(doc, runtime.vm().docs.end());
    EXPECT_EQ(doc->second.docstring, std::string(def.signature) + "\n  " + def.description);
    // Macro maps to Defmacro, Value to Def, and everything else to Defn. DataType never gets here
    // because its signature is nullptr.
    const vm::DefKind expected_kind = def.kind == Kind::Macro   ? vm::DefKind::Defmacro
                                      : def.kind == Kind::Value ? vm::DefKind::Def
                                                                : vm::DefKind::Defn;
    EXPECT_EQ(doc->second.kind, expected_kind);
    ASSERT_TRUE(doc->second.span.has_value());
    ASSERT_TRUE(doc->second.span->source_id.has_value());
    // Spans of prelude definitions carry the source name "<stdlib>".
    EXPECT_EQ(runtime.vm().text_of(*doc->second.span->source_id), "<stdlib>");
    // Strictly rising start offsets prove that the table lists the names in the prelude's source
    // order.
    EXPECT_GT(doc->second.span->start, previous_start);
    previous_start = doc->second.span->start;
  }
  // The table has 1 + 86 + 5 + 19 = 111 rows. The next test reuses these counts.
  EXPECT_EQ(counts[static_cast<int>(Kind::DataType)], 1);
  EXPECT_EQ(counts[static_cast<int>(Kind::Function)], 86);
  EXPECT_EQ(counts[static_cast<int>(Kind::Value)], 5);
  EXPECT_EQ(counts[static_cast<int>(Kind::Macro)], 19);
}

// Nothing beyond the listed names: the data type adds Reduced, Reduced? and ReduceSignal?, and
// print, println and prn replace the natives' globals.
TEST_F(PreludeTest, DefinesNoOtherGlobalsOrMacros) {
  // A default-constructed Runtime has the natives but no prelude, so it serves as the baseline for
  // counting globals.
  Runtime bare;
  EXPECT_EQ(runtime.macros().size(), 19u);
  // The prelude adds 86 functions, 5 values and 3 globals from the data type. The 3 printing names
  // already exist as natives and are replaced rather than added. That gives a net growth of 91
  // globals.
  EXPECT_EQ(runtime.vm().globals.size() - bare.vm().globals.size(), 86u + 5u + 3u - 3u);
  for (const char* name : {"Reduced", "Reduced?", "ReduceSignal?"}) EXPECT_TRUE(has_global(runtime, name)) << name;
}

TEST_F(PreludeTest, ARuntimeWithoutThePreludeHasOnlyTheNativesOfTheSameNames) {
  Runtime bare;
  // Only loading the prelude sets the reduced tag. Without it, reduce has no wrapper that stops it
  // early.
  EXPECT_FALSE(bare.vm().reduced_tag.has_value());
  EXPECT_TRUE(bare.macros().empty());
  for (const Definition& def : kDefinitions) {
    const std::string name = def.name;
    // Of all the listed names, only print, println and prn exist natively.
    const bool native = name == "print" || name == "println" || name == "prn";
    EXPECT_EQ(has_global(bare, def.name), native) << name;
  }
  EXPECT_FALSE(bare.vm().type_registry.name_to_id(bare.vm().intern("ReduceSignal")).has_value());
  EXPECT_EQ(eval_in(bare, "(inc 1)"), "error: Undefined variable: inc");
  EXPECT_EQ(eval_in(bare, "(fn? println)"), "true");
}

// reduce recognises an early stop by comparing a step result's variant tag with the tag the VM
// recorded.
TEST_F(PreludeTest, ReducedVariantTagStopsReduce) {
  const auto type = runtime.vm().type_registry.name_to_id(runtime.vm().intern("ReduceSignal"));
  ASSERT_TRUE(type.has_value());
  ASSERT_TRUE(runtime.vm().reduced_tag.has_value());
  // Reduced is variant 0 of ReduceSignal.
  EXPECT_EQ(*runtime.vm().reduced_tag, vm::make_variant_tag(*type, 0));
  // Trace: acc goes 0+1=1, then 1+2=3. At x=3 the step returns (Reduced 3), so reduce answers 3
  // without visiting 4.
  EXPECT_EQ(eval("(reduce (fn [acc x] (if (> x 2) (Reduced acc) (+ acc x))) 0 [1 2 3 4])"), "3");
  // With no initial value, acc starts at the first element, 1. At x=2 the step returns (Reduced
  // 10).
  EXPECT_EQ(eval("(reduce (fn [acc x] (if (= x 2) (Reduced (* acc 10)) (+ acc x))) [1 2 3])"), "10");
  // The tag is taken once, at load time: a type of the same name declared later is another type,
  // and its Reduced instances are ordinary step results.
  EXPECT_EQ(eval("(defdata ReduceSignal (Reduced [value]))"), "nil");
  // The redeclared Reduced does not match the stored tag. At x=1 the step wraps 0, and at x=2 it
  // wraps that wrapper. reduce returns the nested value as it is.
  EXPECT_EQ(eval("(reduce (fn [acc x] (Reduced acc)) 0 [1 2])"),
            "#ReduceSignal/Reduced{value: #ReduceSignal/Reduced{value: 0}}");
}

TEST_F(PreludeTest, ErrorsInsidePreludeFunctionsPointIntoStdlib) {
  // inc is a prelude function, so the type error comes from code loaded from the prelude's source.
  auto result = runtime.eval_str("(inc nil)");
  ASSERT_FALSE(result.ok());
  ASSERT_NE(result.error().runtime(), nullptr);
  const vm::RichVMError& error = *result.error().runtime();
  EXPECT_EQ(error.display(), "Type error: expected numbers");
  ASSERT_TRUE(error.span.has_value());
  ASSERT_TRUE(error.span->source_id.has_value());
  // The error's span names "<stdlib>", not the user's text.
  EXPECT_EQ(runtime.vm().text_of(*error.span->source_id), "<stdlib>");
}

// Calls from one prelude function to another go through the global at call time.
TEST_F(PreludeTest, LaterRedefinitionsReachPreludeCallers) {
  // clamp reaches min and max through the globals each time it is called.
  EXPECT_EQ(eval("(clamp 5 0 3)"), "3");
  // Once min always answers :mine, clamp's result is :mine. So clamp returns min's result, looked
  // up after the redefinition.
  EXPECT_EQ(eval("(defn min [a b] :mine) (clamp 5 0 3)"), ":mine");
  // With some? answering true for everything, keep also keeps the nil that identity returns for
  // nil.
  EXPECT_EQ(eval("(defn some? [x] true) (keep identity [1 nil])"), "[1 nil]");
}

// Records the operations a host handler receives and answers them from a script.
struct RecordingHandler {
  std::vector<std::string> calls;  // "op arg" in readable form
  std::vector<VMValue> answers;    // resumed in order; nil when exhausted

  // The lambda captures this, so the RecordingHandler must stay alive and in place for as long as
  // the registered handler can run.
  vm::NativeHandler make() {
    return std::make_shared<const vm::NativeHandlerFn>(
        [this](vm::VM& vm, vm::StringKey op, std::vector<VMValue> args) -> Result<vm::HandlerAction, VMError> {
          // Builds the text of the call, for example "rand-int 3": the operation's name followed
          // by each argument in readable form, separated by spaces.
          std::string call(vm.text_of(op));
          for (const VMValue& arg : args) {
            call += ' ';
            call += natives::value_to_pr_string(vm, arg);
          }
          calls.push_back(call);
          VMValue answer;
          // The call has already been pushed, so the nth call takes answers[n-1]. Once the answers
          // run out, the default VMValue is used.
          if (calls.size() <= answers.size()) answer = answers[calls.size() - 1];
          // The handler always resumes and never aborts the performing code.
          return vm::HandlerAction::resume(answer);
        });
  }
};

// answers are the integers the handler resumes with, in order. expected is the readable result,
// and calls are the operations the handler must have seen.
struct EffectCase {
  const char* source;
  std::vector<std::int64_t> answers;
  const char* expected;
  std::vector<std::string> calls;
};

// gtest uses this to print a failing parameter. Only the source is shown.
void PrintTo(const EffectCase& c, std::ostream* out) { *out << c.source; }

// Mixing the fixture with the parameter interface gives every case its own freshly loaded runtime.
class PreludeConsoleTest : public PreludeTest, public ::testing::WithParamInterface<EffectCase> {};

// print, println and prn reached as values perform the console effect with one text and return
// what the handler resumes with (here the number 7).
TEST_P(PreludeConsoleTest, PerformsConsoleOperationsWithTheJoinedText) {
  const EffectCase& c = GetParam();
  RecordingHandler console;
  for (std::int64_t n : c.answers) console.answers.push_back(VMValue::integer(n));
  ASSERT_TRUE(runtime.register_native_handler_by_name("console", console.make()).ok());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(eval(c.source), c.expected);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.calls, c.calls);
}

// When reached as values, print joins its arguments with no separator ("12"). println prints
// strings raw, nil as nothing and keywords with their colon. prn renders readably, escapes the
// quotes, performs println and takes exactly one argument.
INSTANTIATE_TEST_SUITE_P(
    Prelude, PreludeConsoleTest,
    ::testing::Values(
        EffectCase{"(apply print [1 2])", {7}, "7", {"print \"12\""}},
        EffectCase{"(apply println [\"a\" :b nil 2.5])", {7}, "7", {"println \"a:b2.5\""}},
        EffectCase{"(let [p println] (p))", {7}, "7", {"println \"\""}},
        EffectCase{"(map print [1 2])", {7, 8}, "[7 8]", {"print \"1\"", "print \"2\""}},
        EffectCase{"(apply prn [[1 \"x\"]])", {7}, "7", {"println \"[1 \\\"x\\\"]\""}},
        EffectCase{"(apply prn [])", {}, "error: Wrong number of arguments: expected 1, got 0", {}},
        EffectCase{"(apply prn [1 2])", {}, "error: Wrong number of arguments: expected 1, got 2", {}},
        // Direct calls reach the natives, which write to standard output themselves.
        EffectCase{"(do (print 1) (println 2) (prn 3) :direct)", {}, ":direct", {}}));

// The same cases, checked through the random effect instead of console.
class PreludeRandomTest : public PreludeTest, public ::testing::WithParamInterface<EffectCase> {};

// rand-nth and shuffle draw with random/rand-int; the handler's answers pick the elements.
TEST_P(PreludeRandomTest, DrawsWithRandIntAndUsesTheAnswers) {
  const EffectCase& c = GetParam();
  RecordingHandler random;
  for (std::int64_t n : c.answers) random.answers.push_back(VMValue::integer(n));
  // Registering a host handler for random replaces whatever the prelude functions would otherwise
  // get from performing it.
  ASSERT_TRUE(runtime.register_native_handler_by_name("random", random.make()).ok());
  EXPECT_EQ(eval(c.source), c.expected);
  EXPECT_EQ(random.calls, c.calls);
}

// The answers match a backward swap shuffle. For i from the last position down to 1, the element
// at i swaps with the drawn index. For [1 2 3 4] with 0,0,0 that gives [4 2 3 1], then [3 2 4 1],
// then [2 3 4 1]. With 3,2,1 every swap is with itself. Collections of 0 or 1 elements draw
// nothing, and rand-nth on an empty or nil collection returns nil without drawing.
INSTANTIATE_TEST_SUITE_P(
    Prelude, PreludeRandomTest,
    ::testing::Values(EffectCase{"(rand-nth [10 20 30])", {2}, "30", {"rand-int 3"}},
                      EffectCase{"(rand-nth '(7))", {0}, "7", {"rand-int 1"}},
                      EffectCase{"(rand-nth [])", {}, "nil", {}},
                      EffectCase{"(rand-nth nil)", {}, "nil", {}},
                      EffectCase{"(shuffle [1 2 3 4])", {0, 0, 0}, "[2 3 4 1]", {"rand-int 4", "rand-int 3", "rand-int 2"}},
                      EffectCase{"(shuffle [1 2 3 4])", {3, 2, 1}, "[1 2 3 4]", {"rand-int 4", "rand-int 3", "rand-int 2"}},
                      EffectCase{"(shuffle '(:a :b))", {0}, "[:b :a]", {"rand-int 2"}},
                      EffectCase{"(shuffle [])", {}, "[]", {}},
                      EffectCase{"(shuffle [5])", {}, "[5]", {}}));

TEST_F(PreludeTest, DirectPrintingCallsWriteThemselves) {
  RecordingHandler console;
  ASSERT_TRUE(runtime.register_native_handler_by_name("console", console.make()).ok());
  ::testing::internal::CaptureStdout();
  // Direct calls separate arguments with spaces. print writes "1 2", println writes "1  2\n"
  // because nil prints as nothing, and prn writes "\"a\" 1\n". The last form's nil is the result.
  EXPECT_EQ(eval("(print 1 2) (println 1 nil 2) (prn \"a\" 1)"), "nil");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "1 21  2\n\"a\" 1\n");
  // The native functions write to standard output themselves and never perform through the console
  // handler.
  EXPECT_TRUE(console.calls.empty());
}

// Special forms are documented like the natives: doc and find-doc show them, and the entry starts
// with the form as written.
TEST_F(PreludeTest, EverySpecialFormIsDocumented) {
  // 23 forms. The count check below proves that no other name has the special-form kind.
  const std::string forms[] = {"if",      "do",       "fn",          "or",           "let",          "def",
                               "and",     "defn",     "loop",        "quote",        "recur",        "match",
                               "assert",  "effect",   "unquote",     "perform",      "defdata",      "defmacro",
                               "macroexpand", "syntax-quote", "with-handler", "macroexpand-1", "unquote-splicing"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(eval("(__doc-kind '" + form + ")"), ":special-form");
    const std::string text = eval("(__doc-text \"" + form + "\")");
    // rfind at position 0 is a prefix test. The readable string must open with a quote followed by
    // "(form ".
    EXPECT_EQ(text.rfind("\"(" + form + " ", 0), 0u) << text;
    EXPECT_NE(text.find('\n'), std::string::npos) << text;  // a description follows the form
  }
  // Counts the documented names whose kind is :special-form, so any extra special form would make
  // the two counts differ.
  EXPECT_EQ(eval("(count (filter (fn [n] (= (__doc-kind n) :special-form)) (__doc-names)))"),
            std::to_string(std::size(forms)));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(eval("(doc if)"), "nil");
  // find-doc ignores case and matches names and texts. "continuation k" matches only the text of
  // with-handler, so exactly two entries are printed, if and then with-handler.
  EXPECT_EQ(eval("(find-doc \"continuation k\")"), "nil");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "if (special form)\n"
            "  (if test then else?)\n"
            "  Evaluates test; when it is truthy evaluates then, otherwise else (nil when absent). Only nil and "
            "false are falsy.\n"
            "with-handler (special form)\n"
            "  (with-handler [Effect] :handle (op [params k] body ...) ... body ...) | (with-handler Effect handler "
            "body ...)\n"
            "  Evaluates the body with a handler of the effect's operations. A clause gets the arguments and the "
            "continuation k: (k value) resumes the body, and the clause's value becomes the value of the whole "
            "form.\n");
}

TEST_F(PreludeTest, TimeReturnsTheValueAndPrintsElapsedMilliseconds) {
  RecordingHandler console;
  ASSERT_TRUE(runtime.register_native_handler_by_name("console", console.make()).ok());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(eval("(time (+ 1 2))"), "3");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Elapsed time: ", 0), 0u) << out;
  // "Elapsed time: " has 14 characters and " msecs\n" has 7. A length above 21 therefore proves
  // that at least one character of the number sits between them.
  EXPECT_TRUE(out.size() > 21 && out.substr(out.size() - 7) == " msecs\n") << out;
  EXPECT_TRUE(console.calls.empty());
  // The expression's error propagates out of time unchanged.
  EXPECT_EQ(eval("(time (/ 1 0))"), "error: Division by zero");
}

// Language handlers see the prelude's effects like any other perform.
TEST_F(PreludeTest, LanguageHandlersCatchThePreludesEffects) {
  // A language handler receives the already joined text "1a" and makes it part of the value of the
  // whole form.
  EXPECT_EQ(eval("(with-handler [console] :handle (print [s k] (k [:seen s])) (apply print [1 \"a\"]))"),
            "[:seen \"1a\"]");
  // The draws are 3 and then 2, answered as 2 and then 1. In the shuffle's swap order each element
  // swaps with itself, so the order is kept.
  EXPECT_EQ(eval("(with-handler [random] :handle (rand-int [n k] (k (- n 1))) (shuffle [1 2 3]))"), "[1 2 3]");
  EXPECT_EQ(eval("(with-handler [random] :handle (rand-int [n k] (k 0)) (rand-nth [:a :b]))"), ":a");
}

}  // namespace
}  // namespace quarvel::runtime
