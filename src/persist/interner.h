// String interner: maps text to dense 32-bit keys and back; the texts live as long as the interner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace quarvel::persist {

class Interner {
 public:
  Interner() = default;
  Interner(const Interner&) = delete;
  Interner& operator=(const Interner&) = delete;
  Interner(Interner&&) noexcept = default;
  Interner& operator=(Interner&&) noexcept = default;

  // Same text gives the same key; new texts get the next key, counting from 0.
  std::uint32_t intern(std::string_view text);
  std::optional<std::uint32_t> lookup(std::string_view text) const;
  // Precondition: key < size(). The view stays valid for the interner's life.
  std::string_view text(std::uint32_t key) const { return texts_[key]; }
  std::size_t size() const { return texts_.size(); }

 private:
  static std::uint32_t hash_text(std::string_view text);
  // The table position holding `text`, or the empty position where it would go.
  std::size_t probe(std::string_view text, std::uint32_t hash) const;
  std::string_view store(std::string_view text);
  void grow_table();

  std::vector<std::string_view> texts_;
  std::vector<std::uint32_t> hashes_;  // by key, so the table can be rebuilt without rehashing
  std::vector<std::uint32_t> table_;   // key + 1, or 0 for an empty position
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_next_ = nullptr;
  std::size_t block_left_ = 0;
};

}  // namespace quarvel::persist
