// Syntax equality and the content hash consistent with it; Meta wrappers are transparent to both.
#include <bit>
#include <cstdint>

#include "syntax/value.h"

namespace quarvel::syntax {

// Payloads are at most two words, so a Value stays three words on 32- and 64-bit targets.
static_assert(sizeof(Value) <= 3 * sizeof(std::uint64_t));

namespace {

// Written after each text so that consecutive texts cannot run together: without it, the names
// "ab","c" and "a","bc" would feed identical bytes.
constexpr std::uint8_t kTextTerminator = 0xFF;

void hash_text(persist::SipHasher13& hasher, std::string_view text) {
  hasher.write(text.data(), text.size());
  hasher.write_u8(kTextTerminator);
}

// The flag byte keeps an absent namespace apart from an empty one.
void hash_name(persist::SipHasher13& hasher, const QualifiedName& name) {
  std::optional<std::string_view> ns = name.namespace_();
  hasher.write_u8(ns ? 1 : 0);
  if (ns) hash_text(hasher, *ns);
  hash_text(hasher, name.name());
}

// The same shared payload on both sides is equal without a walk; otherwise sizes are compared
// first, then items pairwise.
bool list_eq(const ValueVector& a, const ValueVector& b) {
  if (&a == &b) return true;  // shared payload
  if (a.size() != b.size()) return false;
  auto left = a.begin();
  for (auto right = b.begin(); right != b.end(); ++left, ++right) {
    if (!(*left == *right)) return false;
  }
  return true;
}

// Each item's hash_into starts with its kind byte, so nested values are delimited in the stream.
void list_hash(persist::SipHasher13& hasher, const ValueVector& items) {
  for (const Value& item : items) item.hash_into(hasher);
}

}  // namespace

// Both sides are unwrapped first, so a form equals the same form with a span: Meta(1, s) == 1.
bool operator==(const Value& lhs, const Value& rhs) {
  const Value& a = lhs.strip_meta();
  const Value& b = rhs.strip_meta();
  // Variants never mix: Int 1, Float 1.0 and the ratio 2/1 are all unequal to each other.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ValueKind::Nil: return true;
    case ValueKind::Bool: return *a.get_if<bool>() == *b.get_if<bool>();
    case ValueKind::Int: return *a.get_if<std::int64_t>() == *b.get_if<std::int64_t>();
    case ValueKind::Ratio: {
      const Ratio& x = *a.get_if<Ratio>();
      const Ratio& y = *b.get_if<Ratio>();
      return x.numer == y.numer && x.denom == y.denom;
    }
    case ValueKind::Float:
      // Comparing bits makes a NaN equal to a NaN with the same bits and 0.0 unequal to -0.0,
      // matching the float hash below.
      return std::bit_cast<std::uint64_t>(*a.get_if<double>()) ==
             std::bit_cast<std::uint64_t>(*b.get_if<double>());
    case ValueKind::String: return *a.get_if<SharedString>() == *b.get_if<SharedString>();
    case ValueKind::Symbol: return *a.get_if<Symbol>() == *b.get_if<Symbol>();
    case ValueKind::Keyword: return *a.get_if<Keyword>() == *b.get_if<Keyword>();
    case ValueKind::List: return list_eq(a.get_if<List>()->items(), b.get_if<List>()->items());
    case ValueKind::Vector:
      return list_eq(a.get_if<Vector>()->items(), b.get_if<Vector>()->items());
    case ValueKind::Map:
      // Delegates to the map container, using ValueEq to compare entry values.
      return a.get_if<Map>()->items().equals(b.get_if<Map>()->items(), ValueEq{});
    case ValueKind::Set: return a.get_if<Set>()->items().equals(b.get_if<Set>()->items());
    case ValueKind::NativeFn:
      // Natives compare by name text, not by the function they call.
      return std::string_view(a.get_if<NativeFn>()->name) == b.get_if<NativeFn>()->name;
    case ValueKind::Meta: return false;  // unreachable after strip_meta
    // Optics compare by object identity, effects by id and atoms by cell identity, never by
    // contents.
    case ValueKind::Optic: return a.get_if<Rc<Optic>>()->same_object(*b.get_if<Rc<Optic>>());
    case ValueKind::Regex: return a.get_if<Regex>()->pattern() == b.get_if<Regex>()->pattern();
    case ValueKind::Effect: return a.get_if<Effect>()->id() == b.get_if<Effect>()->id();
    case ValueKind::Atom: return a.get_if<Atom>()->identity() == b.get_if<Atom>()->identity();
  }
  return false;
}

// Unwraps Meta exactly as == does, so values that compare equal feed identical bytes.
void Value::hash_into(persist::SipHasher13& hasher) const {
  const Value& v = strip_meta();
  // The kind byte comes first, so a List and a Vector with the same items, or Int 0 and Float 0.0,
  // hash differently.
  hasher.write_u8(static_cast<std::uint8_t>(v.kind()));
  switch (v.kind()) {
    case ValueKind::Nil: break;
    case ValueKind::Bool: hasher.write_u8(*v.get_if<bool>() ? 1 : 0); break;
    case ValueKind::Int: hasher.write_i64(*v.get_if<std::int64_t>()); break;
    case ValueKind::Ratio:
      hasher.write_i64(v.get_if<Ratio>()->numer);
      hasher.write_i64(v.get_if<Ratio>()->denom);
      break;
    case ValueKind::Float: hasher.write_u64(std::bit_cast<std::uint64_t>(*v.get_if<double>())); break;
    case ValueKind::String: hash_text(hasher, v.get_if<SharedString>()->view()); break;
    case ValueKind::Symbol: hash_name(hasher, *v.get_if<Symbol>()); break;
    case ValueKind::Keyword: hash_name(hasher, *v.get_if<Keyword>()); break;
    case ValueKind::List: list_hash(hasher, v.get_if<List>()->items()); break;
    case ValueKind::Vector: list_hash(hasher, v.get_if<Vector>()->items()); break;
    // Maps and sets contribute their cached, order-independent entries hash instead of walking
    // entries in storage order.
    case ValueKind::Map: hasher.write_u64(v.get_if<Map>()->entries_hash()); break;
    case ValueKind::Set: hasher.write_u64(v.get_if<Set>()->entries_hash()); break;
    case ValueKind::NativeFn: hash_text(hasher, v.get_if<NativeFn>()->name); break;
    case ValueKind::Meta: break;  // unreachable after strip_meta
    case ValueKind::Optic: hasher.write_u64(v.get_if<Rc<Optic>>()->identity()); break;
    case ValueKind::Regex: hash_text(hasher, v.get_if<Regex>()->pattern()); break;
    case ValueKind::Effect: hasher.write_u64(v.get_if<Effect>()->id()); break;
    case ValueKind::Atom: hasher.write_u64(v.get_if<Atom>()->identity()); break;
  }
}

// Entries are hashed alone and combined by xor, so their order cannot matter.
std::uint64_t Map::entries_hash() const {
  // An empty map has no payload and contributes 0.
  if (!entries_) return 0;
  // Computed once and kept in the shared payload, so every copy of the map reuses it.
  if (!entries_->entries_hash) {
    std::uint64_t combined = 0;
    entries_->entries.for_each([&](const Value& key, const Value& value) {
      // Each entry gets a fresh hasher so that a key and its value are bound together: {a 1, b 2}
      // and {a 2, b 1} combine different entry hashes.
      persist::SipHasher13 entry;
      key.hash_into(entry);
      value.hash_into(entry);
      combined ^= entry.finish();
    });
    entries_->entries_hash = combined;
  }
  return *entries_->entries_hash;
}

std::uint64_t Set::entries_hash() const {
  if (!elements_) return 0;
  if (!elements_->entries_hash) {
    std::uint64_t combined = 0;
    elements_->entries.for_each([&](const Value& element) {
      persist::SipHasher13 entry;
      element.hash_into(entry);
      combined ^= entry.finish();
    });
    elements_->entries_hash = combined;
  }
  return *elements_->entries_hash;
}

// Feeds the whole value into one fresh hasher and finishes it.
std::uint64_t Value::hash() const {
  persist::SipHasher13 hasher;
  hash_into(hasher);
  return hasher.finish();
}

// Adapters that let hashed containers key on Value with this hash and ==.
std::uint64_t ValueHash::operator()(const Value& value) const { return value.hash(); }

bool ValueEq::operator()(const Value& a, const Value& b) const { return a == b; }

}  // namespace quarvel::syntax
