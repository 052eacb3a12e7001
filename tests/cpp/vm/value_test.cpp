// VMValue layout, truthiness, accessors and the tag-and-payload hashing of persistent collections.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

#include "vm/heap_object.h"
#include "vm/value.h"

namespace quarvel::vm {
namespace {

// The tag numbers of native_fn (8) and heap_ref (7) are pinned here.
TEST(VMValue, SmallAndTriviallyCopyable) {
  EXPECT_TRUE(std::is_trivially_copyable_v<VMValue>);
  EXPECT_LE(sizeof(VMValue), 24u);
  EXPECT_EQ(static_cast<int>(VMValue::native_fn(3).tag()), 8);
  EXPECT_EQ(static_cast<int>(VMValue::heap_ref(HeapKey{1, 1}).tag()), 7);
}

// Only nil and false are falsy; zero numbers, a zero ratio, symbol 0 and a default HeapKey are all
// truthy.
TEST(VMValue, OnlyNilAndFalseAreFalsy) {
  struct Case {
    VMValue v;
    bool falsy;
  } cases[] = {{VMValue::nil(), true},          {VMValue::boolean(false), true},
               {VMValue::boolean(true), false}, {VMValue::integer(0), false},
               {VMValue::floating(0.0), false}, {VMValue::ratio(0, 1), false},
               {VMValue::symbol(0), false},     {VMValue::keyword(0), false},
               {VMValue::heap_ref(HeapKey{}), false}, {VMValue::native_fn(0), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_falsy(c.v), c.falsy);
    EXPECT_EQ(is_truthy(c.v), !c.falsy);
  }
}

// as_int and as_float return optionals: an integer widens to a float, a float never narrows to an
// integer, and nil gives neither.
TEST(VMValue, Accessors) {
  EXPECT_EQ(VMValue::integer(-5).int_value(), -5);
  EXPECT_EQ(VMValue::integer(-5).as_int(), -5);
  EXPECT_EQ(VMValue::integer(-5).as_float(), -5.0);
  EXPECT_EQ(VMValue::floating(2.5).as_float(), 2.5);
  EXPECT_FALSE(VMValue::floating(2.5).as_int().has_value());
  EXPECT_FALSE(VMValue::nil().as_float().has_value());
  // A ratio keeps its two parts exactly as given, even at the int64 extremes.
  const VMValue r = VMValue::ratio(INT64_MIN, INT64_MAX);
  EXPECT_EQ(r.numer(), INT64_MIN);
  EXPECT_EQ(r.denom(), INT64_MAX);
  EXPECT_EQ(VMValue::symbol(42).symbol_key(), 42u);
  EXPECT_EQ(VMValue::keyword(43).string_key(), 43u);
  const HeapKey k{7, 3};
  EXPECT_EQ(VMValue::heap_ref(k).heap_key(), k);
  EXPECT_EQ(VMValue::heap_ref(k).as_heap_key(), k);
  EXPECT_FALSE(VMValue::integer(1).as_heap_key().has_value());
  EXPECT_EQ(VMValue::native_fn(65535).native_index(), 65535);
  EXPECT_TRUE(VMValue().is_nil());
}

// Equality compares tag and payload, so 1/2 and 2/4 differ, as do heap keys that differ only in
// their second field; floats compare as doubles, so NaN differs from itself and 0.0 equals -0.0,
// with matching hashes.
TEST(VMValue, TagAndPayloadIdentity) {
  const VMValueHash hash;
  EXPECT_NE(VMValue::integer(1), VMValue::floating(1.0));  // no numeric crossover
  EXPECT_NE(VMValue::integer(1), VMValue::symbol(1));
  EXPECT_NE(VMValue::symbol(1), VMValue::keyword(1));
  EXPECT_NE(VMValue::ratio(1, 2), VMValue::ratio(2, 4));
  EXPECT_NE(VMValue::heap_ref(HeapKey{1, 1}), VMValue::heap_ref(HeapKey{1, 3}));
  EXPECT_EQ(VMValue::heap_ref(HeapKey{1, 1}), VMValue::heap_ref(HeapKey{1, 1}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(VMValue::floating(nan), VMValue::floating(nan));
  EXPECT_EQ(VMValue::floating(0.0), VMValue::floating(-0.0));
  EXPECT_EQ(hash(VMValue::floating(0.0)), hash(VMValue::floating(-0.0)));  // consistent with ==
  EXPECT_EQ(hash(VMValue::ratio(3, 4)), hash(VMValue::ratio(3, 4)));
  EXPECT_NE(hash(VMValue::integer(1)), hash(VMValue::symbol(1)));
  EXPECT_NE(hash(VMValue::boolean(false)), hash(VMValue::nil()));
}

// Sets use the same identity: 1 and 1.0 stay apart while 0.0 and -0.0 merge, so five inserts leave
// four elements; inserting an existing map key replaces its value.
TEST(VMValue, PersistentSetOfValuesUsesIdentity) {
  ValueSet s;
  s = s.insert(VMValue::integer(1)).insert(VMValue::floating(1.0)).insert(VMValue::floating(0.0));
  s = s.insert(VMValue::floating(-0.0)).insert(VMValue::heap_ref(HeapKey{2, 1}));
  EXPECT_EQ(s.size(), 4u);
  EXPECT_TRUE(s.contains(VMValue::heap_ref(HeapKey{2, 1})));
  EXPECT_FALSE(s.contains(VMValue::heap_ref(HeapKey{2, 3})));
  ValueMap m;
  m = m.insert(VMValue::keyword(1), VMValue::integer(10)).insert(VMValue::keyword(1), VMValue::integer(11));
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(*m.find(VMValue::keyword(1)), VMValue::integer(11));
}

}  // namespace
}  // namespace quarvel::vm
