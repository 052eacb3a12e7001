// SharedString: an immutable UTF-8 string whose copies share one reference-counted buffer.
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel::syntax {

class SharedString {
 public:
  SharedString() = default;  // the empty string, without a buffer
  SharedString(std::string_view text);
  SharedString(const char* text) : SharedString(std::string_view(text)) {}
  SharedString(const std::string& text) : SharedString(std::string_view(text)) {}

  // Always owns a buffer, even for empty text, so that has_buffer() can mark presence.
  static SharedString with_buffer(std::string_view text);

  SharedString(const SharedString& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) ++block_->refs;
  }
  SharedString(SharedString&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SharedString& operator=(const SharedString& other) noexcept;
  SharedString& operator=(SharedString&& other) noexcept;
  ~SharedString() { release(); }

  std::string_view view() const {
    return block_ == nullptr ? std::string_view() : std::string_view(chars(), block_->size);
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* data() const { return block_ == nullptr ? "" : chars(); }
  std::size_t size() const { return block_ == nullptr ? 0 : block_->size; }
  bool empty() const { return size() == 0; }
  bool has_buffer() const { return block_ != nullptr; }
  // The buffer as memory: its address (null without one), how many strings share it, and its
  // allocation size (header and text).
  const void* buffer_address() const { return block_; }
  std::size_t buffer_refs() const { return block_ == nullptr ? 0 : block_->refs; }
  std::size_t buffer_bytes() const { return block_ == nullptr ? 0 : sizeof(Block) + block_->size; }

  friend bool operator==(const SharedString& a, const SharedString& b) {
    return a.view() == b.view();
  }
  friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedString& a, const SharedString& b) {
    return a.view() <=> b.view();
  }

 private:
  struct Block {
    std::size_t refs;
    std::size_t size;
  };
  static Block* allocate(std::string_view text);
  const char* chars() const { return reinterpret_cast<const char*>(block_ + 1); }
  void release() noexcept;

  Block* block_ = nullptr;
};

}  // namespace quarvel::syntax
