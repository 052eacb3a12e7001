// Anonymous-function literals: find the %-parameters used in the body and build the fn form.
#include "syntax/anon_fn.h"

#include <string>
#include <vector>

#include "vm/limits.h"

namespace quarvel::syntax {

namespace {

constexpr std::uint32_t kMaxU32 = 0xFFFFFFFFu;

bool rewrite(const Value& form, AnonFnArgs& args, Value& out);

void note_symbol(const Symbol& symbol, AnonFnArgs& args) {
  if (symbol.name() == "%&") {
    args.uses_rest = true;
  } else if (std::optional<std::uint32_t> index = parse_percent_index(symbol.name())) {
    if (*index > args.max_index) args.max_index = *index;
  }
}

// The walk recurses once per level of the form, so building is kept out of its frames, and
// unchanged sub-forms are shared rather than rebuilt (nested literals were rewritten already).
[[gnu::noinline]] void build_meta(Value& inner, const Span& span, Value& out) {
  out = Value::meta(std::move(inner), span);
}

[[gnu::noinline]] void build_items(ValueKind kind, std::vector<Value>& items, Value& out) {
  ValueVector vector = ValueVector::from_range(items.begin(), items.end());
  out = kind == ValueKind::List ? Value(List(std::move(vector))) : Value(Vector(std::move(vector)));
}

// Starts the copy of `items` at the first changed element, or appends to a started copy.
[[gnu::noinline]] void record_item(std::vector<Value>& rewritten, const ValueVector& items,
                                   std::size_t index, Value& item) {
  if (rewritten.empty()) {
    rewritten.reserve(items.size());
    for (std::size_t i = 0; i < index; ++i) rewritten.push_back(items[i]);
  }
  rewritten.push_back(std::move(item));
}

bool rewrite_items(ValueKind kind, const ValueVector& items, AnonFnArgs& args, Value& out) {
  std::vector<Value> rewritten;  // stays empty while nothing has changed
  const std::size_t count = items.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (rewrite(items[i], args, out)) {
      record_item(rewritten, items, i, out);
    } else if (!rewritten.empty()) {
      out = items[i];
      record_item(rewritten, items, i, out);
    }
  }
  if (rewritten.empty()) return false;
  build_items(kind, rewritten, out);
  return true;
}

[[gnu::noinline]] bool rewrite_map(const Map& map, AnonFnArgs& args, Value& out) {
  bool changed = false;
  ValueMap::Builder builder;
  map.items().for_each([&](const Value& key, const Value& value) {
    Value new_key;
    Value new_value;
    if (rewrite(key, args, new_key)) changed = true; else new_key = key;
    if (rewrite(value, args, new_value)) changed = true; else new_value = value;
    builder.insert(std::move(new_key), std::move(new_value));
  });
  if (changed) out = Value(Map(builder.build()));
  return changed;
}

[[gnu::noinline]] bool rewrite_set(const Set& set, AnonFnArgs& args, Value& out) {
  bool changed = false;
  ValueSet::Builder builder;
  set.items().for_each([&](const Value& element) {
    Value new_element;
    if (rewrite(element, args, new_element)) changed = true; else new_element = element;
    builder.insert(std::move(new_element));
  });
  if (changed) out = Value(Set(builder.build()));
  return changed;
}

// Sets `out` and returns true when `form` changes.
bool rewrite(const Value& form, AnonFnArgs& args, Value& out) {
  switch (form.kind()) {
    case ValueKind::Meta: {
      const Meta& meta = *form.get_if<Meta>();
      Value inner;
      if (!rewrite(meta.value(), args, inner)) return false;
      build_meta(inner, meta.span(), out);
      return true;
    }
    case ValueKind::Symbol: {
      const Symbol& symbol = *form.get_if<Symbol>();
      if (symbol.name() == "%") {
        args.uses_bare = true;
        out = Value::symbol("%1");
        return true;
      }
      note_symbol(symbol, args);
      return false;
    }
    case ValueKind::List:
      return rewrite_items(ValueKind::List, form.get_if<List>()->items(), args, out);
    case ValueKind::Vector:
      return rewrite_items(ValueKind::Vector, form.get_if<Vector>()->items(), args, out);
    case ValueKind::Map: return rewrite_map(*form.get_if<Map>(), args, out);
    case ValueKind::Set: return rewrite_set(*form.get_if<Set>(), args, out);
    default: return false;
  }
}

}  // namespace

std::optional<std::uint32_t> parse_percent_index(std::string_view name) {
  if (name.size() < 2 || name[0] != '%' || name[1] < '1' || name[1] > '9') return std::nullopt;
  std::uint64_t index = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::uint64_t>(c - '0');
    if (index > kMaxU32) return std::nullopt;
  }
  return static_cast<std::uint32_t>(index);
}

Value rewrite_anon_args(const Value& form, AnonFnArgs& args) {
  Value rewritten;
  return rewrite(form, args, rewritten) ? rewritten : form;
}

Result<Value, std::string> desugar_anon_fn(const List& body) {
  AnonFnArgs args;
  Value rewritten = rewrite_anon_args(Value(body), args);
  std::uint32_t count = args.max_index;
  if (args.uses_bare && count < 1) count = 1;
  // Refused so that a literal such as %4000000000 cannot build billions of parameter symbols.
  if (count > vm::kMaxAnonFnParams) return fail(std::string("Too many anonymous fn parameters"));

  ValueVector::Builder params;
  for (std::uint32_t i = 1; i <= count; ++i) {
    std::string name = "%";
    name += std::to_string(i);
    params.push_back(Value::symbol(name));
  }
  if (args.uses_rest) {
    params.push_back(Value::symbol("&"));
    params.push_back(Value::symbol("%&"));
  }
  return Value::list_from_iter({Value::symbol("fn"), Value(Vector(params.build())), rewritten});
}

}  // namespace quarvel::syntax
