// What a host effect handler answers: resume the perform with a value, or abort the handled
// computation with it.
#pragma once

#include <cstdint>

#include "embed/value.h"

namespace quarvel::embed {

struct HandlerResult {
  enum class Kind : std::uint8_t { Resume, Abort };
  Kind kind = Kind::Resume;
  Value value;

  static HandlerResult resume(Value v) { return {Kind::Resume, std::move(v)}; }
  static HandlerResult abort(Value v) { return {Kind::Abort, std::move(v)}; }
};

}  // namespace quarvel::embed
