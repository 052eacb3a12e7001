// Positions of byte offsets, counted from the start of the text.
#include "syntax/text_position.h"

#include <algorithm>

#include "syntax/utf8.h"

namespace quarvel::syntax {

TextPosition position_in(std::string_view text, std::size_t offset) {
  TextPosition at;
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  at.line = static_cast<std::uint32_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t newline = before.rfind('\n');
  at.line_start = newline == std::string_view::npos ? 0 : newline + 1;
  for (std::size_t i = at.line_start; i < offset; i += decode_utf8(text, i).length) ++at.col;
  return at;
}

}  // namespace quarvel::syntax
