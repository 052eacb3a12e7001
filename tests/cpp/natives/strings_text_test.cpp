// The string natives over text (lengths and positions in Unicode scalar values, splitting and
// joining, case mapping, trimming, prefixes) and the symbol and keyword natives.
#include "strings_test_support.h"

namespace quarvel::natives::testing {
namespace {

// Length is counted in Unicode scalar values, not bytes: "héllo" is 5, and the four-byte sequence
// before "a" counts once, giving 2. An extra argument is ignored rather than rejected.
TEST_F(StringsTest, StringLengthCountsCharacters) {
  expect_cases({
      {R"q((string-length "héllo"))q", "5"},
      {R"q((string-length ""))q", "0"},
      {"(string-length \"\xF0\x9F\x98\x80" "a\")", "2"},
      {R"q((string-length "日本語"))q", "3"},
      {R"q((string-length "ab" 1))q", "2"},
      {R"q((string-length 5))q", "error: Type error: string-length requires a string"},
      {R"q((string-length))q", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// Indices are in characters. A start past the end, or an end before the start, gives "". An end
// past the length is clamped. The largest 64-bit start still gives "" without error. nil is not
// accepted as a missing end.
TEST_F(StringsTest, SubsTakesCharacterRangesClamped) {
  expect_cases({
      {R"q((subs "héllo" 1 3))q", R"q("él")q"},
      {R"q((subs "abc" 1))q", R"q("bc")q"},
      {R"q((subs "abc" 5))q", R"q("")q"},
      {R"q((subs "abc" 2 1))q", R"q("")q"},
      {R"q((subs "abc" 1 1))q", R"q("")q"},
      {R"q((subs "abc" 0 10))q", R"q("abc")q"},
      {R"q((subs "abc" 9223372036854775807))q", R"q("")q"},
      {"(subs \"\xF0\x9F\x98\x80" "b\" 1)", R"q("b")q"},
      {R"q((subs "abc" -1))q", "error: Type error: start must be non-negative"},
      {R"q((subs "abc" 1.0))q", "error: Type error: start must be integer"},
      {R"q((subs "abc" 0 "x"))q", "error: Type error: end must be integer"},
      {R"q((subs "abc" 0 nil))q", "error: Type error: end must be integer"},
      {R"q((subs "abc" 0 -1))q", "error: Type error: end must be non-negative"},
      {R"q((subs 5 0))q", "error: Type error: subs requires a string"},
      {R"q((subs "abc"))q", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

// Empty pieces are kept at both ends and between separators. An empty separator splits between
// every character, with an empty piece at each end, so "abc" gives five pieces and "" gives two.
// Separators are literal, so "." is not a regex.
TEST_F(StringsTest, SplitKeepsEmptyPieces) {
  expect_cases({
      {R"q((split "a,b,,c," ","))q", R"q(["a" "b" "" "c" ""])q"},
      {R"q((split ",a" ","))q", R"q(["" "a"])q"},
      {R"q((split "abc" ""))q", R"q(["" "a" "b" "c" ""])q"},
      {R"q((split "hé" ""))q", R"q(["" "h" "é" ""])q"},
      {R"q((split "" ""))q", R"q(["" ""])q"},
      {R"q((split "" ","))q", R"q([""])q"},
      {R"q((split "a::b:c" "::"))q", R"q(["a" "b:c"])q"},
      {R"q((split "a.b" "."))q", R"q(["a" "b"])q"},
      {R"q((split "a" 1))q", "error: Type error: expected a string"},
      {R"q((split 1 "a"))q", "error: Type error: expected a string"},
      {R"q((split "a"))q", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

// Elements join as display forms, so nil adds nothing and collections add placeholders. A nil
// collection gives "". Sets and strings are rejected as non-sequences.
TEST_F(StringsTest, JoinUsesDisplayForms) {
  expect_cases({
      {R"q((join ", " [1 :a "x"]))q", R"q("1, :a, x")q"},
      {R"q((join "-" '(1 2.5 1/2)))q", R"q("1-2.5-1/2")q"},
      {R"q((join "" ["a" nil "b"]))q", R"q("ab")q"},
      {R"q((join "-" [[1] {:a 1}]))q", R"q("<seq>-<map>")q"},
      {R"q((join "-" []))q", R"q("")q"},
      {R"q((join "-" nil))q", R"q("")q"},
      {R"q((join "-" #{1}))q", "error: Type error: join requires a sequence"},
      {R"q((join "-" "abc"))q", "error: Type error: join requires a sequence"},
      {R"q((join 1 [1]))q", "error: Type error: expected a string"},
      {R"q((join "-"))q", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

// Full case mapping can change the length: ß upper-cases to SS and the fi ligature to FI.
TEST_F(StringsTest, CaseMappingIsFullUnicode) {
  expect_cases({
      {R"q((upper-case "straße"))q", R"q("STRASSE")q"},
      {R"q((upper-case "abc-XYZ 1"))q", R"q("ABC-XYZ 1")q"},
      {R"q((lower-case "ABC-xyz 1"))q", R"q("abc-xyz 1")q"},
      {R"q((lower-case "ÀÉÎ"))q", R"q("àéî")q"},
      {R"q((upper-case "ﬁ"))q", R"q("FI")q"},
      // Final sigma takes its own form; the dotted capital I keeps its dot as a combining mark.
      {R"q((lower-case "ΟΔΟΣ"))q", R"q("οδος")q"},
      {R"q((lower-case "İ"))q", "\"i\xCC\x87\""},
      {R"q((upper-case ""))q", R"q("")q"},
      {R"q((upper-case 1))q", "error: Type error: expected a string"},
      {R"q((lower-case :a))q", "error: Type error: expected a string"},
      {R"q((upper-case))q", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// Trimming uses Unicode white space, and a string that is all white space trims to "".
TEST_F(StringsTest, TrimRemovesUnicodeWhiteSpace) {
  expect_cases({
      {R"q((trim "  a  "))q", R"q("a")q"},
      {R"q((triml "  a  "))q", R"q("a  ")q"},
      {R"q((trimr "  a  "))q", R"q("  a")q"},
      {R"q((trim "\t\n a b \r\n"))q", R"q("a b")q"},
      // No-break space, em space and ideographic space are white space.
      {"(trim \"\xC2\xA0\xE2\x80\x83x y\xE3\x80\x80\")", R"q("x y")q"},
      // A zero-width space is not.
      {"(trim \"\xE2\x80\x8B" "a\")", "\"\xE2\x80\x8B" "a\""},
      {R"q((trim "   "))q", R"q("")q"},
      {R"q((triml "   "))q", R"q("")q"},
      {R"q((trimr ""))q", R"q("")q"},
      {R"q((trim "é"))q", R"q("é")q"},
      {R"q((trim 1))q", "error: Type error: expected a string"},
      {R"q((trim "a" "b"))q", "error: Wrong number of arguments: expected 1, got 2"},
      {R"q((triml))q", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// An empty prefix or suffix always matches. A prefix longer than the string never does.
TEST_F(StringsTest, PrefixesAndSuffixes) {
  expect_cases({
      {R"q((starts-with? "abc" ""))q", "true"},
      {R"q((starts-with? "abc" "ab"))q", "true"},
      {R"q((starts-with? "abc" "b"))q", "false"},
      {R"q((starts-with? "a" "abc"))q", "false"},
      {R"q((ends-with? "abc" "bc"))q", "true"},
      {R"q((ends-with? "abc" ""))q", "true"},
      {R"q((ends-with? "abc" "b"))q", "false"},
      {R"q((ends-with? "héllo" "llo"))q", "true"},
      {R"q((starts-with? "abc" :a))q", "error: Type error: expected a string"},
      {R"q((ends-with? 1 "a"))q", "error: Type error: expected a string"},
      {R"q((starts-with? "abc"))q", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

// keyword takes its text verbatim, so ":a" keeps its colon in the name and prints as "::a".
TEST_F(StringsTest, SymbolsAndKeywordsFromText) {
  expect_cases({
      {R"q((symbol "x"))q", "x"},
      {R"q((= (symbol "x") 'x))q", "true"},
      {R"q((= (symbol "a/b") 'a/b))q", "true"},
      {R"q((keyword "a/b"))q", ":a/b"},
      {R"q((= (keyword "k") :k))q", "true"},
      {R"q((str (keyword "a/b")))q", R"q(":a/b")q"},
      {R"q((keyword ":a"))q", "::a"},
      {R"q((symbol 1))q", "error: Type error: expected a string"},
      {R"q((keyword 'a))q", "error: Type error: expected a string"},
      {R"q((symbol))q", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// The split is at the last slash, so 'a/b/c has namespace "a/b" and name "c". A lone "/" is a name
// with no namespace. A leading slash, as in "/a", gives no namespace. A trailing slash, as in
// "a/", gives name "". name also accepts strings; namespace does not.
TEST_F(StringsTest, NameAndNamespaceSplitAtTheLastSlash) {
  expect_cases({
      {R"q((name :ns/kw))q", R"q("kw")q"},
      {R"q((namespace :ns/kw))q", R"q("ns")q"},
      {R"q((name :kw))q", R"q("kw")q"},
      {R"q((namespace :kw))q", "nil"},
      {R"q((name 'a/b/c))q", R"q("c")q"},
      {R"q((namespace 'a/b/c))q", R"q("a/b")q"},
      {R"q((name (symbol "/")))q", R"q("/")q"},
      {R"q((namespace (symbol "/")))q", "nil"},
      {R"q((name (symbol "/a")))q", R"q("a")q"},
      {R"q((namespace (symbol "/a")))q", "nil"},
      {R"q((name (keyword "a/")))q", R"q("")q"},
      {R"q((namespace (keyword "a/")))q", R"q("a")q"},
      {R"q((name "s"))q", R"q("s")q"},
      {R"q((name 5))q", "error: Type error: name requires a symbol, keyword, or string"},
      {R"q((namespace "s"))q", "error: Type error: namespace requires a symbol or keyword"},
      {R"q((name))q", "error: Wrong number of arguments: expected 1, got 0"},
      {R"q((namespace))q", "error: Wrong number of arguments: expected 1, got 0"},
  });
}

// With no argument these predicates answer false rather than an arity error.
TEST_F(StringsTest, TypePredicates) {
  expect_cases({
      {R"q((string? "a"))q", "true"},
      {R"q((string? :a))q", "false"},
      {R"q((string?))q", "false"},
      {R"q((keyword? :a))q", "true"},
      {R"q((keyword? "a"))q", "false"},
      {R"q((symbol? 'a))q", "true"},
      {R"q((symbol? :a))q", "false"},
      {R"q((symbol?))q", "false"},
  });
}

}  // namespace
}  // namespace quarvel::natives::testing
