// SharedString buffers: a header with count and length followed by the bytes, in one allocation.
#include "syntax/shared_string.h"

#include <cstring>
#include <new>
#include <utility>

namespace quarvel::syntax {

// Empty text leaves block_ null, so the result reports has_buffer() false, like a
// default-constructed string.
SharedString::SharedString(std::string_view text) {
  if (!text.empty()) block_ = allocate(text);
}

SharedString SharedString::with_buffer(std::string_view text) {
  SharedString result;
  result.block_ = allocate(text);
  return result;
}

// Copy-and-swap: the copy raises the count first, so self-assignment keeps the block alive, and
// the old block is released when the copy is destroyed.
SharedString& SharedString::operator=(const SharedString& other) noexcept {
  SharedString copy(other);
  std::swap(block_, copy.block_);
  return *this;
}

SharedString& SharedString::operator=(SharedString&& other) noexcept {
  SharedString moved(std::move(other));
  std::swap(block_, moved.block_);
  return *this;
}

// Header and bytes share one allocation; the text follows the header directly, and the count
// starts at 1 for the caller.
SharedString::Block* SharedString::allocate(std::string_view text) {
  void* memory = ::operator new(sizeof(Block) + text.size());
  Block* block = new (memory) Block{1, text.size()};
  if (!text.empty()) std::memcpy(block + 1, text.data(), text.size());
  return block;
}

void SharedString::release() noexcept {
  // Frees only when the last sharer lets go; nulling block_ makes a second call do nothing.
  if (block_ != nullptr && --block_->refs == 0) ::operator delete(block_);
  block_ = nullptr;
}

}  // namespace quarvel::syntax
