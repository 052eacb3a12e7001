// Reading EDN-style data text into a host value with the language reader.
#pragma once

#include <string_view>

#include "embed/error.h"
#include "embed/value.h"
#include "syntax/result.h"

namespace quarvel::embed {

// The last form of the text as a host value (nil when there is none). Every form must read
// without error; a reader failure is Error::Edn with the reader's text.
Result<Value, Error> parse_edn(std::string_view text);

}  // namespace quarvel::embed
