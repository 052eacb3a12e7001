// Persistent vector: model-based checks against std::vector, sharing between versions, slices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counted.h"
#include "persist/vector.h"

namespace quarvel::persist {
namespace {

using testing::Counted;
using testing::Rng;
using Vec = Vector<Counted>;
using Model = std::vector<int>;

// Compares v with the model along every access path: size and empty, iteration, indexing, front
// and back, and the bounds-checked get. An ASSERT failure here returns only from this helper, so
// callers that must stop wrap it in ASSERT_NO_FATAL_FAILURE.
void expect_same(const Vec& v, const Model& m) {
  ASSERT_EQ(v.size(), m.size());
  ASSERT_EQ(v.empty(), m.empty());
  std::size_t i = 0;
  for (const Counted& item : v) {
    ASSERT_LT(i, m.size());
    ASSERT_EQ(item.value(), m[i]) << "at " << i;
    ++i;
  }
  ASSERT_EQ(i, m.size());
  // A stride of 7 is smaller than a 32-element leaf, so every leaf gets at least one indexed read
  // without checking every element.
  for (std::size_t j = 0; j < m.size(); j += 7) ASSERT_EQ(v[j].value(), m[j]) << "at " << j;
  if (!m.empty()) {
    ASSERT_EQ(v.front().value(), m.front());
    ASSERT_EQ(v.back().value(), m.back());
  }
  // get at the size is one past the end and must give nullptr.
  ASSERT_EQ(v.get(m.size()), nullptr);
}

Vec push_all(Vec v, const Model& items) {
  // Each push_back returns a new version, which replaces the local copy.
  for (int x : items) v = v.push_back(x);
  return v;
}

// iota(3, 10) gives {10, 11, 12}.
Model iota(int n, int start = 0) {
  Model m(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) m[static_cast<std::size_t>(i)] = start + i;
  return m;
}

class VectorTest : public ::testing::Test {
 protected:
  // Every Counted created by a test must have been destroyed exactly once by its end.
  void TearDown() override { EXPECT_EQ(Counted::live, 0) << "elements leaked or destroyed twice"; }
};

// Sizes around every leaf and trie-level boundary.
const int kBoundarySizes[] = {0, 1, 31, 32, 33, 63, 64, 65, 1023, 1024, 1025, 1055, 1056, 1057, 1088,
                              32 * 1024 + 31, 32 * 1024 + 32, 32 * 1024 + 33};

TEST_F(VectorTest, BuildByPushAndBuilderAtBoundaries) {
  for (int n : kBoundarySizes) {
    SCOPED_TRACE(n);
    Model m = iota(n);
    Vec pushed = push_all(Vec(), m);
    expect_same(pushed, m);
    // The builder must give the same contents as repeated push_back, and build leaves it empty.
    Vec::Builder builder;
    for (int x : m) builder.push_back(x);
    EXPECT_EQ(builder.size(), m.size());
    Vec built = builder.build();
    EXPECT_EQ(builder.size(), 0u);
    expect_same(built, m);
    // Equality compares contents, not the internal shape of the two vectors.
    EXPECT_TRUE(built == pushed);
    // Both shapes must keep growing and shrinking correctly.
    expect_same(built.push_back(-1).pop_back(), m);
    if (n > 0) {
      Model shorter(m.begin(), m.end() - 1);
      expect_same(built.pop_back(), shorter);
      expect_same(pushed.pop_back(), shorter);
    }
  }
}

TEST_F(VectorTest, PopDownThroughEveryBoundary) {
  // 32 * 1024 + 40 = 32808 elements, so popping crosses every leaf and trie-level boundary on the
  // way down.
  const int n = 32 * 1024 + 40;
  Model m = iota(n);
  Vec v = Vec::from_range(m.begin(), m.end());
  while (!m.empty()) {
    v = v.pop_back();
    m.pop_back();
    ASSERT_EQ(v.size(), m.size());
    if (!m.empty()) {
      ASSERT_EQ(v.back().value(), m.back());
    }
    // The full comparison runs only when the size leaves a remainder of 0 or 1 modulo 1024, or is
    // below 70, because checking every step would be quadratic; the sizes 32768, 32769, 31744 and
    // 31745 are among those checked.
    if (m.size() % 1024 <= 1 || m.size() < 70) expect_same(v, m);
  }
  EXPECT_TRUE(v.empty());
}

TEST_F(VectorTest, BranchingFromOneVersionKeepsBothHistories) {
  // The tail may be appended in place only by the version that owns its end.
  for (int n : {0, 5, 31, 32, 1056}) {
    SCOPED_TRACE(n);
    Model base = iota(n);
    Vec v0 = push_all(Vec(), base);
    // a and b both extend v0; b's 2000 must not overwrite a's 1000 in a shared tail, and v0 must
    // keep seeing only its own n elements.
    Vec a = v0.push_back(1000);
    Vec b = v0.push_back(2000);
    Vec a2 = a.push_back(1001);
    Vec c = v0.push_back(3000).push_back(3001);
    Model ma = base, mb = base, ma2 = base, mc = base;
    ma.push_back(1000);
    mb.push_back(2000);
    ma2.insert(ma2.end(), {1000, 1001});
    mc.insert(mc.end(), {3000, 3001});
    expect_same(v0, base);
    expect_same(a, ma);
    expect_same(b, mb);
    expect_same(a2, ma2);
    expect_same(c, mc);
    if (n > 0) {
      Model popped(base.begin(), base.end() - 1);
      // Popping v0 and pushing again fills position n - 1 with 4000, while v0 and a must keep
      // their own values at that position.
      Vec p = v0.pop_back().push_back(4000);
      popped.push_back(4000);
      expect_same(p, popped);
      expect_same(v0, base);
      expect_same(a, ma);
    }
  }
}

TEST_F(VectorTest, SetLeavesOtherVersionsUnchanged) {
  const int n = 1100;
  Model m = iota(n);
  Vec v = push_all(Vec(), m);
  for (int i : {0, 31, 32, 500, 1055, 1056, 1099}) {
    // Indices at both edges of a leaf and near the end; set returns a new vector and v must stay
    // unchanged.
    Vec w = v.set(static_cast<std::size_t>(i), -i - 1);
    Model mw = m;
    mw[static_cast<std::size_t>(i)] = -i - 1;
    expect_same(w, mw);
    expect_same(v, m);
  }
}

// A slice covers the half-open range [from, to) of a vector with size elements.
struct SliceCase {
  int size;
  int from;
  int to;
};

TEST_F(VectorTest, SlicesMatchAndStayUsable) {
  const SliceCase cases[] = {
      {10, 0, 10},     {10, 3, 3},      {10, 1, 10},      {10, 0, 4},     {10, 2, 7},
      {100, 1, 100},   {100, 40, 100},  {100, 96, 100},   {100, 0, 31},   {100, 0, 32},
      {100, 0, 33},    {100, 31, 65},   {1100, 1, 1100},  {1100, 1060, 1100}, {1100, 0, 1056},
      {1100, 0, 1024}, {1100, 5, 1025}, {1100, 500, 501}, {40000, 1, 40000}, {40000, 33000, 33100},
      {40000, 0, 32800}, {40000, 0, 1057},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " [" << c.from << ", " << c.to << ")");
    Model m = iota(c.size);
    Vec v = Vec::from_range(m.begin(), m.end());
    // The cases include an empty slice (3, 3), whole and near-whole ranges, cuts at 31, 32 and 33,
    // and slices that start well inside a long vector.
    Vec s = v.slice(static_cast<std::size_t>(c.from), static_cast<std::size_t>(c.to));
    Model ms(m.begin() + c.from, m.begin() + c.to);
    expect_same(s, ms);
    // A slice behaves like any other vector afterwards.
    Vec grown = push_all(s, iota(70, 100000));
    Model mg = ms;
    for (int x : iota(70, 100000)) mg.push_back(x);
    expect_same(grown, mg);
    if (!ms.empty()) {
      Model mp(ms.begin(), ms.end() - 1);
      expect_same(s.pop_back(), mp);
      Model mset = ms;
      mset[ms.size() / 2] = -5;
      expect_same(s.set(ms.size() / 2, -5), mset);
    }
    // Slicing and working on the slice left the source vector intact.
    expect_same(v, m);
  }
}

TEST_F(VectorTest, RepeatedRestWalksTheWholeVector) {
  Model m = iota(1200);
  Vec v = Vec::from_range(m.begin(), m.end());
  for (std::size_t i = 0; i < m.size(); ++i) {
    ASSERT_EQ(v.front().value(), m[i]);
    ASSERT_EQ(v.size(), m.size() - i);
    // Once the rest lies within the tail (1200 = 37 * 32 + 16), the dropped prefix is freed.
    if (v.size() <= 16) {
      ASSERT_LE(Counted::live, 32);
    }
    // slice(1, size) drops the front element.
    v = v.slice(1, v.size());
  }
  EXPECT_TRUE(v.empty());
}

TEST_F(VectorTest, ConcatEqualityAndConstruction) {
  Vec a = Vec::from({1, 2, 3});
  Vec b = Vec::from({4, 5});
  // Braced lists become the Model argument of expect_same.
  expect_same(a.concat(b), {1, 2, 3, 4, 5});
  expect_same(a.concat(Vec()), {1, 2, 3});
  expect_same(Vec().concat(b), {4, 5});
  Model big = iota(2000);
  Vec long_one = Vec::from_range(big.begin(), big.end());
  Model doubled = big;
  doubled.insert(doubled.end(), big.begin(), big.end());
  // A vector concatenated with itself gives both copies, and the operand itself is unchanged
  // afterwards.
  expect_same(long_one.concat(long_one), doubled);
  expect_same(long_one, big);

  EXPECT_TRUE(Vec() == Vec());
  EXPECT_FALSE(a == b);
  // Popping after the push restores {1, 2, 3}, but set(1, 9) makes {1, 9, 3}, which differs from
  // a.
  EXPECT_FALSE(a == a.push_back(4).pop_back().set(1, 9));
  EXPECT_TRUE(a == Vec::from({1, 2, 3}));
  // equals takes a custom predicate: with last-digit comparison, {1, 2, 3} matches {11, 12, 13}.
  EXPECT_TRUE(a.equals(Vec::from({11, 12, 13}),
                       [](const Counted& x, const Counted& y) { return x.value() % 10 == y.value() % 10; }));
}

TEST_F(VectorTest, NonTrivialElementsAreCopiedNotShared) {
  Vector<std::string> v;
  for (int i = 0; i < 100; ++i) v = v.push_back(std::string(40, static_cast<char>('a' + i % 26)));
  // set on w must not show through v: v[50] still holds the 40-character string built for i = 50.
  Vector<std::string> w = v.set(50, "changed");
  EXPECT_EQ(v[50], std::string(40, static_cast<char>('a' + 50 % 26)));
  EXPECT_EQ(w[50], "changed");
}

// Sums the bytes of a vector's nodes, each node once.
struct NodeBytes {
  std::size_t bytes = 0, nodes = 0, elements = 0;
  // Adds up each node reported to it, counting the node and its size.
  bool node(const void*, std::uint32_t, std::size_t size) {
    bytes += size;
    ++nodes;
    return true;
  }
  template <class T>
  void items(const T*, std::size_t n) {
    elements += n;
  }
};

NodeBytes measure(const Vec& v) {
  NodeBytes m;
  v.visit_nodes(m);
  return m;
}

// A short vector's memory grows with its length, however it was made: no leaf keeps room for 32.
TEST_F(VectorTest, ShortVectorsTakeMemoryInProportionToTheirLength) {
  // The bytes a leaf takes before its elements; an exactly sized leaf of n elements should take
  // header + n * sizeof(Counted).
  const std::size_t header = vector_detail::Leaf<Counted>::data_offset();
  for (int n = 1; n <= 32; ++n) {
    SCOPED_TRACE(n);
    const Model m = iota(n);
    const Vec exact = Vec::from_range(m.begin(), m.end());
    EXPECT_EQ(measure(exact).bytes, header + static_cast<std::size_t>(n) * sizeof(Counted));
    Vec::Builder builder;
    for (int x : m) builder.push_back(x);
    EXPECT_EQ(measure(builder.build()).bytes, header + static_cast<std::size_t>(n) * sizeof(Counted));
    // Grown one element at a time: at most twice the room it needs.
    const Vec pushed = push_all(Vec(), m);
    // Growth by doubling stays within 2n elements of room: for n = 5, room for 8 fits under 10.
    EXPECT_LE(measure(pushed).bytes, header + 2 * static_cast<std::size_t>(n) * sizeof(Counted));
    // However much room it has, the leaf must report only the n elements that are in use.
    EXPECT_EQ(measure(pushed).elements, static_cast<std::size_t>(n));
  }
}

// Versions that share a tail leaf grow it in place only while it has room; a full leaf is copied
// into a larger one and the other versions keep theirs.
TEST_F(VectorTest, GrowingASharedTailKeepsEveryVersion) {
  Vec three = Vec::from({1, 2, 3});
  Vec four = three.push_back(4);         // full leaf of three: copied into room for four
  Vec five = four.push_back(5);          // copied again (room for four is full)
  Vec six = five.push_back(6);           // room for eight: in place
  Vec other = five.push_back(60);        // the leaf's sixth element is six's: copied
  expect_same(three, {1, 2, 3});
  expect_same(four, {1, 2, 3, 4});
  expect_same(five, {1, 2, 3, 4, 5});
  expect_same(six, {1, 2, 3, 4, 5, 6});
  expect_same(other, {1, 2, 3, 4, 5, 60});
  expect_same(six.push_back(7), {1, 2, 3, 4, 5, 6, 7});
  // set on other yields a vector of its own, with only the first element replaced.
  expect_same(other.set(0, 0), {0, 2, 3, 4, 5, 60});
}

// Visiting a vector's nodes reaches every element once (a long vector: its trie and its tail).
TEST_F(VectorTest, VisitingNodesReachesEveryElement) {
  for (int n : kBoundarySizes) {
    SCOPED_TRACE(n);
    const Model m = iota(n);
    const NodeBytes seen = measure(Vec::from_range(m.begin(), m.end()));
    EXPECT_EQ(seen.elements, static_cast<std::size_t>(n));
    // The total node size is at least the elements' own storage.
    EXPECT_GE(seen.bytes, static_cast<std::size_t>(n) * sizeof(Counted));
  }
}

// Random operations on a pool of versions, each checked against its own std::vector model.
TEST_F(VectorTest, RandomOperationsMatchModel) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Rng rng(seed);
    // The pool of versions starts with one empty vector and its empty model.
    std::vector<std::pair<Vec, Model>> versions{{Vec(), Model()}};
    int next_value = 0;
    for (int step = 0; step < 2500; ++step) {
      std::size_t pick = rng.below(versions.size());
      if (rng.below(3) != 0) pick = versions.size() - 1;  // mostly extend the newest version
      Vec v = versions[pick].first;
      Model m = versions[pick].second;
      switch (rng.below(10)) {
        case 0:
        case 1:
        case 2:
          v = v.push_back(next_value);
          m.push_back(next_value++);
          break;
        case 3: {
          // A bulk push, usually under 80 elements but one time in eight up to 1499, so that trie
          // levels get crossed.
          std::size_t n = rng.below(rng.below(8) == 0 ? 1500 : 80);
          for (std::size_t i = 0; i < n; ++i) {
            v = v.push_back(next_value);
            m.push_back(next_value++);
          }
          break;
        }
        case 4:
          if (!m.empty()) {
            // Pops between 1 and min(size, 40) elements.
            std::size_t n = 1 + rng.below(std::min<std::size_t>(m.size(), 40));
            for (std::size_t i = 0; i < n; ++i) {
              v = v.pop_back();
              m.pop_back();
            }
          }
          break;
        case 5:
        case 6:
          if (!m.empty()) {
            std::size_t i = rng.below(m.size());
            v = v.set(i, next_value);
            m[i] = next_value++;
          }
          break;
        case 7: {
          // from lies in [0, size] and to in [from, size]; half the time to is forced to the size,
          // so empty and suffix slices both occur.
          std::size_t from = rng.below(m.size() + 1);
          std::size_t to = from + rng.below(m.size() - from + 1);
          if (rng.below(2) == 0) to = m.size();
          v = v.slice(from, to);
          m = Model(m.begin() + static_cast<std::ptrdiff_t>(from), m.begin() + static_cast<std::ptrdiff_t>(to));
          break;
        }
        case 8: {
          // other is a reference into versions, which holds because the pool does not change until
          // after the switch; it may even be the version v was copied from.
          const auto& other = versions[rng.below(versions.size())];
          v = v.concat(other.first);
          m.insert(m.end(), other.second.begin(), other.second.end());
          break;
        }
        // Rebuilds the same contents through a builder, so the model stays as it is.
        default: {
          Vec::Builder builder;
          for (int x : m) builder.push_back(x);
          v = builder.build();
          break;
        }
      }
      // Over 4000 elements only the last 500 are kept, which bounds the cost of later steps and
      // checks.
      if (m.size() > 4000) {
        v = v.slice(m.size() - 500, m.size());
        m = Model(m.end() - 500, m.end());
      }
      ASSERT_NO_FATAL_FAILURE(expect_same(v, m)) << "step " << step;
      versions.emplace_back(std::move(v), std::move(m));
      // After emplace_back the newest version is at index 40, and below(40) can only pick from 0
      // to 39, so the newest always survives trimming.
      if (versions.size() > 40) versions.erase(versions.begin() + static_cast<std::ptrdiff_t>(rng.below(40)));
      // Every 100 steps all kept versions are rechecked, so a later operation that corrupted
      // shared structure would show up in an older version.
      if (step % 100 == 0) {
        for (const auto& [old, model] : versions) ASSERT_NO_FATAL_FAILURE(expect_same(old, model));
      }
    }
    for (const auto& [old, model] : versions) ASSERT_NO_FATAL_FAILURE(expect_same(old, model));
  }
}

}  // namespace
}  // namespace quarvel::persist
