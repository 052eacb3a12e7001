// Display texts and construction of reader and compiler error records.
#include <gtest/gtest.h>

#include "syntax/compile_error.h"
#include "syntax/error.h"

namespace quarvel::syntax {
namespace {

// Eval and Exception kinds display their message bare, while Reader, Arity and Type add a fixed
// prefix; IndexOutOfBounds shows the index as given, so -1 against length 0 appears as "-1".
TEST(ErrorDisplay, ErrorKinds) {
  struct Case {
    ErrorKind kind;
    const char* expected;
  };
  // The Recur case carries a value list yet displays a fixed text, and ContinuationUsedTwice with
  // nullopt also displays a fixed text, so neither payload reaches the display.
  std::vector<Case> cases = {
      {ErrorKind::Reader{"Unclosed list"}, "Reader error: Unclosed list"},
      {ErrorKind::Eval{"boom"}, "boom"},
      {ErrorKind::Exception{"thrown"}, "thrown"},
      {ErrorKind::Arity{"2..3", 5}, "Arity error: expected 2..3, got 5"},
      {ErrorKind::Type{"int", "string"}, "Type error: expected int, got string"},
      {ErrorKind::IndexOutOfBounds{5, 3}, "Index 5 out of bounds for length 3"},
      {ErrorKind::IndexOutOfBounds{-1, 0}, "Index -1 out of bounds for length 0"},
      {ErrorKind::Recur{{Value::integer(1)}}, "Internal recur signal"},
      {ErrorKind::ContinuationUsedTwice{std::nullopt},
       "Continuation resumed more than once (one-shot violation)"},
  };
  for (const Case& c : cases) {
    // The kind's own display is checked first, so a mismatch in the wrapped Error below points at
    // Error::display rather than at the kind.
    EXPECT_EQ(c.kind.display(), c.expected);
    // The display of an Error is that of its kind alone.
    Error error{c.kind, Span{1, 2, 3, 4, 5}, {CallFrame{CallFrameKind::Anonymous{}, std::nullopt}},
                {RelatedSpan{Span{}, SpanRole::Binding, "here"}}, Hint(Hint::DidYouMean{"x"})};
    EXPECT_EQ(error.display(), c.expected);
  }
}

// Error::reader builds a record whose kind is Reader and whose optional parts are all absent: no
// span, an empty call stack, no related spans and no hint.
TEST(ErrorDisplay, ReaderConstructor) {
  Error error = Error::reader("Unclosed list");
  EXPECT_EQ(error.display(), "Reader error: Unclosed list");
  ASSERT_NE(error.kind.get_if<ErrorKind::Reader>(), nullptr);
  EXPECT_FALSE(error.span.has_value());
  EXPECT_TRUE(error.call_stack.empty());
  EXPECT_TRUE(error.related.empty());
  EXPECT_FALSE(error.hint.has_value());
}

// Each kind is checked directly and through CompileError::make, so make must keep the kind's text
// unchanged.
TEST(ErrorDisplay, CompileErrorKinds) {
  using K = CompileErrorKind;
  struct Case {
    CompileErrorKind kind;
    const char* expected;
  };
  // The first case takes its text from type_name of an Atom value, so "atom" follows that type
  // name; TooManyLocals and TooManyConstants put their fixed limits into the text.
  std::vector<Case> cases = {
      {K::UnsupportedExpression{Value(Atom(Value())).type_name()}, "unsupported expression: atom"},
      {K::EmptyList{}, "empty list"},
      {K::InvalidSyntax{"bad let"}, "invalid syntax: bad let"},
      {K::TooManyLocals{}, "too many locals (max 256)"},
      {K::TooManyConstants{}, "too many constants (max 65536)"},
      {K::UndefinedVariable{"x"}, "undefined variable: x"},
      {K::UndefinedMacro{"m"}, "undefined macro: m"},
      {K::MacroExpansionError{"oops"}, "macro expansion error: oops"},
      {K::InvalidMacroResult{"optic"}, "invalid macro result: optic"},
      {K::DuplicateParameter{"a"}, "duplicate parameter: a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.kind.display(), c.expected);
    EXPECT_EQ(CompileError::make(c.kind).display(), c.expected);
  }
}

TEST(ErrorDisplay, CompileErrorChaining) {
  // An unchained make leaves span, hint and related empty; the with_ calls below add them.
  CompileError plain = CompileError::make(CompileErrorKind::EmptyList{});
  EXPECT_FALSE(plain.span.has_value());
  EXPECT_FALSE(plain.hint.has_value());
  EXPECT_TRUE(plain.related.empty());

  Span second{10, 11, 2, 3, 1};
  Span first{4, 5, 1, 1, 1};
  // The calls chain on temporaries, and with_related appends, so two calls give two entries in
  // call order; the second entry has no message.
  CompileError error = CompileError::make(CompileErrorKind::DuplicateParameter{"a"})
                           .with_span(second)
                           .with_hint(Hint::UseInstead{"(fn [a b] ...)"})
                           .with_related(RelatedSpan{first, SpanRole::PreviousUse, "first defined here"})
                           .with_related(RelatedSpan{first, SpanRole::Definition, std::nullopt});
  // The display still depends only on the kind, even with a span, a hint and related spans
  // attached.
  EXPECT_EQ(error.display(), "duplicate parameter: a");
  EXPECT_EQ(error.span, second);
  ASSERT_TRUE(error.hint.has_value());
  ASSERT_NE(error.hint->get_if<Hint::UseInstead>(), nullptr);
  EXPECT_EQ(error.hint->get_if<Hint::UseInstead>()->form, "(fn [a b] ...)");
  ASSERT_EQ(error.related.size(), 2u);
  EXPECT_EQ(error.related[0].role, SpanRole::PreviousUse);
  EXPECT_EQ(error.related[0].message, "first defined here");
  // Definition compares as 0 through its underlying integer, so the enum's order is part of what
  // this test checks.
  EXPECT_EQ(static_cast<int>(error.related[1].role), 0);

  // Chaining on an lvalue leaves the original untouched.
  CompileError copy = plain.with_span(first);
  EXPECT_FALSE(plain.span.has_value());
  // The returned copy carries the span, while plain still reports none.
  EXPECT_EQ(copy.span, first);

  // Pinning these numbers means any reordering of SpanRole fails this test.
  EXPECT_EQ(static_cast<int>(SpanRole::Binding), 3);
  EXPECT_EQ(static_cast<int>(SpanRole::Expected), 2);
}

}  // namespace
}  // namespace quarvel::syntax
