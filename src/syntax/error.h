// Error: the reader's error record (call stack, related spans, hint) and its display text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "syntax/diagnostic.h"
#include "syntax/shared_string.h"
#include "syntax/span.h"
#include "syntax/value.h"

namespace quarvel::syntax {

struct CallFrameKind {
  struct UserFn {
    SharedString name;
  };
  struct Anonymous {};
  struct Native {
    std::string name;
  };
  struct Effect {
    std::string effect;
    std::string op;
  };
  struct Handler {
    std::string effect;
    std::string op;
  };
  using Data = std::variant<UserFn, Anonymous, Native, Effect, Handler>;

  template <class T>
    requires IsPayload<std::decay_t<T>, Data>::value
  CallFrameKind(T&& alternative) : data(std::forward<T>(alternative)) {}

  Data data;
};

struct CallFrame {
  CallFrameKind kind;
  std::optional<Span> span;
};

struct ErrorKind {
  struct Reader {
    std::string message;
  };
  struct Eval {
    std::string message;
  };
  struct Exception {
    std::string message;
  };
  struct Arity {
    std::string expected;  // already formatted: a count or a range
    std::size_t got = 0;
  };
  struct Type {
    std::string expected;
    std::string got;
  };
  struct IndexOutOfBounds {
    std::int64_t index = 0;
    std::size_t len = 0;
  };
  struct Recur {
    std::vector<Value> values;
  };
  struct ContinuationUsedTwice {
    std::optional<Span> first_span;
  };
  using Data = std::variant<Reader, Eval, Exception, Arity, Type, IndexOutOfBounds, Recur,
                            ContinuationUsedTwice>;

  template <class T>
    requires IsPayload<std::decay_t<T>, Data>::value
  ErrorKind(T&& alternative) : data(std::forward<T>(alternative)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }
  std::string display() const;

  Data data;
};

struct Error {
  ErrorKind kind;
  std::optional<Span> span;
  std::vector<CallFrame> call_stack;  // innermost last
  std::vector<RelatedSpan> related;
  std::optional<Hint> hint;

  // A Reader error with no span, stack, related spans or hint.
  static Error reader(std::string message);

  // The display of the kind alone.
  std::string display() const { return kind.display(); }
};

}  // namespace quarvel::syntax
