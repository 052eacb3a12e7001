// The display and readable forms of runtime values, including deep nesting and variants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "natives/printer.h"
#include "vm/vm.h"

namespace quarvel::natives {
namespace {

using vm::HeapObject;
using vm::VMValue;

class PrinterTest : public ::testing::Test {
 protected:
  // Each helper wraps a freshly allocated heap object in a heap_ref value, and display and
  // readable pick the two printer entry points every test compares: value_to_string gives the
  // display form and value_to_pr_string gives the readable form.
  VMValue str(std::string_view s) { return VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject::string(s))); }
  VMValue kw(std::string_view s) { return VMValue::keyword(vm.interner.intern(s)); }
  VMValue list(std::initializer_list<VMValue> items) {
    return VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject::list(vm::ValueVector::from(items))));
  }
  VMValue vec(std::initializer_list<VMValue> items) {
    return VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject::vector(vm::ValueVector::from(items))));
  }
  std::string display(VMValue v) { return value_to_string(vm, v); }
  std::string readable(VMValue v) { return value_to_pr_string(vm, v); }

  // gtest builds a new fixture for each test, so each test starts with its own VM, and interned
  // names and registered types do not carry over between tests.
  vm::VM vm;
};

// append_float writes the shortest digits that round-trip and always writes them positionally,
// never with an exponent, so 1e21 becomes a 1 followed by 21 zeros and denorm_min becomes 323
// zeros after the point and then its single digit 5.
TEST(PrinterFloat, ShortestPositionalText) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {
      {0.1, "0.1"},
      {2.0, "2"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {1.5, "1.5"},
      {1e23, "100000000000000000000000"},
      {-2e25, "-20000000000000000000000000"},
      {1e300, "1" + std::string(300, '0')},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
      {-std::numeric_limits<double>::min(), "-0." + std::string(307, '0') + "22250738585072014"},
      {123456.789e3, "123456789"},
      {0.000123, "0.000123"},
      {9007199254740993.0, "9007199254740992"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  // The literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so it rounds to 2^53
  // and prints as ...992. Negative zero keeps its sign.
  for (const Case& c : cases) {
    std::string out;
    append_float(out, c.value);
    // Streaming c.value after the check names the failing input in the gtest message.
    EXPECT_EQ(out, c.text) << c.value;
  }
}

// The empty VMValue is nil. It displays as nothing but reads as "nil", and that is the only scalar
// here whose two forms differ.
TEST_F(PrinterTest, ScalarsInBothForms) {
  EXPECT_EQ(display(VMValue()), "");
  EXPECT_EQ(readable(VMValue()), "nil");
  EXPECT_EQ(readable(VMValue::boolean(true)), "true");
  EXPECT_EQ(readable(VMValue::integer(-42)), "-42");
  EXPECT_EQ(readable(VMValue::ratio(1, 2)), "1/2");
  EXPECT_EQ(readable(VMValue::symbol(vm.interner.intern("ns/name"))), "ns/name");
  EXPECT_EQ(display(kw("a/b")), ":a/b");
  EXPECT_EQ(readable(VMValue::native_fn(3)), "<native-fn>");
}

// Readable form quotes the string and escapes only the quote and the backslash, so a"b\c, a line
// feed, then d prints as "a\"b\\c", a raw line feed, then d".
TEST_F(PrinterTest, StringsEscapeOnlyBackslashAndQuote) {
  VMValue s = str("a\"b\\c\nd");
  EXPECT_EQ(display(s), "a\"b\\c\nd");
  EXPECT_EQ(readable(s), "\"a\\\"b\\\\c\nd\"");
}

// In readable form, elements are printed readably, so the string inside the vector keeps its
// quotes. Display form replaces the whole collection with a placeholder, <seq> for vectors and
// <map> for maps.
TEST_F(PrinterTest, CollectionsReadableAndOpaqueInDisplay) {
  VMValue v = vec({VMValue::integer(1), str("a"), kw("k"), VMValue()});
  EXPECT_EQ(readable(v), "[1 \"a\" :k nil]");
  EXPECT_EQ(display(v), "<seq>");
  EXPECT_EQ(readable(list({})), "()");
  EXPECT_EQ(readable(list({VMValue::integer(1), vec({})})), "(1 [])");
  vm::ValueSet empty_set;
  EXPECT_EQ(readable(VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject(empty_set)))), "#{}");
  // insert hands back a map rather than changing the empty one, so its result is what gets stored.
  vm::ValueMap map = vm::ValueMap().insert(kw("a"), VMValue::integer(1));
  VMValue m = VMValue::heap_ref(vm.heap.alloc_no_gc(HeapObject(map)));
  EXPECT_EQ(readable(m), "{:a 1}");
  EXPECT_EQ(display(m), "<map>");
}

TEST_F(PrinterTest, DeadKeyAndOpaqueObjects) {
  vm::HeapKey key = vm.heap.alloc_no_gc(HeapObject(vm::AtomCell{VMValue()}));
  EXPECT_EQ(readable(VMValue::heap_ref(key)), "<atom>");
  // Same slot with a bumped version is a stale key. The printer must answer "<invalid>" rather
  // than print the atom that still lives at that index.
  vm::HeapKey dead{key.index, key.version + 1};
  EXPECT_EQ(readable(VMValue::heap_ref(dead)), "<invalid>");
  // The Effect's first field, 3, is the number shown after the # in its display form.
  vm::HeapKey effect = vm.heap.alloc_no_gc(HeapObject(vm::Effect{3, std::nullopt, {}}));
  EXPECT_EQ(display(VMValue::heap_ref(effect)), "<effect #3>");
}

TEST_F(PrinterTest, VariantsNameTypeVariantAndFields) {
  vm::VariantDef circle{vm.interner.intern("Circle"), {vm.interner.intern("r")}, std::nullopt};
  vm::VariantDef none{vm.interner.intern("None"), {}, std::nullopt};
  auto id = vm.type_registry.register_type(vm.interner.intern("Shape"), {circle, none});
  ASSERT_TRUE(id.ok());
  // make_variant_tag combines the registered type id with the variant's index in the order given
  // to register_type: 0 is Circle and 1 is None.
  auto make = [&](std::uint8_t variant, std::vector<VMValue> fields) {
    return VMValue::heap_ref(
        vm.heap.alloc_no_gc(HeapObject(vm::VariantInstance{vm::make_variant_tag(*id, variant), fields})));
  };
  // Fields print as name: value. Display and readable differ only in how a nested string is
  // quoted, and a variant with no fields drops the braces.
  EXPECT_EQ(display(make(0, {VMValue::integer(2)})), "#Shape/Circle{r: 2}");
  EXPECT_EQ(readable(make(0, {str("x")})), "#Shape/Circle{r: \"x\"}");
  EXPECT_EQ(display(make(0, {str("x")})), "#Shape/Circle{r: x}");
  EXPECT_EQ(display(make(1, {})), "#Shape/None");
  // Type id 40 was never registered, so its tag resolves to nothing and the printer falls back to
  // "<unknown-variant>".
  EXPECT_EQ(display(VMValue::heap_ref(vm.heap.alloc_no_gc(
                HeapObject(vm::VariantInstance{vm::make_variant_tag(40, 0), {}})))),
            "<unknown-variant>");
}

TEST_F(PrinterTest, DeepNestingPrintsWithoutRecursion) {
  VMValue v = VMValue::integer(0);
  constexpr int kDepth = 50000;
  // Each pass wraps the previous value in a one-element vector, so the text is 50000 '['
  // characters, then 0, then 50000 ']' characters, 2 * 50000 + 1 = 100001 characters in all.
  for (int i = 0; i < kDepth; ++i) v = vec({v});
  std::string text = readable(v);
  EXPECT_EQ(text.size(), 2u * kDepth + 1);
  EXPECT_EQ(text.substr(0, 3), "[[[");
}

}  // namespace
}  // namespace quarvel::natives
