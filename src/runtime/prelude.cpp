// The prelude's text. It is empty until the prelude is written; the runtime loads it as it is.
#include "runtime/prelude.h"

namespace quarvel::runtime {

std::string_view prelude_text() { return ""; }

}  // namespace quarvel::runtime
