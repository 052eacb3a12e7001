// Anonymous-function literals: the parameters noted while reading the body, and the fn form.
#include "syntax/anon_fn.h"

#include <algorithm>
#include <string>

#include "vm/limits.h"

namespace quarvel::syntax {

namespace {

constexpr std::uint32_t kMaxU32 = 0xFFFFFFFFu;

}  // namespace

// A bare % answers true so that the reader can rewrite it to %1; %& marks the rest parameter, %N
// raises max_index, and every other symbol is ignored. Noting %3 and then %1 leaves max_index at
// 3.
bool AnonFnArgs::note(std::string_view name) {
  if (name == "%") {
    uses_bare = true;
    return true;
  }
  if (name == "%&") {
    uses_rest = true;
  } else if (std::optional<std::uint32_t> index = parse_percent_index(name)) {
    max_index = std::max(max_index, *index);
  }
  return false;
}

// The inner literal's parameter count stands in for its symbols: an inner body that used %2 makes
// this body take at least two parameters.
void AnonFnArgs::note_nested(const AnonFnArgs& inner) {
  max_index = std::max(max_index, inner.param_count());
  uses_rest = uses_rest || inner.uses_rest;
}

// A bare % with max_index 0 gives 1; a bare % together with %3 gives 3.
std::uint32_t AnonFnArgs::param_count() const {
  return uses_bare ? std::max<std::uint32_t>(max_index, 1) : max_index;
}

std::optional<std::uint32_t> parse_percent_index(std::string_view name) {
  // The second character must be 1 to 9, so %0, %01 and a lone % are refused.
  if (name.size() < 2 || name[0] != '%' || name[1] < '1' || name[1] > '9') return std::nullopt;
  std::uint64_t index = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, in 64 bits, so the sum cannot wrap before it exceeds 32 bits.
    if (index > kMaxU32) return std::nullopt;
  }
  return static_cast<std::uint32_t>(index);
}

Result<Value, std::string> build_anon_fn(const AnonFnArgs& args, Value body) {
  const std::uint32_t count = args.param_count();
  // Refused so that a literal such as %4000000000 cannot build billions of parameter symbols.
  if (count > vm::kMaxAnonFnParams) return fail(std::string("Too many anonymous fn parameters"));

  ValueVector::Builder params;
  for (std::uint32_t i = 1; i <= count; ++i) {
    std::string name = "%";
    name += std::to_string(i);
    params.push_back(Value::symbol(name));
  }
  // The rest parameter follows the numbered ones, e.g. count 2 with %& gives [%1 %2 & %&].
  if (args.uses_rest) {
    params.push_back(Value::symbol("&"));
    params.push_back(Value::symbol("%&"));
  }
  return Value::list_from_iter({Value::symbol("fn"), Value(Vector(params.build())), std::move(body)});
}

}  // namespace quarvel::syntax
