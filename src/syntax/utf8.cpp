// UTF-8 decoding with full validation (overlong forms, surrogates and out-of-range values rejected).
#include "syntax/utf8.h"

namespace quarvel::syntax {

namespace {

// A continuation byte has the bit pattern 10xxxxxx, so masking off the top two bits must leave
// exactly 0x80.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedChar decode_utf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  // Bytes left from pos to the end; the precondition pos < text.size() makes this at least 1, so
  // reading the lead byte stays in range.
  const std::size_t available = text.size() - pos;
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};

  std::size_t length;
  char32_t code_point;
  char32_t minimum;
  // Lead bytes 0xC0 and 0xC1 fall through to the replacement case because they could only start an
  // overlong two-byte form, and 0xF5 and above would encode past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return {kReplacementCharacter, 1};
  }
  // A sequence cut off by the end of the text consumes only its lead byte, so decoding resumes at
  // the next byte.
  if (available < length) return {kReplacementCharacter, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(i))) return {kReplacementCharacter, 1};
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // Rejects overlong forms: E0 80 80 decodes to 0, below the 0x800 minimum for three bytes.
  if (code_point < minimum || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {kReplacementCharacter, 1};
  }
  return {code_point, length};
}

// The length is chosen by range and the bits are split six per trailing byte: U+00E9 (233) gives
// 0xC0|3 = C3 and 0x80|41 = A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace quarvel::syntax
