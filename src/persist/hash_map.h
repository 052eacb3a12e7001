// Persistent hash map (CHAMP trie) with structural sharing; each new map draws its own hash seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "persist/champ.h"
#include "persist/hash_seed.h"

namespace quarvel::persist {

// An immutable map. Each update returns a new map that shares every untouched node with this one
// and copies only the nodes on the changed path.
template <class K, class V, class Hash, class Eq>
class HashMap {
  using Entry = std::pair<K, V>;
  // Tells the trie that an entry's key is its first member.
  struct KeyOf {
    static const K& get(const Entry& entry) { return entry.first; }
  };
  using Node = champ::Node<Entry>;
  using Trie = champ::Trie<K, Entry, KeyOf, Hash, Eq>;

 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = Entry;
  using size_type = std::size_t;

  // Forward iterator over the entries in trie order, which depends on the seed as well as the
  // keys.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = const Entry*;
    using reference = const Entry&;

    const_iterator() = default;
    reference operator*() const { return *cursor_.current(); }
    pointer operator->() const { return cursor_.current(); }
    const_iterator& operator++() {
      cursor_.advance();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      cursor_.advance();
      return old;
    }
    // Positions compare by entry address. The end iterator and an exhausted one both hold null.
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.cursor_.current() == b.cursor_.current();
    }

   private:
    friend class HashMap;
    explicit const_iterator(const Node* root) : cursor_(root) {}
    champ::Cursor<Entry> cursor_;
  };
  using iterator = const_iterator;

  // Each default map draws a fresh seed, so two maps with equal contents generally differ in
  // layout and iteration order.
  HashMap() : seed_(next_hash_seed()) {}
  explicit HashMap(Hash hash, Eq eq) : seed_(next_hash_seed()), hash_(std::move(hash)), eq_(std::move(eq)) {}
  // An empty map with a chosen seed: maps sharing a seed share their trie layout.
  HashMap(Hash hash, Eq eq, std::uint64_t seed) : seed_(seed), hash_(std::move(hash)), eq_(std::move(eq)) {}

  // Copies share the root by reference count; no node is copied.
  HashMap(const HashMap& other)
      : root_(champ::retain(other.root_)), size_(other.size_), seed_(other.seed_), hash_(other.hash_),
        eq_(other.eq_) {}
  // The source is left empty but keeps its seed.
  HashMap(HashMap&& other) noexcept
      : root_(std::exchange(other.root_, nullptr)), size_(std::exchange(other.size_, 0)), seed_(other.seed_),
        hash_(std::move(other.hash_)), eq_(std::move(other.eq_)) {}
  // Copy-and-swap: the previous root is released when `copy` goes out of scope.
  HashMap& operator=(const HashMap& other) {
    HashMap copy(other);
    swap(copy);
    return *this;
  }
  HashMap& operator=(HashMap&& other) noexcept {
    HashMap moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~HashMap() { champ::release(root_); }
  void swap(HashMap& other) noexcept {
    using std::swap;
    swap(root_, other.root_);
    swap(size_, other.size_);
    swap(seed_, other.seed_);
    swap(hash_, other.hash_);
    swap(eq_, other.eq_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint64_t seed() const { return seed_; }

  const V* find(const K& key) const {
    const Entry* entry = find_entry(key);
    return entry == nullptr ? nullptr : &entry->second;
  }
  const K* find_key(const K& key) const {
    const Entry* entry = find_entry(key);
    return entry == nullptr ? nullptr : &entry->first;
  }
  const Entry* find_entry(const K& key) const {
    if (root_ == nullptr) return nullptr;
    // The key is hashed with this map's seed before the descent.
    return trie().find(root_, trie().hash_of(key), key);
  }
  bool contains(const K& key) const { return find_entry(key) != nullptr; }

  // Replaces the value when the key is present. The size grows only when `added` reports a new
  // key.
  [[nodiscard]] HashMap insert(K key, V value) const {
    Entry entry(std::move(key), std::move(value));
    std::uint64_t h = trie().hash_of(entry.first);
    // An empty map gets a one-entry root instead of an insert walk.
    if (root_ == nullptr) return HashMap(Trie::singleton(h, entry), 1, *this);
    bool added = false;
    // With replace true and owned false, nodes are path-copied and a result is always returned.
    Node* root = trie().insert(root_, 0, h, entry, true, false, added);
    return HashMap(root, size_ + (added ? 1 : 0), *this);
  }

  // Erasing an absent key returns a map that shares this root.
  [[nodiscard]] HashMap erase(const K& key) const {
    if (root_ == nullptr) return *this;
    auto result = trie().erase(root_, 0, trie().hash_of(key), key);
    switch (result.kind) {
      // At the root erase never reports a single entry, so node, empty and not-found are the cases
      // left.
      case Trie::Erased::kNode:
        return HashMap(result.node, size_ - 1, *this);
      case Trie::Erased::kEmpty:
        return HashMap(nullptr, 0, *this);
      // Key absent: a copy sharing the same root.
      default:
        return *this;
    }
  }

  const_iterator begin() const { return const_iterator(root_); }
  // The default cursor is the end position.
  const_iterator end() const { return const_iterator(); }

  template <class F>
  void for_each(F f) const {
    if (root_ == nullptr) return;
    auto visit = [&f](const Entry& entry) { f(entry.first, entry.second); };
    champ::for_each_entry(root_, visit);
  }

  // value_eq decides value equality; keys are compared with the map's Eq.
  template <class VEq>
  bool equals(const HashMap& other, VEq value_eq) const {
    if (size_ != other.size_) return false;
    if (root_ == other.root_) return true;
    // Same seed: equal contents give equal shapes, so a structural walk suffices and shared
    // subtries are skipped by pointer.
    if (seed_ == other.seed_) {
      auto same = [&value_eq](const Entry& a, const Entry& b) { return value_eq(a.second, b.second); };
      return trie().equal_nodes(root_, other.root_, same);
    }
    // Different seeds: every entry is looked up in the other map. Equal sizes make this one-way
    // check complete.
    bool equal = true;
    auto check = [&](const Entry& entry) {
      if (!equal) return;
      const V* found = other.find(entry.first);
      equal = found != nullptr && value_eq(entry.second, *found);
    };
    champ::for_each_entry(root_, check);
    return equal;
  }

  // Walks the trie's nodes (see champ::visit_nodes); items are the stored entries.
  template <class Visitor>
  void visit_nodes(Visitor& visitor) const {
    champ::visit_nodes(root_, visitor);
  }

  // Number of trie nodes; exposes the shape for tests of canonical form.
  std::size_t node_count() const { return champ::count_nodes(root_); }

  // Transient construction: updates its private trie in place, then hands it over at build().
  class Builder {
   public:
    Builder() : seed_(next_hash_seed()) {}
    explicit Builder(Hash hash, Eq eq) : seed_(next_hash_seed()), hash_(std::move(hash)), eq_(std::move(eq)) {}
    Builder(Hash hash, Eq eq, std::uint64_t seed) : seed_(seed), hash_(std::move(hash)), eq_(std::move(eq)) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    Builder(Builder&& other) noexcept
        : root_(std::exchange(other.root_, nullptr)), size_(std::exchange(other.size_, 0)), seed_(other.seed_),
          hash_(std::move(other.hash_)), eq_(std::move(other.eq_)) {}
    ~Builder() { champ::release(root_); }

    // Owned insert: nodes created by this builder are updated in place or moved from. None of them
    // is seen by a map before build.
    void insert(K key, V value) {
      Entry entry(std::move(key), std::move(value));
      Trie trie{hash_, eq_, seed_};
      std::uint64_t h = trie.hash_of(entry.first);
      if (root_ == nullptr) {
        root_ = Trie::singleton(h, entry);
        size_ = 1;
        return;
      }
      bool added = false;
      // The builder always replaces, so the returned root is never null.
      root_ = trie.insert(root_, 0, h, entry, true, true, added);
      if (added) ++size_;
    }
    std::size_t size() const { return size_; }

    // Hands the entries to a new map and leaves the builder empty.
    HashMap build() {
      // The map takes the builder's seed, since the trie was laid out with it.
      HashMap out(hash_, eq_, seed_);
      out.root_ = std::exchange(root_, nullptr);
      out.size_ = std::exchange(size_, 0);
      // The builder draws a fresh seed, so whatever it holds next is laid out independently of the
      // map just built.
      seed_ = next_hash_seed();
      return out;
    }

   private:
    Node* root_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t seed_;
    [[no_unique_address]] Hash hash_;
    [[no_unique_address]] Eq eq_;
  };

 private:
  // Takes over `root`; seed and functors come from `like`.
  HashMap(Node* root, std::size_t size, const HashMap& like)
      : root_(root), size_(size), seed_(like.seed_), hash_(like.hash_), eq_(like.eq_) {}

  // A view holding references to this map's functors, used only within a single call.
  Trie trie() const { return Trie{hash_, eq_, seed_}; }

  Node* root_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t seed_;
  [[no_unique_address]] Hash hash_;
  [[no_unique_address]] Eq eq_;
};

}  // namespace quarvel::persist
