// Open-addressing multimap from content hash to interned heap keys.
#include "vm/intern_table.h"

#include <algorithm>

namespace quarvel::vm {

void InternTable::insert(std::uint64_t hash, HeapKey key) {
  if ((count_ + 1) * 4 > entries_.size() * 3) grow();
  const std::size_t mask = entries_.size() - 1;
  std::size_t i = slot_of(hash) & mask;
  while (entries_[i].used) i = (i + 1) & mask;
  entries_[i] = Entry{hash, key, true};
  ++count_;
}

void InternTable::erase(std::uint64_t hash, HeapKey key) {
  if (entries_.empty()) return;
  const std::size_t mask = entries_.size() - 1;
  std::size_t hole = slot_of(hash) & mask;
  for (;; hole = (hole + 1) & mask) {
    const Entry& e = entries_[hole];
    if (!e.used) return;
    if (e.hash == hash && e.key == key) break;
  }
  // Backward shift: every later entry of the run whose home slot is not cyclically after the hole
  // moves into it, so that probing from any home slot still meets no gap before its key.
  for (std::size_t next = (hole + 1) & mask; entries_[next].used; next = (next + 1) & mask) {
    const std::size_t home = slot_of(entries_[next].hash) & mask;
    const bool home_after_hole = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (home_after_hole) continue;
    entries_[hole] = entries_[next];
    hole = next;
  }
  entries_[hole] = Entry{};
  --count_;
}

void InternTable::grow() {
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(old.empty() ? 16 : old.size() * 2, Entry{});
  count_ = 0;
  for (const Entry& e : old)
    if (e.used) insert(e.hash, e.key);
}

}  // namespace quarvel::vm
