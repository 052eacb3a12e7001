// The regex natives (re-pattern, re-find, re-matches, re-seq), replace and replace-first with
// `$` group expansion, and the rewriting of verbose mode and named groups into RE2 syntax.
#include "strings_test_support.h"
#include "syntax/regex_compile.h"

namespace quarvel::natives::testing {
namespace {

// Verbose mode (x) is applied during translation and then removed from the flags. Spaces and #
// comments are dropped outside brackets, escapes and \Q...\E, and other flags are kept, so (?ix)a
// b becomes (?i)ab. A scoped (?x:...) or an inline (?x) inside a group ends at that group's
// closing parenthesis. In [] ] the first ] is literal, and the bracket runs to the second one.
TEST(RegexSyntax, VerboseModeAndNamedGroupsRewritten) {
  const struct {
    const char* pattern;
    const char* translated;
  } cases[] = {
      {"a b", "a b"},
      {"(?i)a b", "(?i)a b"},
      {"(?x) a b", "ab"},
      {"(?ix)a b", "(?i)ab"},
      {"(?i-x)a b", "(?i)a b"},
      {"(?x:a b) c", "(?:ab) c"},
      {"a(?x) b (c d)", "ab(cd)"},
      {"((?x) a) b", "(a) b"},
      {"(?x)(?-x: a) b", "(?: a)b"},
      {"(?x)[ a]", "[ a]"},
      {"(?x)[] ] a", "[] ]a"},
      {"(?x)[[:space:] ] a", "[[:space:] ]a"},
      {"(?x)a\\ b", "a\\ b"},
      {"(?x)a # comment\n b", "ab"},
      {"(?x)\\Q a \\E b", "\\Q a \\Eb"},
      {"(?<year>\\d+)", "(?P<year>\\p{Nd}+)"},
      {"(?P<y>a)", "(?P<y>a)"},
  };
  // translate_regex_syntax also renames (?<name> groups to (?P<name>, and it rewrites \d to \p{Nd}
  // in the same pass.
  for (const auto& c : cases) EXPECT_EQ(syntax::translate_regex_syntax(c.pattern), c.translated) << c.pattern;
}

// The class shorthands become Unicode classes, outside and inside brackets; a negated word or
// space shorthand in a bracket becomes an alternative, or, in a negated bracket, explicit ranges.
TEST(RegexSyntax, ShorthandsBecomeUnicodeClasses) {
  // Bodies of the \w and \s classes. White space is \t through \r, plus \x{85}, plus every \p{Z}
  // character.
  const std::string word = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}", space = "\\t-\\r\\x{85}\\p{Z}";
  const struct {
    const char* pattern;
    std::string translated;
  } cases[] = {
      {"\\d+", "\\p{Nd}+"},
      {"\\D", "\\P{Nd}"},
      {"\\w", "[" + word + "]"},
      {"\\W", "[^" + word + "]"},
      {"\\s", "[" + space + "]"},
      {"\\S", "[^" + space + "]"},
      {"[\\w.-]", "[" + word + ".-]"},
      {"[^\\d\\s]", "[^\\p{Nd}" + space + "]"},
      {"[\\D]", "[\\P{Nd}]"},
      {"[a\\W]", "(?:[a]|[^" + word + "])"},
      {"[\\W\\S]", "(?:[^" + word + "]|[^" + space + "])"},
      {"[\\W^]", "(?:[\\^]|[^" + word + "])"},
      {"\\\\w", "\\\\w"},
      {"\\pL\\p{Greek}\\b\\B", "\\pL\\p{Greek}\\b\\B"},
      {"[[:alpha:]\\d]", "[[:alpha:]\\p{Nd}]"},
      {"(?x) \\d # digit", "\\p{Nd}"},
      {"[\\w", "[\\w"},
  };
  // In a plain bracket, a negated shorthand cannot be inlined, so [a\W] becomes (?:[a]|[^word]). A
  // ^ moved to the front of the new bracket is escaped so it is not read as negation. An escaped
  // backslash before w, and an unterminated bracket, are left untouched.
  for (const auto& c : cases) EXPECT_EQ(syntax::translate_regex_syntax(c.pattern), c.translated) << c.pattern;
  // In a negated bracket the complement is spelled out: no word character, no white space.
  const std::string negated = syntax::translate_regex_syntax("[^\\W\\S]");
  EXPECT_TRUE(negated.starts_with("[^\\x{0}-")) << negated.substr(0, 40);
  EXPECT_EQ(negated.find("\\p{"), std::string::npos);
}

// Compiled patterns keep the text they were written as; a bad pattern's diagnostic quotes that
// text, not its translation.
TEST(RegexSyntax, SourceTextAndDiagnosticsAsWritten) {
  // compile_regex translates the pattern, but regex_source still returns the text as written,
  // including the verbose form and the named group.
  for (const char* pattern : {"\\d+[\\w]", "(?x) a b", "(?<y>\\s)", "[^\\W]"}) {
    auto compiled = syntax::compile_regex(pattern);
    ASSERT_TRUE(compiled.ok()) << pattern;
    EXPECT_EQ(syntax::regex_source(*compiled), pattern);
  }
  auto bad = syntax::compile_regex("(\\w");
  ASSERT_FALSE(bad.ok());
  // The diagnostic quotes (\w as written, not its translated [word] form.
  EXPECT_EQ(bad.error(), "missing ): (\\w");
  // portable_regex_text renames the named group and strips verbose whitespace only after (?x), so
  // the space before the flag survives. It keeps \d and \w as they are, unlike
  // translate_regex_syntax.
  EXPECT_EQ(syntax::portable_regex_text("(?<y>\\d) (?x) \\w"), "(?P<y>\\d) \\w");
}

// re-pattern prints as the opaque <regex>. Both re-pattern strings and #"..." literals go through
// translation, so verbose patterns and (?<name> groups work in each.
TEST_F(StringsTest, RePatternCompiles) {
  expect_cases({
      {R"q((re-pattern "a+"))q", "<regex>"},
      {R"q((re-find (re-pattern "a+") "baa"))q", R"q("aa")q"},
      {R"q((re-find (re-pattern "(?x) a b # comment\n c") "xabc"))q", R"q("abc")q"},
      {R"q((re-find (re-pattern "(?<year>\\d+)") "in 2024"))q", R"q("2024")q"},
      {R"q((re-find #"(?x) \d \d" "a12"))q", R"q("12")q"},
      {R"q((re-pattern 1))q", "error: Type error: expected a string"},
      {R"q((re-pattern))q", "error: Wrong number of arguments: expected 1, got 0"},
      {R"q((re-pattern "a" "b"))q", "error: Wrong number of arguments: expected 1, got 2"},
  });
  // Each compile failure must carry the fixed "invalid regex: " prefix followed by a non-empty
  // detail. The back-reference \1 is among the rejected patterns.
  for (const char* bad : {R"q((re-pattern "("))q", R"q((re-pattern "a**"))q", R"q((re-pattern "\\1"))q"}) {
    const std::string error = eval(bad);
    EXPECT_TRUE(error.starts_with("error: Value error: invalid regex: ")) << bad << " -> " << error;
    EXPECT_GT(error.size(), std::string_view("error: Value error: invalid regex: ").size()) << bad;
  }
}

// re-find returns only the whole match, even when there are groups. Alternation takes the first
// alternative that matches, so a|ab on "ab" gives "a". An empty pattern yields "" at the start.
TEST_F(StringsTest, ReFindGivesLeftmostMatch) {
  expect_cases({
      {R"q((re-find #"\d+" "ab12cd34"))q", R"q("12")q"},
      {R"q((re-find #"x" "abc"))q", "nil"},
      {R"q((re-find #"(a)(b)" "xab"))q", R"q("ab")q"},
      {R"q((re-find #"a|ab" "ab"))q", R"q("a")q"},
      {R"q((re-find #"(?i)abc" "xABC"))q", R"q("ABC")q"},
      {R"q((re-find #"é+" "aéé"))q", R"q("éé")q"},
      {R"q((re-find #"\pL+" "12日本"))q", R"q("日本")q"},
      {R"q((re-find #"" "abc"))q", R"q("")q"},
      {R"q((re-find "a" "a"))q", "error: Type error: expected a regex"},
      {R"q((re-find #"a" 1))q", "error: Type error: expected a string"},
      {R"q((re-find 1 1))q", "error: Type error: expected a regex"},
      {R"q((re-find #"a"))q", "error: Wrong number of arguments: expected 2, got 1"},
  });
}

// re-matches anchors both ends, so a|ab on "ab" goes on to the longer alternative, unlike re-find.
// Without (?m), $ does not accept a trailing line feed, so "a\n" fails.
TEST_F(StringsTest, ReMatchesNeedsTheWholeString) {
  expect_cases({
      {R"q((re-matches #"\d+" "123"))q", R"q("123")q"},
      {R"q((re-matches #"\d+" "123a"))q", "nil"},
      {R"q((re-matches #"\d+" "a123"))q", "nil"},
      {R"q((re-matches #"a|ab" "ab"))q", R"q("ab")q"},
      {R"q((re-matches #"a" "a\n"))q", "nil"},
      {R"q((re-matches #"(?m)a$" "a"))q", R"q("a")q"},
      {R"q((re-matches #"" ""))q", R"q("")q"},
      {R"q((re-matches "a" "a"))q", "error: Type error: expected a regex"},
      {R"q((re-matches #"a" :a))q", "error: Type error: expected a string"},
      {R"q((re-matches #"a" "a" "a"))q", "error: Wrong number of arguments: expected 2, got 3"},
  });
}

// For a* on "baaab", an empty match occurs at 0, then "aaa" covers 1 to 4. The empty match at 4
// comes right after a match and is dropped, leaving an empty match at 5. The empty pattern on "hé"
// gives three matches, one per character boundary, so it steps by character rather than by byte.
TEST_F(StringsTest, ReSeqListsSuccessiveMatches) {
  expect_cases({
      {R"q((re-seq #"\d" "a1b2"))q", R"q(("1" "2"))q"},
      {R"q((re-seq #"\w+" "ab cd"))q", R"q(("ab" "cd"))q"},
      {R"q((re-seq #"x" "abc"))q", "()"},
      // An empty match right after a match is skipped; other empty matches are kept.
      {R"q((re-seq #"a*" "baaab"))q", R"q(("" "aaa" ""))q"},
      {R"q((re-seq #"" "hé"))q", R"q(("" "" ""))q"},
      {R"q((re-seq #"^a" "aaa"))q", R"q(("a"))q"},
      {R"q((re-seq #"\ba" "a a"))q", R"q(("a" "a"))q"},
      {R"q((re-seq "a" "a"))q", "error: Type error: expected a regex"},
      {R"q((re-seq #"a" nil))q", "error: Type error: expected a string"},
  });
}

// A string pattern is matched literally and left to right without overlap, so "aa" in "aaa" gives
// "ba". $ in the replacement is not expanded. An empty pattern inserts the replacement at every
// character boundary, both ends included, so "" gives "-".
TEST_F(StringsTest, ReplaceWithStringPatternIsLiteral) {
  expect_cases({
      {R"q((replace "a.b.c" "." "-"))q", R"q("a-b-c")q"},
      {R"q((replace-first "aaa" "a" "b"))q", R"q("baa")q"},
      {R"q((replace "aaa" "aa" "b"))q", R"q("ba")q"},
      {R"q((replace "abc" "x" "y"))q", R"q("abc")q"},
      {R"q((replace-first "abc" "x" "y"))q", R"q("abc")q"},
      {R"q((replace "a$b" "$" "$1$$"))q", R"q("a$1$$b")q"},
      {R"q((replace "ab" "" "-"))q", R"q("-a-b-")q"},
      {R"q((replace "hé" "" "-"))q", R"q("-h-é-")q"},
      {R"q((replace "" "" "-"))q", R"q("-")q"},
      {R"q((replace-first "ab" "" "-"))q", R"q("-ab")q"},
      {R"q((replace "héé" "é" "e"))q", R"q("hee")q"},
  });
}

// With a regex pattern, $n and ${name} expand to a group, $0 to the whole match and $$ to one $.
// The reference takes the longest run of name characters, so $1x asks for group 1x. An absent,
// unmatched or overflowing group expands to nothing, while a lone $, $-, and an unclosed ${1 stay
// literal. For a* on "baaab" the same empty-match skip as re-seq gives "-b-b-".
TEST_F(StringsTest, ReplaceWithRegexExpandsGroups) {
  expect_cases({
      {R"q((replace "2024-01" #"(\d+)-(\d+)" "$2/$1"))q", R"q("01/2024")q"},
      {R"q((replace "a1b22" #"\d+" "<$0>"))q", R"q("a<1>b<22>")q"},
      {R"q((replace-first "aaa" #"a" "b"))q", R"q("baa")q"},
      {R"q((replace "a.b" #"." "x"))q", R"q("xxx")q"},
      {R"q((replace "abc" #"b" "$$"))q", R"q("a$c")q"},
      {R"q((replace "abc" #"(b)" "[$1$1]"))q", R"q("a[bb]c")q"},
      {R"q((replace "abc" #"(b)" "${1}x"))q", R"q("abxc")q"},
      // The longest run of name characters is the reference: group "1x" does not exist.
      {R"q((replace "abc" #"(b)" "$1x"))q", R"q("ac")q"},
      {R"q((replace "abc" #"(?P<n>b)" "<$n>"))q", R"q("a<b>c")q"},
      {R"q((replace "abc" #"(?<n>b)" "<${n}>"))q", R"q("a<b>c")q"},
      {R"q((replace "abc" #"b" "[$2]"))q", R"q("a[]c")q"},
      {R"q((replace "abc" #"b" "[$99999999999999999999]"))q", R"q("a[]c")q"},
      {R"q((replace "abc" #"b" "[$nope]"))q", R"q("a[]c")q"},
      {R"q((replace "abc" #"(x)?b" "[$1]"))q", R"q("a[]c")q"},
      {R"q((replace "abc" #"b" "$"))q", R"q("a$c")q"},
      {R"q((replace "abc" #"b" "$-"))q", R"q("a$-c")q"},
      {R"q((replace "abc" #"b" "${1"))q", R"q("a${1c")q"},
      {R"q((replace "baaab" #"a*" "-"))q", R"q("-b-b-")q"},
      {R"q((replace "hé" #"" "-"))q", R"q("-h-é-")q"},
      {R"q((replace-first "baaab" #"a+" "$0$0"))q", R"q("baaaaaab")q"},
      {R"q((replace "abc" #"x" "y"))q", R"q("abc")q"},
  });
}

// (replace "a" 1 1) reports the replacement's type rather than the pattern's, so the string
// arguments are checked before the pattern type. The pattern message names whichever function was
// called.
TEST_F(StringsTest, ReplaceErrors) {
  expect_cases({
      {R"q((replace "a" 1 "b"))q", "error: Type error: replace pattern must be string or regex"},
      {R"q((replace-first "a" :a "b"))q", "error: Type error: replace-first pattern must be string or regex"},
      {R"q((replace 1 "a" "b"))q", "error: Type error: expected a string"},
      {R"q((replace "a" "a" 1))q", "error: Type error: expected a string"},
      {R"q((replace "a" 1 1))q", "error: Type error: expected a string"},
      {R"q((replace "a" "b"))q", "error: Wrong number of arguments: expected 3, got 2"},
      {R"q((replace-first "a"))q", "error: Wrong number of arguments: expected 3, got 1"},
      {R"q((replace "a" "b" "c" "d"))q", "error: Wrong number of arguments: expected 3, got 4"},
  });
}

}  // namespace
}  // namespace quarvel::natives::testing
