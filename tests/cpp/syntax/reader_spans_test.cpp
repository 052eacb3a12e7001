// Spans of read forms, error records of the reader, and the nesting limit.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "read_helpers.h"

namespace quarvel::syntax {
namespace {

using testing::read_one;
using testing::read_outcome;

Span span_of(const Value& value) {
  std::optional<Span> span = value.meta_span();
  EXPECT_TRUE(span.has_value());
  return span.value_or(Span{});
}

TEST(ReaderSpans, EveryFormIsWrappedWithItsExactText) {
  struct Case {
    const char* text;
    const char* expected;
  };
  for (const Case& c : std::vector<Case>{
           {"(a [b c])", "(a@1..2 [b@4..5 c@6..7]@3..8)@0..9"},
           {"  x  ", "x@2..3"},
           {"'a", "(quote a@1..2)@0..2"},
           {"~@ a", "(unquote-splicing a@3..4)@0..4"},
           {"{:k \"v\"}", "{:k@1..3 \"v\"@4..7}@0..8"},
           {"#{1}", "#{1@2..3}@0..4"},
           {"#x\"q\"", "(xpath \"q\")@0..5"},
           {"#\"r\"", "#\"r\"@0..4"},
           // The form that replaces a discarded one keeps its own span inside the discard's.
           {"#_a b", "b@4..5@0..5"},
           // Generated parameters are plain; a rewritten % keeps the span of the %.
           {"#(+ % 1)", "(fn [%1] (+@2..3 %1@4..5 1@6..7))@0..8"},
           {"(a ;c\n b)", "(a@1..2 b@7..8)@0..9"},
       }) {
    EXPECT_EQ(read_outcome(c.text, true), c.expected) << c.text;
  }
}

TEST(ReaderSpans, LinesAndCharacterColumns) {
  Reader reader("a\n  (b\n ccc)\r\nλé x", 7);
  auto forms = reader.read_all();
  ASSERT_TRUE(forms.ok());
  ASSERT_EQ(forms->size(), 4u);

  Span a = span_of((*forms)[0]);
  EXPECT_EQ(a, (Span{0, 1, 0, 0, 7}));
  Span list = span_of((*forms)[1]);
  EXPECT_EQ(list, (Span{4, 12, 1, 2, 7}));
  const List& items = *(*forms)[1].strip_meta().get_if<List>();
  EXPECT_EQ(span_of(items[1]), (Span{8, 11, 2, 1, 7}));
  // The carriage return counts as a character of line 2; the columns count characters.
  Span lambda = span_of((*forms)[2]);
  EXPECT_EQ(lambda, (Span{14, 18, 3, 0, 7}));
  Span x = span_of((*forms)[3]);
  EXPECT_EQ(x, (Span{19, 20, 3, 3, 7}));
  EXPECT_EQ(reader.line(), 3u);
  EXPECT_EQ(reader.col(), 4u);
}

TEST(ReaderSpans, ReadFormReadsOneFormAtATime) {
  Reader reader(" a (b) ");
  auto first = reader.read_form();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->strip_meta(), Value::symbol("a"));
  auto second = reader.read_form();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(span_of(*second), (Span{3, 6, 0, 3, std::nullopt}));
  auto third = reader.read_form();
  ASSERT_FALSE(third.ok());
  EXPECT_EQ(third.error().display(), "Reader error: Unexpected EOF");
  EXPECT_EQ(third.error().span, (Span{7, 7, 0, 7, std::nullopt}));
}

TEST(ReaderSpans, ErrorRecordsCarryOnlyMessageAndSpan) {
  Reader reader("(a\n  \"b", 3);
  auto forms = reader.read_all();
  ASSERT_FALSE(forms.ok());
  const Error& error = forms.error();
  ASSERT_NE(error.kind.get_if<ErrorKind::Reader>(), nullptr);
  EXPECT_EQ(error.kind.get_if<ErrorKind::Reader>()->message, "Unclosed string");
  EXPECT_EQ(error.display(), "Reader error: Unclosed string");
  // The span runs from the string's opening quote to where reading stopped; its line and column
  // are those of the quote. The source id is the reader's.
  EXPECT_EQ(error.span, (Span{5, 7, 1, 2, 3}));
  EXPECT_TRUE(error.call_stack.empty());
  EXPECT_TRUE(error.related.empty());
  EXPECT_FALSE(error.hint.has_value());
}

// A reader error points at the start of the form that failed: an unclosed bracket at the bracket
// itself, however much text follows it.
TEST(ReaderSpans, ErrorsCarryTheLineAndColumnOfTheFailingForm) {
  struct Case {
    const char* text;
    const char* message;
    std::uint32_t line, col;
  };
  for (const Case& c : std::vector<Case>{
           {"(def a 1)\n(def b 2)\n  (defn f [x]\n    (+ x 1)\n(def c 3)", "Unclosed list", 2, 2},
           {"[1 2\n [3 4]", "Unclosed vector", 0, 0},
           {"{:a 1\n :b}", "Map literal requires even number of forms", 0, 0},
           {"(a)\n  (b))", "Unexpected token", 1, 5},
           {"x\n  \"abc", "Unclosed string", 1, 2},
           {"\"λé\" #\"a(b\"", "Invalid regex: missing ): a(b", 0, 5},
           {"1\n\n 0x", "Invalid hex literal", 2, 1},
           {"(a\n #_b)", "Unexpected token", 1, 4},
           {"a\n#_b", "Unexpected EOF", 1, 3},
           {"\r\n#?", "Unsupported reader macro", 1, 0},
       }) {
    Reader reader(c.text, 4);
    auto forms = reader.read_all();
    ASSERT_FALSE(forms.ok()) << c.text;
    const Error& error = forms.error();
    EXPECT_EQ(error.kind.get_if<ErrorKind::Reader>()->message, c.message) << c.text;
    ASSERT_TRUE(error.span.has_value());
    EXPECT_EQ(error.span->line, c.line) << c.text;
    EXPECT_EQ(error.span->col, c.col) << c.text;
    EXPECT_EQ(error.span->source_id, std::optional<SourceId>(4));
  }
}

TEST(ReaderSpans, FirstErrorDiscardsEarlierForms) {
  EXPECT_EQ(read_outcome("a b (c"), "error: Unclosed list @4..6");
}

TEST(ReaderSpans, LowLevelOperations) {
  Reader reader("é ;c\n,tok(x)");
  EXPECT_EQ(reader.peek(), std::optional<char32_t>(U'é'));
  EXPECT_EQ(reader.advance(), std::optional<char32_t>(U'é'));
  EXPECT_EQ(reader.pos(), 2u);
  EXPECT_EQ(reader.col(), 1u);
  reader.skip_whitespace_and_comments();
  EXPECT_EQ(reader.line(), 1u);
  EXPECT_EQ(reader.col(), 1u);
  EXPECT_EQ(reader.read_token(), "tok");
  EXPECT_TRUE(reader.expect_char('(').ok());
  auto mismatch = reader.expect_char(')');
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().display(), "Reader error: Expected ')'");
  EXPECT_EQ(reader.error_here("m").span, (Span{11, 11, 1, 5, std::nullopt}));
  EXPECT_EQ(reader.error_span(4, "m").span, (Span{4, 11, 0, 3, std::nullopt}));

  Reader empty("");
  EXPECT_EQ(empty.peek(), std::nullopt);
  EXPECT_EQ(empty.advance(), std::nullopt);
  EXPECT_EQ(empty.pos(), 0u);
}

TEST(ReaderSpans, MalformedUtf8NeverCrashes) {
  // Each malformed byte counts as one replacement character.
  std::string text = "\"a\xFF\xC3\" b\xE2\x82 \xF0\x9F\x98\x80";
  Reader reader(text);
  auto forms = reader.read_all();
  ASSERT_TRUE(forms.ok());
  ASSERT_EQ(forms->size(), 3u);
  EXPECT_EQ((*forms)[0].strip_meta().get_if<SharedString>()->view(), "a\uFFFD\uFFFD");
  EXPECT_EQ(span_of((*forms)[1]).col, 6u);
  EXPECT_EQ(span_of((*forms)[2]), (Span{10, 14, 0, 10, std::nullopt}));
}

std::string nested(std::size_t depth, const char* open, const char* close, const char* leaf) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += leaf;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(ReaderDepth, NestingUpToTheLimitReads) {
  std::string text = nested(vm::kMaxReaderDepth - 1, "(", ")", "x");
  Reader reader(text);
  auto forms = reader.read_all();
  ASSERT_TRUE(forms.ok());
  const Value* current = &(*forms)[0];
  std::size_t depth = 0;
  while (const List* list = current->strip_meta().get_if<List>()) {
    ++depth;
    current = &(*list)[0];
  }
  EXPECT_EQ(depth, vm::kMaxReaderDepth - 1);
  EXPECT_EQ(current->strip_meta(), Value::symbol("x"));
}

TEST(ReaderDepth, DeeperTextFailsWithoutExhaustingTheStack) {
  const std::string too_deep = "error: Nesting too deep @" + std::to_string(vm::kMaxReaderDepth) + ".." +
                               std::to_string(vm::kMaxReaderDepth);
  EXPECT_EQ(read_outcome(nested(vm::kMaxReaderDepth, "[", "]", "x")), too_deep);
  EXPECT_EQ(read_outcome(nested(vm::kMaxReaderDepth, "'", "", "x")), too_deep);

  const std::size_t million = 1000000;
  for (const char* open : {"(", "[", "{", "#{", "#(", "'", "@", "`", "~", "~@", "#_"}) {
    std::string outcome = read_outcome(nested(million, open, "", "x"));
    EXPECT_EQ(outcome.rfind("error: Nesting too deep @", 0), 0u) << open << ": " << outcome;
  }
}

// Reads texts nested to the limit on a thread with a deliberately small stack.
void* read_deep_texts(void* result) {
  // Sets, then an anonymous fn whose innermost form sits exactly at the limit (the form that
  // replaces a discarded one is nested in the discard).
  std::string sets_text = nested(vm::kMaxReaderDepth - 5, "#{", "}", "#(% #_a [x 'y])");
  Reader sets(sets_text);
  // An anonymous fn whose body is rewritten all the way down.
  std::string anon_text = "#(" + nested(vm::kMaxReaderDepth - 2, "(", ")", "%") + ")";
  Reader anon(anon_text);
  // Anonymous fns nested to the limit, each building its fn form from what it read (a walk over
  // the body per literal took quadratic time and unbounded recursion), then printed for debugging.
  std::string nested_anon_text = nested(vm::kMaxReaderDepth - 1, "#(", ")", "%2");
  Reader nested_anon(nested_anon_text);
  auto nested_forms = nested_anon.read_all();
  const std::string printed = nested_forms.ok() ? to_debug_string(nested_forms.value()[0]) : "";
  *static_cast<bool*>(result) = sets.read_all().ok() && anon.read_all().ok() &&
                                printed.rfind("(fn [%1 %2] ((fn [%1 %2] ((fn [%1 %2] (", 0) == 0 &&
                                printed.find("#<...>") != std::string::npos;
  return nullptr;
}

// GCC announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QUARVEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVEL_TEST_ASAN 1
#endif
#endif

TEST(ReaderDepth, FitsInASmallThreadStack) {
#if defined(__OPTIMIZE__) && !defined(QUARVEL_TEST_ASAN)
  constexpr std::size_t kStackBytes = 2u << 20;
#else
  constexpr std::size_t kStackBytes = 32u << 20;  // unoptimised and sanitizer frames are larger
#endif
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kStackBytes);
  pthread_t thread;
  bool ok = false;
  ASSERT_EQ(pthread_create(&thread, &attributes, read_deep_texts, &ok), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace quarvel::syntax
