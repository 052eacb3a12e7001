// Persistent vector: a 32-way trie of full leaves plus a tail leaf, sharing structure between versions.
// Element i lives at physical index origin + i, which lets suffix slices share the whole trie.
// Leaves are allocated to the number of elements they will hold: a short vector takes memory in
// proportion to its length, and a tail grows by doubling until it is a full leaf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarvel::persist {

namespace vector_detail {

inline constexpr unsigned kBits = 5;
inline constexpr std::size_t kWidth = std::size_t{1} << kBits;
inline constexpr std::size_t kMask = kWidth - 1;

struct NodeBase {
  std::uint32_t refs = 1;
};

struct Branch : NodeBase {
  NodeBase* child[kWidth] = {};
};

// A leaf owns `count` constructed elements in room for `capacity` (at most kWidth), allocated with
// the header in one block. Vectors may see only a prefix of a shared tail leaf; the one whose length
// equals `count` may append in place, while there is room, without disturbing the others.
template <class T>
struct Leaf : NodeBase {
  std::uint16_t count = 0;
  std::uint16_t capacity = 0;

  static constexpr std::size_t data_offset() { return (sizeof(Leaf) + alignof(T) - 1) / alignof(T) * alignof(T); }
  static constexpr std::size_t kAlign = alignof(T) > alignof(NodeBase) ? alignof(T) : alignof(NodeBase);
  // Bytes of the allocation of a leaf with room for `capacity` elements.
  static constexpr std::size_t bytes_for(std::size_t capacity) { return data_offset() + capacity * sizeof(T); }

  T* data() { return std::launder(reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(this) + data_offset())); }
  const T* data() const {
    return std::launder(reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(this) + data_offset()));
  }
  std::size_t bytes() const { return bytes_for(capacity); }

  static Leaf* allocate(std::size_t capacity) {
    void* memory;
    if constexpr (kAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      memory = ::operator new(bytes_for(capacity), std::align_val_t{kAlign});
    } else {
      memory = ::operator new(bytes_for(capacity));
    }
    Leaf* leaf = new (memory) Leaf;
    leaf->capacity = static_cast<std::uint16_t>(capacity);
    return leaf;
  }
  // Destroys the elements and frees the block.
  static void free(Leaf* leaf) {
    T* items = leaf->data();
    for (std::uint32_t i = 0; i < leaf->count; ++i) items[i].~T();
    leaf->~Leaf();
    if constexpr (kAlign > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(leaf, std::align_val_t{kAlign});
    } else {
      ::operator delete(leaf);
    }
  }
};

// The room of a tail leaf that must take one more element than its `count`: doubling from 1 up
// to a full leaf.
inline std::size_t grown_capacity(std::size_t count) {
  std::size_t capacity = 1;
  while (capacity <= count) capacity *= 2;
  return capacity < kWidth ? capacity : kWidth;
}

template <class T>
void destroy(NodeBase* node, unsigned level);

template <class T>
inline void release(NodeBase* node, unsigned level) {
  if (node != nullptr && --node->refs == 0) destroy<T>(node, level);
}

template <class T>
[[gnu::noinline]] void destroy(NodeBase* node, unsigned level) {
  if (level == 0) {
    Leaf<T>::free(static_cast<Leaf<T>*>(node));
    return;
  }
  auto* branch = static_cast<Branch*>(node);
  for (NodeBase* c : branch->child) release<T>(c, level - kBits);
  delete branch;
}

inline NodeBase* retain(NodeBase* node) {
  if (node != nullptr) ++node->refs;
  return node;
}

}  // namespace vector_detail

template <class T>
class Vector {
  using NodeBase = vector_detail::NodeBase;
  using Branch = vector_detail::Branch;
  using Leaf = vector_detail::Leaf<T>;
  static constexpr unsigned kBits = vector_detail::kBits;
  static constexpr std::size_t kWidth = vector_detail::kWidth;
  static constexpr std::size_t kMask = vector_detail::kMask;

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;

    const_iterator() = default;
    reference operator*() const { return leaf_[(vec_->origin_ + index_) & kMask]; }
    pointer operator->() const { return &**this; }
    const_iterator& operator++() {
      ++index_;
      std::size_t physical = vec_->origin_ + index_;
      if (index_ < vec_->size_ && (physical & kMask) == 0) leaf_ = vec_->leaf_for(physical);
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.index_ == b.index_; }

   private:
    friend class Vector;
    const_iterator(const Vector* vec, std::size_t index, const T* leaf) : vec_(vec), index_(index), leaf_(leaf) {}
    const Vector* vec_ = nullptr;
    std::size_t index_ = 0;
    const T* leaf_ = nullptr;
  };
  using iterator = const_iterator;
  using value_type = T;
  using size_type = std::size_t;

  Vector() = default;
  Vector(const Vector& other)
      : root_(other.root_), tail_(other.tail_), size_(other.size_), origin_(other.origin_), shift_(other.shift_) {
    vector_detail::retain(root_);
    vector_detail::retain(tail_);
  }
  Vector(Vector&& other) noexcept
      : root_(other.root_), tail_(other.tail_), size_(other.size_), origin_(other.origin_), shift_(other.shift_) {
    other.root_ = nullptr;
    other.tail_ = nullptr;
    other.size_ = 0;
    other.origin_ = 0;
    other.shift_ = kBits;
  }
  Vector& operator=(const Vector& other) {
    Vector copy(other);
    swap(copy);
    return *this;
  }
  Vector& operator=(Vector&& other) noexcept {
    Vector moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~Vector() {
    vector_detail::release<T>(root_, shift_);
    vector_detail::release<T>(tail_, 0);
  }
  void swap(Vector& other) noexcept {
    std::swap(root_, other.root_);
    std::swap(tail_, other.tail_);
    std::swap(size_, other.size_);
    std::swap(origin_, other.origin_);
    std::swap(shift_, other.shift_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  const T& operator[](std::size_t i) const {
    std::size_t physical = origin_ + i;
    return leaf_for(physical)[physical & kMask];
  }
  const T* get(std::size_t i) const { return i < size_ ? &(*this)[i] : nullptr; }
  const T& front() const { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }

  const_iterator begin() const { return const_iterator(this, 0, size_ == 0 ? nullptr : leaf_for(origin_)); }
  const_iterator end() const { return const_iterator(this, size_, nullptr); }

  [[nodiscard]] Vector push_back(T value) const {
    Vector out(*this);
    out.append(std::move(value));
    return out;
  }

  [[nodiscard]] Vector set(std::size_t i, T value) const {
    std::size_t physical = origin_ + i;
    std::size_t count = physical_count();
    std::size_t tail_start = tail_offset(count);
    if (physical >= tail_start) {
      Leaf* leaf = copy_leaf(tail_, count - tail_start, count - tail_start);
      leaf->data()[physical & kMask] = std::move(value);
      return Vector(static_cast<Branch*>(vector_detail::retain(root_)), leaf, size_, origin_, shift_);
    }
    Branch* root = assoc(shift_, root_, physical, value);
    return Vector(root, static_cast<Leaf*>(vector_detail::retain(tail_)), size_, origin_, shift_);
  }

  [[nodiscard]] Vector pop_back() const {
    if (size_ == 1) return Vector();
    std::size_t count = physical_count();
    std::size_t tail_len = count - tail_offset(count);
    if (tail_len > 1) {
      Vector out(*this);
      --out.size_;
      out.drop_unreachable_trie();
      return out;
    }
    // The tail empties: the last leaf of the trie becomes the new tail.
    auto* tail = static_cast<Leaf*>(vector_detail::retain(leaf_node_for(count - 2)));
    Branch* root = pop_tail(shift_, root_, count);
    unsigned shift = shift_;
    shrink_root(root, shift);
    Vector out(root, tail, size_ - 1, origin_, shift);
    out.drop_unreachable_trie();
    return out;
  }

  [[nodiscard]] Vector slice(std::size_t from, std::size_t to) const {
    if (from == to) return Vector();
    if (from == 0 && to == size_) return *this;
    Vector out = to == size_ ? *this : truncated(origin_ + to);
    out.origin_ += from;
    out.size_ = to - from;
    out.drop_unreachable_trie();
    return out;
  }

  [[nodiscard]] Vector concat(const Vector& other) const {
    if (other.empty()) return *this;
    if (empty()) return other;
    Vector out(*this);
    for (const T& item : other) out.append(item);
    return out;
  }

  template <class Eq>
  bool equals(const Vector& other, Eq eq) const {
    if (size_ != other.size_) return false;
    if (root_ == other.root_ && tail_ == other.tail_ && origin_ == other.origin_) return true;
    auto b = other.begin();
    for (const T& item : *this) {
      if (!eq(item, *b)) return false;
      ++b;
    }
    return true;
  }
  bool operator==(const Vector& other) const {
    return equals(other, [](const T& a, const T& b) { return a == b; });
  }

  static Vector from(std::initializer_list<T> items) { return from_range(items.begin(), items.end()); }
  template <class It>
  static Vector from_range(It first, It last) {
    Builder builder;
    if constexpr (std::is_base_of_v<std::random_access_iterator_tag,
                                    typename std::iterator_traits<It>::iterator_category>)
      builder.reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) builder.push_back(*first);
    return builder.build();
  }

  // Walks the nodes this vector holds: the trie's branches and leaves depth-first, then the tail.
  // For each node visitor.node(address, refs, bytes) answers whether to go into it: into a
  // branch's children, or a leaf's constructed elements through visitor.items(first, count)
  // (which may include elements of a shared leaf beyond this vector's own length). A node held by
  // several vectors (refs > 1) can so be counted or scanned once.
  template <class Visitor>
  void visit_nodes(Visitor& visitor) const {
    if (root_ != nullptr) visit_branch(root_, shift_, visitor);
    if (tail_ != nullptr && visitor.node(static_cast<const void*>(tail_), tail_->refs, tail_->bytes()))
      visitor.items(static_cast<const T*>(tail_->data()), std::size_t{tail_->count});
  }

  // Transient construction: fills leaves in place and assembles the trie once at build().
  class Builder {
   public:
    Builder() = default;
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
    Builder(Builder&& other) noexcept
        : leaves_(std::move(other.leaves_)), tail_(std::exchange(other.tail_, nullptr)),
          size_(std::exchange(other.size_, 0)), expected_(std::exchange(other.expected_, 0)) {}
    ~Builder() {
      for (NodeBase* leaf : leaves_) vector_detail::release<T>(leaf, 0);
      vector_detail::release<T>(tail_, 0);
    }

    // The number of elements expected in all: leaves are then allocated to fit.
    void reserve(std::size_t total) { expected_ = total; }

    void push_back(T value) {
      if (tail_ == nullptr || tail_->count == tail_->capacity) next_leaf();
      new (tail_->data() + tail_->count) T(std::move(value));
      ++tail_->count;
      ++size_;
    }
    std::size_t size() const { return size_; }

    // Calls f(element) for every element pushed so far, in order.
    template <class F>
    void for_each(F&& f) const {
      for (NodeBase* node : leaves_) {
        const Leaf* leaf = static_cast<const Leaf*>(node);
        for (std::uint32_t i = 0; i < leaf->count; ++i) f(leaf->data()[i]);
      }
      if (tail_ != nullptr)
        for (std::uint32_t i = 0; i < tail_->count; ++i) f(tail_->data()[i]);
    }

    // Hands the elements to a new vector and leaves the builder empty.
    Vector build() {
      expected_ = 0;
      if (size_ == 0) return Vector();
      if (tail_->count < tail_->capacity) {  // the tail keeps only the room it uses
        Leaf* fitted = Leaf::allocate(tail_->count);
        move_elements(tail_, fitted);
        tail_ = fitted;
      }
      Branch* root = nullptr;
      unsigned shift = kBits;
      if (!leaves_.empty()) {
        std::vector<NodeBase*> level = std::move(leaves_);
        while (level.size() > kWidth) {
          std::vector<NodeBase*> parents;
          parents.reserve((level.size() + kWidth - 1) / kWidth);
          for (std::size_t i = 0; i < level.size(); i += kWidth) parents.push_back(group(level, i));
          level = std::move(parents);
          shift += kBits;
        }
        root = group(level, 0);
      }
      leaves_.clear();
      Vector out(root, tail_, size_, 0, shift);
      tail_ = nullptr;
      size_ = 0;
      return out;
    }

   private:
    // Makes room for one more element: a partly grown tail moves into a leaf of twice the room; a
    // full one goes into the trie's leaves and a new leaf starts, sized to what is still expected.
    void next_leaf() {
      if (tail_ != nullptr && tail_->count < kWidth) {
        Leaf* grown = Leaf::allocate(vector_detail::grown_capacity(tail_->count));
        move_elements(tail_, grown);
        tail_ = grown;
        return;
      }
      if (tail_ != nullptr) leaves_.push_back(tail_);
      const std::size_t capacity = expected_ > size_ ? std::min(expected_ - size_, kWidth) : (size_ == 0 ? 1 : kWidth);
      tail_ = Leaf::allocate(capacity);
    }
    // Moves the elements of `from` (the builder's own leaf) into `to` and frees `from`.
    static void move_elements(Leaf* from, Leaf* to) {
      for (std::uint32_t i = 0; i < from->count; ++i) new (to->data() + i) T(std::move(from->data()[i]));
      to->count = from->count;
      Leaf::free(from);
    }

    static Branch* group(const std::vector<NodeBase*>& nodes, std::size_t first) {
      auto* branch = new Branch();
      for (std::size_t j = 0; j < kWidth && first + j < nodes.size(); ++j) branch->child[j] = nodes[first + j];
      return branch;
    }

    std::vector<NodeBase*> leaves_;
    Leaf* tail_ = nullptr;
    std::size_t size_ = 0;
    std::size_t expected_ = 0;
  };

 private:
  // Takes over the references it is given.
  Vector(Branch* root, Leaf* tail, std::size_t size, std::size_t origin, unsigned shift)
      : root_(root), tail_(tail), size_(size), origin_(origin), shift_(shift) {}

  std::size_t physical_count() const { return origin_ + size_; }
  static std::size_t tail_offset(std::size_t count) { return count == 0 ? 0 : ((count - 1) & ~kMask); }

  Leaf* leaf_node_for(std::size_t physical) const {
    if (physical >= tail_offset(physical_count())) return tail_;
    NodeBase* node = root_;
    for (unsigned level = shift_; level > 0; level -= kBits)
      node = static_cast<Branch*>(node)->child[(physical >> level) & kMask];
    return static_cast<Leaf*>(node);
  }
  const T* leaf_for(std::size_t physical) const { return leaf_node_for(physical)->data(); }

  // A new leaf with room for `capacity` holding copies of the first `count` elements of source.
  static Leaf* copy_leaf(const Leaf* source, std::size_t count, std::size_t capacity) {
    Leaf* leaf = Leaf::allocate(capacity);
    const T* from = source->data();
    T* to = leaf->data();
    for (std::size_t i = 0; i < count; ++i) {
      new (to + i) T(from[i]);
      leaf->count = static_cast<std::uint16_t>(i + 1);
    }
    return leaf;
  }
  static Branch* copy_branch(const Branch* source) {
    auto* branch = new Branch();
    for (std::size_t i = 0; i < kWidth; ++i) branch->child[i] = vector_detail::retain(source->child[i]);
    return branch;
  }
  static void replace_child(Branch* branch, std::size_t i, NodeBase* node, unsigned child_level) {
    vector_detail::release<T>(branch->child[i], child_level);
    branch->child[i] = node;
  }

  static NodeBase* new_path(unsigned level, NodeBase* leaf) {
    if (level == 0) return leaf;
    auto* branch = new Branch();
    branch->child[0] = new_path(level - kBits, leaf);
    return branch;
  }

  // Adds the full tail leaf as the last leaf of the trie; `count` includes that tail.
  static Branch* push_tail(unsigned level, const Branch* parent, NodeBase* tail, std::size_t count) {
    Branch* branch = copy_branch(parent);
    std::size_t sub = ((count - 1) >> level) & kMask;
    NodeBase* child = branch->child[sub];
    if (level == kBits) {
      branch->child[sub] = tail;
    } else if (child != nullptr) {
      replace_child(branch, sub, push_tail(level - kBits, static_cast<Branch*>(child), tail, count), level - kBits);
    } else {
      branch->child[sub] = new_path(level - kBits, tail);
    }
    return branch;
  }

  // Removes the last leaf of the trie (the one holding physical index count - 2); null when nothing is left.
  static Branch* pop_tail(unsigned level, const Branch* node, std::size_t count) {
    std::size_t sub = ((count - 2) >> level) & kMask;
    if (level > kBits) {
      Branch* child = pop_tail(level - kBits, static_cast<Branch*>(node->child[sub]), count);
      if (child == nullptr && sub == 0) return nullptr;
      Branch* branch = copy_branch(node);
      replace_child(branch, sub, child, level - kBits);
      return branch;
    }
    if (sub == 0) return nullptr;
    Branch* branch = copy_branch(node);
    replace_child(branch, sub, nullptr, 0);
    return branch;
  }

  static Branch* assoc(unsigned level, const Branch* node, std::size_t physical, T& value) {
    Branch* branch = copy_branch(node);
    std::size_t sub = (physical >> level) & kMask;
    if (level == kBits) {
      Leaf* leaf = copy_leaf(static_cast<Leaf*>(node->child[sub]), kWidth, kWidth);
      leaf->data()[physical & kMask] = std::move(value);
      replace_child(branch, sub, leaf, 0);
    } else {
      replace_child(branch, sub, assoc(level - kBits, static_cast<Branch*>(node->child[sub]), physical, value),
                    level - kBits);
    }
    return branch;
  }

  // A copy of the trie holding only physical indexes [0, last]; `last` ends a leaf.
  static Branch* trim(unsigned level, const Branch* node, std::size_t last) {
    auto* branch = new Branch();
    std::size_t sub = (last >> level) & kMask;
    for (std::size_t j = 0; j < sub; ++j) branch->child[j] = vector_detail::retain(node->child[j]);
    branch->child[sub] = level == kBits ? vector_detail::retain(node->child[sub])
                                        : trim(level - kBits, static_cast<Branch*>(node->child[sub]), last);
    return branch;
  }

  static void shrink_root(Branch*& root, unsigned& shift) {
    while (root != nullptr && shift > kBits && root->child[1] == nullptr) {
      auto* only = static_cast<Branch*>(vector_detail::retain(root->child[0]));
      vector_detail::release<T>(root, shift);
      root = only;
      shift -= kBits;
    }
  }

  // The first `count` physical elements; precondition origin_ < count < physical_count().
  Vector truncated(std::size_t count) const {
    if (count > tail_offset(physical_count())) {
      Vector out(*this);
      out.size_ = count - origin_;
      return out;
    }
    auto* tail = static_cast<Leaf*>(vector_detail::retain(leaf_node_for(count - 1)));
    std::size_t tail_start = tail_offset(count);
    Branch* root = nullptr;
    unsigned shift = kBits;
    if (tail_start > 0) {
      root = trim(shift_, root_, tail_start - 1);
      shift = shift_;
      shrink_root(root, shift);
    }
    return Vector(root, tail, count - origin_, origin_, shift);
  }

  template <class Visitor>
  static void visit_branch(const NodeBase* node, unsigned level, Visitor& visitor) {
    if (node == nullptr) return;
    if (level == 0) {
      const Leaf* leaf = static_cast<const Leaf*>(node);
      if (visitor.node(static_cast<const void*>(leaf), leaf->refs, leaf->bytes()))
        visitor.items(leaf->data(), std::size_t{leaf->count});
      return;
    }
    const Branch* branch = static_cast<const Branch*>(node);
    if (!visitor.node(static_cast<const void*>(branch), branch->refs, sizeof(Branch))) return;
    for (const NodeBase* child : branch->child) visit_branch(child, level - kBits, visitor);
  }

  // When every live element sits in the tail, the trie only holds dead prefix elements: drop it.
  void drop_unreachable_trie() {
    std::size_t tail_start = tail_offset(physical_count());
    if (root_ == nullptr || origin_ < tail_start) return;
    vector_detail::release<T>(root_, shift_);
    root_ = nullptr;
    shift_ = kBits;
    origin_ -= tail_start;
  }

  void append(T value) {
    std::size_t count = physical_count();
    if (tail_ == nullptr) {
      tail_ = Leaf::allocate(1);
      new (tail_->data()) T(std::move(value));
      tail_->count = 1;
      size_ = 1;
      origin_ = 0;
      return;
    }
    std::size_t tail_len = count - tail_offset(count);
    if (tail_len < kWidth) {
      // Appending in place needs the leaf's last element to be ours and room after it.
      if (tail_->count != tail_len || tail_len == tail_->capacity) {
        Leaf* copy = copy_leaf(tail_, tail_len, vector_detail::grown_capacity(tail_len));
        vector_detail::release<T>(tail_, 0);
        tail_ = copy;
      }
      new (tail_->data() + tail_len) T(std::move(value));
      ++tail_->count;
      ++size_;
      return;
    }
    // The tail is full: it moves into the trie (keeping our reference) and a fresh tail starts.
    Branch* root;
    if (root_ == nullptr) {
      root = new Branch();
      root->child[0] = tail_;
    } else if ((count >> kBits) > (std::size_t{1} << shift_)) {
      root = new Branch();
      root->child[0] = root_;
      root->child[1] = new_path(shift_, tail_);
      root_ = nullptr;
      shift_ += kBits;
    } else {
      root = push_tail(shift_, root_, tail_, count);
    }
    vector_detail::release<T>(root_, shift_);
    root_ = root;
    tail_ = Leaf::allocate(kWidth);  // the vector is long already: its next leaf will fill
    new (tail_->data()) T(std::move(value));
    tail_->count = 1;
    ++size_;
  }

  Branch* root_ = nullptr;
  Leaf* tail_ = nullptr;
  std::size_t size_ = 0;
  std::size_t origin_ = 0;
  unsigned shift_ = kBits;
};

}  // namespace quarvel::persist
