// Persistent hash set (CHAMP trie) with structural sharing; each new set draws its own hash seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "persist/champ.h"
#include "persist/hash_seed.h"

namespace quarvel::persist {

// An immutable set over the same trie, with each element as its own key. Updates return new sets
// that share untouched nodes.
template <class T, class Hash, class Eq>
class HashSet {
  struct KeyOf {
    // The element is its own key.
    static const T& get(const T& entry) { return entry; }
  };
  using Node = champ::Node<T>;
  using Trie = champ::Trie<T, T, KeyOf, Hash, Eq>;

 public:
  using key_type = T;
  using value_type = T;
  using size_type = std::size_t;

  // Iterates elements in trie order, which depends on the seed.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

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
    // Positions compare by element address; end and exhausted iterators both hold null.
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.cursor_.current() == b.cursor_.current();
    }

   private:
    friend class HashSet;
    explicit const_iterator(const Node* root) : cursor_(root) {}
    champ::Cursor<T> cursor_;
  };
  using iterator = const_iterator;

  // Each default set draws a fresh seed.
  HashSet() : seed_(next_hash_seed()) {}
  explicit HashSet(Hash hash, Eq eq) : seed_(next_hash_seed()), hash_(std::move(hash)), eq_(std::move(eq)) {}
  // An empty set with a chosen seed: sets sharing a seed share their trie layout.
  HashSet(Hash hash, Eq eq, std::uint64_t seed) : seed_(seed), hash_(std::move(hash)), eq_(std::move(eq)) {}

  // Copies share the root by reference count.
  HashSet(const HashSet& other)
      : root_(champ::retain(other.root_)), size_(other.size_), seed_(other.seed_), hash_(other.hash_),
        eq_(other.eq_) {}
  HashSet(HashSet&& other) noexcept
      : root_(std::exchange(other.root_, nullptr)), size_(std::exchange(other.size_, 0)), seed_(other.seed_),
        hash_(std::move(other.hash_)), eq_(std::move(other.eq_)) {}
  HashSet& operator=(const HashSet& other) {
    HashSet copy(other);
    swap(copy);
    return *this;
  }
  HashSet& operator=(HashSet&& other) noexcept {
    HashSet moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~HashSet() { champ::release(root_); }
  void swap(HashSet& other) noexcept {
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

  const T* find(const T& value) const {
    if (root_ == nullptr) return nullptr;
    return trie().find(root_, trie().hash_of(value), value);
  }
  bool contains(const T& value) const { return find(value) != nullptr; }

  // Inserting an element that is already present returns an unchanged copy.
  [[nodiscard]] HashSet insert(T value) const {
    // Hashing uses this set's seed.
    std::uint64_t h = trie().hash_of(value);
    if (root_ == nullptr) return HashSet(Trie::singleton(h, value), 1, *this);
    bool added = false;
    // With replace false, an element already present yields nullptr instead of a copy.
    Node* root = trie().insert(root_, 0, h, value, false, false, added);
    // Nothing was added, so this set is returned unchanged.
    if (root == nullptr) return *this;
    // A non-null result always means exactly one new element.
    return HashSet(root, size_ + 1, *this);
  }

  [[nodiscard]] HashSet erase(const T& value) const {
    if (root_ == nullptr) return *this;
    auto result = trie().erase(root_, 0, trie().hash_of(value), value);
    switch (result.kind) {
      case Trie::Erased::kNode:
        return HashSet(result.node, size_ - 1, *this);
      case Trie::Erased::kEmpty:
        return HashSet(nullptr, 0, *this);
      // Element absent: a set sharing this root.
      default:
        return *this;
    }
  }

  const_iterator begin() const { return const_iterator(root_); }
  const_iterator end() const { return const_iterator(); }

  template <class F>
  void for_each(F f) const {
    if (root_ != nullptr) champ::for_each_entry(root_, f);
  }

  bool equals(const HashSet& other) const {
    if (size_ != other.size_) return false;
    if (root_ == other.root_) return true;
    // Same seed: a structural comparison. Elements found equal by key need no further check, so
    // `same` always returns true.
    if (seed_ == other.seed_) {
      auto same = [](const T&, const T&) { return true; };
      return trie().equal_nodes(root_, other.root_, same);
    }
    // Different seeds: each element is tested for membership in the other set.
    bool equal = true;
    // Once the result is false, later lookups are skipped.
    auto check = [&](const T& value) { equal = equal && other.contains(value); };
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

    // Owned insert into the builder's private trie.
    void insert(T value) {
      Trie trie{hash_, eq_, seed_};
      std::uint64_t h = trie.hash_of(value);
      if (root_ == nullptr) {
        root_ = Trie::singleton(h, value);
        size_ = 1;
        return;
      }
      bool added = false;
      Node* root = trie.insert(root_, 0, h, value, false, true, added);
      // nullptr means the element was already present and nothing changed, so the root stays.
      if (root != nullptr) root_ = root;
      if (added) ++size_;
    }
    std::size_t size() const { return size_; }

    // Hands the elements to a new set and leaves the builder empty.
    HashSet build() {
      // The set keeps the seed the trie was built with.
      HashSet out(hash_, eq_, seed_);
      out.root_ = std::exchange(root_, nullptr);
      out.size_ = std::exchange(size_, 0);
      // The builder draws a fresh seed for whatever it holds next.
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
  HashSet(Node* root, std::size_t size, const HashSet& like)
      : root_(root), size_(size), seed_(like.seed_), hash_(like.hash_), eq_(like.eq_) {}

  // A view holding references to this set's functors, used only within a single call.
  Trie trie() const { return Trie{hash_, eq_, seed_}; }

  Node* root_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t seed_;
  [[no_unique_address]] Hash hash_;
  [[no_unique_address]] Eq eq_;
};

}  // namespace quarvel::persist
