// Reading literals, collections and reader macros: text in, debug rendering of the forms out.
#include <gtest/gtest.h>

#include <string>

#include "read_helpers.h"

namespace quarvel::syntax {
namespace {

using testing::read_outcome;

// One reader input and the exact string read_outcome must return for it: forms joined by " | ", or
// an error message with its start..end range.
struct ReadCase {
  const char* text;
  const char* expected;
};

// On a mismatch the input text is printed, so the failing row of a long table can be found.
void check_cases(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    EXPECT_EQ(read_outcome(c.text), c.expected) << "text: " << c.text;
  }
}

// Commas count as whitespace, and a comment ends at a newline or at end of input. No-break, em and
// ideographic spaces, next line, line separator, vertical tab, form feed and a lone carriage
// return all separate tokens like ASCII whitespace.
TEST(ReaderLiterals, WhitespaceAndComments) {
  check_cases({
      {"", ""},
      {"   \t\n", ""},
      {" ,, , ", ""},
      {"; only a comment", ""},
      {"a ; trailing comment without newline", "a"},
      {"a;comment\nb", "a | b"},
      {"a,b,,c", "a | b | c"},
      {"a\u00A0b\u2003c\u3000d\u0085e\u2028f\x0Bg\x0Ch\ri", "a | b | c | d | e | f | g | h | i"},
  });
}

// Words that only start with nil or true stay symbols, and a leading plus is dropped from the
// printed integer. Both bounds of a signed 64-bit integer read as integers.
TEST(ReaderLiterals, NilBooleansAndIntegers) {
  check_cases({
      {"nil true false", "nil | true | false"},
      {"nil? truex", "nil? | truex"},
      {"0 42 -7 +5", "0 | 42 | -7 | 5"},
      {"9223372036854775807 -9223372036854775808", "9223372036854775807 | -9223372036854775808"},
      // Overflowing decimal integers are not errors: they read as symbols.
      {"9223372036854775808 -9223372036854775809", "9223372036854775808 | -9223372036854775809"},
      {"- + -a +a", "- | + | -a | +a"},
  });
  // The type is checked because an over-range digit string prints the same whether it is a symbol
  // or an integer; a bare minus is likewise a Symbol.
  EXPECT_TRUE(testing::read_one("9223372036854775808").strip_meta().is<Symbol>());
  EXPECT_TRUE(testing::read_one("-").strip_meta().is<Symbol>());
}

// Ratios are reduced with a positive denominator: -4/-6 divides by 2 to 2/3, and any zero
// numerator becomes 0/1. A whole result stays a ratio, so 4/2 gives 2/1. A result that would need
// negating the int64 minimum is out of range, while minimum/minimum reduces to 1/1. Error spans
// cover the whole literal.
TEST(ReaderLiterals, Ratios) {
  check_cases({
      {"6/4", "3/2"},
      {"1/-2", "-1/2"},
      {"-4/-6", "2/3"},
      {"4/2", "2/1"},
      {"0/5", "0/1"},
      {"0/-5", "0/1"},
      {"+3/+9", "1/3"},
      {"-9223372036854775808/2", "-4611686018427387904/1"},
      {"-9223372036854775808/1", "-9223372036854775808/1"},
      {"9223372036854775807/-1", "-9223372036854775807/1"},
      {"-9223372036854775808/-9223372036854775808", "1/1"},
      {"1/0", "error: Division by zero in ratio literal @0..3"},
      {"-9223372036854775808/-1", "error: Ratio literal out of range @0..23"},
      {"1/-9223372036854775808", "error: Ratio literal out of range @0..22"},
      // Not both sides integers: symbols.
      {"a/b 1/x 1/2/3 1/", "a/b | 1/x | 1/2/3 | 1/"},
  });
  // The stored fields are checked as well as the text: 4/2 stays a Ratio with numer 2 and denom 1
  // rather than becoming an integer.
  Value ratio = testing::read_one("4/2").strip_meta();
  ASSERT_TRUE(ratio.is<Ratio>());
  EXPECT_EQ(ratio.get_if<Ratio>()->numer, 2);
  EXPECT_EQ(ratio.get_if<Ratio>()->denom, 1);
}

// Hex takes x in either case and a sign after the prefix; an empty or non-hex body, a fraction, or
// a value past int64 max is an error. A radix literal needs a base from 2 to 36 before r and
// digits valid in that base, either case: 36rZz is 35*36+35 = 1295.
TEST(ReaderLiterals, HexAndRadix) {
  check_cases({
      {"0x1F 0X1f 0xff", "31 | 31 | 255"},
      {"0x-1F 0x+10", "-31 | 16"},
      {"0x7FFFFFFFFFFFFFFF", "9223372036854775807"},
      {"0x", "error: Invalid hex literal @0..2"},
      {"0xG", "error: Invalid hex literal @0..3"},
      {"0x8000000000000000", "error: Invalid hex literal @0..18"},
      {"0x1.5", "error: Invalid hex literal @0..5"},
      {"16rFF 2r101 36rZz +8r17 8r-17", "255 | 5 | 1295 | 15 | -15"},
      {"2r12", "error: Invalid radix literal @0..4"},
      {"3rd", "error: Invalid radix literal @0..3"},
      {"16r", "error: Invalid radix literal @0..3"},
      {"2r1111111111111111111111111111111111111111111111111111111111111111",
       "error: Invalid radix literal @0..66"},
      // The part before r is not a base from 2 to 36: not a radix literal.
      {"1r0 -2r11 37r1 0r1 r for +r1 99999999999999999999999r1",
       "1r0 | -2r11 | 37r1 | 0r1 | r | for | +r1 | 99999999999999999999999r1"},
  });
}

// Tiny values print positionally, never in exponent form: 5e-324 gives "0.", then 323 zeros, then
// 5, so the 5 sits at decimal place 324.
TEST(ReaderLiterals, SubnormalFloatsKeepEveryDigitPositionally) {
  EXPECT_EQ(read_outcome("5e-324"), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(read_outcome("2.5e-310"), "0." + std::string(309, '0') + "25");
}

// Floats print with at least one fractional digit and no exponent, so 1e23 prints all 24 integer
// digits. An exponent out of range saturates to inf or -inf, or underflows to 0.0, instead of
// failing.
TEST(ReaderLiterals, Floats) {
  check_cases({
      {"1e3 5. .5 1.5 -1.5e-3 1E2 +2.5 1e+2", "1000.0 | 5.0 | 0.5 | 1.5 | -0.0015 | 100.0 | 2.5 | 100.0"},
      {"-0.0", "-0.0"},
      {"1e400 -1e400 1e-400 0.0000001e-400", "inf | -inf | 0.0 | 0.0"},
      {"123456789012345678901234567890.0e300", "inf"},
      {"1e23 -2e25 1.5e-10", "100000000000000000000000.0 | -20000000000000000000000000.0 | 0.00000000015"},
      // Malformed numbers are symbols.
      {"1.2.3 1e . .e1 1e5e 1.5x e5", "1.2.3 | 1e | . | .e1 | 1e5e | 1.5x | e5"},
  });
  // The types are checked directly: a doubly dotted number is a Symbol, while 1e3 is a double.
  EXPECT_TRUE(testing::read_one("1.2.3").strip_meta().is<Symbol>());
  EXPECT_TRUE(testing::read_one("1e3").strip_meta().is<double>());
}

// Symbols may contain #, ', @ and : after the first character and may begin with %, a backslash or
// ^. A lone colon is an invalid keyword whose span covers just the colon, even inside a list.
TEST(ReaderLiterals, SymbolsAndKeywords) {
  check_cases({
      {"x ns/name / a/ /a a/b/c λ a#b a'b a@b a:b %1 \\c ^m",
       "x | ns/name | / | a/ | /a | a/b/c | λ | a#b | a'b | a@b | a:b | %1 | \\c | ^m"},
      {":k :ns/k ::a :a/b/c :/", ":k | :ns/k | ::a | :a/b/c | :/"},
      {":", "error: Invalid keyword @0..1"},
      {"(:)", "error: Invalid keyword @1..2"},
  });
  // Only the first slash splits, so a/b/c has namespace a and name b/c; with nothing before or
  // after the slash, as in "/" and "a/", there is no namespace.
  Value qualified = testing::read_one("a/b/c").strip_meta();
  ASSERT_TRUE(qualified.is<Symbol>());
  EXPECT_EQ(qualified.get_if<Symbol>()->namespace_(), std::optional<std::string_view>("a"));
  EXPECT_EQ(qualified.get_if<Symbol>()->name(), "b/c");
  EXPECT_FALSE(testing::read_one("/").strip_meta().get_if<Symbol>()->has_namespace());
  EXPECT_FALSE(testing::read_one("a/").strip_meta().get_if<Symbol>()->has_namespace());
  // For ::a the keyword's name keeps the second colon, so it is ":a".
  Value keyword = testing::read_one("::a").strip_meta();
  ASSERT_TRUE(keyword.is<Keyword>());
  EXPECT_EQ(keyword.get_if<Keyword>()->name(), ":a");
  // A qualified keyword equals the one built from namespace a and name b.
  EXPECT_EQ(testing::read_one(":a/b").strip_meta(), Value::keyword("a", "b"));
}

// split_namespace splits at the first slash only when text both precedes and follows it: "a//"
// gives namespace a and name "/", while "/a" and "a/" stay whole.
TEST(ReaderLiterals, SplitNamespace) {
  struct Case {
    const char* text;
    std::optional<std::string_view> ns;
    std::string_view name;
  };
  for (const Case& c : std::vector<Case>{{"a/b", "a", "b"},
                                         {"b", std::nullopt, "b"},
                                         {"/", std::nullopt, "/"},
                                         {"a/", std::nullopt, "a/"},
                                         {"/a", std::nullopt, "/a"},
                                         {"a/b/c", "a", "b/c"},
                                         {"a//", "a", "/"}}) {
    NamespaceSplit split = split_namespace(c.text);
    EXPECT_EQ(split.namespace_, c.ns) << c.text;
    EXPECT_EQ(split.name, c.name) << c.text;
  }
}

TEST(ReaderLiterals, Strings) {
  check_cases({
      {R"("abc")", R"("abc")"},
      {R"("")", R"("")"},
      {R"("a\"b\\c\nd\re\tf")", R"("a\"b\\c\nd\re\tf")"},
      {"\"line1\nline2\"", R"("line1\nline2")"},
      {R"("\u0041\u00e9\u00E9")", "\"Aéé\""},
      {"\"abc", "error: Unclosed string @0..4"},
      {"\"\\", "error: Invalid escape @0..2"},
      {R"("\q")", "error: Unsupported escape @0..3"},
      {R"("\u00zz")", "error: Invalid unicode escape @0..6"},
      {"\"\\u12)", "error: Invalid unicode escape @0..6"},
      {R"("\u00)", "error: Invalid unicode escape @0..5"},
      {R"("\ud800")", "error: Invalid unicode code point @0..7"},
      {R"("\uDFFF")", "error: Invalid unicode code point @0..7"},
      {"(a \"b)", "error: Unclosed string @3..6"},
  });
  Value e_acute = testing::read_one(R"("\u00e9")").strip_meta();
  EXPECT_EQ(e_acute.get_if<SharedString>()->view(), "\xC3\xA9");
  Value nul = testing::read_one(R"("a\u0000b")").strip_meta();
  EXPECT_EQ(nul.get_if<SharedString>()->view(), std::string_view("a\0b", 3));
}

// Each prefix wraps the next form in a two-element list. "~ @a" is unquote of deref because ~@
// must be adjacent. A prefix with nothing after it fails at the position where its form was
// expected: EOF at 1, or the closing paren at 4.
TEST(ReaderLiterals, QuotingMacros) {
  check_cases({
      {"'a `b ~c ~@d @e",
       "(quote a) | (syntax-quote b) | (unquote c) | (unquote-splicing d) | (deref e)"},
      {"''a", "(quote (quote a))"},
      {"~ @a", "(unquote (deref a))"},
      {"'(1 [2])", "(quote (1 [2]))"},
      {"'", "error: Unexpected EOF @1..1"},
      {"(a ')", "error: Unexpected token @4..4"},
  });
}

// Map entries print separated by ", ", and duplicate set elements collapse. An unclosed error
// spans from the innermost open bracket to the end of text; a stray or mismatched closer gets a
// zero-width span at its own position.
TEST(ReaderLiterals, Collections) {
  check_cases({
      {"(a [b {c d}] #{e})", "(a [b {c d}] #{e})"},
      {"() [] {} #{}", "() | [] | {} | #{}"},
      {"{1 2 1 3}", "{1 3}"},
      {"{:a 1 :b 2}", "{:a 1, :b 2}"},
      {"#{1 1 2}", "#{1 2}"},
      {"(a b)(c)", "(a b) | (c)"},
      {"(", "error: Unclosed list @0..1"},
      {"(a (b", "error: Unclosed list @3..5"},
      {"[1 2", "error: Unclosed vector @0..4"},
      {"{1 2", "error: Unclosed map @0..4"},
      {"#{1", "error: Unclosed set @0..3"},
      {"{1}", "error: Map literal requires even number of forms @0..3"},
      {"{1 2 3}", "error: Map literal requires even number of forms @0..7"},
      {")", "error: Unexpected token @0..0"},
      {"(a]", "error: Unexpected token @2..2"},
      {"[a)", "error: Unexpected token @2..2"},
      {"a ]", "error: Unexpected token @2..2"},
  });
  // A later duplicate key replaces the earlier value.
  Value map = testing::read_one("{1 2 1 3}").strip_meta();
  // A length of 1 confirms the duplicate key is merged rather than kept twice.
  ASSERT_TRUE(map.is<Map>());
  EXPECT_EQ(map.get_if<Map>()->len(), 1u);
  EXPECT_EQ(*map.get_if<Map>()->find(Value::integer(1)), Value::integer(3));
}

// Discards stack, so "#_ #_ a b c" drops a and b. A discard with no form to drop fails at the
// closer or at EOF, with a zero-width span.
TEST(ReaderLiterals, Discard) {
  check_cases({
      {"#_a b", "b"},
      {"(a #_b c)", "(a c)"},
      {"#_ #_ a b c", "c"},
      {"#_(a (b)) [c]", "[c]"},
      {"(a #_b)", "error: Unexpected token @6..6"},
      {"#_a", "error: Unexpected EOF @3..3"},
      {"#_", "error: Unexpected EOF @2..2"},
      {"#_ )", "error: Unexpected token @3..3"},
  });
}

// #x followed by a string becomes an xpath call; anything else after #x is an error spanning the
// two dispatch characters. An unknown dispatch fails; for #λ the span is 0..3 because λ takes two
// bytes.
TEST(ReaderLiterals, DispatchForms) {
  check_cases({
      {R"(#x"//a[@b]")", R"((xpath "//a[@b]"))"},
      {R"(#x"a\"b")", R"((xpath "a\"b"))"},
      {"#x(a)", "error: Expected string after #x @0..2"},
      {"#x", "error: Expected string after #x @0..2"},
      {R"(#x"abc)", "error: Unclosed string @0..6"},
      {"#!", "error: Unsupported reader macro @0..2"},
      {"#", "error: Unsupported reader macro @0..1"},
      {"(a #)", "error: Unsupported reader macro @3..5"},
      {"#λ", "error: Unsupported reader macro @0..3"},
  });
}

// An escaped quote becomes a plain quote in the pattern; other backslash pairs are kept verbatim.
// An empty pattern is allowed.
TEST(ReaderLiterals, Regexes) {
  struct Case {
    const char* text;
    const char* pattern;
  };
  for (const Case& c : std::vector<Case>{{R"(#"a\d+")", R"(a\d+)"},
                                         {R"(#"say \"hi\"")", R"(say "hi")"},
                                         {R"(#"a\\b")", R"(a\\b)"},
                                         {R"(#"(?i)é+")", "(?i)é+"},
                                         {R"(#"")", ""}}) {
    Value regex = testing::read_one(c.text).strip_meta();
    ASSERT_TRUE(regex.is<Regex>()) << c.text;
    EXPECT_EQ(regex.get_if<Regex>()->pattern(), c.pattern) << c.text;
  }
  // An unclosed regex spans from the # to the end of the text.
  check_cases({
      {R"(#"abc)", "error: Unclosed regex @0..5"},
      {R"(#"a\")", "error: Unclosed regex @0..5"},
      {R"(#"a\\")", "error: Unclosed regex @0..6"},
  });
  // A pattern that fails to compile is reported with the "Invalid regex: " prefix followed by the
  // engine's own message; the lookahead pattern is also expected to be reported this way.
  std::string bad = read_outcome(R"(#"(ab")");
  EXPECT_EQ(bad.rfind("error: Invalid regex: ", 0), 0u) << bad;
  EXPECT_NE(bad.find("missing )"), std::string::npos) << bad;
  EXPECT_NE(read_outcome(R"x(#"a(?=b)")x").find("Invalid regex: "), std::string::npos);
}

// #( ) becomes (fn [params] body): % is renamed %1, the highest %n yields parameters %1 through %n
// in order, and %& adds & %&. %4294967296 stays an ordinary symbol and adds no parameter. The
// parameter limit error spans only the inner literal that exceeds it.
TEST(ReaderLiterals, AnonymousFunctions) {
  check_cases({
      {"#(+ % %2)", "(fn [%1 %2] (+ %1 %2))"},
      {"#(apply f %&)", "(fn [& %&] (apply f %&))"},
      {"#(foo)", "(fn [] (foo))"},
      {"#(f %3)", "(fn [%1 %2 %3] (f %3))"},
      {"#(f %2 %&)", "(fn [%1 %2 & %&] (f %2 %&))"},
      {"#(% [%3 {%2 #{%}}])", "(fn [%1 %2 %3] (%1 [%3 {%2 #{%1}}]))"},
      {"#(f '%)", "(fn [%1] (f (quote %1)))"},
      // %0 and %01 are ordinary names; the namespace plays no part in the tests.
      {"#(list %0 %01)", "(fn [] (list %0 %01))"},
      {"#(list ns/% x/%2)", "(fn [%1 %2] (list %1 x/%2))"},
      {"#(list %4294967296)", "(fn [] (list %4294967296))"},
      {"#(map #(* % 2) %)", "(fn [%1] (map (fn [%1] (* %1 2)) %1))"},
      {"#()", "(fn [] ())"},
      {"#(a", "error: Unclosed anonymous fn @0..3"},
      // Nested literals: their parameters are parameters of every enclosing literal too.
      {"#(#(#(f %3)))", "(fn [%1 %2 %3] ((fn [%1 %2 %3] ((fn [%1 %2 %3] (f %3))))))"},
      {"#(#(%) %&)", "(fn [%1 & %&] ((fn [%1] (%1)) %&))"},
      {"#(g #(h %&) #(k %2))", "(fn [%1 %2 & %&] (g (fn [& %&] (h %&)) (fn [%1 %2] (k %2))))"},
      {"#({% 1} #{%})", "(fn [%1] ({%1 1} #{%1}))"},
      // A discarded form names no parameters; a % outside any literal is an ordinary symbol.
      {"#(f #_%3 %)", "(fn [%1] (f %1))"},
      {"#(f #_#(%2 %&) x)", "(fn [] (f x))"},
      {"(f % #(g))", "(f % (fn [] (g)))"},
      {"#(f #(g %5000))", "error: Too many anonymous fn parameters @4..14"},
  });
  // The highest allowed index still reads; only the first 12 characters are compared because the
  // parameter list is that long. One more than the limit fails with a span over the whole text.
  const std::string most = "#(f %" + std::to_string(vm::kMaxAnonFnParams) + ")";
  EXPECT_EQ(read_outcome(most).substr(0, 12), "(fn [%1 %2 %");
  const std::string too_many = "#(f %" + std::to_string(vm::kMaxAnonFnParams + 1) + ")";
  EXPECT_EQ(read_outcome(too_many),
            "error: Too many anonymous fn parameters @0.." + std::to_string(too_many.size()));
}

}  // namespace
}  // namespace quarvel::syntax
