// Out-of-line parts of the heap object kinds (those that need the regex engine).
#include "vm/heap_object.h"

#include <re2/re2.h>

namespace quarvel::vm {

std::string_view RegexObject::pattern() const { return regex ? std::string_view(regex->pattern()) : std::string_view(); }

}  // namespace quarvel::vm
