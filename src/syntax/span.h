// Span: where a form came from — byte offsets, 0-based line and character column, source name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quarvel::syntax {

// Key of a source name in an Interner owned by the caller (e.g. "<eval>", "<stdlib>").
using SourceId = std::uint32_t;

struct Span {
  std::size_t start = 0;  // byte offset of the first byte
  std::size_t end = 0;    // byte offset just past the last byte
  std::uint32_t line = 0;
  std::uint32_t col = 0;  // counts characters, not bytes
  std::optional<SourceId> source_id;

  friend bool operator==(const Span&, const Span&) = default;
};

}  // namespace quarvel::syntax
