// Value: the immutable syntax tree the reader produces and the compiler consumes.
// Copies are cheap: every composite payload is a shared handle.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "persist/siphash.h"
#include "syntax/is_payload.h"
#include "syntax/collections.h"
#include "syntax/effect.h"
#include "syntax/list.h"
#include "syntax/rc.h"
#include "syntax/shared_string.h"
#include "syntax/span.h"
#include "syntax/symbol.h"

namespace re2 {
class RE2;
}

namespace quarvel::syntax {

struct Optic;
struct NativeCallable;
// MetaNode and AtomCell each contain a Value, so they can be defined only after Value is complete;
// Meta and Atom hold them through Rc handles, which keeps those handles one pointer wide.
struct MetaNode;
struct AtomCell;

// Variant tags, in the fixed order that also numbers them 0-17.
enum class ValueKind : std::uint8_t {
  // The order must match the alternatives of Value::Data, because kind() casts the variant index
  // to this enum and hash_into writes that number into every hash.
  Nil,
  Bool,
  Int,
  Ratio,
  Float,
  String,
  Symbol,
  Keyword,
  List,
  Vector,
  Map,
  Set,
  NativeFn,
  Meta,
  Optic,
  Regex,
  Effect,
  Atom,
};

struct Nil {};

// Stored as given: equality compares numer and denom field by field, so 2/4 and 1/2 differ unless
// the producer reduced them.
struct Ratio {
  std::int64_t numer = 0;
  std::int64_t denom = 1;
};

struct NativeFn {
  const char* name = "";  // static text
  Rc<NativeCallable> func;
};

// Wraps a form with the span of its source text.
class Meta {
 public:
  Meta(Value value, Span span);
  const Value& value() const;
  const Span& span() const;

 private:
  // A handle rather than an inline Value, which lets Value contain Meta despite the recursion and
  // keeps copies cheap.
  Rc<MetaNode> node_;
};

struct Regex {
  // Two Regex values are equal, and hash alike, when their pattern text matches, whatever compiled
  // object each holds.
  std::shared_ptr<const re2::RE2> compiled;
  std::string_view pattern() const;
};

class Effect {
 public:
  // The data moves into one shared node, and equality and hashing use only its id.
  explicit Effect(EffectData data) : data_(Rc<EffectData>::make(std::move(data))) {}
  EffectId id() const { return data_->id; }
  const std::optional<SharedString>& name() const { return data_->name; }
  const OpSignatureMap& ops() const { return data_->ops; }

 private:
  Rc<EffectData> data_;
};

// Every copy shares one cell, so a store through any copy is seen by a load through any other;
// equality and hashing use the cell's identity, not its contents.
class Atom {
 public:
  explicit Atom(Value initial);
  Value load() const;
  // Declared const because the write goes through the cell's mutable member. It replaces the
  // Rc<Value> instead of writing into it, so a Value obtained by an earlier load is unaffected.
  void store(Value value) const;
  std::uintptr_t identity() const { return cell_.identity(); }

 private:
  Rc<AtomCell> cell_;
};

class Value {
 public:
  using Data = std::variant<Nil, bool, std::int64_t, Ratio, double, SharedString, Symbol, Keyword,
                            List, Vector, Map, Set, NativeFn, Meta, Rc<Optic>, Regex, Effect, Atom>;

  // Nil is the variant's first alternative, so default construction yields nil.
  Value() = default;  // nil
  // Only types that IsPayload accepts for Data can be wrapped, and in_place_type<T> picks the
  // alternative by exact type, so an int64_t argument cannot drift into bool or double through
  // conversion.
  template <class T>
    requires IsPayload<T, Data>::value
  explicit Value(T payload) : data_(std::in_place_type<T>, std::move(payload)) {}

  static Value nil() { return Value(); }
  static Value boolean(bool b) { return Value(b); }
  static Value integer(std::int64_t i) { return Value(i); }
  // Not reduced here: ratio(2, 4) stays 2/4.
  static Value ratio(std::int64_t numer, std::int64_t denom) { return Value(Ratio{numer, denom}); }
  static Value floating(double d) { return Value(d); }
  static Value string(std::string_view text) { return Value(SharedString(text)); }
  static Value symbol(std::string_view name) { return Value(Symbol(SharedString(name))); }
  static Value symbol(std::string_view ns, std::string_view name) {
    return Value(Symbol(ns, SharedString(name)));
  }
  static Value keyword(std::string_view name) { return Value(Keyword(SharedString(name))); }
  static Value keyword(std::string_view ns, std::string_view name) {
    return Value(Keyword(ns, SharedString(name)));
  }
  static Value meta(Value value, Span span) { return Value(Meta(std::move(value), span)); }

  // Accepts any range whose elements can be explicitly turned into a Value, either Values or bare
  // payloads.
  template <class Range>
  static Value list_from_iter(const Range& values) {
    return Value(List(collect(values)));
  }
  static Value list_from_iter(std::initializer_list<Value> values) {
    return Value(List(collect(values)));
  }
  template <class Range>
  static Value vector_from_iter(const Range& values) {
    return Value(Vector(collect(values)));
  }
  static Value vector_from_iter(std::initializer_list<Value> values) {
    return Value(Vector(collect(values)));
  }

  // Valid only while ValueKind mirrors the order of Data.
  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  const Data& data() const { return data_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(data_);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data_);
  }
  // A nil wrapped in Meta reports false here.
  bool is_nil() const { return kind() == ValueKind::Nil; }

  // The innermost non-Meta value and the span of the outermost Meta, if any.
  struct SplitMeta {
    // Refers into this Value or a MetaNode it shares, so it stays valid only while the split Value
    // lives.
    const Value& value;
    std::optional<Span> span;
  };
  SplitMeta split_meta() const;
  const Value& strip_meta() const;
  std::optional<Span> meta_span() const;

  // Name used in messages ("vector", "symbol", ...); Meta reports the wrapped value's name.
  std::string_view type_name() const;

  // Content hash consistent with ==: SipHash-1-3 with zero keys.
  std::uint64_t hash() const;
  void hash_into(persist::SipHasher13& hasher) const;

  // Syntax equality: spans never matter, variants never mix, floats compare bit patterns.
  friend bool operator==(const Value& a, const Value& b);

 private:
  template <class Range>
  static ValueVector collect(const Range& values) {
    typename ValueVector::Builder builder;
    for (const auto& value : values) builder.push_back(Value(value));
    return builder.build();
  }

  // Copying a Value copies this variant; its composite alternatives hold shared handles.
  Data data_;
};

struct MetaNode {
  Value value;
  Span span;
};

struct AtomCell {
  // Mutable so that Atom::store, a const method, can swap in a new value.
  mutable Rc<Value> current;
};

inline Meta::Meta(Value value, Span span) : node_(Rc<MetaNode>::make(MetaNode{std::move(value), span})) {}
inline const Value& Meta::value() const { return node_->value; }
inline const Span& Meta::span() const { return node_->span; }

inline Atom::Atom(Value initial)
    : cell_(Rc<AtomCell>::make(AtomCell{Rc<Value>::make(std::move(initial))})) {}
inline Value Atom::load() const { return *cell_->current; }
// Makes a fresh Rc<Value> instead of mutating the old one.
inline void Atom::store(Value value) const { cell_->current = Rc<Value>::make(std::move(value)); }

// Defined here, after Value is complete; iteration runs over items(), so an empty collection walks
// the shared empty container.
inline auto List::begin() const { return items().begin(); }
inline auto List::end() const { return items().end(); }
inline auto Vector::begin() const { return items().begin(); }
inline auto Vector::end() const { return items().end(); }
inline auto Map::begin() const { return items().begin(); }
inline auto Map::end() const { return items().end(); }
inline auto Set::begin() const { return items().begin(); }
inline auto Set::end() const { return items().end(); }

}  // namespace quarvel::syntax
