// ValueStack: the interpreter's operand stack. A growable array of values like std::vector, with a
// push that always inlines to one capacity check, because the dispatch loop pushes on nearly every
// instruction. Values are trivially copyable, so growth is a plain reallocation.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "vm/value.h"

namespace quarvel::vm {

// Copies of values as the value constructors write them: the tag byte, then the payload word,
// then the denominator word. The interpreter stores a result and loads it again at once; with the
// same access widths on both sides the load is served from the store buffer instead of waiting
// for the store to reach the cache. (The layout is checked by the interpreter tests.)
namespace value_fields {
inline constexpr std::size_t kTagOffset = 0;
inline constexpr std::size_t kPayloadOffset = 8;
inline constexpr std::size_t kDenomOffset = 16;
static_assert(sizeof(VMValue) == 24);

[[gnu::always_inline]] inline void copy(VMValue* dst, const VMValue* src) {
  auto* d = reinterpret_cast<unsigned char*>(dst);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  unsigned char tag;
  std::uint64_t payload, denom;
  std::memcpy(&tag, s + kTagOffset, 1);
  std::memcpy(&payload, s + kPayloadOffset, 8);
  std::memcpy(&denom, s + kDenomOffset, 8);
  std::memcpy(d + kTagOffset, &tag, 1);
  std::memcpy(d + kPayloadOffset, &payload, 8);
  std::memcpy(d + kDenomOffset, &denom, 8);
}

[[gnu::always_inline]] inline VMValue load(const VMValue* src) {
  VMValue v;
  copy(&v, src);
  return v;
}
}  // namespace value_fields

class ValueStack {
 public:
  using value_type = VMValue;
  using iterator = VMValue*;
  using const_iterator = const VMValue*;

  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ValueStack(ValueStack&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        cap_(std::exchange(other.cap_, nullptr)) {}
  ValueStack& operator=(ValueStack&& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(cap_, other.cap_);
    return *this;
  }
  ~ValueStack() { std::free(begin_); }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const { return static_cast<std::size_t>(cap_ - begin_); }
  bool empty() const { return end_ == begin_; }
  // size() >= n and i < size(), without dividing by the element size.
  bool has_at_least(std::size_t n) const { return byte_size() >= n * sizeof(VMValue); }
  bool in_range(std::size_t i) const { return i * sizeof(VMValue) < byte_size(); }

  VMValue* data() { return begin_; }
  const VMValue* data() const { return begin_; }
  VMValue* begin() { return begin_; }
  VMValue* end() { return end_; }
  const VMValue* begin() const { return begin_; }
  const VMValue* end() const { return end_; }
  VMValue& operator[](std::size_t i) { return begin_[i]; }
  const VMValue& operator[](std::size_t i) const { return begin_[i]; }
  VMValue& back() { return end_[-1]; }
  const VMValue& back() const { return end_[-1]; }

  // Takes the value by copy: it may live in this stack, whose storage growth would move it.
  [[gnu::always_inline]] void push_back(VMValue value) {
    if (end_ == cap_) [[unlikely]]
      grow(1);
    value_fields::copy(end_++, &value);
  }
  // Field-wise reads and writes for the interpreter's hot paths (see value_fields).
  [[gnu::always_inline]] VMValue top() const { return value_fields::load(end_ - 1); }
  [[gnu::always_inline]] VMValue at(std::size_t i) const { return value_fields::load(begin_ + i); }
  [[gnu::always_inline]] void store(std::size_t i, const VMValue& v) { value_fields::copy(begin_ + i, &v); }
  // Pushes a copy of slot i.
  [[gnu::always_inline]] void push_slot(std::size_t i) {
    if (end_ == cap_) [[unlikely]]
      grow(1);
    value_fields::copy(end_++, begin_ + i);
  }
  void pop_back() { --end_; }

  void reserve(std::size_t n) {
    if (n > capacity()) reallocate(n);
  }
  // Growing fills the new slots with nil; shrinking drops the top values.
  [[gnu::always_inline]] void resize(std::size_t n) {
    const std::size_t old = size();
    if (n <= old) {
      end_ = begin_ + n;
      return;
    }
    if (n > capacity()) grow(n - old);
    for (VMValue* p = end_; p != begin_ + n; ++p) *p = VMValue();
    end_ = begin_ + n;
  }
  void clear() { end_ = begin_; }

  // Inserts copies of [first, last) before pos; the source may not lie in this stack.
  template <class It>
  VMValue* insert(VMValue* pos, It first, It last) {
    const std::size_t at = static_cast<std::size_t>(pos - begin_);
    const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
    if (size() + n > capacity()) grow(n);
    VMValue* p = begin_ + at;
    std::memmove(static_cast<void*>(p + n), static_cast<const void*>(p), (size() - at) * sizeof(VMValue));
    for (VMValue* q = p; first != last; ++first, ++q) *q = *first;
    end_ += n;
    return p;
  }

 private:
  std::size_t byte_size() const {
    return static_cast<std::size_t>(reinterpret_cast<const char*>(end_) - reinterpret_cast<const char*>(begin_));
  }
  void grow(std::size_t extra) {
    const std::size_t need = size() + extra;
    std::size_t cap = capacity() < 16 ? 16 : capacity() * 2;
    while (cap < need) cap *= 2;
    reallocate(cap);
  }
  [[gnu::noinline]] void reallocate(std::size_t cap) {
    const std::size_t n = size();
    auto* fresh = static_cast<VMValue*>(std::realloc(static_cast<void*>(begin_), cap * sizeof(VMValue)));
    if (!fresh) throw std::bad_alloc();
    begin_ = fresh;
    end_ = fresh + n;
    cap_ = fresh + cap;
  }

  VMValue* begin_ = nullptr;
  VMValue* end_ = nullptr;
  VMValue* cap_ = nullptr;
};

}  // namespace quarvel::vm
