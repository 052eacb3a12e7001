// Persistent hash map: model-based checks against std::unordered_map, canonical shape, collisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "counted.h"
#include "hash_test_support.h"
#include "persist/hash_map.h"

namespace quarvel::persist {
namespace {

using namespace quarvel::persist::testing;
using Model = std::unordered_map<int, int>;

// expect_same checks the map three ways. Range-for must yield each key once, with the model's
// value. for_each must visit exactly size entries. Every model key must be reachable through find
// and find_key.
template <class Map>
void expect_same(const Map& map, const Model& model) {
  ASSERT_EQ(map.size(), model.size());
  ASSERT_EQ(map.empty(), model.empty());
  std::set<int> seen;
  for (const auto& [key, value] : map) {
    ASSERT_TRUE(seen.insert(key.value()).second) << "key " << key.value() << " iterated twice";
    auto it = model.find(key.value());
    ASSERT_NE(it, model.end()) << "unexpected key " << key.value();
    ASSERT_EQ(value.value(), it->second);
  }
  // No duplicates plus an equal count means iteration covered every model key.
  ASSERT_EQ(seen.size(), model.size());
  std::size_t visited = 0;
  // for_each is a separate traversal, so its visits are counted on their own to catch skipped or
  // repeated entries.
  map.for_each([&](const Counted& key, const Counted& value) {
    ++visited;
    ASSERT_EQ(model.at(key.value()), value.value());
  });
  ASSERT_EQ(visited, model.size());
  for (const auto& [key, value] : model) {
    const Counted* found = map.find(key);
    ASSERT_NE(found, nullptr) << "missing key " << key;
    ASSERT_EQ(found->value(), value);
    ASSERT_EQ(map.find_key(key)->value(), key);
  }
}

// The fixture is typed over three hashes: spread keys, groups of four sharing one hash, and all
// keys in one collision node. Maps are locals of the test body and are gone before TearDown, so
// any nonzero live count means a leak or a double destroy.
template <class H>
class HashMapTest : public ::testing::Test {
 protected:
  using Map = HashMap<Counted, Counted, H, CountedEq>;
  void TearDown() override { EXPECT_EQ(Counted::live, 0) << "entries leaked or destroyed twice"; }
};

using HashKinds = ::testing::Types<SpreadHash, GroupHash, ConstHash>;
TYPED_TEST_SUITE(HashMapTest, HashKinds);

TYPED_TEST(HashMapTest, RandomOperationsMatchModel) {
  using Map = typename TestFixture::Map;
  const bool all_collide = std::is_same_v<TypeParam, ConstHash>;
  // Under ConstHash every key sits in one collision node, so it gets the smaller key range.
  const int key_range = all_collide ? 120 : 700;
  for (std::uint64_t seed : {7u, 8u}) {
    Rng rng(seed);
    // versions keeps earlier (map, model) pairs. Starting new edits from them checks that updates
    // never change older maps that share structure.
    std::vector<std::pair<Map, Model>> versions{{Map(), Model()}};
    for (int step = 0; step < 1500; ++step) {
      // One step in four starts from a random retained version. The rest continue from the newest.
      std::size_t pick = rng.below(4) == 0 ? rng.below(versions.size()) : versions.size() - 1;
      Map map = versions[pick].first;
      Model model = versions[pick].second;
      int key = rng.below_int(key_range);
      // Of the eight outcomes, half insert. Cases 4 and 5 erase a present key, case 6 erases a
      // random key that may be absent, and the last rebuilds through a Builder.
      switch (rng.below(8)) {
        case 0:
        case 1:
        case 2:
        case 3: {
          int value = rng.below_int(1000000);
          map = map.insert(key, value);
          model[key] = value;
          break;
        }
        case 4:
        case 5:
          if (!model.empty()) {
            // Erase a present key, found by walking the model from a random bucket.
            auto it = model.begin();
            // This advances at most 19 places through the unordered_map's own order. With 5
            // entries, for example, below(5) picks one of them.
            std::advance(it, static_cast<std::ptrdiff_t>(rng.below(std::min<std::size_t>(model.size(), 20))));
            key = it->first;
          }
          [[fallthrough]];
        case 6: {
          std::size_t before = map.size();
          map = map.erase(key);
          model.erase(key);
          ASSERT_EQ(map.size(), model.size());
          ASSERT_LE(map.size(), before);
          break;
        }
        default: {
          // The Builder is refilled from the model. It then takes the same key twice, and its size
          // must still count that key once.
          typename Map::Builder builder;
          for (const auto& [k, v] : model) builder.insert(k, v);
          builder.insert(key, -1);
          builder.insert(key, -2);  // a later insert of the same key wins
          model[key] = -2;
          ASSERT_EQ(builder.size(), model.size());
          map = builder.build();
          break;
        }
      }
      ASSERT_EQ(map.size(), model.size()) << "step " << step;
      ASSERT_EQ(map.contains(key), model.count(key) == 1);
      // Full comparison runs at steps 0, 20, 40 and so on. Size and contains are checked every
      // step.
      if (step % 20 == 0) {
        ASSERT_NO_FATAL_FAILURE(expect_same(map, model)) << "step " << step;
      }
      versions.emplace_back(std::move(map), std::move(model));
      // After the push there are 25 versions. The erased index is below 24, so the newest version,
      // at index 24, always survives.
      if (versions.size() > 24) versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(rng.below(24)));
      // Every 250 steps, and once more after each seed, all retained versions are rechecked
      // against their models.
      if (step % 250 == 0) {
        for (const auto& [old, old_model] : versions) ASSERT_NO_FATAL_FAILURE(expect_same(old, old_model));
      }
    }
    for (const auto& [old, old_model] : versions) ASSERT_NO_FATAL_FAILURE(expect_same(old, old_model));
  }
}

// Maps with one seed have one shape for one content, whatever the order of updates.
TYPED_TEST(HashMapTest, ShapeDependsOnlyOnContent) {
  using Map = typename TestFixture::Map;
  // With n = 500 the keys are 0, 3, …, 1497.
  const int n = std::is_same_v<TypeParam, ConstHash> ? 60 : 500;
  // Every map here takes this seed, so their node counts and shapes can be compared.
  const std::uint64_t seed = 0x1234abcd5678ef01ULL;
  std::vector<int> keys(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = i * 3;
  Rng rng(99);
  std::vector<int> shuffled = keys;
  // Fisher-Yates shuffle driven by the replayable Rng.
  for (std::size_t i = shuffled.size(); i > 1; --i) std::swap(shuffled[i - 1], shuffled[rng.below(i)]);

  auto insert_all = [&](const std::vector<int>& order) {
    Map map(TypeParam{}, CountedEq{}, seed);
    for (int k : order) map = map.insert(k, k + 1);
    return map;
  };
  Map ascending = insert_all(keys);
  Map random_order = insert_all(shuffled);
  std::vector<int> descending(keys.rbegin(), keys.rend());
  Map reversed = insert_all(descending);

  // Insert a superset, then erase the extra keys in random order.
  std::vector<int> extra;
  // Extras are i*3+1+(i%2): 1, 5, 7, 11 and so on. Each leaves remainder 1 or 2 mod 3, so none
  // equals a real key.
  for (int i = 0; i < n; ++i) extra.push_back(i * 3 + 1 + (i % 2));
  Map pruned(TypeParam{}, CountedEq{}, seed);
  // Extras and real keys are interleaved, so the later erasures happen among real entries.
  for (std::size_t i = 0; i < keys.size(); ++i) pruned = pruned.insert(extra[i], 0).insert(shuffled[i], shuffled[i] + 1);
  for (std::size_t i = extra.size(); i > 1; --i) std::swap(extra[i - 1], extra[rng.below(i)]);
  for (int k : extra) pruned = pruned.erase(k);

  typename Map::Builder builder(TypeParam{}, CountedEq{}, seed);
  for (int k : shuffled) builder.insert(k, k + 1);
  Map built = builder.build();

  Model model;
  for (int k : keys) model[k] = k + 1;
  // All five routes must give the same content, the same node_count and equality with ascending.
  for (const Map* map : {&ascending, &random_order, &reversed, &pruned, &built}) {
    ASSERT_NO_FATAL_FAILURE(expect_same(*map, model));
    EXPECT_EQ(map->node_count(), ascending.node_count());
    EXPECT_TRUE(map->equals(ascending, CountedEq{}));
  }
  // Equal content under another seed compares equal through lookups instead of shape.
  Map other_seed;
  for (int k : descending) other_seed = other_seed.insert(k, k + 1);
  EXPECT_NE(other_seed.seed(), ascending.seed());
  EXPECT_TRUE(other_seed.equals(ascending, CountedEq{}));
  EXPECT_TRUE(ascending.equals(other_seed, CountedEq{}));

  // Erasing everything leaves nothing behind.
  Map emptied = random_order;
  for (int k : keys) emptied = emptied.erase(k);
  EXPECT_TRUE(emptied.empty());
  EXPECT_EQ(emptied.node_count(), 0u);
  // random_order still holds every key, since each erase returned a new map.
  EXPECT_EQ(random_order.size(), keys.size());
}

TYPED_TEST(HashMapTest, EqualsComparesKeysAndValues) {
  using Map = typename TestFixture::Map;
  const std::uint64_t seed = 77;
  Map base(TypeParam{}, CountedEq{}, seed);
  Map other_seed;
  for (int k = 0; k < 40; ++k) {
    base = base.insert(k, k);
    other_seed = other_seed.insert(k, k);
  }
  // Each check runs against a same-seed map and a differently seeded one.
  for (const Map& like : {base, other_seed}) {
    EXPECT_TRUE(base.equals(like, CountedEq{}));
    // Replacing the value of key 5 keeps the size and keys, so only the value comparison can tell
    // them apart.
    EXPECT_FALSE(base.equals(like.insert(5, 6), CountedEq{}));      // one value differs
    EXPECT_FALSE(base.equals(like.erase(5).insert(99, 5), CountedEq{}));  // one key differs
    EXPECT_FALSE(base.equals(like.erase(5), CountedEq{}));          // sizes differ
  }
  EXPECT_TRUE(Map().equals(Map(), CountedEq{}));
}

TYPED_TEST(HashMapTest, InsertReplacesKeyAndValue) {
  using Map = typename TestFixture::Map;
  Map map = Map().insert(1, 10).insert(2, 20);
  // The original map still maps 1 to 10. Erasing an absent key, or erasing from an empty map,
  // leaves the size as it was.
  Map replaced = map.insert(1, 11);
  EXPECT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced.find(1)->value(), 11);
  EXPECT_EQ(map.find(1)->value(), 10);
  EXPECT_EQ(map.erase(3).size(), 2u);
  EXPECT_EQ(Map().erase(3).size(), 0u);
  EXPECT_EQ(Map().find(1), nullptr);
  EXPECT_EQ(Map().begin(), Map().end());
}

using StatefulMap = HashMap<Counted, Counted, ScaledHash, CountedEq>;

TEST(HashMapState, FunctorStateTravelsWithTheMap) {
  // With divisor 1000 every key below 1000 collides; a default functor would spread them instead.
  StatefulMap map(ScaledHash{1000}, CountedEq{});
  for (int k = 0; k < 50; ++k) map = map.insert(k, k);
  // Keys 0 to 49 divided by 1000 all give 0, so they share one collision node.
  EXPECT_EQ(map.node_count(), 2u);  // the root and one collision node
  StatefulMap copy = map.erase(3);
  EXPECT_EQ(copy.node_count(), 2u);
  // The builder is given the same stateful functor, so it produces the same two-node shape.
  StatefulMap::Builder builder(ScaledHash{1000}, CountedEq{});
  for (int k = 0; k < 50; ++k) builder.insert(k, k);
  StatefulMap built = builder.build();
  EXPECT_EQ(built.node_count(), 2u);
  EXPECT_TRUE(built.equals(map, CountedEq{}));
}

struct StringHash {
  std::uint64_t operator()(const std::string& s) const { return std::hash<std::string>{}(s); }
};
struct StringEq {
  bool operator()(const std::string& a, const std::string& b) const { return a == b; }
};

// Both maps are default-constructed and receive identical inserts. Their iteration orders must
// still differ, which requires each default map to get its own seed. equals takes a value
// comparator and ignores order.
TEST(HashMapOrder, IterationOrderFollowsTheSeed) {
  using Map = HashMap<std::string, int, StringHash, StringEq>;
  Map a, b;
  for (int i = 0; i < 200; ++i) {
    a = a.insert(std::to_string(i), i);
    b = b.insert(std::to_string(i), i);
  }
  std::vector<std::string> order_a, order_b;
  for (const auto& entry : a) order_a.push_back(entry.first);
  for (const auto& entry : b) order_b.push_back(entry.first);
  EXPECT_NE(order_a, order_b);
  EXPECT_TRUE(a.equals(b, [](int x, int y) { return x == y; }));
}

}  // namespace
}  // namespace quarvel::persist
