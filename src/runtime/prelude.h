// The standard prelude's source text, evaluated when a runtime loads its standard library.
#pragma once

#include <string_view>

namespace quarvel::runtime {

std::string_view prelude_text();

}  // namespace quarvel::runtime
