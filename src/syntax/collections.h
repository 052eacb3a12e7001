// Vector, Map and Set payloads of syntax values: handles to shared persistent collections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "persist/hash_map.h"
#include "persist/hash_set.h"
#include "persist/vector.h"
#include "syntax/rc.h"

namespace quarvel::syntax {

class Value;

// Content hash and equality of syntax values (meta-transparent), for maps and sets.
struct ValueHash {
  std::uint64_t operator()(const Value& value) const;
};
struct ValueEq {
  bool operator()(const Value& a, const Value& b) const;
};

using ValueVector = persist::Vector<Value>;
using ValueMap = persist::HashMap<Value, Value, ValueHash, ValueEq>;
using ValueSet = persist::HashSet<Value, ValueHash, ValueEq>;

class Vector {
 public:
  Vector() = default;
  explicit Vector(ValueVector items);

  const ValueVector& items() const;
  std::size_t len() const;
  bool is_empty() const { return len() == 0; }
  const Value* get(std::size_t index) const;
  const Value& operator[](std::size_t index) const;
  auto begin() const;  // defined in value.h
  auto end() const;

 private:
  Rc<ValueVector> items_;  // null for the empty vector
};

// The order-independent hash of a map's entries or a set's elements is cached beside them, so
// hashing nested maps and sets costs time proportional to their size only once.
template <class Entries>
struct HashedEntries {
  Entries entries;
  mutable std::optional<std::uint64_t> entries_hash;
};

class Map {
 public:
  Map() = default;
  explicit Map(ValueMap entries);

  const ValueMap& items() const;
  std::size_t len() const;
  bool is_empty() const { return len() == 0; }
  const Value* find(const Value& key) const;
  // Xor of the SipHash of every key-then-value pair (fixed keys).
  std::uint64_t entries_hash() const;
  auto begin() const;  // pairs in unspecified order; defined in value.h
  auto end() const;

 private:
  Rc<HashedEntries<ValueMap>> entries_;  // null for the empty map
};

class Set {
 public:
  Set() = default;
  explicit Set(ValueSet elements);

  const ValueSet& items() const;
  std::size_t len() const;
  bool is_empty() const { return len() == 0; }
  bool contains(const Value& element) const;
  // Xor of the SipHash of every element (fixed keys).
  std::uint64_t entries_hash() const;
  auto begin() const;  // unspecified order; defined in value.h
  auto end() const;

 private:
  Rc<HashedEntries<ValueSet>> elements_;  // null for the empty set
};

}  // namespace quarvel::syntax
