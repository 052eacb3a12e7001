// Desugaring of anonymous-function literals #(...) into (fn [%1 ... %N & %&] (...)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "syntax/result.h"
#include "syntax/value.h"

namespace quarvel::syntax {

struct AnonFnArgs {
  bool uses_bare = false;  // a bare % occurred
  bool uses_rest = false;  // %& occurred
  std::uint32_t max_index = 0;
};

// The N of a parameter symbol %N (N a decimal without leading zero that fits in 32 bits).
std::optional<std::uint32_t> parse_percent_index(std::string_view name);

// Rebuilds `form` with % replaced by %1, collecting which parameters occur.
Value rewrite_anon_args(const Value& form, AnonFnArgs& args);

// (fn [params] body'), or the reader message when there are too many parameters.
Result<Value, std::string> desugar_anon_fn(const List& body);

}  // namespace quarvel::syntax
