// FrameStack: the interpreter's stack of call frames. A growable array like std::vector whose
// push always inlines to one capacity check (every call pushes a frame); frames are trivially
// copyable, so growth is a plain reallocation.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include "vm/frame.h"

namespace quarvel::vm {

class FrameStack {
 public:
  static_assert(std::is_trivially_copyable_v<CallFrame>);
  using value_type = CallFrame;
  using iterator = CallFrame*;
  using const_iterator = const CallFrame*;

  FrameStack() = default;
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  FrameStack(FrameStack&& other) noexcept
      : begin_(std::exchange(other.begin_, nullptr)),
        end_(std::exchange(other.end_, nullptr)),
        cap_(std::exchange(other.cap_, nullptr)) {}
  FrameStack& operator=(FrameStack&& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(cap_, other.cap_);
    return *this;
  }
  ~FrameStack() { std::free(begin_); }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const { return static_cast<std::size_t>(cap_ - begin_); }
  bool empty() const { return end_ == begin_; }

  CallFrame* begin() { return begin_; }
  CallFrame* end() { return end_; }
  const CallFrame* begin() const { return begin_; }
  const CallFrame* end() const { return end_; }
  CallFrame& operator[](std::size_t i) { return begin_[i]; }
  const CallFrame& operator[](std::size_t i) const { return begin_[i]; }
  CallFrame& back() { return end_[-1]; }
  const CallFrame& back() const { return end_[-1]; }

  // Takes the frame by copy: it may live in this stack, whose storage growth would move it.
  [[gnu::always_inline]] void push_back(CallFrame frame) {
    if (end_ == cap_) [[unlikely]]
      reallocate(capacity() < 16 ? 16 : capacity() * 2);
    *end_++ = frame;
  }
  // Appends a frame with every member at its default, built in place (a 76-byte frame copied
  // through a temporary costs more than the rest of a call).
  [[gnu::always_inline]] CallFrame& push_default() {
    if (end_ == cap_) [[unlikely]]
      reallocate(capacity() < 16 ? 16 : capacity() * 2);
    return *::new (static_cast<void*>(end_++)) CallFrame;
  }
  void pop_back() { --end_; }
  void reserve(std::size_t n) {
    if (n > capacity()) reallocate(n);
  }
  // Only shrinks (frames are pushed one by one).
  void resize(std::size_t n) {
    if (n < size()) end_ = begin_ + n;
  }
  void clear() { end_ = begin_; }

 private:
  [[gnu::noinline]] void reallocate(std::size_t cap) {
    const std::size_t n = size();
    auto* fresh = static_cast<CallFrame*>(std::realloc(static_cast<void*>(begin_), cap * sizeof(CallFrame)));
    if (!fresh) throw std::bad_alloc();
    begin_ = fresh;
    end_ = fresh + n;
    cap_ = fresh + cap;
  }

  CallFrame* begin_ = nullptr;
  CallFrame* end_ = nullptr;
  CallFrame* cap_ = nullptr;
};

}  // namespace quarvel::vm
