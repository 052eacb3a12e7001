// The prelude's text, embedded at build time from prelude.qv (see cmake/EmbedPrelude.cmake).
#include "runtime/prelude.h"

namespace quarvel::runtime {

namespace {
#include "runtime/prelude_bytes.inc"
}  // namespace

std::string_view prelude_text() {
  // The generated array ends with a zero byte that is not part of the text.
  return {reinterpret_cast<const char*>(kPreludeBytes), sizeof(kPreludeBytes) - 1};
}

}  // namespace quarvel::runtime
