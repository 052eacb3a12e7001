// The intern table against a plain model: inserts and erases under hashes that collide and runs
// that wrap around the end of the array, every key still found under its hash afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "vm/intern_table.h"

namespace quarvel::vm {
namespace {

std::set<std::uint32_t> keys_under(const InternTable& table, std::uint64_t hash) {
  std::set<std::uint32_t> found;
  table.find(hash, [&](HeapKey k) {
    found.insert(k.index);
    return false;
  });
  return found;
}

TEST(InternTable, ErasingKeepsEveryOtherKeyReachable) {
  // Hashes whose slots cluster: a handful of distinct values in the low bits (many equal hashes),
  // and high slots that make probe runs wrap past the end of the array.
  std::mt19937 rng(7);
  for (std::uint64_t spread : {1u, 3u, 5u, 17u}) {
    InternTable table;
    std::map<std::uint32_t, std::uint64_t> model;  // key index -> hash
    std::uint32_t next_index = 1;
    for (int step = 0; step < 4000; ++step) {
      const bool erase = !model.empty() && rng() % 3 == 0;
      if (erase) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        table.erase(it->second, HeapKey{it->first, 1});
        model.erase(it);
      } else {
        const std::uint64_t hash = (std::uint64_t{rng() % spread} * 0x9E3779B97F4A7C15ULL) | 0xF;
        table.insert(hash, HeapKey{next_index, 1});
        model.emplace(next_index++, hash);
      }
      ASSERT_EQ(table.size(), model.size());
    }
    std::map<std::uint64_t, std::set<std::uint32_t>> expected;
    for (const auto& [index, hash] : model) expected[hash].insert(index);
    for (const auto& [hash, indices] : expected) EXPECT_EQ(keys_under(table, hash), indices) << "spread " << spread;
    std::size_t entries = 0;
    table.for_each([&](std::uint64_t, HeapKey) { ++entries; });
    EXPECT_EQ(entries, model.size());
  }
}

TEST(InternTable, ErasingAnAbsentKeyChangesNothing) {
  InternTable table;
  table.insert(5, HeapKey{1, 1});
  table.erase(5, HeapKey{2, 1});  // same hash, other key
  table.erase(6, HeapKey{1, 1});  // same key, other hash
  InternTable empty;
  empty.erase(5, HeapKey{1, 1});
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(keys_under(table, 5), std::set<std::uint32_t>{1});
  EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
}  // namespace quarvel::vm
