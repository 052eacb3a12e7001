// The host value: a self-contained, heap-independent copy of a runtime or syntax value that the
// host binding hands to the host language, with its display, equality and hashing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "persist/hash_map.h"
#include "persist/hash_set.h"
#include "persist/siphash.h"
#include "persist/vector.h"
#include "syntax/rc.h"
#include "syntax/shared_string.h"
#include "vm/value.h"

namespace re2 {
class RE2;
}

namespace quarvel::syntax {
class Value;
}

namespace quarvel::vm {
class VM;
}

namespace quarvel::embed {

class Value;

// Content hash and equality of host values, for the host maps and sets.
struct ValueHash {
  std::uint64_t operator()(const Value& value) const;
};
struct ValueEq {
  bool operator()(const Value& a, const Value& b) const;
};

using ValueVector = persist::Vector<Value>;
using ValueMap = persist::HashMap<Value, Value, ValueHash, ValueEq>;
using ValueSet = persist::HashSet<Value, ValueHash, ValueEq>;
using SharedRegex = std::shared_ptr<const re2::RE2>;

// Variant order is fixed: it numbers the kinds and enters the hash.
enum class ValueKind : std::uint8_t {
  Nil,
  Bool,
  Int,
  Float,
  Ratio,
  String,
  Keyword,
  Symbol,
  List,
  Vector,
  Map,
  Set,
  Regex,
  Opaque,
};

// Placeholder text of a value nested deeper than the conversions follow.
inline constexpr std::string_view kTooDeepText = "nested too deep";

class Value {
 public:
  struct Nil {};
  struct Ratio {
    std::int64_t numer = 0;
    std::int64_t denom = 1;  // kept as given, never reduced here
  };
  struct String {
    syntax::SharedString text;
  };
  struct Keyword {
    syntax::SharedString text;  // without the leading colon
  };
  struct Symbol {
    syntax::SharedString text;
  };
  struct List {
    syntax::Rc<ValueVector> items;  // null for the empty list
  };
  struct Vector {
    syntax::Rc<ValueVector> items;
  };
  struct Map {
    syntax::Rc<ValueMap> entries;  // null for the empty map
  };
  struct Set {
    syntax::Rc<ValueSet> elements;
  };
  struct Regex {
    SharedRegex compiled;
  };
  struct Opaque {
    syntax::SharedString text;
  };
  using Data = std::variant<Nil, bool, std::int64_t, double, Ratio, String, Keyword, Symbol, List, Vector, Map,
                            Set, Regex, Opaque>;

  Value() = default;  // nil

  static Value nil() { return Value(); }
  static Value boolean(bool b) { return Value(Data(std::in_place_type<bool>, b)); }
  static Value integer(std::int64_t i) { return Value(Data(std::in_place_type<std::int64_t>, i)); }
  static Value floating(double d) { return Value(Data(std::in_place_type<double>, d)); }
  static Value ratio(std::int64_t numer, std::int64_t denom) { return Value(Data(Ratio{numer, denom})); }
  static Value string(std::string_view text) { return Value(Data(String{syntax::SharedString(text)})); }
  static Value keyword(std::string_view text) { return Value(Data(Keyword{syntax::SharedString(text)})); }
  static Value symbol(std::string_view text) { return Value(Data(Symbol{syntax::SharedString(text)})); }
  static Value list(ValueVector items);
  static Value vector(ValueVector items);
  static Value map(ValueMap entries);
  static Value set(ValueSet elements);
  static Value regex(SharedRegex compiled) { return Value(Data(Regex{std::move(compiled)})); }
  static Value opaque(std::string_view text) { return Value(Data(Opaque{syntax::SharedString(text)})); }

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  const Data& data() const { return data_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&data_);
  }
  bool is_nil() const { return kind() == ValueKind::Nil; }

  // Payload access; the kind must match.
  bool bool_value() const { return std::get<bool>(data_); }
  std::int64_t int_value() const { return std::get<std::int64_t>(data_); }
  double float_value() const { return std::get<double>(data_); }
  const Ratio& ratio_value() const { return std::get<Ratio>(data_); }
  // The text of a String, Keyword, Symbol or Opaque; empty for other kinds.
  std::string_view text() const;
  // The elements of a List or Vector; empty for other kinds.
  const ValueVector& items() const;
  const ValueMap& entries() const;     // empty unless a Map
  const ValueSet& elements() const;    // empty unless a Set
  const SharedRegex& regex_value() const { return std::get<Regex>(data_).compiled; }
  // The pattern text of a Regex.
  std::string_view pattern() const;

  // The display text (agent output, error texts).
  std::string display() const;
  void display_into(std::string& out) const;

  // SipHash-1-3 with zero keys; consistent with ==.
  std::uint64_t hash() const;
  void hash_into(persist::SipHasher13& hasher) const;

  // Same kind and equal payloads; floats by bit pattern, lists never equal vectors.
  friend bool operator==(const Value& a, const Value& b);

  // Conversions (convert.cpp). None of them fails.
  // Builds the runtime counterpart inside vm (no collection runs while it does).
  vm::VMValue to_vm(vm::VM& vm) const;
  // Reads a runtime value, following heap references; a dead reference reads as nil.
  static Value from_vm(const vm::VM& vm, vm::VMValue value);
  // Converts reader output; spans and namespaces are dropped.
  static Value from_ast(const syntax::Value& value);

 private:
  explicit Value(Data data) : data_(std::move(data)) {}

  Data data_;
};

}  // namespace quarvel::embed
