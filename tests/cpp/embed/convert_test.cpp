// Conversions between host values and runtime values inside a live VM.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "embed/value.h"
#include "runtime/runtime.h"
#include "vm/vm.h"

namespace quarvel::embed {
namespace {

using vm::HeapObject;
using vm::VMValue;

// machine is a reference into runtime, so runtime must be declared first to be initialised before
// it.
class ConvertTest : public ::testing::Test {
 protected:
  runtime::Runtime runtime;
  vm::VM& machine = runtime.vm();

  // Converts host to VM and back; equality with the input shows nothing was lost in either
  // direction.
  Value round_trip(const Value& value) { return Value::from_vm(machine, value.to_vm(machine)); }
  // Wraps a freshly allocated heap object as a VM reference, for building values the host side has
  // no form for.
  VMValue store(HeapObject object) { return VMValue::heap_ref(machine.heap.alloc_no_gc(std::move(object))); }
};

// Combines awkward cases in one value: a vector used as a map key, the unreduced ratio 2/4,
// negative zero, a namespaced keyword, a set holding false and nil, and an empty map.
Value sample_nested() {
  ValueMap map;
  map = map.insert(Value::vector(ValueVector::from({Value::integer(1), Value::string("k")})),
                   Value::list(ValueVector::from({Value::ratio(2, 4), Value::floating(-0.0)})));
  map = map.insert(Value::keyword("ns/kw"), Value::symbol("sym"));
  ValueSet set;
  set = set.insert(Value::boolean(false)).insert(Value::nil()).insert(Value::string("s"));
  map = map.insert(Value::string("set"), Value::set(set));
  map = map.insert(Value::integer(-7), Value::map({}));
  return Value::map(map);
}

TEST_F(ConvertTest, RoundTripKeepsStructureAndScalars) {
  const Value value = sample_nested();
  EXPECT_EQ(round_trip(value), value);
  // Ratios come back exactly as given: 3/1 stays a ratio rather than an integer, and 2/4 is not
  // reduced.
  EXPECT_EQ(round_trip(Value::ratio(3, 1)), Value::ratio(3, 1));
  EXPECT_EQ(round_trip(Value::ratio(2, 4)), Value::ratio(2, 4));
  // A regex survives as a Regex value whose pattern text, including the (?i) flag, is unchanged.
  const Value regex = round_trip(Value::regex(std::make_shared<const re2::RE2>("(?i)ab+")));
  ASSERT_EQ(regex.kind(), ValueKind::Regex);
  EXPECT_EQ(regex.pattern(), "(?i)ab+");
}

TEST_F(ConvertTest, OpaqueAndNilEnterAsNil) {
  EXPECT_TRUE(Value::opaque("closure").to_vm(machine).is_nil());
  EXPECT_TRUE(Value::nil().to_vm(machine).is_nil());
}

TEST_F(ConvertTest, KeywordsAndSymbolsAreInternedWhole) {
  const VMValue keyword = Value::keyword("a/b").to_vm(machine);
  ASSERT_TRUE(keyword.is_keyword());
  // The whole text a/b is the keyword's interned text, not split into namespace and name.
  EXPECT_EQ(machine.text_of(keyword.keyword_key()), "a/b");
  const VMValue symbol = Value::symbol("x").to_vm(machine);
  ASSERT_TRUE(symbol.is_symbol());
  EXPECT_EQ(symbol.symbol_key(), machine.intern("x"));
}

TEST_F(ConvertTest, CollectionsAreInternedButStringsAreNot) {
  const Value vector = Value::vector(ValueVector::from({Value::integer(1), Value::keyword("a")}));
  // Converting the same collection twice yields identical VM values.
  EXPECT_EQ(vector.to_vm(machine), vector.to_vm(machine));
  const Value map = sample_nested();
  EXPECT_EQ(map.to_vm(machine), map.to_vm(machine));
  const VMValue first = Value::string("text").to_vm(machine);
  const VMValue second = Value::string("text").to_vm(machine);
  // Each string conversion allocates anew: the two references differ yet compare equal by value.
  EXPECT_NE(first, second);
  EXPECT_TRUE(machine.values_equal(first, second));
}

TEST_F(ConvertTest, ListsAndVectorsStayDistinct) {
  const VMValue items[] = {VMValue::integer(1), VMValue::integer(2)};
  const Value list = Value::from_vm(machine, machine.make_list(items));
  const Value vector = Value::from_vm(machine, machine.make_vector(items));
  EXPECT_EQ(list.kind(), ValueKind::List);
  EXPECT_EQ(vector.kind(), ValueKind::Vector);
  // Built from the same items, a list and a vector still differ in kind and compare unequal.
  EXPECT_NE(list, vector);
  EXPECT_EQ(list.items(), vector.items());
}

TEST_F(ConvertTest, ObjectsWithoutHostFormBecomeOpaque) {
  vm::Continuation continuation;
  const struct {
    VMValue value;
    const char* text;
  } cases[] = {
      {store(HeapObject(vm::Closure{})), "closure"},
      {store(HeapObject(vm::ClosureTemplate{})), "closure"},
      {store(HeapObject(std::move(continuation))), "continuation"},
      {store(HeapObject(vm::AtomCell{VMValue::integer(1)})), "atom"},
      {store(HeapObject(vm::OpticKind(vm::OpticKind::Each{}))), "optic"},
      {store(HeapObject(vm::KeyBox{VMValue::integer(1)})), "keybox"},
      {store(HeapObject(vm::Effect{})), "effect"},
      {store(HeapObject(vm::VariantInstance{vm::make_variant_tag(3, 2), {VMValue::integer(1)}})),
       "variant(tag=770)"},
      {VMValue::native_fn(0), "native-fn"},
  };
  // Each such object reads back as Opaque with a fixed text, displays as #<text>, and turns into
  // nil when sent back to the VM.
  for (const auto& c : cases) {
    const Value value = Value::from_vm(machine, c.value);
    EXPECT_EQ(value.kind(), ValueKind::Opaque) << c.text;
    EXPECT_EQ(value.text(), c.text);
    EXPECT_EQ(value.display(), std::string("#<") + c.text + ">");
    EXPECT_TRUE(value.to_vm(machine).is_nil());
  }
}

TEST_F(ConvertTest, StaleReferenceReadsAsNil) {
  const VMValue text = machine.alloc_string("gone");
  EXPECT_EQ(Value::from_vm(machine, text), Value::string("gone"));
  // Nothing roots the string, so the collection frees it and reading the old reference afterwards
  // gives nil.
  machine.heap.collect(machine.roots());
  EXPECT_TRUE(Value::from_vm(machine, text).is_nil());
}

TEST_F(ConvertTest, DeepNestingStopsAtThePlaceholder) {
  Value value = Value::integer(0);
  // Nests ten levels deeper than the conversion limit.
  for (std::size_t i = 0; i < vm::kMaxHostValueDepth + 10; ++i) value = Value::vector(ValueVector::from({value}));
  const Value back = round_trip(value);
  const Value* inner = &back;
  std::size_t depth = 0;
  while (inner->kind() == ValueKind::Vector) {
    inner = &inner->items()[0];
    ++depth;
  }
  // Conversion cuts the nesting off at most one level past the limit, and the innermost value is
  // nil or opaque.
  EXPECT_LE(depth, vm::kMaxHostValueDepth + 1);
  EXPECT_TRUE(inner->is_nil() || inner->kind() == ValueKind::Opaque);
}

}  // namespace
}  // namespace quarvel::embed
