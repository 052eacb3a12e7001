// DocEntry: the documentation recorded for a global by def, defn, defmacro or the native table, and
// for each special form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vm/prototype.h"

namespace quarvel::vm {

enum class DefKind : std::uint8_t { Def, Defn, Defmacro, Native, SpecialForm };

struct DocEntry {
  std::string docstring;
  DefKind kind = DefKind::Def;
  std::optional<Span> span;  // head of the defining form; none for natives and special forms
};

}  // namespace quarvel::vm
