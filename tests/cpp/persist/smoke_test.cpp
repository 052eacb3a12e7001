// Quick checks that every persistent primitive works end to end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "persist/hash_map.h"
#include "persist/hash_set.h"
#include "persist/interner.h"
#include "persist/siphash.h"
#include "persist/slot_map.h"
#include "persist/vector.h"

namespace quarvel::persist {
namespace {

struct IntHash {
  // The value itself is the hash; negative ints become large unsigned values through the cast.
  std::uint64_t operator()(int v) const { return static_cast<std::uint64_t>(v); }
};
struct IntEq {
  bool operator()(int a, int b) const { return a == b; }
};

// Collections must be usable as members of a type that is still incomplete at that point.
struct Tree;
struct TreeHash {
  // Only declared here, because it reads Tree's members; it is defined once Tree is complete.
  std::uint64_t operator()(const Tree& t) const;
};
struct TreeEq {
  bool operator()(const Tree& a, const Tree& b) const;
};
// Tree holds a Vector, a HashMap and a HashSet of Tree while Tree is still incomplete, so the fact
// that this compiles is part of the check.
struct Tree {
  int label = 0;
  Vector<Tree> children;
  HashMap<Tree, Tree, TreeHash, TreeEq> links;
  HashSet<Tree, TreeHash, TreeEq> members;
};
// Hash and equality use only label, so two trees with the same label but different contents count
// as the same key.
std::uint64_t TreeHash::operator()(const Tree& t) const { return static_cast<std::uint64_t>(t.label); }
bool TreeEq::operator()(const Tree& a, const Tree& b) const { return a.label == b.label; }

TEST(PersistSmoke, RecursiveMembers) {
  Tree leaf{1, {}, {}, {}};
  // push_back returns a new vector, and that result becomes root's children directly.
  Tree root{0, Vector<Tree>().push_back(leaf), {}, {}};
  // insert returns a new map that has to be assigned back; the old map is left as it was.
  root.links = root.links.insert(leaf, leaf);
  root.members = root.members.insert(leaf);
  EXPECT_EQ(root.children[0].label, 1);
  EXPECT_EQ(root.links.find(leaf)->label, 1);
  EXPECT_TRUE(root.members.contains(leaf));
}

TEST(PersistSmoke, VectorPushReadPop) {
  Vector<int> v;
  for (int i = 0; i < 2000; ++i) v = v.push_back(i);
  ASSERT_EQ(v.size(), 2000u);
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(v[i], i);
  Vector<int> shorter = v.pop_back();
  EXPECT_EQ(shorter.size(), 1999u);
  // pop_back left v unchanged, so its last element is still 1999.
  EXPECT_EQ(v.back(), 1999);
}

TEST(PersistSmoke, MapInsertFindErase) {
  HashMap<int, std::string, IntHash, IntEq> m;
  for (int i = 0; i < 1000; ++i) m = m.insert(i, std::to_string(i));
  ASSERT_EQ(m.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(*m.find(i), std::to_string(i));
  auto smaller = m.erase(5);
  EXPECT_EQ(smaller.size(), 999u);
  EXPECT_EQ(smaller.find(5), nullptr);
  // Erasing from m produced a new map; m itself still holds 5.
  EXPECT_NE(m.find(5), nullptr);
}

TEST(PersistSmoke, SetInsertContains) {
  HashSet<int, IntHash, IntEq> s;
  // Inserting the duplicate 3 does not add an element.
  s = s.insert(3).insert(4).insert(3);
  EXPECT_EQ(s.size(), 2u);
  EXPECT_TRUE(s.contains(4));
}

TEST(PersistSmoke, SipHashReferenceVector) {
  unsigned char key[16], msg[15];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 15; ++i) msg[i] = static_cast<unsigned char>(i);
  std::uint64_t k0 = 0, k1 = 0;
  // Assembles each key word little-endian: the loop runs from byte 7 down to 0, so key[0] ends up
  // in k0's lowest byte, just as 00 01 .. 0f splits into two words.
  for (int i = 7; i >= 0; --i) {
    k0 = (k0 << 8) | key[i];
    k1 = (k1 << 8) | key[i + 8];
  }
  EXPECT_EQ(siphash24(msg, 15, k0, k1), 0xa129ca6149be45e5ULL);
}

TEST(PersistSmoke, InternerAndSlotMap) {
  Interner interner;
  // Keys start at 0, and interning "a" again returns its first key.
  EXPECT_EQ(interner.intern("a"), 0u);
  EXPECT_EQ(interner.intern("b"), 1u);
  EXPECT_EQ(interner.intern("a"), 0u);
  EXPECT_EQ(interner.text(1), "b");

  SlotMap<std::string> slots;
  SlotKey k = slots.insert("x");
  // A slot map never hands out index 0.
  EXPECT_NE(k.index, 0u);
  EXPECT_EQ(*slots.get(k), "x");
  EXPECT_TRUE(slots.erase(k));
  EXPECT_EQ(slots.get(k), nullptr);
}

}  // namespace
}  // namespace quarvel::persist
