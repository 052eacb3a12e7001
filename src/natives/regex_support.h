// Regex helpers of the natives: the regex argument, iteration over successive matches, and the
// `$`-group expansion of replacement texts.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "natives/native_support.h"
#include "syntax/utf8.h"

namespace quarvel::natives {

inline constexpr const char* kExpectedRegex = "expected a regex";

// The compiled pattern of a regex argument, or null.
inline const re2::RE2* as_regex(const VM& vm, VMValue v) {
  const HeapObject* o = heap_object(vm, v);
  const vm::RegexObject* r = o ? o->as_regex() : nullptr;
  return r ? r->regex.get() : nullptr;
}

// Calls on_match(groups) for each successive non-overlapping match of `re` in `text`, left to right.
// groups[0] is the whole match, groups[i] capture i (null data when it took no part); `group_count`
// says how many are wanted. An empty match that ends where the previous match ended is skipped.
// on_match answers false to stop.
template <class F>
void for_each_match(const re2::RE2& re, std::string_view text, int group_count, F&& on_match) {
  std::vector<re2::StringPiece> groups(static_cast<std::size_t>(group_count));
  const re2::StringPiece subject(text.data(), text.size());
  std::size_t pos = 0;
  std::size_t last_end = std::string_view::npos;
  while (pos <= text.size()) {
    if (!re.Match(subject, pos, text.size(), re2::RE2::UNANCHORED, groups.data(), group_count)) return;
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    const std::size_t end = start + groups[0].size();
    if (start == end && end == last_end) {
      if (pos >= text.size()) return;
      pos += syntax::decode_utf8(text, pos).length;
      continue;
    }
    if (!on_match(groups)) return;
    last_end = end;
    pos = end;
  }
}

// A replacement text parsed once: literal runs and references to capture groups.
class Replacement {
 public:
  Replacement(const re2::RE2& re, std::string_view text);

  // Appends the replacement for one match (groups as for_each_match gives them).
  void append_to(std::string& out, const std::vector<re2::StringPiece>& groups) const;

 private:
  struct Piece {
    std::string literal;
    int group = -1;  // -1: the literal; else a capture group, which may be absent from a match
  };
  std::vector<Piece> pieces_;
};

}  // namespace quarvel::natives
