// Generational slot map: reserved index 0, LIFO reuse with new versions, dead keys, stable storage.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "counted.h"
#include "persist/slot_map.h"

namespace quarvel::persist {
namespace {

using testing::Counted;

// After each test Counted::live must be zero again, so every element the map constructed was
// destroyed by erase or by the map's destructor.
class SlotMapTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(Counted::live, 0); }
};

TEST_F(SlotMapTest, FreshMapHandsOutIndexesFromOne) {
  SlotMap<Counted> slots;
  EXPECT_EQ(slots.size(), 0u);
  EXPECT_EQ(slots.slot_count(), 0u);
  // Index 0 is reserved, so the first insert gets index 1.
  SlotKey a = slots.insert(10);
  SlotKey b = slots.insert(20);
  EXPECT_EQ(a.index, 1u);
  EXPECT_EQ(b.index, 2u);
  // slot_count includes the reserved slot 0, so two inserts give 3.
  EXPECT_EQ(slots.slot_count(), 3u);
  EXPECT_EQ(slots.size(), 2u);
  // The default key, and an index-0 key even when it carries a live version, both resolve to
  // nothing.
  EXPECT_EQ(slots.get(SlotKey{}), nullptr);
  EXPECT_EQ(slots.get(SlotKey{0, a.version}), nullptr);
  EXPECT_EQ(slots.at_index(0), nullptr);
  // An index past the allocated slots returns nullptr rather than reading out of range.
  EXPECT_EQ(slots.get(SlotKey{7, 1}), nullptr);  // beyond the slots handed out
  EXPECT_EQ(slots.at_index(99), nullptr);
}

TEST_F(SlotMapTest, ReuseIsLastFreedFirstWithNewVersion) {
  SlotMap<Counted> slots;
  std::vector<SlotKey> keys;
  for (int i = 0; i < 5; ++i) keys.push_back(slots.insert(i));
  EXPECT_TRUE(slots.erase(keys[1]));
  EXPECT_TRUE(slots.erase(keys[3]));
  // Erasing an already erased key returns false, and the size stays at 3.
  EXPECT_FALSE(slots.erase(keys[3]));
  EXPECT_EQ(slots.size(), 3u);

  // The freed slots are reused last-freed-first: 3, then 1; only after them does a fresh slot 6
  // follow indexes 1 to 5.
  SlotKey reused3 = slots.insert(30);
  SlotKey reused1 = slots.insert(10);
  SlotKey fresh = slots.insert(50);
  EXPECT_EQ(reused3.index, keys[3].index);
  EXPECT_EQ(reused1.index, keys[1].index);
  EXPECT_EQ(fresh.index, 6u);
  EXPECT_NE(reused3.version, keys[3].version);
  EXPECT_NE(reused1.version, keys[1].version);

  // The old keys stay dead although their slots are occupied again.
  for (SlotKey dead : {keys[1], keys[3]}) {
    EXPECT_EQ(slots.get(dead), nullptr);
    EXPECT_FALSE(slots.contains(dead));
    EXPECT_FALSE(slots.erase(dead));
  }
  EXPECT_EQ(slots.get(reused3)->value(), 30);
  EXPECT_EQ(slots.key_at(reused3.index), reused3);
  // Three survivors plus three new inserts make 6.
  EXPECT_EQ(slots.size(), 6u);

  // Many cycles through one slot never repeat a version.
  SlotKey previous = reused3;
  // Erasing and reinserting 100 times through one index must give a new version each time, and
  // each retired key must stay dead.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(slots.erase(previous));
    SlotKey next = slots.insert(i);
    ASSERT_EQ(next.index, previous.index);
    ASSERT_NE(next.version, previous.version);
    ASSERT_EQ(slots.get(previous), nullptr);
    previous = next;
  }
}

TEST_F(SlotMapTest, PointersStayValidAcrossInserts) {
  SlotMap<std::string> slots;
  SlotKey first = slots.insert(std::string(100, 'a'));
  // get hands out a mutable pointer into the map's storage.
  std::string* where = slots.get(first);
  std::vector<SlotKey> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back(slots.insert(std::to_string(i)));
  // After 5000 more inserts the same pointer must still be returned, so the storage does not move
  // as the map grows.
  EXPECT_EQ(slots.get(first), where);
  EXPECT_EQ(*where, std::string(100, 'a'));
  *slots.get(keys[4000]) = "changed";
  EXPECT_EQ(*slots.get(keys[4000]), "changed");
}

// Random inserts and erases against a std::map model; iteration is in index order.
TEST_F(SlotMapTest, RandomOperationsMatchModel) {
  SlotMap<Counted> slots;
  std::map<std::uint32_t, std::pair<SlotKey, int>> model;
  std::vector<SlotKey> dead;
  testing::Rng rng(11);
  for (int step = 0; step < 4000; ++step) {
    // An empty model always inserts; otherwise below(5) < 3 inserts with probability 3/5, so the
    // map grows on average while still reusing freed slots.
    if (model.empty() || rng.below(5) < 3) {
      SlotKey key = slots.insert(step);
      ASSERT_NE(key.index, 0u);
      // A new key must never carry the index of an entry that is still live.
      ASSERT_EQ(model.count(key.index), 0u);
      model[key.index] = {key, step};
    } else {
      auto it = model.begin();
      // Picks a random live entry by its position in the index-ordered model.
      std::advance(it, static_cast<std::ptrdiff_t>(rng.below(model.size())));
      ASSERT_TRUE(slots.erase(it->second.first));
      dead.push_back(it->second.first);
      model.erase(it);
    }
    ASSERT_EQ(slots.size(), model.size());
  }
  // Every erased key stays dead, even when its index has been handed out again.
  for (SlotKey key : dead) ASSERT_EQ(slots.get(key), nullptr);
  std::vector<std::uint32_t> visited;
  // for_each must visit only occupied slots, each with its current key and value, in increasing
  // index order, matching the model's ordered keys.
  slots.for_each([&](SlotKey key, Counted& value) {
    visited.push_back(key.index);
    ASSERT_EQ(model.at(key.index).first, key);
    ASSERT_EQ(value.value(), model.at(key.index).second);
  });
  std::vector<std::uint32_t> expected;
  for (const auto& entry : model) expected.push_back(entry.first);
  EXPECT_EQ(visited, expected);
  std::size_t occupied = 0;
  // The scan also covers slot 0 and the free slots; at_index is non-null only for occupied ones.
  for (std::uint32_t i = 0; i < slots.slot_count(); ++i) {
    if (slots.at_index(i) == nullptr) continue;
    ++occupied;
    EXPECT_EQ(slots.key_at(i), model.at(i).first);
  }
  EXPECT_EQ(occupied, model.size());
}

TEST_F(SlotMapTest, KeysHashAndCompare) {
  // a and c are equal, while b differs from them in version only.
  SlotKey a{3, 1}, b{3, 3}, c{3, 1};
  EXPECT_EQ(a, c);
  EXPECT_NE(a, b);
  EXPECT_EQ(SlotKeyHash{}(a), SlotKeyHash{}(c));
  EXPECT_NE(SlotKeyHash{}(a), SlotKeyHash{}(b));
  // std::hash<SlotKey> is usable too, so keys can go into standard unordered containers, and it
  // agrees on equal keys.
  EXPECT_EQ(std::hash<SlotKey>{}(a), std::hash<SlotKey>{}(c));
}

}  // namespace
}  // namespace quarvel::persist
