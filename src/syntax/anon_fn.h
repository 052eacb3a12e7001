// Anonymous-function literals #(...): the %-parameters their bodies use, and the fn form built
// from them. The reader notes every symbol as it reads it, so building the literal needs no
// second walk over its body (a walk per enclosing literal made nested literals quadratic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "syntax/result.h"
#include "syntax/value.h"

namespace quarvel::syntax {

// The parameters an anonymous-function body uses, nested literals included.
struct AnonFnArgs {
  bool uses_bare = false;  // a bare % occurred
  bool uses_rest = false;  // %& occurred
  std::uint32_t max_index = 0;

  // Notes one symbol of the body; answers true when it is a bare %, which stands for %1.
  bool note(std::string_view name);
  // Notes a nested literal already built from `inner`: its parameter vector and its rewritten
  // body hold %1 ... %N and %&, which belong to this body too.
  void note_nested(const AnonFnArgs& inner);
  // N of the parameter vector [%1 ... %N]: the largest index, and at least 1 after a bare %.
  std::uint32_t param_count() const;
};

// The N of a parameter symbol %N (N a decimal without leading zero that fits in 32 bits).
std::optional<std::uint32_t> parse_percent_index(std::string_view name);

// (fn [params] body), or the reader message when there are too many parameters. `body` is the
// list read with its bare % symbols already replaced by %1.
Result<Value, std::string> build_anon_fn(const AnonFnArgs& args, Value body);

}  // namespace quarvel::syntax
