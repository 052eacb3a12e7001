// CompileError: the compiler's error record and its display text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "syntax/diagnostic.h"
#include "syntax/span.h"
#include "syntax/value.h"

namespace quarvel::syntax {

// A tagged union of compile failures: each nested struct carries only what its display text needs,
// and display() renders it.
struct CompileErrorKind {
  struct UnsupportedExpression {
    std::string_view type_name;  // static text from Value::type_name
  };
  struct EmptyList {};
  struct InvalidSyntax {
    std::string message;
  };
  struct TooManyLocals {};
  struct TooManyConstants {};
  struct UndefinedVariable {
    std::string name;
  };
  struct UndefinedMacro {
    std::string name;
  };
  struct MacroExpansionError {
    std::string message;
  };
  struct InvalidMacroResult {
    std::string message;
  };
  struct DuplicateParameter {
    std::string name;
  };
  using Data = std::variant<UnsupportedExpression, EmptyList, InvalidSyntax, TooManyLocals,
                            TooManyConstants, UndefinedVariable, UndefinedMacro,
                            MacroExpansionError, InvalidMacroResult, DuplicateParameter>;

  // The conversion is implicit only from an exact alternative after decay. Both
  // CompileError::make(CompileErrorKind::EmptyList{}) and passing a bare alternative compile,
  // while types merely convertible to an alternative are rejected.
  template <class T>
    requires IsPayload<std::decay_t<T>, Data>::value
  CompileErrorKind(T&& alternative) : data(std::forward<T>(alternative)) {}

  // Null when the kind holds a different alternative than T.
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
  std::string display() const;

  Data data;
};

// kind is always set; span, hint and related are optional extras that let a front end point at the
// source text.
struct CompileError {
  CompileErrorKind kind;
  std::optional<Span> span;
  std::optional<Hint> hint;
  std::vector<RelatedSpan> related;

  // An error with no span, hint or related spans; the with_ calls chain.
  static CompileError make(CompileErrorKind kind) { return CompileError{std::move(kind), {}, {}, {}}; }

  // The rvalue overloads update this object and move it out, so a chain like
  // make(k).with_span(s).with_hint(h) copies nothing.
  CompileError with_span(Span where) && {
    span = where;
    return std::move(*this);
  }
  CompileError with_hint(Hint suggestion) && {
    hint = std::move(suggestion);
    return std::move(*this);
  }
  // Each call appends, so related spans keep the order in which they were added.
  CompileError with_related(RelatedSpan other) && {
    related.push_back(std::move(other));
    return std::move(*this);
  }
  // The const& overloads copy first and run the rvalue overload on the copy, leaving the original
  // error unchanged.
  CompileError with_span(Span where) const& { return CompileError(*this).with_span(where); }
  CompileError with_hint(Hint suggestion) const& {
    return CompileError(*this).with_hint(std::move(suggestion));
  }
  CompileError with_related(RelatedSpan other) const& {
    return CompileError(*this).with_related(std::move(other));
  }

  // The display of the kind alone.
  std::string display() const { return kind.display(); }
};

}  // namespace quarvel::syntax
