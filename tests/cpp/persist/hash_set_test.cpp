// Persistent hash set: model-based checks against std::unordered_set, with and without collisions.
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>
#include <vector>

#include "counted.h"
#include "hash_test_support.h"
#include "persist/hash_set.h"

namespace quarvel::persist {
namespace {

using namespace quarvel::persist::testing;
using Model = std::unordered_set<int>;

// This mirrors the map check. Iteration must yield each element once, for_each must count size
// visits, and every model element must answer to both contains and find.
template <class Set>
void expect_same(const Set& set, const Model& model) {
  ASSERT_EQ(set.size(), model.size());
  std::set<int> seen;
  for (const Counted& item : set) {
    ASSERT_TRUE(seen.insert(item.value()).second) << "element " << item.value() << " iterated twice";
    ASSERT_EQ(model.count(item.value()), 1u) << "unexpected element " << item.value();
  }
  ASSERT_EQ(seen.size(), model.size());
  std::size_t visited = 0;
  set.for_each([&](const Counted&) { ++visited; });
  ASSERT_EQ(visited, model.size());
  for (int x : model) {
    ASSERT_TRUE(set.contains(x)) << "missing " << x;
    ASSERT_EQ(set.find(x)->value(), x);
  }
}

// The fixture is typed over spread, grouped and fully colliding hashes. TearDown requires every
// Counted to be destroyed exactly once.
template <class H>
class HashSetTest : public ::testing::Test {
 protected:
  using Set = HashSet<Counted, H, CountedEq>;
  void TearDown() override { EXPECT_EQ(Counted::live, 0) << "elements leaked or destroyed twice"; }
};

using HashKinds = ::testing::Types<SpreadHash, GroupHash, ConstHash>;
TYPED_TEST_SUITE(HashSetTest, HashKinds);

TYPED_TEST(HashSetTest, RandomOperationsMatchModel) {
  using Set = typename TestFixture::Set;
  // The fully colliding hash gets the smaller value range.
  const int range = std::is_same_v<TypeParam, ConstHash> ? 100 : 600;
  Rng rng(21);
  std::vector<std::pair<Set, Model>> versions{{Set(), Model()}};
  for (int step = 0; step < 2000; ++step) {
    // Versions are kept and branched from exactly as in the map test, so older sets must stay
    // unchanged.
    std::size_t pick = rng.below(4) == 0 ? rng.below(versions.size()) : versions.size() - 1;
    Set set = versions[pick].first;
    Model model = versions[pick].second;
    int x = rng.below_int(range);
    // Of the six outcomes, three insert, two erase a value that may be absent, and one rebuilds
    // through a Builder.
    switch (rng.below(6)) {
      case 0:
      case 1:
      case 2:
        set = set.insert(x);
        model.insert(x);
        break;
      case 3:
      case 4:
        set = set.erase(x);
        model.erase(x);
        break;
      default: {
        // x goes into the Builder twice but must count once in its size.
        typename Set::Builder builder;
        for (int y : model) builder.insert(y);
        builder.insert(x);
        builder.insert(x);
        model.insert(x);
        ASSERT_EQ(builder.size(), model.size());
        set = builder.build();
        break;
      }
    }
    ASSERT_EQ(set.size(), model.size());
    ASSERT_EQ(set.contains(x), model.count(x) == 1);
    if (step % 20 == 0) {
      ASSERT_NO_FATAL_FAILURE(expect_same(set, model)) << "step " << step;
    }
    versions.emplace_back(std::move(set), std::move(model));
    if (versions.size() > 24) versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(rng.below(24)));
  }
  for (const auto& [old, old_model] : versions) ASSERT_NO_FATAL_FAILURE(expect_same(old, old_model));
}

// All four sets hold 0 to 89. Since 7 and 11 share no factor with 90, i*7%90 and i*11%90 visit
// each value once; for example, i = 13 gives 91 % 90 = 1 and 143 % 90 = 53.
TYPED_TEST(HashSetTest, EqualityIgnoresOrderAndSeed) {
  using Set = typename TestFixture::Set;
  const std::uint64_t seed = 1234;
  Set up(TypeParam{}, CountedEq{}, seed), down(TypeParam{}, CountedEq{}, seed), other_seed;
  typename Set::Builder builder(TypeParam{}, CountedEq{}, seed);
  for (int i = 0; i < 90; ++i) {
    up = up.insert(i);
    down = down.insert(89 - i);
    other_seed = other_seed.insert(i * 7 % 90);
    builder.insert(i * 11 % 90);
  }
  Set built = builder.build();
  for (const Set* s : {&down, &other_seed, &built}) {
    EXPECT_TRUE(up.equals(*s));
    EXPECT_TRUE(s->equals(up));
    EXPECT_FALSE(up.equals(s->erase(5)));
    EXPECT_FALSE(up.equals(s->erase(5).insert(500)));
  }
  // Node counts are compared only among sets with the same seed. other_seed is checked through
  // equals alone.
  EXPECT_EQ(up.node_count(), down.node_count());
  EXPECT_EQ(up.node_count(), built.node_count());
  // Inserting a present element changes nothing.
  Set again = up.insert(5);
  EXPECT_EQ(again.size(), up.size());
  EXPECT_EQ(again.node_count(), up.node_count());
  EXPECT_TRUE(Set().equals(Set()));
  EXPECT_EQ(Set().erase(1).size(), 0u);
}

}  // namespace
}  // namespace quarvel::persist
