// Collection natives seen from C++: canonical keys in what they store, dead heap keys, variants,
// early termination of reduce, collection inhibited around callback loops, the comparator
// protocol, and stability of both sorts on inputs large enough to merge.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "collections_eval.h"
#include "natives/native_support.h"

namespace quarvel::testing {
namespace {

using vm::HeapObject;
using vm::VMValue;

class CollectionsTest : public ::testing::Test {
 protected:
  // rt is declared before machine and members are built in declaration order, so machine binds to
  // the VM of an already constructed runtime; swapping the two declarations would bind the
  // reference to a runtime that does not exist yet.
  runtime::Runtime rt = make_collections_runtime();
  vm::VM& machine = rt.vm();

  // A failed evaluation is recorded as a non-fatal failure showing the source and the error's
  // display text, and the default VMValue comes back so the test can carry on and report more.
  VMValue eval(std::string_view source) {
    auto result = rt.eval_str(source);
    EXPECT_TRUE(result) << source << ": " << result.error().display();
    return result ? *result : VMValue();
  }
  // Gives the printed form through value_to_pr_string, which the tests use both for comparisons
  // and for failure messages.
  std::string text(VMValue v) { return natives::value_to_pr_string(machine, v); }

  // Calls a static native by name; collection is inhibited, since the test's own values are rooted
  // nowhere.
  vm::NativeResult call(std::string_view name, std::vector<VMValue> args) {
    // Scans the static table by name, and the position of the first match is the NativeIndex
    // passed to call_native_by_idx.
    const auto table = machine.native_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].name != name) continue;
      // The inhibit scope lives only for the duration of this one call, so collection is back on
      // as soon as the native returns.
      vm::GcInhibitScope inhibit(machine.heap);
      return machine.call_native_by_idx(static_cast<vm::NativeIndex>(i), args);
    }
    // When no entry matches, the test is marked failed, and a default VMValue comes back as a
    // successful result, so callers must not read it as a real answer.
    ADD_FAILURE() << "no native " << name;
    return VMValue();
  }

  // Immediates, and heap keys whose cell is gone, both give false, so only a live heap cell
  // carrying the interned flag counts.
  bool interned(VMValue v) {
    const vm::GcCell* cell = v.is_heap_ref() ? machine.heap.cell(v.heap_key()) : nullptr;
    return cell != nullptr && cell->is_interned();
  }
  // Copies the set in its own iteration order; for a value that is not a set, the failure is
  // recorded and an empty vector comes back.
  std::vector<VMValue> elements(VMValue set) {
    const vm::ValueSet* s = natives::as_set(machine, set);
    EXPECT_NE(s, nullptr) << text(set);
    return s ? std::vector<VMValue>(s->begin(), s->end()) : std::vector<VMValue>();
  }
  // Collects only the keys through for_each and ignores the values; a non-map records a failure
  // and yields no keys.
  std::vector<VMValue> map_keys(VMValue map) {
    std::vector<VMValue> out;
    const vm::ValueMap* m = natives::as_map(machine, map);
    EXPECT_NE(m, nullptr) << text(map);
    if (m) m->for_each([&](const VMValue& k, const VMValue&) { out.push_back(k); });
    return out;
  }
  // Copies the backing data of a sequence, so later evaluations cannot change what the test is
  // examining.
  std::vector<VMValue> seq_items(VMValue seq) {
    const vm::SeqData* s = natives::as_seq(machine, seq);
    EXPECT_NE(s, nullptr) << text(seq);
    return s ? std::vector<VMValue>(s->data.begin(), s->data.end()) : std::vector<VMValue>();
  }
};

// Every native that stores a key or element by content stores the interned twin.
TEST_F(CollectionsTest, StoredKeysAndElementsAreCanonical) {
  // Each source builds its members with str, vector or list at run time, so they start out as
  // fresh heap values; the check is that the collection stores the interned twin rather than the
  // fresh value.
  const char* set_sources[] = {
      "(hash-set (str \"a\") (vector 1 2))",
      "(set [(str \"a\") (vector 1 2)])",
      "(set \"ab\")",
      "(set {(str \"k\") (vector 1)})",
      "(conj #{} (str \"a\") (vector 1 2))",
      "(into #{} [(str \"a\") (list 1 2)])",
  };
  for (const char* source : set_sources) {
    const VMValue set = eval(source);
    // Every element is checked on its own, so one uninterned member fails its source with that
    // element printed.
    for (VMValue element : elements(set)) EXPECT_TRUE(interned(element)) << source << " holds " << text(element);
  }
  // Maps are reached through hash-map, assoc (including on nil), conj of pairs and into from a
  // vector or another map; only the keys are checked.
  const char* map_sources[] = {
      "(hash-map (str \"a\") 1 (vector 1 2) 2)",
      "(assoc {} (str \"a\") 1 (vector 1 2) 2)",
      "(assoc nil (str \"a\") 1)",
      "(conj {} [(str \"a\") 1] [(vector 1 2) 2])",
      "(into {} [[(str \"a\") 1] [(vector 1 2) 2]])",
      "(into {} (hash-map (str \"a\") 1))",
  };
  for (const char* source : map_sources) {
    const VMValue map = eval(source);
    for (VMValue key : map_keys(map)) EXPECT_TRUE(interned(key)) << source << " holds " << text(key);
  }
}

// A key that holds a closure has no content identity: it is stored and found by identity only.
TEST_F(CollectionsTest, KeysWithoutContentHashWorkByIdentity) {
  // k is a vector that holds a closure, and m maps that very vector object to 1.
  eval("(def f (fn [x] x)) (def k [f]) (def m (hash-map k 1))");
  EXPECT_EQ(text(eval("(get m k)")), "1");
  // A second [f] holds the same closure but is a different object, so the lookup misses and the
  // fallback is returned.
  EXPECT_EQ(text(eval("(get m [f] :missing)")), ":missing");
  // dissoc with the lookalike vector removes nothing, while dissoc with k itself empties the map.
  EXPECT_EQ(text(eval("(count (dissoc m [f]))")), "1");
  EXPECT_EQ(text(eval("(count (dissoc m k))")), "0");
}

TEST_F(CollectionsTest, DeadKeysCountAsNoAcceptableKind) {
  // The vector is held only by this C++ variable, which the VM's roots do not include, so the
  // collection reclaims it and dead is left with a stale key.
  const VMValue dead = machine.make_vector(std::vector<VMValue>{VMValue::integer(1)});
  machine.heap.collect(machine.roots());
  // The assertion confirms the key really is gone before any native sees it.
  ASSERT_EQ(machine.heap.get(dead.heap_key()), nullptr);
  const VMValue key = VMValue::keyword(machine.intern("k")), fallback = VMValue::integer(7);

  // Each row gives a native name, its arguments, and the exact error display expected when the
  // dead key is passed.
  struct Failing {
    const char* native;
    std::vector<VMValue> args;
    const char* message;
  };
  // The dead reference is reported with the native's usual type error; into gets a default target
  // and the dead value as its source, so the source check is the one that fires.
  const Failing failing[] = {
      {"first", {dead}, "Type error: first requires a sequence"},
      {"count", {dead}, "Type error: count requires a collection"},
      {"conj", {dead, key}, "Type error: conj requires a collection"},
      {"into", {VMValue(), dead}, "Type error: into requires a seqable source"},
      {"sort", {dead}, "Type error: sort requires a collection"},
      {"assoc", {dead, key, key}, "Type error: assoc requires a map, vector, or variant"},
  };
  // Going through call keeps collection inhibited while each native runs, so nothing else is
  // reclaimed mid-test.
  for (const Failing& c : failing) {
    auto result = call(c.native, c.args);
    ASSERT_FALSE(result) << c.native;
    EXPECT_EQ(result.error().display(), c.message);
  }
  // get treats the dead key as a missing collection and answers the fallback instead of failing.
  auto got = call("get", {dead, key, fallback});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, fallback);
  // Each type predicate answers false for the dead key rather than raising an error.
  for (const char* predicate : {"coll?", "vector?", "map?", "set?", "list?"}) {
    auto answer = call(predicate, {dead});
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, VMValue::boolean(false)) << predicate;
  }
}

// Variants built directly, so these hold whatever the compiler supports. The instances live only
// in C++ variables, so collection stays off for the whole test.
class VariantCollectionsTest : public CollectionsTest {
 protected:
  // Inhibition starts before anything is allocated, then a type named Pt is registered with one
  // variant that has fields x and y, and tag names variant 0 of it; if registration fails, SetUp
  // returns early and tag stays 0.
  void SetUp() override {
    inhibit.emplace(machine.heap);
    vm::VariantDef point;
    point.name = machine.intern("Pt");
    point.field_names = {machine.intern("x"), machine.intern("y")};
    auto id = machine.type_registry.register_type(machine.intern("Pt"), {point});
    ASSERT_TRUE(id);
    tag = vm::make_variant_tag(*id, 0);
  }
  // Each call allocates a new instance that has not been through interning.
  VMValue point(std::int64_t x, std::int64_t y) {
    return VMValue::heap_ref(
        machine.alloc(HeapObject(vm::VariantInstance{tag, {VMValue::integer(x), VMValue::integer(y)}})));
  }
  VMValue kw(std::string_view name) { return VMValue::keyword(machine.intern(name)); }

  std::uint32_t tag = 0;
  // An optional lets the scope be created in SetUp once the fixture's machine exists; it is
  // destroyed with the fixture, which ends the inhibition.
  std::optional<vm::GcInhibitScope> inhibit;
};

TEST_F(VariantCollectionsTest, AssocReplacesNamedFieldsThroughInterning) {
  const VMValue p = point(1, 2);
  // y names a field and is replaced, while z names no field and is skipped, so the result is x 1,
  // y 5.
  auto moved = call("assoc", {p, kw("y"), VMValue::integer(5), kw("z"), VMValue::integer(9)});
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(text(*moved), "#Pt/Pt{x: 1, y: 5}");
  EXPECT_TRUE(interned(*moved));
  // A different original with the same result after the update, x 1 and y 5, gives a value equal
  // to the first result, because both are the interned instance.
  auto again = call("assoc", {point(1, 0), kw("y"), VMValue::integer(5)});
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *moved) << "an equal updated instance is the interned one";
  // assoc leaves its input alone: p is still the fresh, uninterned instance.
  EXPECT_FALSE(interned(p)) << "the original is untouched";
}

TEST_F(VariantCollectionsTest, AssocWithoutAChangedFieldAnswersTheSameInstance) {
  const VMValue p = point(1, 2);
  // None of these keys changes a field: z is not a field, 0 is an integer, and the string "x" is
  // not a keyword, so assoc hands back p itself.
  for (VMValue key : {kw("z"), VMValue::integer(0), machine.alloc_string("x")}) {
    auto same = call("assoc", {p, key, VMValue::integer(5)});
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, p);
  }
}

TEST_F(VariantCollectionsTest, UnknownVariantTypes) {
  // The tag is built from a type id that SetUp did not register, so no definition can be found for
  // it.
  const VMValue stray = VMValue::heap_ref(
      machine.alloc(HeapObject(vm::VariantInstance{vm::make_variant_tag(4000, 0), {VMValue::integer(1)}})));
  // assoc needs the type's definition and fails, whereas get below answers its fallback.
  auto assoc = call("assoc", {stray, kw("x"), VMValue::integer(5)});
  ASSERT_FALSE(assoc);
  EXPECT_EQ(assoc.error().display(), "Type error: unknown variant type");
  auto got = call("get", {stray, kw("x"), kw("none")});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, kw("none"));
}

TEST_F(VariantCollectionsTest, GetReadsFieldsByKeyword) {
  const VMValue p = point(3, 4);
  struct Case {
    VMValue key;
    VMValue expected;
  };
  // Field keywords read their values; a keyword that names no field, or an integer key, gives the
  // default VMValue.
  const Case cases[] = {{kw("x"), VMValue::integer(3)}, {kw("y"), VMValue::integer(4)}, {kw("z"), VMValue()},
                        {VMValue::integer(0), VMValue()}};
  for (const Case& c : cases) {
    auto got = call("get", {p, c.key});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.expected) << text(c.key);
  }
}

// One expectation row: source text and the printed result or error string that eval_to_text must
// produce.
struct Expectation {
  const char* source;
  const char* expected;  // readable form, or "error: " and the error text
};

// Each row is checked independently and tagged with its source, so every mismatch is reported in
// one run.
void expect_all(runtime::Runtime& rt, std::span<const Expectation> cases) {
  for (const Expectation& c : cases) EXPECT_EQ(eval_to_text(rt, c.source), c.expected) << c.source;
}

TEST(CollectionsOnDataTypes, GetAndAssocUseFieldNames) {
  runtime::Runtime rt = make_collections_runtime();
  // Shape has two single-field variants and Point one two-field variant; the ASSERT stops the test
  // if defdata fails.
  ASSERT_TRUE(rt.eval_str("(defdata Shape (Circle [r]) (Square [s])) (defdata Point (Point [x y]))"));
  // get reads fields and falls back on unknown or non-keyword keys; contains? and count reject
  // data values; assoc skips unknown and string keys, keeps the type, and its result compares
  // equal to a value built directly.
  const Expectation cases[] = {
      {"(get (Circle 5) :r)", "5"},
      {"(get (Circle 5) :s :none)", ":none"},
      {"(get (Circle 5) 0 :none)", ":none"},
      {"(contains? (Circle 1) :r)", "error: Type error: contains? requires a map, set, or vector"},
      {"(count (Circle 1))", "error: Type error: count requires a collection"},
      {"(assoc (Point 1 2) :y 5)", "#Point/Point{x: 1, y: 5}"},
      {"(assoc (Point 1 2) :z 5 :x 0)", "#Point/Point{x: 0, y: 2}"},
      {"(assoc (Point 1 2) \"x\" 5)", "#Point/Point{x: 1, y: 2}"},
      {"(Point? (assoc (Point 1 2) :x 9))", "true"},
      {"(= (assoc (Point 1 2) :x 9) (Point 9 2))", "true"},
      {"(:y (assoc (Point 1 2) :y [3]))", "[3]"},
      {"(sort-by :x [(Point 2 0) (Point 1 0)])", "(#Point/Point{x: 1, y: 0} #Point/Point{x: 2, y: 0})"},
  };
  expect_all(rt, cases);
}

// Effects performed in callbacks and handled outside the native: resuming continues the callback,
// aborting makes the handled region take the clause's value.
TEST(CollectionsWithEffects, CallbacksPerformThroughTheNative) {
  runtime::Runtime rt = make_collections_runtime();
  // Defines the Ask effect with its ask operation and runs one handled call, so the cases below
  // can rely on it.
  ASSERT_TRUE(rt.eval_str("(def Ask (effect (ask []))) (with-handler [Ask] :handle (ask [k] (k 1)) (Ask/ask))"));
  // Worked values: map adds 10 to each of 1 and 2, giving [11 12]; reduce computes 0+1+100 and
  // then 101+2+100, giving 203; the sort answer of -1 flips every comparison, so the result is
  // descending; a handler that never calls k makes the whole with-handler answer :aborted.
  const Expectation cases[] = {
      {"(with-handler [Ask] :handle (ask [k] (k 10)) (map (fn [x] (+ x (Ask/ask))) [1 2]))", "[11 12]"},
      {"(with-handler [Ask] :handle (ask [k] (k 1)) (filter (fn [x] (= x (Ask/ask))) '(1 2 1)))", "(1 1)"},
      {"(with-handler [Ask] :handle (ask [k] (k 100)) (reduce (fn [acc x] (+ acc x (Ask/ask))) 0 [1 2]))", "203"},
      {"(with-handler [Ask] :handle (ask [k] (k -1)) (sort (fn [a b] (* (Ask/ask) (- a b))) [1 3 2]))", "(3 2 1)"},
      {"(with-handler [Ask] :handle (ask [k] (k 0)) (sort-by (fn [x] (- (Ask/ask) x)) [1 3 2]))", "(3 2 1)"},
      {"(with-handler [Ask] :handle (ask [k] (k 5)) (apply (fn [a b] (+ a b (Ask/ask))) [1 2]))", "8"},
      {"(with-handler [Ask] :handle (ask [k] :aborted) (map (fn [x] (+ x (Ask/ask))) [1 2]))", ":aborted"},
      {"(with-handler [Ask] :handle (ask [k] :aborted) (reduce (fn [acc x] (Ask/ask)) 0 [1 2]))", ":aborted"},
      {"(with-handler [Ask] :handle (ask [k] :aborted) (sort (fn [a b] (Ask/ask)) [2 1]))", ":aborted"},
      {"(map (fn [x] x) [1 2])", "[1 2]"},
  };
  expect_all(rt, cases);
}

TEST_F(CollectionsTest, ReduceStopsOnlyOnTheRecordedTag) {
  // Early stopping relies on machine.reduced_tag naming the Reduced type, so the test stops at
  // once if it is unset.
  ASSERT_TRUE(machine.reduced_tag);
  // acc goes 0, then 1, then 3; at x 3 the callback returns Reduced 3, and the wrapper is
  // stripped, giving 3.
  const char* stopping = "(reduce (fn [acc x] (if (> x 2) (Reduced acc) (+ acc x))) 0 [1 2 3 4])";
  EXPECT_EQ(text(eval(stopping)), "3");
  // With no initial value, 1 becomes the accumulator and the callback runs on 2, returning Reduced
  // :stop.
  EXPECT_EQ(text(eval("(reduce (fn [acc x] (Reduced :stop)) [1 2 3])")), ":stop");
  // With an empty collection the callback never runs, so the initial Reduced is returned as it is,
  // wrapper included.
  EXPECT_EQ(text(eval("(reduce (fn [acc x] (Reduced acc)) (Reduced 1) [])")), "#ReduceSignal/Reduced{value: 1}");
  const auto tag = machine.reduced_tag;
  // Without the recorded tag, Reduced results are ordinary values, so the fold runs to its end and
  // returns the wrapper from x 2.
  machine.reduced_tag.reset();
  EXPECT_EQ(text(eval("(reduce (fn [acc x] (Reduced x)) 0 [1 2])")), "#ReduceSignal/Reduced{value: 2}");
  machine.reduced_tag = tag;
  // Once the tag is restored, the first call stops the fold and its value 1 is unwrapped.
  EXPECT_EQ(text(eval("(reduce (fn [acc x] (Reduced x)) 0 [1 2])")), "1");
}

// Higher-order natives let collection run in their callbacks: the count of collections seen by
// the first and the last callback of one loop differs. Nothing stays pinned afterwards.
TEST_F(CollectionsTest, CollectionRunsInsideCallbackLoops) {
  // Exposes the heap's running count of collections to the language, so each callback can record
  // it.
  rt.define_fn("collections", [](vm::VM& m, vm::NativeArgs) -> vm::NativeResult {
    return VMValue::integer(static_cast<std::int64_t>(m.heap.collections()));
  });
  // Stress mode collects on every allocation, so a much smaller n is enough to see collections
  // inside the loop.
  const std::string n = vm::collector_debug_modes.stress ? "50" : "100000";
  const std::string garbage = "(str x \"some padding to make the garbage weigh\")";
  // Each of map, filter, sort-by and reduce records the collection count in every callback and
  // answers the last count minus the first; a positive difference shows collection ran during the
  // loop.
  const std::string loops[] = {
      "(let [v (map (fn [x] (do " + garbage + " (collections))) (range " + n + "))] (- (last v) (first v)))",
      "(let [a (atom [])] (filter (fn [x] (do " + garbage + " (swap! a conj (collections)) false)) (range " + n +
          ")) (- (last @a) (first @a)))",
      "(let [a (atom [])] (sort-by (fn [x] (do " + garbage + " (swap! a conj (collections)) x)) (range " + n +
          ")) (- (last @a) (first @a)))",
      "(let [a (atom [])] (reduce (fn [acc x] (do " + garbage + " (swap! a conj (collections)) (conj acc x))) [] (range " +
          n + ")) (- (last @a) (first @a)))",
  };
  for (const std::string& source : loops) {
    SCOPED_TRACE(source);
    const VMValue seen = eval(source);
    ASSERT_TRUE(seen.is_int()) << text(seen);
    EXPECT_GT(seen.int_value(), 0);
  }
  // After the loops no inhibit scope is left open and no key stays pinned.
  EXPECT_EQ(machine.heap.gc_inhibit_depth, 0u);
  EXPECT_EQ(machine.heap.pinned_count(), 0u);
}

// Allocation-heavy callbacks: whatever the loops hold stays valid (sanitizers check the rest).
TEST_F(CollectionsTest, AllocatingCallbacksKeepTheirInputsAlive) {
  // Under GC stress every allocation collects: smaller sizes exercise the same paths.
  const std::string n = vm::collector_debug_modes.stress ? "200" : "3000";
  // Each callback allocates a string and a 50-element vector while the accumulator and the mapped
  // input must stay reachable; the result length must equal n.
  const VMValue result = eval(
      "(reduce (fn [acc v] (conj acc (count (str v (vec (range 50))))))"
      "        []"
      "        (map (fn [i] (str \"item\" i)) (vec (range " + n + "))))");
  EXPECT_EQ(std::to_string(seq_items(result).size()), n);
  // The sort-by key allocates on every call, and the count proves that no element was lost.
  EXPECT_EQ(text(eval("(count (sort-by (fn [x] (- 0 (count (str x (range 20))))) (vec (range " + n + "))))")), n);
}

// Records the argument pairs of every comparator call; answers come from the given function.
struct ComparatorLog {
  // The log is shared through a shared_ptr, so the copy captured by the registered lambda and the
  // test read the same calls.
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
};

TEST_F(CollectionsTest, FalseAsksTheReverseQuestion) {
  auto log = std::make_shared<ComparatorLog>();
  // Always answers false, recording each argument pair as integers.
  rt.define_fn("cmp-false", [log](vm::VM&, vm::NativeArgs args) -> vm::NativeResult {
    log->calls.emplace_back(args[0].int_value(), args[1].int_value());
    return VMValue::boolean(false);
  });
  // The recorded pairs show a false for (2, 1) followed by a second call with the arguments
  // swapped; since both answers are no, the two are treated as equal and keep their input order.
  EXPECT_EQ(text(eval("(sort cmp-false [1 2])")), "(1 2)");
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{2, 1}, {1, 2}};
  EXPECT_EQ(log->calls, expected);
}

TEST_F(CollectionsTest, NoCallsAfterTheFirstError) {
  auto log = std::make_shared<ComparatorLog>();
  // Every call fails with a value error after recording its arguments.
  rt.define_fn("cmp-fails", [log](vm::VM&, vm::NativeArgs args) -> vm::NativeResult {
    log->calls.emplace_back(args[0].int_value(), args[1].int_value());
    return fail(vm::VMError::value_error("comparator broke"));
  });
  auto result = rt.eval_str("(sort cmp-fails (vec (range 100)))");
  ASSERT_FALSE(result);
  // The comparator's own error reaches the caller unchanged.
  EXPECT_EQ(result.error().display(), "Value error: comparator broke");
  // A single recorded call out of 100 elements shows that sorting stops at the first failure.
  EXPECT_EQ(log->calls.size(), 1u);
}

// An error of the reverse question only means "no"; the sort goes on and succeeds.
TEST_F(CollectionsTest, ReverseQuestionErrorsMeanNo) {
  auto calls = std::make_shared<int>(0);
  // The post-increment makes the first, third, fifth and later calls answer false, while the
  // second, fourth and later calls fail.
  rt.define_fn("cmp-reverse-fails", [calls](vm::VM&, vm::NativeArgs) -> vm::NativeResult {
    if ((*calls)++ % 2 == 1) return fail(vm::VMError::value_error("reverse broke"));
    return VMValue::boolean(false);
  });
  // Every false is followed by a failing reverse question, which counts as no, so every pair is
  // equal and the input order (3 1 2) is kept.
  EXPECT_EQ(text(eval("(sort cmp-reverse-fails [3 1 2])")), "(3 1 2)");
  EXPECT_GT(*calls, 0);
  // An even total shows that every first question was followed by its reverse question.
  EXPECT_EQ(*calls % 2, 0);
}

// Comparators that contradict themselves still give a permutation of the input.
TEST_F(CollectionsTest, ErraticComparatorsGiveAPermutation) {
  // A fixed seed makes the erratic answers repeat from run to run; the answers mix integers and
  // booleans of both signs.
  auto rng = std::make_shared<std::mt19937>(7);
  rt.define_fn("cmp-random", [rng](vm::VM&, vm::NativeArgs) -> vm::NativeResult {
    switch ((*rng)() % 4) {
      case 0: return VMValue::integer(-1);
      case 1: return VMValue::integer(1);
      case 2: return VMValue::boolean(true);
      default: return VMValue::boolean(false);
    }
  });
  // 500 elements ensure the merge path runs under contradictory answers.
  const VMValue sorted = eval("(sort cmp-random (vec (range 500)))");
  std::vector<std::int64_t> values;
  for (VMValue v : seq_items(sorted)) values.push_back(v.int_value());
  // Sorting the output in C++ and checking it against 0 to 499 proves that nothing was lost or
  // duplicated.
  std::sort(values.begin(), values.end());
  ASSERT_EQ(values.size(), 500u);
  for (std::int64_t i = 0; i < 500; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
}

TEST_F(CollectionsTest, NaturalSortMatchesAStableSortOfNumbers) {
  std::mt19937 rng(11);
  std::vector<std::int64_t> ints;
  std::string source = "(sort [";
  for (int i = 0; i < 700; ++i) {
    // The values fall between -50 and 49, so each appears about seven times, and every third index
    // is written with .0 as a float.
    ints.push_back(static_cast<std::int64_t>(rng() % 100) - 50);
    source += std::to_string(ints.back()) + (i % 3 == 0 ? ".0 " : " ");
  }
  source += "])";
  const std::vector<VMValue> sorted = seq_items(eval(source));
  ASSERT_EQ(sorted.size(), ints.size());
  // Equal numbers keep input order: an int and a float of the same value keep theirs too.
  std::vector<std::pair<std::int64_t, int>> expected;
  // Pairs of value and input index are stable-sorted by value alone, so at each position the
  // pair's index tells which input element must be there and whether it was a float.
  for (std::size_t i = 0; i < ints.size(); ++i) expected.emplace_back(ints[i], static_cast<int>(i));
  std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const bool is_float = expected[i].second % 3 == 0;
    // Equal values are not told apart by value alone, so checking the kind at each position is
    // what tests stability.
    ASSERT_EQ(sorted[i].is_float(), is_float) << i;
    EXPECT_EQ(*sorted[i].as_float(), static_cast<double>(expected[i].first)) << i;
  }
}

TEST_F(CollectionsTest, SortByIsStableOverManyEqualKeys) {
  const std::vector<VMValue> sorted =
      seq_items(eval("(sort-by first (map (fn [i] [(mod (* i 7) 10) i]) (vec (range 1000))))"));
  ASSERT_EQ(sorted.size(), 1000u);
  // Both markers start at -1, below every key and index, so the first pair always passes.
  std::int64_t last_key = -1, last_index = -1;
  for (VMValue pair : sorted) {
    const std::vector<VMValue> kv = seq_items(pair);
    const std::int64_t k = kv[0].int_value(), i = kv[1].int_value();
    // Keys must never decrease, and within one key the original indices must rise, which is
    // stability.
    ASSERT_GE(k, last_key);
    if (k == last_key) {
      ASSERT_GT(i, last_index);
    }
    last_key = k;
    last_index = i;
  }
}

// Keys the natural order cannot compare (NaN, strings) never move a number across another.
TEST_F(CollectionsTest, UnorderedElementsStayInPlaceInSmallSorts) {
  // Strings and a keyword have no natural order among themselves, so the small sort leaves them in
  // input order.
  EXPECT_EQ(text(eval("(sort [\"b\" \"a\" :k])")), "(\"b\" \"a\" :k)");
  // Two runs of 300 numbers around a string and NaN must come out with all 602 elements; only the
  // count is checked.
  EXPECT_EQ(text(eval("(count (sort (concat (vec (range 300)) [\"s\" (NaN)] (vec (range 300)))))")), "602");
}

}  // namespace
}  // namespace quarvel::testing
