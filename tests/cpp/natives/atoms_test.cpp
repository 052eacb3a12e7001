// Atoms, effect values, type inspection, the internal natives and the variant field functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "natives/natives.h"
#include "natives/variant_fields.h"
#include "numeric_test_support.h"

namespace quarvel::natives {
namespace {

using testing::NativeEvalTest;
using vm::HeapObject;
using vm::VMValue;

// Error text expected whenever a one-argument native gets no arguments; it is shared by the deref,
// type, effect? and __make_effect__ cases.
constexpr const char* kArity0of1 = "error: Wrong number of arguments: expected 1, got 0";

// Adds direct calls of natives on hand-built VM values to the source-based expect_cases. This lets
// the tests feed objects that source text cannot express, such as closure templates, continuations
// and stale references.
class AtomsTest : public NativeEvalTest {
 protected:
  // A direct call of a native, rendered like eval().
  std::string call(vm::NativeFunc func, std::vector<VMValue> args) {
    // Calls the native with the given arguments, skipping the reader and the compiler, and renders
    // errors with the "error: " prefix that eval output uses.
    auto result = func(vm(), args);
    if (!result) return "error: " + result.error().display();
    return testing::describe(vm(), *result);
  }
  // Allocates without triggering a collection; tests that keep several such references also hold a
  // GcInhibitScope so that none of them is collected.
  VMValue object(HeapObject obj) { return VMValue::heap_ref(vm().heap.alloc_no_gc(std::move(obj))); }
  VMValue sym(std::string_view name) { return VMValue::symbol(vm().intern(name)); }
  VMValue vec(std::initializer_list<VMValue> items) { return object(HeapObject::vector(vm::ValueVector::from(items))); }
};

// An atom made with no value holds nil, and any extra arguments are ignored. reset! answers the
// new value. Atoms compare by identity, so two atoms holding 1 are unequal.
TEST_F(AtomsTest, AtomsHoldAndReplaceValues) {
  expect_cases({
      {"(deref (atom))", "nil"},
      {"(deref (atom 5))", "5"},
      {"(deref (atom 5 6))", "5"},
      {"(reset! (atom 1) 5)", "5"},
      {"(let [a (atom 1)] (reset! a 7) (deref a))", "7"},
      {"(let [a (atom 1)] (= a a))", "true"},
      {"(= (atom 1) (atom 1))", "false"},
      {"(deref 5)", "error: Type error: deref requires an atom"},
      {"(deref)", kArity0of1},
      {"(reset! 5 1)", "error: Type error: reset! requires an atom"},
      {"(reset! (atom 1))", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

// swap! calls the function with the current value followed by the extra arguments; with 1, 2 and 3
// the fn gives 1*100 - (2+3) = 95. A keyword works as the function, looking itself up in the map.
// In the nested case, the inner swap! writes 6, and the outer one then overwrites it with 1*10 =
// 10, computed from the value read before its call.
TEST_F(AtomsTest, SwapCallsTheFunctionWithTheCurrentValueAndExtraArguments) {
  expect_cases({
      {"(let [a (atom 1)] [(swap! a + 10) (deref a)])", "[11 11]"},
      {"(let [a (atom [])] (swap! a conj 1 2) (deref a))", "[1 2]"},
      {"(let [a (atom 1)] (swap! a (fn [x y z] (- (* x 100) (+ y z))) 2 3))", "95"},
      {"(swap! (atom {:k 3}) :k)", "3"},
      {"(let [a (atom 1)] (swap! a (fn [x] (swap! a + 5) (* x 10))) (deref a))", "10"},
      {"(swap! 5 +)", "error: Type error: swap! expects an atom"},
      {"(swap! (atom 1))", "error: Wrong number of arguments: expected 2, got 1"},
      {"(swap!)", "error: Wrong number of arguments: expected 2, got 0"},
  });
}

// The assertion checks that the def result does not start with "error". Each failed swap!, whether
// it fails on division, on a non-callable value or on a type error, leaves the atom at 1. Only the
// last, successful call moves it to 2.
TEST_F(AtomsTest, FailingSwapLeavesTheAtomUnchanged) {
  ASSERT_NE(eval("(def a (atom 1))").rfind("error", 0), 0u);
  EXPECT_EQ(eval("(swap! a (fn [x] (quot x 0)))"), "error: Value error: division by zero");
  EXPECT_EQ(eval("(deref a)"), "1");
  EXPECT_EQ(eval("(swap! a 5)"), "error: Value is not callable");
  EXPECT_EQ(eval("(swap! a + \"x\")"), "error: Type error: + requires numbers");
  EXPECT_EQ(eval("(deref a)"), "1");
  EXPECT_EQ(eval("(swap! a + 1)"), "2");
}

// Native functions and closures both report :fn, and each reports :optic.
TEST_F(AtomsTest, TypeNamesEveryKind) {
  expect_cases({
      {"(type nil)", ":nil"},
      {"(type true)", ":bool"},
      {"(type 1)", ":int"},
      {"(type 1.5)", ":float"},
      {"(type 1/2)", ":ratio"},
      {"(type 'a)", ":symbol"},
      {"(type :a)", ":keyword"},
      {"(type +)", ":fn"},
      {"(type \"s\")", ":string"},
      {"(type '(1))", ":list"},
      {"(type [1])", ":vector"},
      {"(type #{1})", ":set"},
      {"(type {:a 1})", ":map"},
      {"(type (fn [x] x))", ":fn"},
      {"(type (atom 1))", ":atom"},
      {"(type #\"a\")", ":regex"},
      {"(type (__make_effect__ '[]))", ":effect"},
      {"(type each)", ":optic"},
      {"(type)", kArity0of1},
      {"(type 1 2)", "error: Wrong number of arguments: expected 1, got 2"},
  });
}

// The inhibit scope keeps the heap from collecting these objects, which are referenced only from
// locals. A variant whose type id is registered reports the type's name, while an id seven past it
// reports :variant. Raising the key's version makes a stale reference, which type reports as
// :unknown, fn? rejects, and deref treats as a non-atom.
TEST_F(AtomsTest, TypeOfInternalObjectsVariantsAndDeadReferences) {
  vm::GcInhibitScope inhibit(vm().heap);
  const VMValue template_value = object(HeapObject(vm::ClosureTemplate{}));
  EXPECT_EQ(call(native_type, {template_value}), ":closure-template");
  EXPECT_EQ(call(native_type, {object(HeapObject(vm::Continuation{}))}), ":continuation");
  EXPECT_EQ(call(native_type, {object(HeapObject(vm::KeyBox{VMValue::integer(1)}))}), ":keybox");

  std::vector<vm::VariantDef> variants(1);
  variants[0].name = vm().intern("Circle");
  variants[0].field_names = {vm().intern("r")};
  auto id = vm().type_registry.register_type(vm().intern("Shape"), std::move(variants));
  ASSERT_TRUE(id.ok());
  const VMValue circle = object(HeapObject(vm::VariantInstance{vm::make_variant_tag(*id, 0), {VMValue::integer(2)}}));
  EXPECT_EQ(call(native_type, {circle}), ":Shape");
  const VMValue stranger = object(HeapObject(vm::VariantInstance{vm::make_variant_tag(*id + 7, 0), {}}));
  EXPECT_EQ(call(native_type, {stranger}), ":variant");

  vm::HeapKey dead = template_value.heap_key();
  ++dead.version;
  EXPECT_EQ(call(native_type, {VMValue::heap_ref(dead)}), ":unknown");
  EXPECT_EQ(call(native_is_fn, {template_value}), "false");
  EXPECT_EQ(call(native_deref, {VMValue::heap_ref(dead)}), "error: Type error: deref requires an atom");
}

// nil? and fn? answer false when given no arguments instead of raising an arity error, and nil?
// looks only at its first argument. effect? also judges only its first argument but needs at least
// one.
TEST_F(AtomsTest, Predicates) {
  expect_cases({
      {"(nil? nil)", "true"},
      {"(nil? false)", "false"},
      {"(nil?)", "false"},
      {"(nil? nil 1)", "true"},
      {"(fn? +)", "true"},
      {"(fn? (fn [x] x))", "true"},
      {"(fn? :k)", "false"},
      {"(fn? #{1})", "false"},
      {"(fn? [1])", "false"},
      {"(fn?)", "false"},
      {"(effect? (__make_effect__ '[a 1]))", "true"},
      {"(effect? 1)", "false"},
      {"(effect? nil 1)", "false"},
      {"(effect?)", kArity0of1},
  });
}

// The ops sequence is read as name and arity pairs. Each successful call takes next_effect_id as
// its id and advances the counter by one, so two calls end at before + 2. The effect has no name.
// In the list case, 257 keeps its low 8 bits and becomes 1, and the trailing b is dropped.
TEST_F(AtomsTest, MakeEffectCollectsOperationsAndCountsIdentities) {
  vm::GcInhibitScope inhibit(vm().heap);
  const vm::EffectId before = vm().next_effect_id;
  auto first = native_make_effect(vm(), std::vector{vec({sym("op1"), VMValue::integer(1), sym("op2"), VMValue::integer(0)})});
  ASSERT_TRUE(first.ok());
  const vm::Effect* effect = vm().heap.get(first->heap_key())->as_effect();
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->id, before);
  EXPECT_FALSE(effect->name.has_value());
  ASSERT_EQ(effect->ops.size(), 2u);
  EXPECT_EQ(vm().text_of(effect->ops[0].first), "op1");
  EXPECT_EQ(effect->ops[0].second, 1);
  EXPECT_EQ(vm().text_of(effect->ops[1].first), "op2");
  EXPECT_EQ(effect->ops[1].second, 0);

  // A trailing name without arity is ignored; arities keep their low 8 bits; lists serve too.
  const VMValue list = object(HeapObject::list(vm::ValueVector::from({sym("a"), VMValue::integer(257), sym("b")})));
  auto second = native_make_effect(vm(), std::vector{list});
  ASSERT_TRUE(second.ok());
  const vm::Effect* other = vm().heap.get(second->heap_key())->as_effect();
  EXPECT_EQ(other->id, before + 1);
  ASSERT_EQ(other->ops.size(), 1u);
  EXPECT_EQ(other->ops[0].second, 1);
  EXPECT_EQ(vm().next_effect_id, before + 2);
}

// A lone name without an arity is accepted. A non-symbol name, a non-integer arity, or an argument
// that is not a sequence fails, and maps count as not a sequence.
TEST_F(AtomsTest, MakeEffectRejectsMalformedOperations) {
  expect_cases({
      {"(effect? (__make_effect__ '[op1]))", "true"},
      {"(__make_effect__ '[1 2])", "error: Type error: operation name must be a symbol"},
      {"(__make_effect__ '[op1 :x])", "error: Type error: operation arity must be an integer"},
      {"(__make_effect__ '[op1 1 \"op2\" 1])", "error: Type error: operation name must be a symbol"},
      {"(__make_effect__ 5)", "error: Type error: expected ops vector"},
      {"(__make_effect__ {:a 1})", "error: Type error: expected ops vector"},
      {"(__make_effect__)", kArity0of1},
  });
  // A failed call takes no identity.
  const vm::EffectId before = vm().next_effect_id;
  EXPECT_EQ(eval("(__make_effect__ '[1 2])"), "error: Type error: operation name must be a symbol");
  EXPECT_EQ(vm().next_effect_id, before);
}

// Always fails. The expected count comes from the first argument's low 8 bits, so 258 gives 2 and
// -1 gives 255. The got count is the second argument when it is an integer, otherwise 0, which is
// why "x" gives 0.
TEST_F(AtomsTest, ThrowArity) {
  expect_cases({
      {"(__throw-arity 2 3)", "error: Wrong number of arguments: expected 2, got 3"},
      {"(__throw-arity)", "error: Wrong number of arguments: expected 0, got 0"},
      {"(__throw-arity 258 \"x\")", "error: Wrong number of arguments: expected 2, got 0"},
      {"(__throw-arity -1 1)", "error: Wrong number of arguments: expected 255, got 1"},
  });
}

// The end defaults to the length and is clamped to it, and a negative end also runs to the length.
// A negative start, a start past the end, or a start at the length gives []. nil acts as empty,
// and lists are accepted but always yield a vector. The start type is checked before the sequence,
// so (__subvec 5 "x") reports the start error.
TEST_F(AtomsTest, Subvec) {
  expect_cases({
      {"(__subvec [1 2 3 4] 1 3)", "[2 3]"},
      {"(__subvec [1 2 3] 1)", "[2 3]"},
      {"(__subvec [1 2 3] 5)", "[]"},
      {"(__subvec nil 0)", "[]"},
      {"(__subvec nil 5 9)", "[]"},
      {"(__subvec '(1 2 3) 0 10)", "[1 2 3]"},
      {"(type (__subvec '(1 2) 0))", ":vector"},
      {"(__subvec [1 2 3] -1)", "[]"},
      {"(__subvec [1 2 3] 1 -1)", "[2 3]"},
      {"(__subvec [1 2 3] 2 1)", "[]"},
      {"(__subvec [1 2 3] 3)", "[]"},
      {"(__subvec 5 0)", "error: Type error: subvec requires a sequence"},
      {"(__subvec \"abc\" 0)", "error: Type error: subvec requires a sequence"},
      {"(__subvec [1] 0.5)", "error: Type error: start must be integer"},
      {"(__subvec 5 \"x\")", "error: Type error: start must be integer"},
      {"(__subvec [1] 0 \"x\")", "error: Type error: end must be integer"},
      {"(__subvec [1])", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

// With no argument, the message defaults to "assertion failed". A string argument is used
// unquoted, and any other value appears in readable form. A passing assert answers nil.
TEST_F(AtomsTest, AssertFailed) {
  expect_cases({
      {"(assert-failed)", "error: Assertion failed: assertion failed"},
      {"(assert-failed \"boom\")", "error: Assertion failed: boom"},
      {"(assert-failed 42)", "error: Assertion failed: 42"},
      {"(assert-failed [1 \"a\"])", "error: Assertion failed: [1 \"a\"]"},
      {"(assert false)", "error: Assertion failed: assertion failed"},
      {"(assert (= 1 2) \"math\")", "error: Assertion failed: math"},
      {"(assert true \"fine\")", "nil"},
  });
}

// Registers Shape with the variants Circle [r] and Rect [w h], and keeps the tag for Rect, which
// is variant position 1.
class VariantFieldsTest : public AtomsTest {
 protected:
  void SetUp() override {
    std::vector<vm::VariantDef> variants(2);
    variants[0].name = vm().intern("Circle");
    variants[0].field_names = {vm().intern("r")};
    variants[1].name = vm().intern("Rect");
    variants[1].field_names = {vm().intern("w"), vm().intern("h")};
    auto id = vm().type_registry.register_type(vm().intern("Shape"), std::move(variants));
    ASSERT_TRUE(id.ok());
    rect_tag = vm::make_variant_tag(*id, 1);
  }
  // Assumes the key refers to a live variant; the keys passed in come from intern_variant or
  // variant_with_field.
  const vm::VariantInstance& instance(vm::HeapKey key) { return *vm().heap.get(key)->as_variant(); }

  std::uint32_t rect_tag = 0;
  // Constructed with the fixture, so collection stays off for the whole test, including the
  // instances built in SetUp's registry.
  vm::GcInhibitScope inhibit{vm().heap};
};

// The lookup answers the field's value and its position: h in Rect is position 1 with value 3. r
// belongs only to Circle, so it is absent for a Rect. A tag whose type id is not registered finds
// nothing.
TEST_F(VariantFieldsTest, LookupFindsValueAndPosition) {
  const vm::VariantInstance rect{rect_tag, {VMValue::integer(2), VMValue::integer(3)}};
  auto h = variant_field_lookup(vm().type_registry, rect, vm().intern("h"));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->first, VMValue::integer(3));
  EXPECT_EQ(h->second, 1);
  EXPECT_FALSE(variant_field_lookup(vm().type_registry, rect, vm().intern("r")).has_value());
  const vm::VariantInstance stranger{vm::make_variant_tag(0xFFFF, 1), rect.fields};
  EXPECT_FALSE(variant_field_lookup(vm().type_registry, stranger, vm().intern("h")).has_value());
  // A variant position past the type's variants is unknown too.
  const vm::VariantInstance bad_variant{rect_tag + 5, rect.fields};
  EXPECT_FALSE(variant_field_lookup(vm().type_registry, bad_variant, vm().intern("w")).has_value());
}

// The update answers the heap key of an interned copy with the field replaced, and the original's
// fields stay 2 and 3. Because equal content interns to one key, setting the field back to 3 gives
// the original key, and so does setting field 0 to its current value 2.
TEST_F(VariantFieldsTest, WithFieldBuildsAnInternedCopy) {
  const vm::HeapKey original =
      vm().heap.intern_variant(vm::VariantInstance{rect_tag, {VMValue::integer(2), VMValue::integer(3)}});
  const vm::HeapKey updated = variant_with_field(vm(), instance(original), 1, VMValue::integer(9));
  EXPECT_NE(updated, original);
  EXPECT_EQ(instance(updated).tag, rect_tag);
  EXPECT_EQ(instance(updated).fields, (std::vector{VMValue::integer(2), VMValue::integer(9)}));
  EXPECT_EQ(instance(original).fields, (std::vector{VMValue::integer(2), VMValue::integer(3)}));
  // Equal content answers the existing interned instance.
  EXPECT_EQ(variant_with_field(vm(), instance(original), 1, VMValue::integer(9)), updated);
  EXPECT_EQ(variant_with_field(vm(), instance(updated), 1, VMValue::integer(3)), original);
  // Only the low 24 bits of the tag are kept.
  const vm::VariantInstance high{rect_tag | 0x7F000000u, {VMValue::integer(2), VMValue::integer(3)}};
  EXPECT_EQ(variant_with_field(vm(), high, 0, VMValue::integer(2)), original);
}

}  // namespace
}  // namespace quarvel::natives
