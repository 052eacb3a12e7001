// Trie shapes for keys placed at chosen positions: deep paths, collision nodes, and the collapse of
// both on erase back to the canonical form.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "counted.h"
#include "hash_test_support.h"
#include "persist/hash_map.h"
#include "persist/hash_set.h"

namespace quarvel::persist {
namespace {

using testing::Counted;
using testing::CountedEq;

constexpr std::uint64_t kSeed = 0x5eed5eed5eed5eedULL;

std::uint64_t inverse_of(std::uint64_t odd) {
  std::uint64_t x = odd;
  for (int i = 0; i < 6; ++i) x *= 2 - odd * x;
  return x;
}

// The key hash whose trie position under kSeed is `position`.
std::uint64_t hash_for_position(std::uint64_t position) {
  std::uint64_t h = position;
  h ^= h >> 33;
  h *= inverse_of(0xc4ceb9fe1a85ec53ULL);
  h ^= h >> 33;
  h *= inverse_of(0xff51afd7ed558ccdULL);
  h ^= h >> 33;
  return h ^ kSeed;
}

// Trie position of each key, chosen by the test.
std::map<int, std::uint64_t>& positions() {
  static std::map<int, std::uint64_t> table;
  return table;
}

struct PlacedHash {
  std::uint64_t operator()(const Counted& c) const { return hash_for_position(positions().at(c.value())); }
};

using Map = HashMap<Counted, Counted, PlacedHash, CountedEq>;
using Set = HashSet<Counted, PlacedHash, CountedEq>;

// A position from its five-bit chunks, lowest level first.
std::uint64_t path(std::vector<std::uint64_t> chunks) {
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) p |= chunks[i] << (5 * i);
  return p;
}

Map map_of(const std::vector<int>& keys) {
  Map map(PlacedHash{}, CountedEq{}, kSeed);
  for (int k : keys) map = map.insert(k, k * 10);
  return map;
}

void expect_holds(const Map& map, const std::vector<int>& keys) {
  ASSERT_EQ(map.size(), keys.size());
  for (int k : keys) {
    ASSERT_NE(map.find(k), nullptr) << k;
    EXPECT_EQ(map.find(k)->value(), k * 10);
  }
  std::size_t iterated = 0;
  for (const auto& entry : map) {
    EXPECT_EQ(entry.second.value(), entry.first.value() * 10);
    ++iterated;
  }
  EXPECT_EQ(iterated, keys.size());
}

class ChampShapeTest : public ::testing::Test {
 protected:
  void SetUp() override { positions().clear(); }
  void TearDown() override {
    positions().clear();
    EXPECT_EQ(Counted::live, 0);
  }
};

TEST_F(ChampShapeTest, SharedPrefixNestsAndCollapsesOnErase) {
  positions() = {{1, path({3, 7, 9, 1})}, {2, path({3, 7, 9, 2})}, {3, path({4})}};
  Map both = map_of({1, 2, 3});
  ASSERT_NO_FATAL_FAILURE(expect_holds(both, {1, 2, 3}));
  EXPECT_EQ(both.node_count(), 4u);  // root, two single-child levels, the node holding 1 and 2
  Map one = both.erase(2);
  ASSERT_NO_FATAL_FAILURE(expect_holds(one, {1, 3}));
  EXPECT_EQ(one.node_count(), 1u);  // 1 moves back up into the root
  EXPECT_TRUE(one.equals(map_of({3, 1}), CountedEq{}));
  ASSERT_NO_FATAL_FAILURE(expect_holds(both, {1, 2, 3}));
}

TEST_F(ChampShapeTest, KeysDifferingOnlyInTopBitsUseEveryLevel) {
  const std::uint64_t low = 0x0123456789abcdefULL & ((std::uint64_t{1} << 60) - 1);
  positions() = {{1, low}, {2, low | (std::uint64_t{1} << 60)}, {3, low | (std::uint64_t{9} << 60)},
                 {4, low}, {5, low}};
  Map deep = map_of({1, 2});
  ASSERT_NO_FATAL_FAILURE(expect_holds(deep, {1, 2}));
  EXPECT_EQ(deep.node_count(), 13u);
  // Keys 4 and 5 collide fully with 1: a collision node below the last level, the deepest path there is.
  Map deepest = deep.insert(4, 40).insert(5, 50).insert(3, 30);
  ASSERT_NO_FATAL_FAILURE(expect_holds(deepest, {1, 2, 3, 4, 5}));
  EXPECT_EQ(deepest.node_count(), 14u);
  Map back = deepest.erase(2).erase(3);
  ASSERT_NO_FATAL_FAILURE(expect_holds(back, {1, 4, 5}));
  EXPECT_EQ(back.node_count(), 2u);  // the collision node hangs directly off the root again
  EXPECT_EQ(back.erase(4).erase(5).node_count(), 1u);
  EXPECT_TRUE(back.erase(4).erase(5).equals(map_of({1}), CountedEq{}));
}

TEST_F(ChampShapeTest, CollisionNodeMovesUpWhenItsNeighbourLeaves) {
  positions() = {{1, path({1, 2, 3})}, {2, path({1, 2, 3})}, {3, path({1, 2, 4})}, {4, path({1, 2, 3})}};
  Map full = map_of({1, 2, 3});
  EXPECT_EQ(full.node_count(), 4u);  // root, level 1, level 2 holding 3 and the collision node
  Map without = full.erase(3);
  ASSERT_NO_FATAL_FAILURE(expect_holds(without, {1, 2}));
  EXPECT_EQ(without.node_count(), 2u);
  EXPECT_TRUE(without.equals(map_of({2, 1}), CountedEq{}));
  // Growing and shrinking the collision node keeps it in place; its last key goes inline.
  Map three = without.insert(4, 40);
  ASSERT_NO_FATAL_FAILURE(expect_holds(three, {1, 2, 4}));
  EXPECT_EQ(three.node_count(), 2u);
  EXPECT_EQ(three.erase(1).node_count(), 2u);
  Map single = three.erase(1).erase(4);
  ASSERT_NO_FATAL_FAILURE(expect_holds(single, {2}));
  EXPECT_EQ(single.node_count(), 1u);
  EXPECT_EQ(single.erase(2).node_count(), 0u);
  ASSERT_NO_FATAL_FAILURE(expect_holds(full, {1, 2, 3}));
}

TEST_F(ChampShapeTest, EraseOrderDoesNotChangeTheResult) {
  // Keys in clusters that share prefixes of different lengths, two of them fully colliding.
  positions() = {{1, path({5})},          {2, path({5, 1})},      {3, path({5, 1, 7})}, {4, path({5, 1, 7})},
                 {5, path({5, 1, 8})},    {6, path({6, 1, 7})},   {7, path({5, 2})},    {8, path({5, 1, 7, 3})},
                 {9, path({5, 1, 7, 3})}, {10, path({0, 0, 0, 0, 1})}};
  std::vector<int> all = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Map full = map_of(all);
  ASSERT_NO_FATAL_FAILURE(expect_holds(full, all));
  testing::Rng rng(5);
  for (int round = 0; round < 200; ++round) {
    std::vector<int> order = all;
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
    std::size_t keep = rng.below(order.size() + 1);
    std::vector<int> kept(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep));
    Map pruned = full;
    for (std::size_t i = keep; i < order.size(); ++i) pruned = pruned.erase(order[i]);
    Map direct = map_of(kept);
    ASSERT_NO_FATAL_FAILURE(expect_holds(pruned, kept));
    ASSERT_EQ(pruned.node_count(), direct.node_count()) << "round " << round;
    ASSERT_TRUE(pruned.equals(direct, CountedEq{}));
    Set set(PlacedHash{}, CountedEq{}, kSeed);
    for (int k : order) set = set.insert(k);
    for (std::size_t i = keep; i < order.size(); ++i) set = set.erase(order[i]);
    ASSERT_EQ(set.size(), keep);
    ASSERT_EQ(set.node_count(), direct.node_count());
  }
}

}  // namespace
}  // namespace quarvel::persist
