// Host values: construction of the collection kinds, display, content hashing and equality.
#include "embed/value.h"

#include <re2/re2.h>

#include <cstring>

#include "syntax/float_text.h"
#include "syntax/regex_compile.h"

namespace quarvel::embed {

namespace {

// One shared empty vector, returned by reference for every value without items, so items() needs
// no stored vector for them.
const ValueVector& empty_vector() {
  static const ValueVector empty;
  return empty;
}

// Writes each item's display text separated by single spaces, with nothing before the first or
// after the last; the ints 1 2 3 give "1 2 3".
template <class Items>
void display_items(const Items& items, std::string& out) {
  bool first = true;
  for (const Value& item : items) {
    if (!first) out += ' ';
    first = false;
    item.display_into(out);
  }
}

// Copies the double's bytes into an integer; equality and hashing both use these bits, so 0.0 and
// -0.0 differ while a NaN equals a NaN with the same bit pattern.
std::uint64_t float_bits(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// The length goes in before the bytes, so inside a list the texts "ab","c" and "a","bc" feed the
// hasher different streams.
void hash_text(persist::SipHasher13& hasher, std::string_view text) {
  hasher.write_u64(text.size());
  hasher.write(text.data(), text.size());
}

}  // namespace

// These let the persistent maps and sets use hash() and ==, which agree with each other.
std::uint64_t ValueHash::operator()(const Value& value) const { return value.hash(); }
bool ValueEq::operator()(const Value& a, const Value& b) const { return a == b; }

// An empty vector leaves items null, which items() reads as the shared empty vector; only a
// non-empty vector is moved into a new Rc.
Value Value::list(ValueVector items) {
  List list;
  if (!items.empty()) list.items = syntax::Rc<ValueVector>::make(std::move(items));
  return Value(Data(std::move(list)));
}

Value Value::vector(ValueVector items) {
  Vector vector;
  if (!items.empty()) vector.items = syntax::Rc<ValueVector>::make(std::move(items));
  return Value(Data(std::move(vector)));
}

// Same null-for-empty rule as list(); entries() reads a null Rc as an empty map.
Value Value::map(ValueMap entries) {
  Map map;
  if (!entries.empty()) map.entries = syntax::Rc<ValueMap>::make(std::move(entries));
  return Value(Data(std::move(map)));
}

Value Value::set(ValueSet elements) {
  Set set;
  if (!elements.empty()) set.elements = syntax::Rc<ValueSet>::make(std::move(elements));
  return Value(Data(std::move(set)));
}

std::string_view Value::text() const {
  switch (kind()) {
    case ValueKind::String:
      return std::get<String>(data_).text.view();
    case ValueKind::Keyword:
      return std::get<Keyword>(data_).text.view();
    case ValueKind::Symbol:
      return std::get<Symbol>(data_).text.view();
    case ValueKind::Opaque:
      return std::get<Opaque>(data_).text.view();
    default:
      return {};
  }
}

// A List and a Vector store their items alike, so either match sets the pointer; a null Rc or any
// other kind yields the shared empty vector.
const ValueVector& Value::items() const {
  const syntax::Rc<ValueVector>* items = nullptr;
  if (const auto* list = get_if<List>()) items = &list->items;
  if (const auto* vector = get_if<Vector>()) items = &vector->items;
  return items != nullptr && *items ? **items : empty_vector();
}

const ValueMap& Value::entries() const {
  static const ValueMap empty;
  const auto* map = get_if<Map>();
  return map != nullptr && map->entries ? *map->entries : empty;
}

const ValueSet& Value::elements() const {
  static const ValueSet empty;
  const auto* set = get_if<Set>();
  return set != nullptr && set->elements ? *set->elements : empty;
}

// A Regex holding no compiled pattern reads as empty text, the same as a value of another kind.
std::string_view Value::pattern() const {
  const auto* regex = get_if<Regex>();
  if (regex == nullptr || !regex->compiled) return {};
  return syntax::regex_source(regex->compiled);
}

std::string Value::display() const {
  std::string out;
  display_into(out);
  return out;
}

// Appends rather than returning, so a nested collection builds one string; string text goes
// between quotes as stored, and keywords get their colon back.
void Value::display_into(std::string& out) const {
  switch (kind()) {
    case ValueKind::Nil:
      out += "nil";
      break;
    case ValueKind::Bool:
      out += bool_value() ? "true" : "false";
      break;
    case ValueKind::Int:
      out += std::to_string(int_value());
      break;
    case ValueKind::Float:
      syntax::append_float_with_point(out, float_value());
      break;
    case ValueKind::Ratio:
      out += std::to_string(ratio_value().numer);
      out += '/';
      out += std::to_string(ratio_value().denom);
      break;
    case ValueKind::String:
      out += '"';
      out += text();
      out += '"';
      break;
    case ValueKind::Keyword:
      out += ':';
      out += text();
      break;
    case ValueKind::Symbol:
      out += text();
      break;
    case ValueKind::List:
      out += '(';
      display_items(items(), out);
      out += ')';
      break;
    case ValueKind::Vector:
      out += '[';
      display_items(items(), out);
      out += ']';
      break;
    case ValueKind::Set:
      out += "#{";
      display_items(elements(), out);
      out += '}';
      break;
    // Entries appear in the map's iteration order, separated by a comma and a space, with one
    // space between key and value: a map of :a to 1 gives {:a 1}.
    case ValueKind::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : entries()) {
        if (!first) out += ", ";
        first = false;
        key.display_into(out);
        out += ' ';
        value.display_into(out);
      }
      out += '}';
      break;
    }
    case ValueKind::Regex:
      out += "#\"";
      out += pattern();
      out += '"';
      break;
    case ValueKind::Opaque:
      out += "#<";
      out += text();
      out += '>';
      break;
  }
}

// Starts a fresh hasher for each call; hash_into lets collections feed their items into the
// caller's hasher instead.
std::uint64_t Value::hash() const {
  persist::SipHasher13 hasher;
  hash_into(hasher);
  return hasher.finish();
}

void Value::hash_into(persist::SipHasher13& hasher) const {
  // The kind byte goes first, so an Int and a Float, or a List and a Vector with the same items,
  // hash apart, matching == which requires the same kind.
  hasher.write_u8(static_cast<std::uint8_t>(kind()));
  switch (kind()) {
    case ValueKind::Nil:
      break;
    case ValueKind::Bool:
      hasher.write_u8(bool_value() ? 1 : 0);
      break;
    case ValueKind::Int:
      hasher.write_i64(int_value());
      break;
    case ValueKind::Float:
      hasher.write_u64(float_bits(float_value()));
      break;
    case ValueKind::Ratio:
      hasher.write_i64(ratio_value().numer);
      hasher.write_i64(ratio_value().denom);
      break;
    case ValueKind::String:
    case ValueKind::Keyword:
    case ValueKind::Symbol:
    case ValueKind::Opaque:
      hash_text(hasher, text());
      break;
    case ValueKind::Regex:
      hash_text(hasher, pattern());
      break;
    case ValueKind::List:
    case ValueKind::Vector:
      // The item count precedes the items, so [[1] 2] and [[1 2]] feed different streams even
      // though their innermost bytes match.
      hasher.write_u64(items().size());
      for (const Value& item : items()) item.hash_into(hasher);
      break;
    case ValueKind::Map: {
      // Order-independent: XOR of one separate hash per entry.
      std::uint64_t combined = 0;
      for (const auto& [key, value] : entries()) {
        persist::SipHasher13 entry;
        key.hash_into(entry);
        value.hash_into(entry);
        combined ^= entry.finish();
      }
      hasher.write_u64(combined);
      break;
    }
    // Each element is hashed on its own and the results are XORed, so the result does not depend
    // on iteration order; an empty set contributes 0.
    case ValueKind::Set: {
      std::uint64_t combined = 0;
      for (const Value& element : elements()) combined ^= element.hash();
      hasher.write_u64(combined);
      break;
    }
  }
}

// Kinds must match before payloads are compared, so switching on a's kind alone covers both
// values.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Nil:
      return true;
    case ValueKind::Bool:
      return a.bool_value() == b.bool_value();
    case ValueKind::Int:
      return a.int_value() == b.int_value();
    case ValueKind::Float:
      return float_bits(a.float_value()) == float_bits(b.float_value());
    case ValueKind::Ratio:
      return a.ratio_value().numer == b.ratio_value().numer && a.ratio_value().denom == b.ratio_value().denom;
    case ValueKind::String:
    case ValueKind::Keyword:
    case ValueKind::Symbol:
    case ValueKind::Opaque:
      return a.text() == b.text();
    case ValueKind::Regex:
      return a.pattern() == b.pattern();
    case ValueKind::List:
    case ValueKind::Vector:
      // Items are compared in order, each pair through ValueEq, which calls back into this
      // operator for nested values.
      return a.items().equals(b.items(), ValueEq{});
    case ValueKind::Map:
      return a.entries().equals(b.entries(), ValueEq{});
    case ValueKind::Set:
      return a.elements().equals(b.elements());
  }
  return false;
}

}  // namespace quarvel::embed
