// The trie behind HashMap and HashSet: a compressed hash-array-mapped prefix trie (CHAMP).
// A node keeps its inline entries and child pointers in one allocation; erase restores the canonical
// shape, so a trie depends only on its contents and seed, never on the order of updates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "persist/hash_seed.h"

namespace quarvel::persist::champ {

// Each trie level consumes kBits bits of the position hash. kMask keeps the low five of them, so a
// level picks one of 32 slots.
inline constexpr unsigned kBits = 5;
inline constexpr std::uint32_t kMask = 31;
// Thirteen five-bit levels consume a 64-bit hash; one more level for a collision node.
inline constexpr unsigned kMaxDepth = 14;

// Without a popcount instruction std::popcount becomes a library call; the bit trick stays inline.
inline std::uint32_t bit_count(std::uint32_t x) {
#if defined(__POPCNT__)
  return static_cast<std::uint32_t>(std::popcount(x));
#else
  // Branch-free count: bits are summed in pairs, then in groups of four, then per byte. The
  // multiply adds the four byte counts into the top byte, which the shift returns.
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return (x * 0x01010101u) >> 24;
#endif
}

// The seed is mixed into the key's hash before scrambling, so the same keys take a different trie
// shape and iteration order under each seed. All positioning, including collision detection, uses
// this value rather than the raw hash.
inline std::uint64_t position_hash(std::uint64_t key_hash, std::uint64_t seed) { return mix64(key_hash ^ seed); }
// Returns the five hash bits for the level at `shift`; for example, shift 5 yields bits 5 to 9. At
// shift 60 only four bits remain, so that last bitmap level uses at most 16 slots.
inline std::uint32_t chunk(std::uint64_t hash, unsigned shift) {
  return static_cast<std::uint32_t>(hash >> shift) & kMask;
}
// Gives the rank of `bit` among the set bits below it, which is the array slot of that bit's entry
// or child. Bitmap 0b10110 with bit 0b10000 leaves 0b00110 below, so the slot is 2.
inline std::uint32_t index_of(std::uint32_t bitmap, std::uint32_t bit) {
  return bit_count(bitmap & (bit - 1));
}

// Both node kinds share this header, and `collisions` tells them apart. That is why a collision
// node can reuse the two bitmaps to hold its 64-bit hash.
struct NodeHeader {
  // A freshly allocated node starts with one reference, owned by whoever allocated it.
  std::uint32_t refs = 1;
  std::uint32_t datamap = 0;     // collision node: low half of the shared hash
  std::uint32_t nodemap = 0;     // collision node: high half of the shared hash
  std::uint32_t collisions = 0;  // entry count of a collision node, 0 for a bitmap node
};

// Rounds n up to a multiple of align, e.g. 20 becomes 24 for align 8.
inline constexpr std::size_t round_up(std::size_t n, std::size_t align) { return (n + align - 1) / align * align; }

// Layout of one allocation: header, child pointers, entries.
template <class E>
struct Node : NodeHeader {
  // Child pointers start right after the header, padded to pointer alignment.
  static constexpr std::size_t kChildrenOffset = round_up(sizeof(NodeHeader), alignof(Node*));
  // The largest alignment among header, pointers and entries. allocate_raw and free_shell both
  // test it, so the aligned and plain forms of new and delete always pair up.
  static constexpr std::size_t kAlign =
      alignof(E) > alignof(Node*) ? (alignof(E) > alignof(NodeHeader) ? alignof(E) : alignof(NodeHeader))
                                  : (alignof(Node*) > alignof(NodeHeader) ? alignof(Node*) : alignof(NodeHeader));

  // Entries follow the child array, so their offset depends on the child count. entries()
  // recomputes it from the child count on every call.
  static std::size_t entries_offset(std::size_t children) {
    return round_up(kChildrenOffset + children * sizeof(Node*), alignof(E));
  }

  // A bitmap node keeps collisions at zero, and a collision node is only ever built with at least
  // two entries, so a nonzero count identifies the kind.
  bool is_collision() const { return collisions != 0; }
  std::uint64_t collision_hash() const { return std::uint64_t{datamap} | (std::uint64_t{nodemap} << 32); }
  std::uint32_t entry_count() const {
    return is_collision() ? collisions : bit_count(datamap);
  }
  std::uint32_t child_count() const { return is_collision() ? 0 : bit_count(nodemap); }

  // Both arrays are sized from the bitmaps at allocation. A node's bitmaps are therefore set once,
  // since changing them would move the entry area.
  Node** children() { return reinterpret_cast<Node**>(reinterpret_cast<char*>(this) + kChildrenOffset); }
  Node* const* children() const {
    return reinterpret_cast<Node* const*>(reinterpret_cast<const char*>(this) + kChildrenOffset);
  }
  E* entries() {
    // std::launder is used because the entries were placement-constructed in storage that is
    // reached through a cast of the node pointer.
    return std::launder(reinterpret_cast<E*>(reinterpret_cast<char*>(this) + entries_offset(child_count())));
  }
  const E* entries() const {
    return std::launder(
        reinterpret_cast<const E*>(reinterpret_cast<const char*>(this) + entries_offset(child_count())));
  }

  // Storage for a bitmap node; entries and children are left for the caller to fill.
  static Node* allocate(std::uint32_t datamap, std::uint32_t nodemap) {
    // Sizes come from the bitmaps, so the caller must construct exactly one entry per datamap bit.
    // free_shell destroys that many.
    Node* node = allocate_raw(bit_count(datamap), bit_count(nodemap));
    node->datamap = datamap;
    node->nodemap = nodemap;
    return node;
  }
  // The 64-bit hash is split across datamap (low half) and nodemap (high half). The caller must
  // then construct `count` entries.
  static Node* allocate_collision(std::uint64_t hash, std::uint32_t count) {
    Node* node = allocate_raw(count, 0);
    node->datamap = static_cast<std::uint32_t>(hash);
    node->nodemap = static_cast<std::uint32_t>(hash >> 32);
    node->collisions = count;
    return node;
  }

  // Destroys the entries and frees the memory, leaving the children to whoever took them.
  static void free_shell(Node* node) {
    // Entries are destroyed in place but the children array is not touched. A node whose children
    // were handed to a copy can therefore be freed without dropping their references.
    E* items = node->entries();
    for (std::uint32_t i = 0, n = node->entry_count(); i < n; ++i) items[i].~E();
    node->~Node();
    if constexpr (kAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(node, std::align_val_t{kAlign});
    } else {
      ::operator delete(node);
    }
  }

 private:
  static Node* allocate_raw(std::size_t entries, std::size_t children) {
    // Same size formula that visit_nodes reports: header, padded child pointers, then entries.
    std::size_t bytes = entries_offset(children) + entries * sizeof(E);
    void* memory;
    if constexpr (kAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      memory = ::operator new(bytes, std::align_val_t{kAlign});
    } else {
      memory = ::operator new(bytes);
    }
    // Only the header is constructed here: refs is 1 and both bitmaps are zero until the caller
    // sets them.
    return new (memory) Node();
  }
};

// Takes one more reference. Null passes through, so an empty root can be copied.
template <class E>
Node<E>* retain(Node<E>* node) {
  if (node != nullptr) ++node->refs;
  return node;
}

// Declared first because release and destroy call each other through the children.
template <class E>
void destroy(Node<E>* node);

// Dropping the last reference tears down the node. Each child whose count also reaches zero is
// torn down recursively, while subtries still shared elsewhere survive.
template <class E>
inline void release(Node<E>* node) {
  if (node != nullptr && --node->refs == 0) destroy(node);
}

// Kept out of line, so each inlined release is only a decrement and a test.
template <class E>
[[gnu::noinline]] void destroy(Node<E>* node) {
  Node<E>* const* kids = node->children();
  for (std::uint32_t i = 0, n = node->child_count(); i < n; ++i) release(kids[i]);
  Node<E>::free_shell(node);
}

// Counts every node reachable from `node`, including `node` itself. Null gives 0.
template <class E>
std::size_t count_nodes(const Node<E>* node) {
  if (node == nullptr) return 0;
  std::size_t total = 1;
  for (std::uint32_t i = 0, n = node->child_count(); i < n; ++i) total += count_nodes(node->children()[i]);
  return total;
}

// Walks the nodes of a trie depth-first. For each node visitor.node(address, refs, bytes) answers
// whether to go into it: its entries through visitor.items(first, count), then its children. A node
// shared between tries (refs > 1) can so be counted or scanned once.
template <class E, class Visitor>
void visit_nodes(const Node<E>* node, Visitor& visitor) {
  if (node == nullptr) return;
  const std::uint32_t entries = node->entry_count(), children = node->child_count();
  // Uses the same size formula as allocate_raw, so bytes is the node's requested allocation size.
  const std::size_t bytes = Node<E>::entries_offset(children) + entries * sizeof(E);
  // Returning false skips the node's entries and its whole subtree.
  if (!visitor.node(static_cast<const void*>(node), node->refs, bytes)) return;
  visitor.items(node->entries(), std::size_t{entries});
  Node<E>* const* kids = node->children();
  for (std::uint32_t i = 0; i < children; ++i) visit_nodes(kids[i], visitor);
}

// Visits entries in the same order as Cursor: a node's own entries, then each child subtree in
// bitmap order. `node` must not be null.
template <class E, class F>
void for_each_entry(const Node<E>* node, F& f) {
  const E* items = node->entries();
  for (std::uint32_t i = 0, n = node->entry_count(); i < n; ++i) f(items[i]);
  Node<E>* const* kids = node->children();
  for (std::uint32_t i = 0, n = node->child_count(); i < n; ++i) for_each_entry(kids[i], f);
}

// Depth-first walk over the entries: a node's own entries first, then its children in bitmap order.
template <class E>
class Cursor {
 public:
  // The default state has no current entry and serves as the end position.
  Cursor() = default;
  // An empty root leaves the cursor at end. A root with only children moves straight to the first
  // node that holds entries.
  explicit Cursor(const Node<E>* root) {
    if (root == nullptr) return;
    push(root);
    if (root->entry_count() > 0) {
      enter(root);
    } else {
      descend();
    }
  }
  // Becomes null once every entry has been visited, which is what end() compares against.
  const E* current() const { return entry_; }
  // Steps within the current node's entries; on running out, it searches for the next node that
  // holds entries.
  void advance() {
    if (++entry_ == entries_end_) descend();
  }

 private:
  // Each pushed node starts at its first child.
  void push(const Node<E>* node) {
    nodes_[depth_] = node;
    next_child_[depth_] = 0;
    ++depth_;
  }
  void enter(const Node<E>* node) {
    entry_ = node->entries();
    entries_end_ = entry_ + node->entry_count();
  }
  // Depth-first search for the next node holding entries. The top node hands out its children in
  // bitmap order, and a child with no entries of its own is pushed and searched in turn. A node
  // with no children left is popped, and emptying the stack ends the walk.
  void descend() {
    while (depth_ > 0) {
      const Node<E>* top = nodes_[depth_ - 1];
      std::uint32_t& next = next_child_[depth_ - 1];
      if (next < top->child_count()) {
        const Node<E>* child = top->children()[next++];
        push(child);
        if (child->entry_count() > 0) {
          enter(child);
          return;
        }
      } else {
        --depth_;
      }
    }
    // Both pointers null marks the end, and advance is not valid from here.
    entry_ = nullptr;
    entries_end_ = nullptr;
  }

  // The path from the root to the node whose entries are being visited, with each level's next
  // child index.
  const Node<E>* nodes_[kMaxDepth] = {};
  std::uint32_t next_child_[kMaxDepth] = {};
  unsigned depth_ = 0;
  // The current entry and one past the last entry of the node being visited.
  const E* entry_ = nullptr;
  const E* entries_end_ = nullptr;
};

// Operations that need the key's hash and equality. `owned` marks a trie that belongs to a builder
// alone: its nodes are updated in place or moved from and freed instead of copied.
template <class K, class E, class KeyOf, class Hash, class Eq>
struct Trie {
  using N = Node<E>;

  // These are references to the owning collection's functors, so a Trie is a short-lived view. It
  // must not outlive the map or builder it was made from.
  const Hash& hash;
  const Eq& eq;
  // Mixed into every key's hash, so tries with different seeds place the same keys differently.
  std::uint64_t seed;

  std::uint64_t hash_of(const K& key) const { return position_hash(hash(key), seed); }
  static const K& key_of(const E& entry) { return KeyOf::get(entry); }

  // Constructs into uninitialized storage, moving only when asked. The source remains a valid
  // object either way.
  static void put(E* slot, E& source, bool move) {
    if (move) {
      new (slot) E(std::move(source));
    } else {
      new (slot) E(source);
    }
  }
  // An owned node is handed over with its existing reference. Otherwise the caller keeps its own
  // reference and a new one is taken.
  static N* share(N* node, bool owned) { return owned ? node : retain(node); }

  // For such entries the byte copy in transfer replaces per-entry construction. Destroying the
  // sources later has no effect either way.
  static constexpr bool kBitwiseEntries = std::is_trivially_copy_constructible_v<E> && std::is_trivially_destructible_v<E>;

  // Constructs `n` entries at `to` from `from`: copies, or moves out of a builder's own node.
  static void transfer(E* to, const E* from, std::uint32_t n, bool move) {
    if constexpr (kBitwiseEntries) {
      if (n != 0) std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), n * sizeof(E));
    } else {
      // The const_cast only lets put move. A move happens only for an owned node, whose entries no
      // other trie sees.
      for (std::uint32_t i = 0; i < n; ++i) put(to + i, const_cast<E&>(from[i]), move);
    }
  }
  // Stores `n` child pointers, each taking a new reference unless moved out of a builder's node.
  static void share_children(N** to, N* const* from, std::uint32_t n, bool owned) {
    for (std::uint32_t i = 0; i < n; ++i) {
      to[i] = from[i];
      // With owned set the pointers change hands, so the count stays as it is. The old node's
      // shell is then freed without releasing them.
      if (!owned) ++from[i]->refs;
    }
  }

  // Descends by hash chunks. An inline entry at the key's slot is the only candidate at that
  // position, and an absent bit ends the search. A collision node is scanned linearly, but only
  // after its full hash matches.
  const E* find(const N* node, std::uint64_t h, const K& key) const {
    unsigned shift = 0;
    while (node != nullptr) {
      if (node->is_collision()) {
        if (node->collision_hash() != h) return nullptr;
        const E* items = node->entries();
        for (std::uint32_t i = 0; i < node->collisions; ++i)
          if (eq(key_of(items[i]), key)) return &items[i];
        return nullptr;
      }
      std::uint32_t bit = std::uint32_t{1} << chunk(h, shift);
      if (node->datamap & bit) {
        const E& item = node->entries()[index_of(node->datamap, bit)];
        return eq(key_of(item), key) ? &item : nullptr;
      }
      if (!(node->nodemap & bit)) return nullptr;
      node = node->children()[index_of(node->nodemap, bit)];
      shift += kBits;
    }
    return nullptr;
  }

  // Builds a one-entry root at the key's level-0 slot; the entry is moved from.
  static N* singleton(std::uint64_t h, E& entry) {
    N* node = N::allocate(std::uint32_t{1} << chunk(h, 0), 0);
    put(node->entries(), entry, true);
    return node;
  }

  // Inserts `entry` (always moved from) into a bitmap node. Returns the updated node, or nullptr
  // when the key was present and `replace` is false.
  N* insert(N* node, unsigned shift, std::uint64_t h, E& entry, bool replace, bool owned, bool& added) const {
    std::uint32_t bit = std::uint32_t{1} << chunk(h, shift);
    // The slot holds an inline entry. Either it has the same key and is replaced, or its key
    // differs and it moves down with the new entry into a subtrie under this bit.
    if (node->datamap & bit) {
      std::uint32_t di = index_of(node->datamap, bit);
      E& current = node->entries()[di];
      if (eq(key_of(current), key_of(entry))) {
        // A nullptr passed all the way up tells the caller nothing changed; no node has been
        // altered on the way.
        if (!replace) return nullptr;
        // A builder's node is updated in place. Otherwise the path down to this node is copied.
        if (owned) {
          current = std::move(entry);
          return node;
        }
        return with_entry_replaced(node, di, entry);
      }
      // Equal position hashes can never be told apart by deeper chunks, so such keys go into a
      // collision node. Different hashes are split by merge, starting at the next level.
      std::uint64_t current_hash = hash_of(key_of(current));
      N* sub = current_hash == h ? make_collision(h, current, owned, entry)
                                 : merge(shift + kBits, current, current_hash, owned, entry, h);
      added = true;
      // In owned mode `current` was already moved into sub. with_entry_to_child drops slot di, so
      // the moved-from original is destroyed with the old shell.
      return with_entry_to_child(node, bit, di, sub, owned);
    }
    // The slot holds a child. A bitmap child is recursed into, and a collision child with the same
    // hash takes the entry. A collision child with a different hash is pushed one level down
    // beside the new entry.
    if (node->nodemap & bit) {
      std::uint32_t ci = index_of(node->nodemap, bit);
      N* child = node->children()[ci];
      N* updated;
      if (!child->is_collision()) {
        updated = insert(child, shift + kBits, h, entry, replace, owned, added);
      } else if (child->collision_hash() == h) {
        updated = collision_insert(child, entry, replace, owned, added);
      } else {
        // A shared collision node gains a reference here, since the unchanged original still
        // points to it.
        updated = merge_node(shift + kBits, share(child, owned), child->collision_hash(), entry, h);
        added = true;
      }
      // The key was present and replace is false, so no-change is passed up.
      if (updated == nullptr) return nullptr;
      if (owned) {
        // The old child was either updated in place or had its shell freed by the call above, so
        // overwriting the pointer leaks nothing.
        node->children()[ci] = updated;
        return node;
      }
      return with_child_replaced(node, ci, updated);
    }
    added = true;
    // Free slot: the key becomes an inline entry here.
    return with_entry_added(node, bit, entry, owned);
  }

  N* collision_insert(N* node, E& entry, bool replace, bool owned, bool& added) const {
    // Collision entries have no order, so the search is linear and a new entry is appended at the
    // end.
    std::uint32_t count = node->collisions;
    E* items = node->entries();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!eq(key_of(items[i]), key_of(entry))) continue;
      if (!replace) return nullptr;
      if (owned) {
        items[i] = std::move(entry);
        return node;
      }
      // Shared node: the copy gets the replacement at position i, with the other entries kept in
      // place.
      N* copy = N::allocate_collision(node->collision_hash(), count);
      E* to = copy->entries();
      transfer(to, items, i, false);
      put(to + i, entry, true);
      transfer(to + i + 1, items + i + 1, count - i - 1, false);
      return copy;
    }
    // New key with the same hash, so the node grows by one slot. An owned original is moved from,
    // and its shell is freed, destroying the moved-from entries.
    N* grown = N::allocate_collision(node->collision_hash(), count + 1);
    E* to = grown->entries();
    transfer(to, items, count, owned);
    put(to + count, entry, true);
    if (owned) N::free_shell(node);
    added = true;
    return grown;
  }

  // `first` is the entry already in the trie, moved only if its node belongs to a builder.
  // `second` is the incoming entry, always moved.
  static N* make_collision(std::uint64_t h, E& first, bool move_first, E& second) {
    N* node = N::allocate_collision(h, 2);
    put(node->entries(), first, move_first);
    put(node->entries() + 1, second, true);
    return node;
  }

  // A subtrie holding two entries whose hashes differ.
  static N* merge(unsigned shift, E& a, std::uint64_t ha, bool move_a, E& b, std::uint64_t hb) {
    // Recursion ends because two different 64-bit hashes differ in at least one chunk, at the
    // latest the one at shift 60. Example: chunks 3 and 3 at this level put a one-child node here.
    // Chunks 7 and 12 at the next level then give a node whose datamap has bits 7 and 12, with `a`
    // at index 0 because 7 < 12.
    std::uint32_t ca = chunk(ha, shift);
    std::uint32_t cb = chunk(hb, shift);
    if (ca != cb) {
      N* node = N::allocate((std::uint32_t{1} << ca) | (std::uint32_t{1} << cb), 0);
      E* items = node->entries();
      put(items + (ca < cb ? 0 : 1), a, move_a);
      put(items + (ca < cb ? 1 : 0), b, true);
      return node;
    }
    // Equal chunks give a branch node with one child and no entries, repeated until the chunks
    // differ.
    N* node = N::allocate(0, std::uint32_t{1} << ca);
    node->children()[0] = merge(shift + kBits, a, ha, move_a, b, hb);
    return node;
  }

  // A subtrie holding a collision node (reference taken over) and an entry of a different hash.
  static N* merge_node(unsigned shift, N* collision, std::uint64_t hc, E& b, std::uint64_t hb) {
    // Same recursion as merge, with the collision node taking the place of one entry. hc is the
    // collision node's stored hash.
    std::uint32_t cc = chunk(hc, shift);
    std::uint32_t cb = chunk(hb, shift);
    if (cc != cb) {
      // One entry and one child, each at index 0 of its array.
      N* node = N::allocate(std::uint32_t{1} << cb, std::uint32_t{1} << cc);
      node->children()[0] = collision;
      put(node->entries(), b, true);
      return node;
    }
    N* node = N::allocate(0, std::uint32_t{1} << cc);
    node->children()[0] = merge_node(shift + kBits, collision, hc, b, hb);
    return node;
  }

  // Path copy with one entry swapped. Every child gets a new reference and the other entries are
  // copied.
  static N* with_entry_replaced(N* node, std::uint32_t di, E& entry) {
    N* copy = N::allocate(node->datamap, node->nodemap);
    share_children(copy->children(), node->children(), node->child_count(), false);
    const E* from = node->entries();
    E* to = copy->entries();
    std::uint32_t n = node->entry_count();
    transfer(to, from, di, false);
    put(to + di, entry, true);
    transfer(to + di + 1, from + di + 1, n - di - 1, false);
    return copy;
  }

  static N* with_entry_added(N* node, std::uint32_t bit, E& entry, bool owned) {
    // di is the slot in the widened datamap. Example: datamap 0b1010 plus bit 0b0100 gives 0b1110
    // and di 1, so old entry 0 stays at 0 and old entry 1 moves to 2.
    N* copy = N::allocate(node->datamap | bit, node->nodemap);
    std::uint32_t di = index_of(copy->datamap, bit);
    std::uint32_t n = node->entry_count();
    share_children(copy->children(), node->children(), node->child_count(), owned);
    const E* from = node->entries();
    E* to = copy->entries();
    transfer(to, from, di, owned);
    put(to + di, entry, true);
    transfer(to + di + 1, from + di, n - di, owned);
    if (owned) N::free_shell(node);
    return copy;
  }

  // Entry `di` has already been taken into `sub`, which replaces it under the same bit.
  static N* with_entry_to_child(N* node, std::uint32_t bit, std::uint32_t di, N* sub, bool owned) {
    // The bit moves from datamap to nodemap. Children at and after ci shift up one, and entries
    // after di shift down one.
    N* copy = N::allocate(node->datamap & ~bit, node->nodemap | bit);
    std::uint32_t ci = index_of(copy->nodemap, bit);
    std::uint32_t children = node->child_count();
    N* const* kids = node->children();
    N** to_kids = copy->children();
    share_children(to_kids, kids, ci, owned);
    to_kids[ci] = sub;
    share_children(to_kids + ci + 1, kids + ci, children - ci, owned);
    const E* from = node->entries();
    E* to = copy->entries();
    std::uint32_t n = node->entry_count();
    transfer(to, from, di, owned);
    transfer(to + di, from + di + 1, n - di - 1, owned);
    if (owned) N::free_shell(node);
    return copy;
  }

  // Takes over the reference held in `child`; each of the other children gains one.
  static N* with_child_replaced(const N* node, std::uint32_t ci, N* child) {
    N* copy = N::allocate(node->datamap, node->nodemap);
    N* const* kids = node->children();
    N** to_kids = copy->children();
    share_children(to_kids, kids, ci, false);
    to_kids[ci] = child;
    share_children(to_kids + ci + 1, kids + ci + 1, node->child_count() - ci - 1, false);
    transfer(copy->entries(), node->entries(), node->entry_count(), false);
    return copy;
  }

  // Result of erasing below a node. `single` means the subtrie shrank to one entry, which the parent
  // takes inline; a lone collision node is handed up in the same way, so the shape stays canonical.
  struct Erased {
    // Default construction, written {} below, means the key was absent and the original root can
    // be kept.
    enum Kind { kNotFound, kNode, kSingle, kEmpty } kind = kNotFound;
    N* node = nullptr;
    // Points into the unchanged old trie, which stays alive while the parent copies the entry.
    const E* single = nullptr;
  };

  Erased erase(const N* node, unsigned shift, std::uint64_t h, const K& key) const {
    std::uint32_t bit = std::uint32_t{1} << chunk(h, shift);
    std::uint32_t data_count = bit_count(node->datamap);
    std::uint32_t child_count = bit_count(node->nodemap);
    if (node->datamap & bit) {
      std::uint32_t di = index_of(node->datamap, bit);
      if (!eq(key_of(node->entries()[di]), key)) return {};
      // Only non-root nodes collapse. The root keeps its node even when it ends up with one entry
      // or one child.
      if (shift > 0) {
        // di ^ 1 picks the other of slots 0 and 1.
        if (data_count == 2 && child_count == 0) return {Erased::kSingle, nullptr, node->entries() + (di ^ 1)};
        // Erasing the only entry beside a lone collision child leaves just that child. It is
        // handed up with a new reference, because the old trie still holds one.
        if (data_count == 1 && child_count == 1 && node->children()[0]->is_collision())
          return {Erased::kNode, retain(node->children()[0]), nullptr};
      }
      // The node held only this key, so nothing remains of it.
      if (data_count == 1 && child_count == 0) return {Erased::kEmpty, nullptr, nullptr};
      return {Erased::kNode, with_entry_removed(node, bit, di), nullptr};
    }
    if (!(node->nodemap & bit)) return {};
    std::uint32_t ci = index_of(node->nodemap, bit);
    const N* child = node->children()[ci];
    Erased below = child->is_collision() ? collision_erase(child, h, key) : erase(child, shift + kBits, h, key);
    // This is a non-root node whose only content is the child, so whatever the child shrinks to
    // can replace the node itself.
    bool lone_child = shift > 0 && data_count == 0 && child_count == 1;
    switch (below.kind) {
      // Example: two keys with equal chunks at shifts 0 and 5 sit in a node at level 2, under a
      // one-child node at level 1. Erasing one returns kSingle from level 2, and level 1, being a
      // lone child, passes it up. The root then takes the entry inline, the same shape an insert
      // of that key alone would have made.
      case Erased::kSingle:
        if (lone_child) return below;
        return {Erased::kNode, with_child_inlined(node, bit, ci, *below.single), nullptr};
      case Erased::kNode:
        // A collision node climbs like a single entry; a bitmap node stays where it is.
        if (lone_child && below.node->is_collision()) return below;
        return {Erased::kNode, with_child_replaced(node, ci, below.node), nullptr};
      // Not-found and empty results both pass through unchanged.
      default:
        return below;
    }
  }

  Erased collision_erase(const N* node, std::uint64_t h, const K& key) const {
    // A different full hash means the key cannot be in this node.
    if (node->collision_hash() != h) return {};
    const E* items = node->entries();
    std::uint32_t count = node->collisions;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!eq(key_of(items[i]), key)) continue;
      // Removing one of two entries leaves a single entry, which the parent inlines, so a
      // collision node never holds just one entry.
      if (count == 2) return {Erased::kSingle, nullptr, items + (i ^ 1)};
      N* copy = N::allocate_collision(h, count - 1);
      E* to = copy->entries();
      transfer(to, items, i, false);
      transfer(to + i, items + i + 1, count - i - 1, false);
      return {Erased::kNode, copy, nullptr};
    }
    return {};
  }

  // Path copy without entry di. Children keep their places and each gains a reference.
  static N* with_entry_removed(const N* node, std::uint32_t bit, std::uint32_t di) {
    N* copy = N::allocate(node->datamap & ~bit, node->nodemap);
    share_children(copy->children(), node->children(), node->child_count(), false);
    const E* from = node->entries();
    E* to = copy->entries();
    std::uint32_t n = node->entry_count();
    transfer(to, from, di, false);
    transfer(to + di, from + di + 1, n - di - 1, false);
    return copy;
  }

  // The child at `ci` is replaced by the single entry left in it.
  static N* with_child_inlined(const N* node, std::uint32_t bit, std::uint32_t ci, const E& entry) {
    // The bit moves from nodemap to datamap. Children after ci shift down, and entries at and
    // after di shift up to make room.
    N* copy = N::allocate(node->datamap | bit, node->nodemap & ~bit);
    N* const* kids = node->children();
    N** to_kids = copy->children();
    share_children(to_kids, kids, ci, false);
    share_children(to_kids + ci, kids + ci + 1, node->child_count() - ci - 1, false);
    std::uint32_t di = index_of(copy->datamap, bit);
    const E* from = node->entries();
    E* to = copy->entries();
    std::uint32_t n = node->entry_count();
    transfer(to, from, di, false);
    // The entry is copied, not moved, because it still belongs to the old trie.
    new (to + di) E(entry);
    transfer(to + di + 1, from + di, n - di, false);
    return copy;
  }

  // Structural comparison of two tries with the same seed; canonical shape makes it exact.
  template <class Same>
  bool equal_nodes(const N* a, const N* b, Same& same) const {
    // Identical pointers settle a shared subtrie in one step.
    if (a == b) return true;
    // Equal bitmaps mean equal slots. For collision nodes this line also compares the entry count
    // and the full hash.
    if (a->collisions != b->collisions || a->datamap != b->datamap || a->nodemap != b->nodemap) return false;
    const E* ea = a->entries();
    const E* eb = b->entries();
    // Collision entries may sit in any order, so each is matched by key in the other node. Equal
    // counts and distinct keys make this a full comparison.
    if (a->is_collision()) {
      for (std::uint32_t i = 0; i < a->collisions; ++i) {
        const E* match = nullptr;
        for (std::uint32_t j = 0; j < b->collisions && match == nullptr; ++j)
          if (eq(key_of(ea[i]), key_of(eb[j]))) match = eb + j;
        if (match == nullptr || !same(ea[i], *match)) return false;
      }
      return true;
    }
    // Bitmap nodes store keys in slot order, so entries and children line up by index.
    for (std::uint32_t i = 0, n = a->entry_count(); i < n; ++i)
      if (!eq(key_of(ea[i]), key_of(eb[i])) || !same(ea[i], eb[i])) return false;
    for (std::uint32_t i = 0, n = a->child_count(); i < n; ++i)
      if (!equal_nodes(a->children()[i], b->children()[i], same)) return false;
    return true;
  }
};

}  // namespace quarvel::persist::champ
