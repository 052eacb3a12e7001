// UTF-8 decoding and encoding for the reader; malformed bytes decode one at a time as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarvel::syntax {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedChar {
  char32_t code_point;
  std::size_t length;  // bytes consumed, at least 1
};

// Precondition: pos < text.size().
DecodedChar decode_utf8(std::string_view text, std::size_t pos);
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quarvel::syntax
