// Out-of-line parts of the heap object kinds (those that need the regex engine).
#include "vm/heap_object.h"

#include <re2/re2.h>

#include "syntax/regex_compile.h"

namespace quarvel::vm {

std::string_view RegexObject::pattern() const { return syntax::regex_source(regex); }

std::size_t RegexObject::approximate_bytes() const {
  if (!regex) return 0;
  // The compiled program's instruction count, at the size of an instruction, stands for the
  // engine's own allocations, which it does not report.
  constexpr std::size_t kInstructionBytes = 16;
  const int program = regex->ProgramSize();
  return sizeof(re2::RE2) + regex->pattern().size() +
         (program > 0 ? static_cast<std::size_t>(program) * kInstructionBytes : 0);
}

}  // namespace quarvel::vm
