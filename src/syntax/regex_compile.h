// Compiling regular expressions the one way the whole system does (regex literals, re-pattern):
// RE2 over UTF-8, with verbose mode `(?x)`, `(?<name>...)` groups and the Unicode-aware class
// shorthands rewritten into RE2's syntax.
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
// classes are dropped and the `x` flag removed; `(?<name>` becomes `(?P<name>`; the shorthands
// \w \W \d \D \s \S, inside and outside brackets, become their Unicode classes (`\d` is `\p{Nd}`).
// Other text is kept. `\b` and `\B` stay RE2's ASCII word boundaries: RE2 has no look-around to
// build a Unicode one from.
std::string translate_regex_syntax(std::string_view pattern);

// The pattern as other Perl-style engines read it (the host's `re`, for one): verbose mode and
// named groups rewritten as for RE2, the class shorthands left as written.
std::string portable_regex_text(std::string_view pattern);

// The text a compiled pattern was written as (RE2's pattern() is the translated text); for an RE2
// made elsewhere, its own pattern text.
std::string_view regex_source(const CompiledRegex& compiled);

}  // namespace quarvel::syntax
