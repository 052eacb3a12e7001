// Line and column of a byte offset in source text, counted as the reader counts them: lines
// after line feeds, columns in characters (a malformed byte counts as one character).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarvel::syntax {

struct TextPosition {
  std::uint32_t line = 0;      // 0-based
  std::uint32_t col = 0;       // 0-based, in characters
  std::size_t line_start = 0;  // byte offset of the line's first character
};

// The position of `offset` (clamped to the text's end). Takes time linear in the offset: meant for
// error paths, not for reading.
TextPosition position_in(std::string_view text, std::size_t offset);

}  // namespace quarvel::syntax
