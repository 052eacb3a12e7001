// Host values: display texts, equality, hashing and conversion of reader output.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <string>

#include "embed/value.h"
#include "syntax/reader.h"

namespace quarvel::embed {
namespace {

// Wraps ValueVector::from so the tests can write list and vector payloads inline.
ValueVector items(std::initializer_list<Value> values) { return ValueVector::from(values); }

// Keeps the map returned by each insert, so entries are added in the order given; the hashing test
// below shows that a repeated equal key replaces the earlier value instead of adding a second
// entry.
Value map_of(std::initializer_list<std::pair<Value, Value>> entries) {
  ValueMap map;
  for (const auto& [k, v] : entries) map = map.insert(k, v);
  return Value::map(map);
}

// Builds the set the same way as map_of, keeping the set returned by each insert.
Value set_of(std::initializer_list<Value> elements) {
  ValueSet set;
  for (const Value& e : elements) set = set.insert(e);
  return Value::set(set);
}

// Reads every form in the text but converts only the first; the EXPECT records a failed read as a
// test failure.
Value read_one(std::string_view text) {
  syntax::Reader reader(text);
  auto forms = reader.read_all();
  EXPECT_TRUE(forms.ok());
  return Value::from_ast(forms->at(0));
}

// The table pins several display rules. Floats always show a fractional part, so 3.0 is "3.0", and
// 1e-7 is written out in positions rather than as an exponent. A ratio keeps its stored terms (2/4
// is not reduced). A string is wrapped in quotes, while the inner quotes and the newline stay as
// they are. A keyword keeps its slash part. Opaque values print as #<name>, and regexes print as
// #"pattern".
TEST(HostValueDisplay, ScalarsAndTexts) {
  const struct {
    Value value;
    std::string text;
  } cases[] = {
      {Value::nil(), "nil"},
      {Value::boolean(true), "true"},
      {Value::boolean(false), "false"},
      {Value::integer(-42), "-42"},
      {Value::floating(3.0), "3.0"},
      {Value::floating(0.1), "0.1"},
      {Value::floating(2.5), "2.5"},
      {Value::floating(-0.5), "-0.5"},
      {Value::floating(1e-7), "0.0000001"},
      {Value::floating(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {Value::floating(std::numeric_limits<double>::infinity()), "inf"},
      {Value::floating(-std::numeric_limits<double>::infinity()), "-inf"},
      {Value::ratio(2, 4), "2/4"},
      {Value::string("say \"hi\"\n"), "\"say \"hi\"\n\""},
      {Value::keyword("a/b"), ":a/b"},
      {Value::symbol("x@1"), "x@1"},
      {Value::opaque("closure"), "#<closure>"},
      {Value::regex(std::make_shared<const re2::RE2>("a+b")), "#\"a+b\""},
  };
  // Each case is checked separately, so a failure names the value whose text differs.
  for (const auto& c : cases) EXPECT_EQ(c.value.display(), c.text);
}

// Digits are the shortest ones that read back to the same double, padded with zeros. For example,
// 1e23 is not exact in binary, yet it prints as 1 followed by 23 zeros. The largest double has 17
// significant digits plus 292 zeros, which gives 309 digits for exponent 308. The smallest
// subnormal 5e-324 prints as "0.", then 323 zeros, then 5.
TEST(HostValueDisplay, LargeFloatsNeverUseExponents) {
  EXPECT_EQ(Value::floating(1e300).display(), "1" + std::string(300, '0') + ".0");
  EXPECT_EQ(Value::floating(1e21).display(), "1" + std::string(21, '0') + ".0");
  EXPECT_EQ(Value::floating(1e23).display(), "1" + std::string(23, '0') + ".0");
  EXPECT_EQ(Value::floating(-2e25).display(), "-2" + std::string(25, '0') + ".0");
  EXPECT_EQ(Value::floating(5e-324).display(), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(Value::floating(-0.0).display(), "-0.0");
  EXPECT_EQ(Value::floating(0.0).display(), "0.0");
  EXPECT_EQ(Value::floating(123.456).display(), "123.456");
  EXPECT_EQ(Value::floating(-1.5e-5).display(), "-0.000015");
  EXPECT_EQ(Value::floating(1.7976931348623157e308).display(), "17976931348623157" + std::string(292, '0') + ".0");
}

// Lists use parentheses, vectors use brackets, maps use braces with ", " between entries, and sets
// use #{}. A two-entry map accepts either order because the map's iteration order is not fixed.
TEST(HostValueDisplay, Collections) {
  EXPECT_EQ(Value::list(items({Value::integer(1), Value::string("a")})).display(), "(1 \"a\")");
  EXPECT_EQ(Value::vector(items({Value::integer(1), Value::nil()})).display(), "[1 nil]");
  EXPECT_EQ(Value::list({}).display(), "()");
  EXPECT_EQ(Value::vector({}).display(), "[]");
  EXPECT_EQ(Value::map({}).display(), "{}");
  EXPECT_EQ(Value::set({}).display(), "#{}");
  EXPECT_EQ(map_of({{Value::keyword("a"), Value::integer(1)}}).display(), "{:a 1}");
  EXPECT_EQ(set_of({Value::integer(7)}).display(), "#{7}");
  const std::string two = map_of({{Value::keyword("a"), Value::integer(1)}, {Value::keyword("b"), Value::integer(2)}})
                              .display();
  EXPECT_TRUE(two == "{:a 1, :b 2}" || two == "{:b 2, :a 1}") << two;
}

// Equality needs the same kind and the same payload. Ratios compare their stored terms, so 1/2
// differs from 2/4. Floats do not follow IEEE comparison: NaN equals NaN, and 0.0 differs from
// -0.0. Two regexes built separately from the same pattern are equal.
TEST(HostValueEquality, SameVariantAndPayload) {
  const Value one = Value::integer(1);
  EXPECT_NE(Value::list(items({one})), Value::vector(items({one})));
  EXPECT_EQ(Value::list(items({one})), Value::list(items({one})));
  EXPECT_NE(Value::integer(1), Value::floating(1.0));
  EXPECT_NE(Value::string("a"), Value::keyword("a"));
  EXPECT_NE(Value::keyword("a"), Value::symbol("a"));
  EXPECT_NE(Value::ratio(1, 2), Value::ratio(2, 4));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Value::floating(nan), Value::floating(nan));
  EXPECT_NE(Value::floating(0.0), Value::floating(-0.0));
  EXPECT_EQ(Value::regex(std::make_shared<const re2::RE2>("a")), Value::regex(std::make_shared<const re2::RE2>("a")));
  EXPECT_NE(Value::nil(), Value::boolean(false));
}

// Maps and sets compare equal whatever their insertion order, and their hashes match as well,
// which keeps hashing consistent with equality. The map c differs from a only in the value stored
// under :b.
TEST(HostValueEquality, MapsAndSetsIgnoreInsertionOrder) {
  const Value a = map_of({{Value::keyword("a"), Value::integer(1)}, {Value::keyword("b"), Value::integer(2)}});
  const Value b = map_of({{Value::keyword("b"), Value::integer(2)}, {Value::keyword("a"), Value::integer(1)}});
  const Value c = map_of({{Value::keyword("b"), Value::integer(3)}, {Value::keyword("a"), Value::integer(1)}});
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, c);
  const Value s1 = set_of({Value::integer(1), Value::string("x"), Value::vector({})});
  const Value s2 = set_of({Value::vector({}), Value::string("x"), Value::integer(1)});
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(s1.hash(), s2.hash());
  EXPECT_NE(s1, set_of({Value::integer(1)}));
}

// The hash takes the kind into account, so a list and a vector with equal items hash differently.
// A vector works as a map key: the second insert of an equal vector replaces "v" with "w", and the
// size stays 1. The ASSERT stops the test on a null find before it is dereferenced.
TEST(HostValueHash, DistinguishesKindsAndWorksAsMapKey) {
  EXPECT_NE(Value::list(items({Value::integer(1)})).hash(), Value::vector(items({Value::integer(1)})).hash());
  EXPECT_NE(Value::string("a").hash(), Value::keyword("a").hash());
  ValueMap map;
  map = map.insert(Value::vector(items({Value::integer(1), Value::integer(2)})), Value::string("v"));
  map = map.insert(Value::vector(items({Value::integer(1), Value::integer(2)})), Value::string("w"));
  EXPECT_EQ(map.size(), 1u);
  ASSERT_NE(map.find(Value::vector(items({Value::integer(1), Value::integer(2)}))), nullptr);
  EXPECT_EQ(*map.find(Value::vector(items({Value::integer(1), Value::integer(2)}))), Value::string("w"));
}

// Converting reader output drops namespaces, so ":a/b" becomes the keyword b, whereas
// Value::keyword("a/b") keeps the slash. Nested collections are converted recursively, and a regex
// literal becomes the Regex kind holding its pattern text.
TEST(HostValueFromAst, DropsSpansAndNamespaces) {
  EXPECT_EQ(read_one(":a/b"), Value::keyword("b"));
  EXPECT_EQ(read_one("ns/sym"), Value::symbol("sym"));
  EXPECT_EQ(read_one("[1 (2 \"s\") 1/2 2.5 nil true]"),
            Value::vector(items({Value::integer(1), Value::list(items({Value::integer(2), Value::string("s")})),
                                 Value::ratio(1, 2), Value::floating(2.5), Value::nil(), Value::boolean(true)})));
  EXPECT_EQ(read_one("{:a [1]}"), map_of({{Value::keyword("a"), Value::vector(items({Value::integer(1)}))}}));
  EXPECT_EQ(read_one("#{:x}"), set_of({Value::keyword("x")}));
  const Value regex = read_one("#\"a.c\"");
  ASSERT_EQ(regex.kind(), ValueKind::Regex);
  EXPECT_EQ(regex.pattern(), "a.c");
}

}  // namespace
}  // namespace quarvel::embed
