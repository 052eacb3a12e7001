// Syntax values: equality and hashing rules, Meta transparency, type names, list operations,
// and dropping of very deep trees.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <memory>

#include "syntax/debug_string.h"
#include "syntax/optic.h"
#include "syntax/value.h"

namespace quarvel::syntax {
namespace {

// Only start and end vary between calls; the three trailing fields are fixed, so two spans made
// here compare equal exactly when their start and end match, which the span checks further down
// rely on.
Span span_at(std::size_t start, std::size_t end) { return Span{start, end, 3, 4, 9}; }

// Inserts the pairs in the order given, so listing the same entries in another order builds the
// map along a different path, which the equality tests use to show that order plays no part.
Value map_of(std::initializer_list<std::pair<Value, Value>> pairs) {
  ValueMap::Builder builder;
  for (const auto& [key, value] : pairs) builder.insert(key, value);
  return Value(Map(builder.build()));
}

// Works like map_of but for sets: the argument order is the insertion order, so a test can build
// one set two ways.
Value set_of(std::initializer_list<Value> elements) {
  ValueSet::Builder builder;
  for (const Value& element : elements) builder.insert(element);
  return Value(Set(builder.build()));
}

// Each call compiles a new RE2 behind its own shared pointer, so two calls with one pattern give
// distinct objects; the tests then show that regex equality follows the pattern, not the pointer.
Value regex(const char* pattern) { return Value(Regex{std::make_shared<const RE2>(pattern)}); }

// Checks both halves of the rule that equal values must hash alike; on failure the debug forms of
// both sides are printed.
void expect_same(const Value& a, const Value& b) {
  EXPECT_TRUE(a == b) << to_debug_string(a) << " vs " << to_debug_string(b);
  EXPECT_EQ(a.hash(), b.hash()) << to_debug_string(a);
}

// Only inequality is checked, since unequal values are allowed to share a hash.
void expect_different(const Value& a, const Value& b) {
  EXPECT_FALSE(a == b) << to_debug_string(a) << " vs " << to_debug_string(b);
}

// Several of these pairs differ from plain C++ comparison: NaN equals NaN here, an empty List
// equals a list built from an empty vector, and two sets are equal whatever order their elements
// were inserted in.
TEST(ValueEquality, EqualValuesHashAlike) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Value pairs[][2] = {
      {Value::nil(), Value::nil()},
      {Value::boolean(true), Value::boolean(true)},
      {Value::integer(-5), Value::integer(-5)},
      {Value::ratio(3, 2), Value::ratio(3, 2)},
      {Value::floating(1.5), Value::floating(1.5)},
      {Value::floating(nan), Value::floating(nan)},
      {Value::string("héllo"), Value::string("héllo")},
      {Value::symbol("a", "b"), Value::symbol("a", "b")},
      {Value::keyword("k"), Value::keyword("k")},
      {Value::list_from_iter({Value::integer(1), Value::symbol("x")}),
       Value::list_from_iter({Value::integer(1), Value::symbol("x")})},
      {Value::vector_from_iter({Value::string("s")}), Value::vector_from_iter({Value::string("s")})},
      {Value(List()), Value::list_from_iter(std::vector<Value>{})},
      {regex("a+"), regex("a+")},
      {set_of({Value::integer(1), Value::integer(2)}), set_of({Value::integer(2), Value::integer(1)})},
  };
  // Each row is a two-element array, so the structured binding takes its left and right value.
  for (auto& [a, b] : pairs) expect_same(a, b);
}

// These rows show no conversion across kinds and no normalising: int 1 and float 1.0 differ, ratio
// 2/1 is not int 2, ratio 1/2 is not 2/4, 0.0 and -0.0 differ, nil is not false, and a list is not
// a vector with the same items.
TEST(ValueEquality, UnequalValues) {
  Value pairs[][2] = {
      {Value::integer(1), Value::floating(1.0)},
      {Value::ratio(2, 1), Value::integer(2)},
      {Value::floating(0.0), Value::floating(-0.0)},
      {Value::symbol("a", "b"), Value::symbol("b")},
      {Value::keyword("a"), Value::symbol("a")},
      {Value::string("a"), Value::symbol("a")},
      {Value::symbol("a", "b"), Value::symbol("c", "b")},
      {Value::ratio(1, 2), Value::ratio(2, 4)},
      {Value::list_from_iter({Value::integer(1)}), Value::vector_from_iter({Value::integer(1)})},
      {Value::list_from_iter({Value::integer(1)}),
       Value::list_from_iter({Value::integer(1), Value::integer(2)})},
      {Value::list_from_iter({Value::integer(1), Value::integer(2)}),
       Value::list_from_iter({Value::integer(2), Value::integer(1)})},
      {map_of({{Value::integer(1), Value::integer(2)}}), map_of({{Value::integer(1), Value::integer(3)}})},
      {map_of({{Value::integer(1), Value::integer(2)}}), map_of({{Value::integer(2), Value::integer(2)}})},
      {set_of({Value::integer(1)}), set_of({Value::integer(1), Value::integer(2)})},
      {regex("a+"), regex("a*")},
      {Value::nil(), Value::boolean(false)},
  };
  for (auto& [a, b] : pairs) expect_different(a, b);
  // An empty namespace is still a namespace.
  expect_different(Value::symbol("", "b"), Value::symbol("b"));
}

// Meta wrappers carry only a span, and equality and hashing look through them at any depth and on
// either side.
TEST(ValueEquality, MetaIsTransparent) {
  Value plain = Value::vector_from_iter({Value::integer(1), Value::keyword("a")});
  // Two meta layers with different spans around the same vector.
  Value wrapped = Value::meta(Value::meta(plain, span_at(0, 5)), span_at(7, 9));
  expect_same(wrapped, plain);
  // Two metas around equal values stay equal even though their spans differ.
  expect_same(Value::meta(Value::integer(1), span_at(0, 1)), Value::meta(Value::integer(1), span_at(5, 6)));
  // Spans inside collections play no part either.
  Value inner_wrapped = Value::vector_from_iter(
      {Value::meta(Value::integer(1), span_at(1, 2)), Value::meta(Value::keyword("a"), span_at(3, 5))});
  expect_same(inner_wrapped, plain);
  // The meta sits on the key in one map and on the value in the other; both reduce to the map from
  // :k to 1.
  expect_same(map_of({{Value::meta(Value::keyword("k"), span_at(0, 2)), Value::integer(1)}}),
              map_of({{Value::keyword("k"), Value::meta(Value::integer(1), span_at(9, 9))}}));
  // Looking through meta does not hide a kind change: the wrapped vector still differs from a list
  // with the same items.
  expect_different(wrapped, Value::list_from_iter({Value::integer(1), Value::keyword("a")}));
}

// 100 entries are inserted once forward and once backward, so the two builders meet the keys in
// opposite orders; the maps must still be equal and hash alike.
TEST(ValueEquality, MapsIgnoreInsertionOrder) {
  std::vector<std::pair<Value, Value>> entries;
  for (int i = 0; i < 100; ++i) {
    entries.emplace_back(Value::integer(i), Value::string(std::to_string(i * i)));
  }
  ValueMap::Builder forward;
  for (const auto& [k, v] : entries) forward.insert(k, v);
  ValueMap::Builder backward;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) backward.insert(it->first, it->second);
  expect_same(Value(Map(forward.build())), Value(Map(backward.build())));
  // Maps and sets can hold maps as keys.
  Value key = map_of({{Value::keyword("a"), Value::integer(1)}, {Value::keyword("b"), Value::integer(2)}});
  Value same_key = map_of({{Value::keyword("b"), Value::integer(2)}, {Value::keyword("a"), Value::integer(1)}});
  Value outer = map_of({{key, Value::string("found")}});
  // Finding the outer entry with an equal map built in the other order needs map keys to hash and
  // compare without regard to their insertion order.
  ASSERT_NE(outer.get_if<Map>()->find(same_key), nullptr);
  EXPECT_TRUE(set_of({key}).get_if<Set>()->contains(same_key));
}

// Optics, atoms, effects and native functions compare by something other than content: a copy of
// an optic equals the original, but a second optic built from the same Optic::Each does not.
TEST(ValueEquality, IdentityVariants) {
  Value optic(Rc<Optic>::make(Optic{Optic::Each{}}));
  Value optic_copy = optic;
  Value other_optic(Rc<Optic>::make(Optic{Optic::Each{}}));
  expect_same(optic, optic_copy);
  expect_different(optic, other_optic);

  // Atoms also compare by identity: copies share one cell, so a store through one is seen through
  // the other, while a fresh atom around the same integer is different.
  Value atom(Atom(Value::integer(1)));
  Value atom_copy = atom;
  expect_same(atom, atom_copy);
  expect_different(atom, Value(Atom(Value::integer(1))));
  atom.get_if<Atom>()->store(Value::integer(2));
  EXPECT_EQ(atom_copy.get_if<Atom>()->load(), Value::integer(2));

  // Effects compare by id alone here: changing the name leaves two effects equal, changing the id
  // makes them differ.
  EffectData data;
  data.id = 7;
  data.name = SharedString("console");
  Value effect{Effect(data)};
  data.name = SharedString("other");
  expect_same(effect, Value(Effect(data)));
  data.id = 8;
  expect_different(effect, Value(Effect(data)));

  // Two native functions with the same name and empty second fields are equal; a different name is
  // enough to make them differ.
  expect_same(Value(NativeFn{"f", {}}), Value(NativeFn{"f", {}}));
  expect_different(Value(NativeFn{"f", {}}), Value(NativeFn{"g", {}}));
}

// Checks kind(), the numeric value of each ValueKind, and type_name() for one value of every kind
// except Meta.
TEST(ValueBasics, KindsAndTypeNames) {
  struct Case {
    Value value;
    ValueKind kind;
    std::string_view name;
  };
  std::vector<Case> cases = {
      {Value::nil(), ValueKind::Nil, "nil"},
      {Value::boolean(false), ValueKind::Bool, "bool"},
      {Value::integer(1), ValueKind::Int, "int"},
      {Value::ratio(1, 2), ValueKind::Ratio, "ratio"},
      {Value::floating(1.0), ValueKind::Float, "float"},
      {Value::string("s"), ValueKind::String, "string"},
      {Value::symbol("s"), ValueKind::Symbol, "symbol"},
      {Value::keyword("k"), ValueKind::Keyword, "keyword"},
      {Value(List()), ValueKind::List, "list"},
      {Value(Vector()), ValueKind::Vector, "vector"},
      {Value(Map()), ValueKind::Map, "map"},
      {Value(Set()), ValueKind::Set, "set"},
      {Value(NativeFn{"f", {}}), ValueKind::NativeFn, "native-fn"},
      {Value(Rc<Optic>::make(Optic{Optic::Keys{}})), ValueKind::Optic, "optic"},
      {regex("x"), ValueKind::Regex, "regex"},
      {Value(Effect(EffectData{})), ValueKind::Effect, "effect"},
      {Value(Atom(Value())), ValueKind::Atom, "atom"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(c.value.kind(), c.kind) << c.name;
    // ValueKind::Meta holds the number 13, between NativeFn and Optic, so the cases after NativeFn
    // sit one below their enum value: NativeFn at index 12 is 12, but Optic at index 13 is 14 and
    // Atom at index 16 is 17.
    EXPECT_EQ(static_cast<std::size_t>(c.kind), i < 13 ? i : i + 1) << c.name;
    EXPECT_EQ(c.value.type_name(), c.name);
  }
  // A meta value reports its own kind, Meta, but type_name gives the wrapped value's name, here
  // "vector".
  Value meta = Value::meta(Value(Vector()), span_at(0, 2));
  EXPECT_EQ(meta.kind(), ValueKind::Meta);
  EXPECT_EQ(static_cast<int>(ValueKind::Meta), 13);
  EXPECT_EQ(meta.type_name(), "vector");
}

TEST(ValueBasics, SplitStripAndMetaSpan) {
  Value inner = Value::symbol("x");
  Value once = Value::meta(inner, span_at(1, 2));
  Value twice = Value::meta(once, span_at(0, 5));

  // split_meta on two layers returns the innermost value with the outermost span, (0,5), not the
  // inner (1,2); meta_span likewise reads only the outermost layer.
  auto split = twice.split_meta();
  EXPECT_EQ(split.value.kind(), ValueKind::Symbol);
  EXPECT_EQ(split.span, span_at(0, 5));
  EXPECT_EQ(twice.strip_meta().kind(), ValueKind::Symbol);
  EXPECT_EQ(twice.meta_span(), span_at(0, 5));
  EXPECT_EQ(once.meta_span(), span_at(1, 2));

  // On a value with no meta, split_meta and strip_meta hand back the very same object, shown by
  // comparing addresses, and no span.
  auto plain = inner.split_meta();
  EXPECT_EQ(&plain.value, &inner);
  EXPECT_FALSE(plain.span.has_value());
  EXPECT_FALSE(inner.meta_span().has_value());
  EXPECT_EQ(&inner.strip_meta(), &inner);
}

// For a list used as a call, rest and args_vec give everything after the head; both are empty for
// a one-element list and for the empty list rather than failing.
TEST(ValueBasics, ListOperations) {
  Value f = Value::symbol("f");
  Value a = Value::symbol("a");
  Value b = Value::symbol("b");
  const List one = *Value::list_from_iter({f}).get_if<List>();
  const List three = *Value::list_from_iter({f, a, b}).get_if<List>();

  EXPECT_TRUE(one.rest().is_empty());
  EXPECT_TRUE(List().rest().is_empty());
  EXPECT_TRUE(one.args_vec().empty());
  EXPECT_TRUE(List().args_vec().empty());
  EXPECT_EQ(three.args_vec(), (std::vector<Value>{a, b}));
  EXPECT_EQ(Value(three.rest()), Value::list_from_iter({a, b}));
  EXPECT_EQ(three.len(), 3u);
  // get takes a zero-based index and returns null past the end: with three items, index 3 is the
  // first invalid one.
  EXPECT_EQ(three.get(3), nullptr);
  EXPECT_EQ(*three.get(2), b);

  std::vector<Value> iterated(three.begin(), three.end());
  EXPECT_EQ(iterated, (std::vector<Value>{f, a, b}));
  // The debug form of a list prints its items separated by spaces inside round brackets.
  EXPECT_EQ(to_debug_string(Value(three)), "(f a b)");
}

// The debug form of a float is the printer's text, with ".0" on integral values so it still reads
// as a float.
TEST(ValueBasics, FloatsInDebugFormMatchThePrinter) {
  // 1e23 has no exact double, so its expected text is the shortest digits that read back to it,
  // written in full without an exponent and with ".0" added.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1e23, "100000000000000000000000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_debug_string(Value::floating(c.value)), c.text) << c.text;
}

// Copying a Value shares its payload: the list's item storage and the string's character buffer
// are at the same address in both copies.
TEST(ValueBasics, CopiesSharePayloads) {
  Value list = Value::list_from_iter({Value::string("shared")});
  Value copy = list;
  EXPECT_EQ(&list.get_if<List>()->items(), &copy.get_if<List>()->items());
  Value text = Value::string("abc");
  Value text_copy = text;
  EXPECT_EQ(text.get_if<SharedString>()->data(), text_copy.get_if<SharedString>()->data());
}

TEST(ValueBasics, DroppingVeryDeepTreesDoesNotRecurse) {
  // Deep enough that dropping recursively would overflow any ordinary stack.
  constexpr int kDepth = 200000;
  {
    // Each level wraps the previous tree in a two-element list inside a meta, giving a chain
    // 200000 levels deep that alternates Meta and List.
    Value deep = Value::symbol("leaf");
    for (int i = 0; i < kDepth; ++i) {
      deep = Value::meta(Value::list_from_iter({deep, Value::integer(i)}), span_at(0, 1));
    }
    Value vectors = Value::nil();
    // Vectors, maps and atoms each get their own 200000-level chain, each nested through a
    // different kind of payload.
    for (int i = 0; i < kDepth; ++i) vectors = Value::vector_from_iter({vectors});
    Value maps = Value::nil();
    for (int i = 0; i < kDepth; ++i) maps = map_of({{Value::integer(i), maps}});
    Value atoms = Value::nil();
    for (int i = 0; i < kDepth; ++i) atoms = Value(Atom(atoms));
  }
  // All four chains were dropped at the closing brace above; a crash there is the failure, and
  // SUCCEED only records that the drop finished.
  SUCCEED();
}

}  // namespace
}  // namespace quarvel::syntax
