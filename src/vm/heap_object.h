// The kinds of object that live in the VM heap, and GcCell, the record of one occupied heap slot.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "persist/hash_map.h"
#include "persist/hash_set.h"
#include "persist/vector.h"
#include "syntax/shared_string.h"
#include "vm/frame.h"
#include "vm/value.h"

namespace re2 {
class RE2;
}

namespace quarvel::vm {

// The order is fixed (it shows in hashing and in the collector's tables).
enum class HeapKind : std::uint8_t {
  String = 0,
  Seq = 1,
  Set = 2,
  Map = 3,
  Closure = 4,
  ClosureTemplate = 5,
  Continuation = 6,
  Atom = 7,
  Optic = 8,
  KeyBox = 9,
  Regex = 10,
  Effect = 11,
  Variant = 12,
};

inline constexpr unsigned kHeapKindCount = 13;

// Persistent collections of values; they hash and compare elements by tag and payload, so heap
// objects inside them are found by identity (content lookups canonicalise the key first).
using ValueVector = persist::Vector<VMValue>;
using ValueSet = persist::HashSet<VMValue, VMValueHash, VMValueEq>;
using ValueMap = persist::HashMap<VMValue, VMValue, VMValueHash, VMValueEq>;

// Immutable UTF-8 text, shared between copies.
struct StringObject {
  syntax::SharedString text;

  static StringObject make(std::string_view s) { return {syntax::SharedString(s)}; }
  std::string_view view() const { return text.view(); }
};

enum class SeqKind : std::uint8_t { List = 0, Vector = 1 };

struct SeqData {
  ValueVector data;
  SeqKind kind = SeqKind::List;
};

// A parameter pattern of a clause; constant indexes refer to the clause body's prototype.
class CompiledPattern {
 public:
  struct Bind {
    std::uint8_t slot = 0;
  };
  struct Wildcard {};
  struct Literal {
    std::uint16_t const_idx = 0;
  };
  struct Sequential {
    std::vector<CompiledPattern> required;
    std::shared_ptr<const CompiledPattern> rest;  // null when there is no rest pattern
    std::optional<std::uint8_t> as_slot;
  };
  struct Associative {
    std::vector<std::pair<std::uint16_t, CompiledPattern>> keys;      // key constant, value pattern
    std::vector<std::pair<std::uint16_t, std::uint16_t>> defaults;    // key constant, default constant
    std::optional<std::uint8_t> as_slot;
  };
  struct Variant {
    std::uint16_t type_id = 0;
    std::uint8_t variant_idx = 0;
    std::vector<CompiledPattern> field_patterns;
  };
  enum class Kind : std::uint8_t { Bind, Wildcard, Literal, Sequential, Associative, Variant };

  CompiledPattern() : node_(Wildcard{}) {}
  template <class T>
  CompiledPattern(T node) : node_(std::move(node)) {}

  Kind kind() const { return static_cast<Kind>(node_.index()); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&node_); }
  const auto& node() const { return node_; }

 private:
  std::variant<Bind, Wildcard, Literal, Sequential, Associative, Variant> node_;
};

// One clause of a function: which prototype runs it and how arguments bind.
struct ClauseInfo {
  std::uint32_t proto_idx = 0;
  std::uint8_t arity = 0;
  bool is_variadic = false;
  std::vector<CompiledPattern> patterns;  // empty: parameters bind positionally
  std::optional<std::uint32_t> guard_proto_idx;
};

// Clause arrays are immutable once built and shared between a template and its closures.
using ClauseList = std::shared_ptr<const std::vector<ClauseInfo>>;

struct Closure {
  ClauseList clauses;
  std::vector<VMValue> upvalues;  // written in place by SetUpvalue
};

struct ClosureTemplate {
  ClauseList clauses;
};

// A one-shot captured continuation: everything between a handler's prompt and the perform.
struct Continuation {
  std::vector<VMValue> stack_segment;    // the stack above the prompt's stack length
  std::vector<CapturedFrame> frames;     // the frames above the prompt's frame count
  std::vector<CapturedHandler> handlers;  // the dispatched handler and all above it
  std::uint32_t resume_ip = 0;
  std::uint32_t resume_proto = 0;
  std::uint32_t prompt_sp = 0;
  std::uint32_t prompt_frame = 0;
  // The frame that installed the handler, re-entered by a resumption.
  std::uint32_t body_proto = 0;
  std::uint32_t body_ip = 0;
  std::uint32_t body_fp = 0;
  std::optional<HeapKey> body_closure;  // so resumed code can still read its upvalues
  std::uint32_t body_end_ip = 0;        // the PopHandler that ends the handled region
  std::uint32_t native_depth = 0;       // native re-entry depth at the capture
  // Dispatched from inside a native call to a handler outside it: nothing was captured, the
  // clause runs on top of the performing code and resumes it by returning (a tail call of k).
  bool in_place = false;
  std::uint32_t handler_index = 0;  // the dispatched handler (in-place continuations)
  bool resumed = false;
};

struct AtomCell {
  VMValue value;
};

struct KeyBox {
  VMValue value;
};

enum class CompareOp : std::uint8_t { Gt, Lt, Gte, Lte, Eq, Neq };

// A place (lens) or set of places (traversal) inside nested data.
class OpticKind {
 public:
  struct Key {
    HeapKey key_box;  // KeyBox holding the key value
  };
  struct Index {
    std::int64_t index = 0;  // negative counts from the end
  };
  struct Slice {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;
  };
  struct Each {};
  struct Vals {};
  struct Keys {};
  struct Deep {};
  struct Some {};
  struct Compose {
    std::vector<HeapKey> optics;  // applied in array order
  };
  struct Filtered {
    HeapKey predicate;  // KeyBox (keyword or native) or a function object
  };
  struct When {
    HeapKey predicate;  // KeyBox (native) or a function object
  };
  struct First {
    HeapKey optic;
  };
  struct Custom {
    HeapKey get;
    HeapKey set;
  };
  struct FalsyKey {
    HeapKey key_box;
  };
  struct Compare {
    HeapKey key_box;
    CompareOp op = CompareOp::Eq;
    VMValue value;
  };
  enum class Kind : std::uint8_t {
    Key, Index, Slice, Each, Vals, Keys, Deep, Some, Compose, Filtered, When, First, Custom, FalsyKey, Compare
  };

  template <class T>
  OpticKind(T node) : node_(std::move(node)) {}

  Kind kind() const { return static_cast<Kind>(node_.index()); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&node_); }
  template <class T>
  T* get_if() { return std::get_if<T>(&node_); }
  const auto& node() const { return node_; }

  // Every heap key the optic refers to (what the collector marks and an import rewrites).
  template <class F>
  void for_each_key(F&& f) const;
  template <class F>
  void rewrite_keys(F&& f);

 private:
  std::variant<Key, Index, Slice, Each, Vals, Keys, Deep, Some, Compose, Filtered, When, First, Custom, FalsyKey,
               Compare>
      node_;
};

// Compiled regular expression; RE2 keeps the pattern text.
struct RegexObject {
  std::shared_ptr<const re2::RE2> regex;

  std::string_view pattern() const;  // heap_object.cpp
  // Memory of the compiled expression, an estimate (heap_object.cpp).
  std::size_t approximate_bytes() const;
};

struct Effect {
  EffectId id = 0;
  std::optional<StringKey> name;  // set once, by the first global it is defined to
  std::vector<std::pair<StringKey, std::uint8_t>> ops;  // operation name, arity
};

// Identities of the built-in effects.
inline constexpr EffectId kExnEffectId = 0xFFFF0001;
inline constexpr EffectId kConsoleEffectId = 0xFFFF0002;
inline constexpr EffectId kRandomEffectId = 0xFFFF0004;

using TypeId = std::uint16_t;

// Tag of a variant instance: (type id << 8) | variant index.
constexpr std::uint32_t make_variant_tag(TypeId type_id, std::uint8_t variant_idx) {
  return static_cast<std::uint32_t>(type_id) << 8 | variant_idx;
}
constexpr TypeId tag_type_id(std::uint32_t tag) { return static_cast<TypeId>((tag >> 8) & 0xFFFF); }
constexpr std::uint8_t tag_variant_index(std::uint32_t tag) { return static_cast<std::uint8_t>(tag & 0xFF); }

struct VariantInstance {
  std::uint32_t tag = 0;
  std::vector<VMValue> fields;  // declaration order

  TypeId type_id() const { return tag_type_id(tag); }
  std::uint8_t variant_index() const { return tag_variant_index(tag); }
};

// One heap object. Move-only (a continuation is owned by its object).
class HeapObject {
 public:
  using Storage = std::variant<StringObject, SeqData, ValueSet, ValueMap, Closure, ClosureTemplate,
                               std::unique_ptr<Continuation>, AtomCell, OpticKind, KeyBox, RegexObject, Effect,
                               VariantInstance>;

  HeapObject(StringObject o) : storage_(std::move(o)) {}
  HeapObject(SeqData o) : storage_(std::move(o)) {}
  HeapObject(ValueSet o) : storage_(std::move(o)) {}
  HeapObject(ValueMap o) : storage_(std::move(o)) {}
  HeapObject(Closure o) : storage_(std::move(o)) {}
  HeapObject(ClosureTemplate o) : storage_(std::move(o)) {}
  HeapObject(Continuation o) : storage_(std::make_unique<Continuation>(std::move(o))) {}
  HeapObject(std::unique_ptr<Continuation> o) : storage_(std::move(o)) {}
  HeapObject(AtomCell o) : storage_(o) {}
  HeapObject(OpticKind o) : storage_(std::move(o)) {}
  HeapObject(KeyBox o) : storage_(o) {}
  HeapObject(RegexObject o) : storage_(std::move(o)) {}
  HeapObject(Effect o) : storage_(std::move(o)) {}
  HeapObject(VariantInstance o) : storage_(std::move(o)) {}

  static HeapObject string(std::string_view s) { return HeapObject(StringObject::make(s)); }
  static HeapObject list(ValueVector v) { return HeapObject(SeqData{std::move(v), SeqKind::List}); }
  static HeapObject vector(ValueVector v) { return HeapObject(SeqData{std::move(v), SeqKind::Vector}); }

  HeapObject(HeapObject&&) noexcept = default;
  HeapObject& operator=(HeapObject&&) noexcept = default;
  HeapObject(const HeapObject&) = delete;
  HeapObject& operator=(const HeapObject&) = delete;

  HeapKind kind() const { return static_cast<HeapKind>(storage_.index()); }
  bool is(HeapKind k) const { return kind() == k; }

  // Typed access: a pointer to the payload, or null when the object is of another kind.
  const StringObject* as_string() const { return std::get_if<StringObject>(&storage_); }
  const SeqData* as_seq() const { return std::get_if<SeqData>(&storage_); }
  const ValueSet* as_set() const { return std::get_if<ValueSet>(&storage_); }
  const ValueMap* as_map() const { return std::get_if<ValueMap>(&storage_); }
  const Closure* as_closure() const { return std::get_if<Closure>(&storage_); }
  Closure* as_closure() { return std::get_if<Closure>(&storage_); }
  const ClosureTemplate* as_closure_template() const { return std::get_if<ClosureTemplate>(&storage_); }
  ClosureTemplate* as_closure_template() { return std::get_if<ClosureTemplate>(&storage_); }
  const Continuation* as_continuation() const {
    auto* p = std::get_if<std::unique_ptr<Continuation>>(&storage_);
    return p ? p->get() : nullptr;
  }
  Continuation* as_continuation() {
    auto* p = std::get_if<std::unique_ptr<Continuation>>(&storage_);
    return p ? p->get() : nullptr;
  }
  const AtomCell* as_atom() const { return std::get_if<AtomCell>(&storage_); }
  AtomCell* as_atom() { return std::get_if<AtomCell>(&storage_); }
  const OpticKind* as_optic() const { return std::get_if<OpticKind>(&storage_); }
  const KeyBox* as_key_box() const { return std::get_if<KeyBox>(&storage_); }
  const RegexObject* as_regex() const { return std::get_if<RegexObject>(&storage_); }
  const Effect* as_effect() const { return std::get_if<Effect>(&storage_); }
  Effect* as_effect() { return std::get_if<Effect>(&storage_); }
  const VariantInstance* as_variant() const { return std::get_if<VariantInstance>(&storage_); }

  const Storage& storage() const { return storage_; }
  Storage& storage() { return storage_; }

  // Calls f(HeapKey) for every key this object refers to (the edges the collector follows).
  template <class F>
  void for_each_key(F&& f) const;

  // Replaces every key this object refers to by f(key); sets and maps are rebuilt, since their
  // element hashing follows the keys. Interned objects must not change content this way.
  template <class F>
  void rewrite_keys(F&& f);

 private:
  Storage storage_;
};

// One occupied heap slot. The two flags share the tail word after the hash.
class GcCell {
 public:
  explicit GcCell(HeapObject o) : obj(std::move(o)) {}
  GcCell(HeapObject o, std::uint64_t hash) : obj(std::move(o)), content_hash_(hash), has_hash_(true) {}

  // Present exactly when the object was interned.
  std::optional<std::uint64_t> content_hash() const {
    return has_hash_ ? std::optional<std::uint64_t>(content_hash_) : std::nullopt;
  }
  bool is_interned() const { return has_hash_; }
  // Makes an uninterned object the canonical one for its content (hash: its content hash).
  void set_interned(std::uint64_t hash) {
    content_hash_ = hash;
    has_hash_ = true;
  }

  HeapObject obj;

 private:
  std::uint64_t content_hash_ = 0;
  bool has_hash_ = false;

 public:
  bool marked = false;  // used only during a collection
};

// ---------------------------------------------------------------------------------------------
// Key traversal

namespace detail {
template <class F>
inline void visit_value_key(const VMValue& v, F& f) {
  if (v.is_heap_ref()) f(v.heap_key());
}
template <class F>
inline VMValue rewrite_value_key(const VMValue& v, F& f) {
  return v.is_heap_ref() ? VMValue::heap_ref(f(v.heap_key())) : v;
}
template <class F>
inline void visit_opt_key(const std::optional<HeapKey>& k, F& f) {
  if (k) f(*k);
}
template <class F>
inline void rewrite_opt_key(std::optional<HeapKey>& k, F& f) {
  if (k) k = f(*k);
}
}  // namespace detail

template <class F>
void OpticKind::for_each_key(F&& f) const {
  if (auto* k = get_if<Key>()) f(k->key_box);
  else if (auto* c = get_if<Compose>()) for (HeapKey o : c->optics) f(o);
  else if (auto* fi = get_if<Filtered>()) f(fi->predicate);
  else if (auto* w = get_if<When>()) f(w->predicate);
  else if (auto* fs = get_if<First>()) f(fs->optic);
  else if (auto* cu = get_if<Custom>()) { f(cu->get); f(cu->set); }
  else if (auto* fk = get_if<FalsyKey>()) f(fk->key_box);
  else if (auto* cmp = get_if<Compare>()) { f(cmp->key_box); detail::visit_value_key(cmp->value, f); }
}

template <class F>
void OpticKind::rewrite_keys(F&& f) {
  if (auto* k = get_if<Key>()) k->key_box = f(k->key_box);
  else if (auto* c = get_if<Compose>()) for (HeapKey& o : c->optics) o = f(o);
  else if (auto* fi = get_if<Filtered>()) fi->predicate = f(fi->predicate);
  else if (auto* w = get_if<When>()) w->predicate = f(w->predicate);
  else if (auto* fs = get_if<First>()) fs->optic = f(fs->optic);
  else if (auto* cu = get_if<Custom>()) { cu->get = f(cu->get); cu->set = f(cu->set); }
  else if (auto* fk = get_if<FalsyKey>()) fk->key_box = f(fk->key_box);
  else if (auto* cmp = get_if<Compare>()) {
    cmp->key_box = f(cmp->key_box);
    cmp->value = detail::rewrite_value_key(cmp->value, f);
  }
}

template <class F>
void HeapObject::for_each_key(F&& f) const {
  using detail::visit_opt_key;
  using detail::visit_value_key;
  switch (kind()) {
    case HeapKind::Seq:
      for (const VMValue& v : as_seq()->data) visit_value_key(v, f);
      break;
    case HeapKind::Set:
      for (const VMValue& v : *as_set()) visit_value_key(v, f);
      break;
    case HeapKind::Map:
      as_map()->for_each([&](const VMValue& k, const VMValue& v) {
        visit_value_key(k, f);
        visit_value_key(v, f);
      });
      break;
    case HeapKind::Closure:
      for (const VMValue& v : as_closure()->upvalues) visit_value_key(v, f);
      break;
    case HeapKind::Continuation: {
      const Continuation& c = *as_continuation();
      for (const VMValue& v : c.stack_segment) visit_value_key(v, f);
      for (const CapturedFrame& fr : c.frames) {
        visit_opt_key(fr.closure, f);
        if (fr.handler_guard) f(fr.handler_guard->continuation_key);
      }
      for (const CapturedHandler& h : c.handlers) {
        visit_opt_key(h.handler_closure, f);
        visit_opt_key(h.dispatch_table, f);
      }
      visit_opt_key(c.body_closure, f);
      break;
    }
    case HeapKind::Atom:
      visit_value_key(as_atom()->value, f);
      break;
    case HeapKind::KeyBox:
      visit_value_key(as_key_box()->value, f);
      break;
    case HeapKind::Optic:
      as_optic()->for_each_key(f);
      break;
    case HeapKind::Variant:
      for (const VMValue& v : as_variant()->fields) visit_value_key(v, f);
      break;
    case HeapKind::String:
    case HeapKind::ClosureTemplate:
    case HeapKind::Regex:
    case HeapKind::Effect:
      break;
  }
}

template <class F>
void HeapObject::rewrite_keys(F&& f) {
  using detail::rewrite_opt_key;
  using detail::rewrite_value_key;
  switch (kind()) {
    case HeapKind::Seq: {
      SeqData& s = std::get<SeqData>(storage_);
      ValueVector::Builder b;
      for (const VMValue& v : s.data) b.push_back(rewrite_value_key(v, f));
      s.data = b.build();
      break;
    }
    case HeapKind::Set: {
      ValueSet& s = std::get<ValueSet>(storage_);
      ValueSet::Builder b;
      for (const VMValue& v : s) b.insert(rewrite_value_key(v, f));
      s = b.build();
      break;
    }
    case HeapKind::Map: {
      ValueMap& m = std::get<ValueMap>(storage_);
      ValueMap::Builder b;
      m.for_each([&](const VMValue& k, const VMValue& v) { b.insert(rewrite_value_key(k, f), rewrite_value_key(v, f)); });
      m = b.build();
      break;
    }
    case HeapKind::Closure:
      for (VMValue& v : as_closure()->upvalues) v = rewrite_value_key(v, f);
      break;
    case HeapKind::Continuation: {
      Continuation& c = *as_continuation();
      for (VMValue& v : c.stack_segment) v = rewrite_value_key(v, f);
      for (CapturedFrame& fr : c.frames) {
        rewrite_opt_key(fr.closure, f);
        if (fr.handler_guard) fr.handler_guard->continuation_key = f(fr.handler_guard->continuation_key);
      }
      for (CapturedHandler& h : c.handlers) {
        rewrite_opt_key(h.handler_closure, f);
        rewrite_opt_key(h.dispatch_table, f);
      }
      rewrite_opt_key(c.body_closure, f);
      break;
    }
    case HeapKind::Atom:
      as_atom()->value = rewrite_value_key(as_atom()->value, f);
      break;
    case HeapKind::KeyBox: {
      KeyBox& k = std::get<KeyBox>(storage_);
      k.value = rewrite_value_key(k.value, f);
      break;
    }
    case HeapKind::Optic:
      std::get<OpticKind>(storage_).rewrite_keys(f);
      break;
    case HeapKind::Variant:
      for (VMValue& v : std::get<VariantInstance>(storage_).fields) v = rewrite_value_key(v, f);
      break;
    case HeapKind::String:
    case HeapKind::ClosureTemplate:
    case HeapKind::Regex:
    case HeapKind::Effect:
      break;
  }
}

}  // namespace quarvel::vm
