// VMValue: the interpreter's unboxed value (scalars inline, everything else a HeapKey), with the
// tag-and-payload hashing and equality that persistent maps and sets of values use.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "persist/slot_map.h"

namespace quarvel::vm {

// Generational handle of a heap slot (index + version); dead once its slot is freed.
using HeapKey = persist::SlotKey;

// Key of a text in the VM's string interner (symbols, keywords, names, source ids).
using StringKey = std::uint32_t;

// Unsigned 16-bit index into the native table.
using NativeIndex = std::uint16_t;

// Identity of an effect; effects created at run time count up from 1.
using EffectId = std::uint64_t;

// The order is fixed: it is the order of the value-kind hash.
enum class ValueTag : std::uint8_t {
  Nil = 0,
  Bool = 1,
  Int = 2,
  Float = 3,
  Ratio = 4,
  Symbol = 5,
  Keyword = 6,
  HeapRef = 7,
  NativeFn = 8,
};

inline constexpr unsigned kValueTagCount = 9;

// 24 bytes on every target: a tag word, a payload word, and a ratio's denominator.
class VMValue {
 public:
  constexpr VMValue() : tag_(ValueTag::Nil), word_{0}, denom_(0) {}

  static constexpr VMValue nil() { return VMValue(); }
  static constexpr VMValue boolean(bool b) { return VMValue(ValueTag::Bool, b ? 1 : 0); }
  static constexpr VMValue integer(std::int64_t i) { return VMValue(ValueTag::Int, i); }
  static VMValue floating(double d) {
    VMValue v;
    v.tag_ = ValueTag::Float;
    v.word_.f = d;
    return v;
  }
  // Taken as given: arithmetic normalises before it builds one.
  static constexpr VMValue ratio(std::int64_t numer, std::int64_t denom) {
    VMValue v(ValueTag::Ratio, numer);
    v.denom_ = denom;
    return v;
  }
  static constexpr VMValue symbol(StringKey key) { return VMValue(ValueTag::Symbol, key); }
  static constexpr VMValue keyword(StringKey key) { return VMValue(ValueTag::Keyword, key); }
  static VMValue heap_ref(HeapKey key) {
    VMValue v;
    v.tag_ = ValueTag::HeapRef;
    v.word_.key = key;
    return v;
  }
  static constexpr VMValue native_fn(NativeIndex index) { return VMValue(ValueTag::NativeFn, index); }

  constexpr ValueTag tag() const { return tag_; }
  constexpr bool is_nil() const { return tag_ == ValueTag::Nil; }
  constexpr bool is_bool() const { return tag_ == ValueTag::Bool; }
  constexpr bool is_int() const { return tag_ == ValueTag::Int; }
  constexpr bool is_float() const { return tag_ == ValueTag::Float; }
  constexpr bool is_ratio() const { return tag_ == ValueTag::Ratio; }
  constexpr bool is_symbol() const { return tag_ == ValueTag::Symbol; }
  constexpr bool is_keyword() const { return tag_ == ValueTag::Keyword; }
  constexpr bool is_heap_ref() const { return tag_ == ValueTag::HeapRef; }
  constexpr bool is_native_fn() const { return tag_ == ValueTag::NativeFn; }

  // nil and false are the only falsy values.
  constexpr bool is_falsy() const { return tag_ == ValueTag::Nil || (tag_ == ValueTag::Bool && word_.i == 0); }
  constexpr bool is_truthy() const { return !is_falsy(); }

  // Unchecked payload access; the tag must match.
  constexpr bool bool_value() const { return assert(is_bool()), word_.i != 0; }
  constexpr std::int64_t int_value() const { return assert(is_int()), word_.i; }
  double float_value() const { return assert(is_float()), word_.f; }
  constexpr std::int64_t numer() const { return assert(is_ratio()), word_.i; }
  constexpr std::int64_t denom() const { return assert(is_ratio()), denom_; }
  constexpr StringKey symbol_key() const { return assert(is_symbol()), static_cast<StringKey>(word_.i); }
  constexpr StringKey keyword_key() const { return assert(is_keyword()), static_cast<StringKey>(word_.i); }
  // The interned text of a symbol or keyword.
  constexpr StringKey string_key() const {
    return assert(is_symbol() || is_keyword()), static_cast<StringKey>(word_.i);
  }
  HeapKey heap_key() const { return assert(is_heap_ref()), word_.key; }
  constexpr NativeIndex native_index() const { return assert(is_native_fn()), static_cast<NativeIndex>(word_.i); }

  // Checked numeric access: the Int inside, or the Float inside (an Int converts to a double).
  std::optional<std::int64_t> as_int() const {
    if (is_int()) return word_.i;
    return std::nullopt;
  }
  std::optional<double> as_float() const {
    if (is_float()) return word_.f;
    if (is_int()) return static_cast<double>(word_.i);
    return std::nullopt;
  }
  std::optional<HeapKey> as_heap_key() const {
    if (is_heap_ref()) return word_.key;
    return std::nullopt;
  }

  // Tag-and-payload identity: floats by ==, heap references by key (no content comparison).
  friend bool operator==(const VMValue& x, const VMValue& y) {
    if (x.tag_ != y.tag_) return false;
    switch (x.tag_) {
      case ValueTag::Nil:
        return true;
      case ValueTag::Float:
        return x.word_.f == y.word_.f;
      case ValueTag::Ratio:
        return x.word_.i == y.word_.i && x.denom_ == y.denom_;
      case ValueTag::HeapRef:
        return x.word_.key == y.word_.key;
      default:
        return x.word_.i == y.word_.i;
    }
  }

 private:
  constexpr VMValue(ValueTag tag, std::int64_t payload) : tag_(tag), word_{payload}, denom_(0) {}

  friend struct VMValueHash;

  ValueTag tag_;
  union Word {
    std::int64_t i;  // Int, ratio numerator, Bool, Symbol/Keyword key, native index
    double f;
    HeapKey key;
  } word_;
  std::int64_t denom_;
};

static_assert(std::is_trivially_copyable_v<VMValue>);
static_assert(sizeof(VMValue) <= 24);

inline constexpr bool is_falsy(const VMValue& v) { return v.is_falsy(); }
inline constexpr bool is_truthy(const VMValue& v) { return v.is_truthy(); }

// 64-bit finaliser (splitmix64); the persistent collections mix in their own random seed.
inline constexpr std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

struct HeapKeyHash {
  std::uint64_t operator()(const HeapKey& key) const {
    return mix64(static_cast<std::uint64_t>(key.index) | static_cast<std::uint64_t>(key.version) << 32);
  }
};

// Old heap key -> new heap key, produced when a compiled unit's heap is merged into the VM heap.
using KeyRemap = std::unordered_map<HeapKey, HeapKey, HeapKeyHash>;

// Hash by tag and payload, consistent with operator== (so 0.0 and -0.0 hash alike).
struct VMValueHash {
  std::uint64_t operator()(const VMValue& v) const {
    std::uint64_t payload = 0;
    switch (v.tag_) {
      case ValueTag::Nil:
        break;
      case ValueTag::Float: {
        double d = v.word_.f == 0.0 ? 0.0 : v.word_.f;
        std::memcpy(&payload, &d, sizeof payload);
        break;
      }
      case ValueTag::Ratio:
        payload = mix64(static_cast<std::uint64_t>(v.word_.i)) ^ static_cast<std::uint64_t>(v.denom_);
        break;
      case ValueTag::HeapRef:
        payload = static_cast<std::uint64_t>(v.word_.key.index) |
                  static_cast<std::uint64_t>(v.word_.key.version) << 32;
        break;
      default:
        payload = static_cast<std::uint64_t>(v.word_.i);
        break;
    }
    return mix64(payload * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(v.tag_));
  }
};

struct VMValueEq {
  bool operator()(const VMValue& x, const VMValue& y) const { return x == y; }
};

}  // namespace quarvel::vm
