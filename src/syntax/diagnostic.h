// Related spans and hints: the extra data an error carries to help a front end point at the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "syntax/is_payload.h"
#include "syntax/span.h"

namespace quarvel::syntax {

enum class SpanRole : std::uint8_t {
  Definition = 0,
  PreviousUse = 1,
  Expected = 2,
  Binding = 3,
};

struct RelatedSpan {
  Span span;
  SpanRole role = SpanRole::Definition;
  std::optional<std::string> message;
};

struct Hint {
  struct DidYouMean {
    std::string name;
  };
  struct MissingArgument {
    std::string description;
  };
  struct ExtraArgument {
    std::size_t expected = 0;
  };
  struct UseInstead {
    std::string form;
  };
  using Data = std::variant<DidYouMean, MissingArgument, ExtraArgument, UseInstead>;

  template <class T>
    requires IsPayload<std::decay_t<T>, Data>::value
  Hint(T&& alternative) : data(std::forward<T>(alternative)) {}

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data);
  }

  Data data;
};

}  // namespace quarvel::syntax
