// Questions many forms ask about the shape of their parts: is this a symbol or keyword without a
// namespace (and with a given name)?
#pragma once

#include <string_view>

#include "syntax/value.h"

namespace quarvel::compiler {

// The symbol, when the form is one without a namespace.
inline const syntax::Symbol* plain_symbol(const syntax::Value& value) {
  const auto* symbol = value.strip_meta().get_if<syntax::Symbol>();
  return symbol != nullptr && !symbol->has_namespace() ? symbol : nullptr;
}

inline bool is_plain_symbol(const syntax::Value& value, std::string_view name) {
  const syntax::Symbol* symbol = plain_symbol(value);
  return symbol != nullptr && symbol->name() == name;
}

inline bool is_plain_keyword(const syntax::Value& value, std::string_view name) {
  const auto* keyword = value.strip_meta().get_if<syntax::Keyword>();
  return keyword != nullptr && !keyword->has_namespace() && keyword->name() == name;
}

}  // namespace quarvel::compiler
