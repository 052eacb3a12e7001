// Value construction helpers, collection handles, Meta inspection and type names.
#include "syntax/value.h"

#include <re2/re2.h>

#include "syntax/regex_compile.h"

namespace quarvel::syntax {

namespace {

// Returned by items() of an empty List or Vector, which holds no payload, so callers always get a
// reference without any allocation.
const ValueVector& empty_vector() {
  static const ValueVector empty;
  return empty;
}

}  // namespace

// An empty input leaves items_ null; every accessor below treats null as empty, so empty lists
// allocate nothing.
List::List(ValueVector items) {
  if (!items.empty()) items_ = Rc<ValueVector>::make(std::move(items));
}
const ValueVector& List::items() const { return items_ ? *items_ : empty_vector(); }
std::size_t List::len() const { return items_ ? items_->size() : 0; }
const Value* List::get(std::size_t index) const { return items_ ? items_->get(index) : nullptr; }
// Unlike get(), this reads items_ unchecked: the caller must hold a non-empty list and an index
// below len().
const Value& List::operator[](std::size_t index) const { return (*items_)[index]; }

// Zero or one item leaves nothing after the head; otherwise the tail is sliced from index 1, so (a
// b c) gives (b c).
List List::rest() const {
  if (len() <= 1) return List();
  return List(items_->slice(1, items_->size()));
}

// The arguments of a call form are every item after the head: (f x y) gives [x, y], and a list
// shorter than two items gives none.
std::vector<Value> List::args_vec() const {
  std::vector<Value> args;
  if (len() < 2) return args;
  args.reserve(len() - 1);
  for (std::size_t i = 1; i < len(); ++i) args.push_back((*items_)[i]);
  return args;
}

Vector::Vector(ValueVector items) {
  if (!items.empty()) items_ = Rc<ValueVector>::make(std::move(items));
}
const ValueVector& Vector::items() const { return items_ ? *items_ : empty_vector(); }
std::size_t Vector::len() const { return items_ ? items_->size() : 0; }
const Value* Vector::get(std::size_t index) const { return items_ ? items_->get(index) : nullptr; }
const Value& Vector::operator[](std::size_t index) const { return (*items_)[index]; }

// The cached entries hash starts unset ({}) and entries_hash() fills it on first use.
Map::Map(ValueMap entries) {
  if (!entries.empty()) {
    entries_ = Rc<HashedEntries<ValueMap>>::make(HashedEntries<ValueMap>{std::move(entries), {}});
  }
}
const ValueMap& Map::items() const {
  static const ValueMap empty;
  return entries_ ? entries_->entries : empty;
}
std::size_t Map::len() const { return entries_ ? entries_->entries.size() : 0; }
const Value* Map::find(const Value& key) const {
  return entries_ ? entries_->entries.find(key) : nullptr;
}

Set::Set(ValueSet elements) {
  if (!elements.empty()) {
    elements_ = Rc<HashedEntries<ValueSet>>::make(HashedEntries<ValueSet>{std::move(elements), {}});
  }
}
const ValueSet& Set::items() const {
  static const ValueSet empty;
  return elements_ ? elements_->entries : empty;
}
std::size_t Set::len() const { return elements_ ? elements_->entries.size() : 0; }
bool Set::contains(const Value& element) const {
  return elements_ ? elements_->entries.contains(element) : false;
}

// The text is read back from the compiled expression, so it is what equality and hashing compare.
std::string_view Regex::pattern() const {
  return regex_source(compiled);
}

// Only a Meta at the top yields a span; Meta(Meta(x, inner), outer) splits into x and outer.
Value::SplitMeta Value::split_meta() const {
  const Meta* outer = get_if<Meta>();
  if (outer == nullptr) return SplitMeta{*this, std::nullopt};
  return SplitMeta{strip_meta(), outer->span()};
}

// Unwraps every nested Meta layer, not just one.
const Value& Value::strip_meta() const {
  const Value* current = this;
  while (const Meta* meta = current->get_if<Meta>()) current = &meta->value();
  return *current;
}

// Looks only at the outermost layer and does not unwrap.
std::optional<Span> Value::meta_span() const {
  if (const Meta* meta = get_if<Meta>()) return meta->span();
  return std::nullopt;
}

std::string_view Value::type_name() const {
  switch (strip_meta().kind()) {
    case ValueKind::Nil: return "nil";
    case ValueKind::Bool: return "bool";
    case ValueKind::Int: return "int";
    case ValueKind::Ratio: return "ratio";
    case ValueKind::Float: return "float";
    case ValueKind::String: return "string";
    case ValueKind::Symbol: return "symbol";
    case ValueKind::Keyword: return "keyword";
    case ValueKind::List: return "list";
    case ValueKind::Vector: return "vector";
    case ValueKind::Map: return "map";
    case ValueKind::Set: return "set";
    case ValueKind::NativeFn: return "native-fn";
    case ValueKind::Meta: break;  // unreachable after strip_meta
    case ValueKind::Optic: return "optic";
    case ValueKind::Regex: return "regex";
    case ValueKind::Effect: return "effect";
    case ValueKind::Atom: return "atom";
  }
  // Reached only for Meta, which strip_meta has already removed, so in practice it is never
  // returned.
  return "meta";
}

}  // namespace quarvel::syntax
