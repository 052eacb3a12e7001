// Compiling regular expressions the one way the whole system does (regex literals, re-pattern):
// RE2 over UTF-8, with verbose mode `(?x)` and `(?<name>...)` groups rewritten into RE2's syntax.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "syntax/result.h"

namespace re2 {
class RE2;
}

namespace quarvel::syntax {

using CompiledRegex = std::shared_ptr<const re2::RE2>;

// The compiled pattern, or the engine's diagnostic.
Result<CompiledRegex, std::string> compile_regex(std::string_view pattern);

// The pattern in RE2's own syntax: in verbose mode white space and `#` comments outside character
// classes are dropped and the `x` flag removed; `(?<name>` becomes `(?P<name>`. Other text is kept.
std::string translate_regex_syntax(std::string_view pattern);

}  // namespace quarvel::syntax
