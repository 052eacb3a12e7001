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

void InternTable::clear() {
  std::fill(entries_.begin(), entries_.end(), Entry{});
  count_ = 0;
}

void InternTable::grow() {
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(old.empty() ? 16 : old.size() * 2, Entry{});
  count_ = 0;
  for (const Entry& e : old)
    if (e.used) insert(e.hash, e.key);
}

}  // namespace quarvel::vm
