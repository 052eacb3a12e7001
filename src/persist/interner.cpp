// Open-addressed intern table over texts copied into append-only blocks.
#include "persist/interner.h"

#include <cstring>

#include "persist/hash_seed.h"

namespace quarvel::persist {

namespace {

// Texts longer than a quarter of this (4096 bytes) get a block of their own.
constexpr std::size_t kBlockSize = 16 * 1024;
constexpr std::size_t kInitialTableSize = 256;

}  // namespace

std::uint32_t Interner::hash_text(std::string_view text) {
  // Mixing the length in keeps apart texts whose tail bytes pack to the same word, such as "ab"
  // and "ab\0".
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ text.size();
  const char* p = text.data();
  std::size_t n = text.size();
  for (; n >= 8; n -= 8, p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = mix64(h ^ word);
  }
  std::uint64_t last = 0;
  for (std::size_t i = 0; i < n; ++i) last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  h = mix64(h ^ last);
  return static_cast<std::uint32_t>(h);
}

std::size_t Interner::probe(std::string_view text, std::uint32_t hash) const {
  std::size_t mask = table_.size() - 1;
  // Linear probing wraps through the mask. It ends because intern keeps the table at most half
  // full, so an empty position always exists.
  for (std::size_t pos = hash & mask;; pos = (pos + 1) & mask) {
    std::uint32_t slot = table_[pos];
    if (slot == 0) return pos;
    if (hashes_[slot - 1] == hash && texts_[slot - 1] == text) return pos;
  }
}

std::optional<std::uint32_t> Interner::lookup(std::string_view text) const {
  if (table_.empty()) return std::nullopt;
  std::uint32_t slot = table_[probe(text, hash_text(text))];
  if (slot == 0) return std::nullopt;
  return slot - 1;
}

std::uint32_t Interner::intern(std::string_view text) {
  // Grows before probing, because growing moves positions. With 256 positions and 128 texts,
  // (128+1)*2 = 258 > 256, so the table doubles to 512, even when the text is already present.
  if ((texts_.size() + 1) * 2 > table_.size()) grow_table();
  std::uint32_t hash = hash_text(text);
  std::size_t pos = probe(text, hash);
  if (table_[pos] != 0) return table_[pos] - 1;
  auto key = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(store(text));
  hashes_.push_back(hash);
  // Stores key + 1 so that 0 can mark an empty position.
  table_[pos] = key + 1;
  return key;
}

std::string_view Interner::store(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > block_left_) {
    // A shorter text starts a fresh full block that replaces the current one; the old block's
    // leftover bytes go unused.
    std::size_t size = text.size() > kBlockSize / 4 ? text.size() : kBlockSize;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    char* block = blocks_.back().get();
    if (size != kBlockSize) {
      // A long text gets a block of its own; the current block keeps serving short ones.
      std::memcpy(block, text.data(), text.size());
      return {block, text.size()};
    }
    block_next_ = block;
    block_left_ = size;
  }
  char* at = block_next_;
  std::memcpy(at, text.data(), text.size());
  block_next_ += text.size();
  block_left_ -= text.size();
  return {at, text.size()};
}

void Interner::grow_table() {
  std::size_t size = table_.empty() ? kInitialTableSize : table_.size() * 2;
  // Rebuilds from the kept hashes. Keys are distinct, so no text compare is needed.
  table_.assign(size, 0);
  std::size_t mask = size - 1;
  for (std::uint32_t key = 0; key < texts_.size(); ++key) {
    std::size_t pos = hashes_[key] & mask;
    while (table_[pos] != 0) pos = (pos + 1) & mask;
    table_[pos] = key + 1;
  }
}

}  // namespace quarvel::persist
