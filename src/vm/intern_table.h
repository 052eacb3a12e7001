// Hash table from a 64-bit content hash to the keys of interned objects with that hash. Several
// keys may share one hash (a real collision), so every interned content stays findable.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/value.h"

namespace quarvel::vm {

class InternTable {
 public:
  // Calls f(HeapKey) for every key entered under hash, until f returns true; returns that key.
  template <class F>
  const HeapKey* find(std::uint64_t hash, F&& f) const {
    if (entries_.empty()) return nullptr;
    const std::size_t mask = entries_.size() - 1;
    for (std::size_t i = slot_of(hash) & mask;; i = (i + 1) & mask) {
      const Entry& e = entries_[i];
      if (!e.used) return nullptr;
      if (e.hash == hash && f(e.key)) return &e.key;
    }
  }
  void insert(std::uint64_t hash, HeapKey key);
  // Removes the entry of key entered under hash, if there is one.
  void erase(std::uint64_t hash, HeapKey key);
  std::size_t size() const { return count_; }
  // Calls f(hash, key) for every entry.
  template <class F>
  void for_each(F&& f) const {
    for (const Entry& e : entries_)
      if (e.used) f(e.hash, e.key);
  }

 private:
  struct Entry {
    std::uint64_t hash = 0;
    HeapKey key;
    bool used = false;
  };
  // Content hashes are already well mixed; fold the high half in for 32-bit size_t.
  static std::size_t slot_of(std::uint64_t hash) { return static_cast<std::size_t>(hash ^ (hash >> 32)); }
  void grow();

  std::vector<Entry> entries_;  // open addressing, linear probing, power-of-two size
  std::size_t count_ = 0;
};

}  // namespace quarvel::vm
