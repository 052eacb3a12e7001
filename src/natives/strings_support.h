// Helpers shared by the string natives: the common argument message and appending display forms.
#pragma once

#include <string>

#include "natives/native_support.h"
#include "natives/printer.h"

namespace quarvel::natives {

inline constexpr const char* kExpectedString = "expected a string";

inline NativeResult expected_string() { return fail(VMError::type_error(kExpectedString)); }

// Appends the display form of v; strings are copied without going through the printer.
inline void append_display(std::string& out, const VM& vm, VMValue v) {
  if (v.is_nil()) return;
  if (const StringObject* s = as_string(vm, v)) {
    out += s->view();
    return;
  }
  out += value_to_string(vm, v);
}

// Byte offset of the character at index `chars` (clamped to the end of the text).
inline std::size_t byte_offset_of_char(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (; chars > 0 && pos < text.size(); --chars) pos += syntax::decode_utf8(text, pos).length;
  return pos;
}

}  // namespace quarvel::natives
