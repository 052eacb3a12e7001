// replace and replace-first: literal replacement for a string pattern, and for a regex pattern
// replacement with `$` references to capture groups ($1, $name, ${1}, ${name}, $$).
#include <cstdint>

#include "natives/regex_support.h"
#include "natives/strings_support.h"

namespace quarvel::natives {

namespace {

// Bytes that may form an unbraced reference name. The name runs to the first other byte, so "$1x"
// names the group "1x", not group 1 followed by an x.
bool is_reference_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The capture group a reference names, or -1 when the pattern has no such group.
int group_of(const re2::RE2& re, std::string_view name) {
  // An all-digit name is a group number, with 0 the whole match: with two groups "02" gives 2 and
  // "3" gives -1. Returning as soon as the running value passes the group count keeps long digit
  // runs from growing n.
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
    const int count = re.NumberOfCapturingGroups();
    int n = 0;
    for (char d : name) {
      n = n * 10 + (d - '0');
      if (n > count) return -1;
    }
    return n;
  }
  // Any other name is looked up among the named groups. That map is keyed by std::string, hence
  // the copy.
  const auto& named = re.NamedCapturingGroups();
  const auto it = named.find(std::string(name));
  return it == named.end() ? -1 : it->second;
}

}  // namespace

// Parses the replacement text once into pieces. Each reference closes the literal gathered so far
// (possibly empty) and adds a group piece, and a last literal piece always ends the list. Example:
// "a$1b" gives "a", group 1, "b". A reference to a missing group keeps group -1 with an empty
// literal, so it expands to nothing.
Replacement::Replacement(const re2::RE2& re, std::string_view text) {
  std::string literal;
  auto add_group = [&](int group) {
    pieces_.push_back({std::move(literal), -1});
    literal.clear();
    pieces_.push_back({std::string(), group});
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t dollar = text.find('$', i);
    literal.append(text.substr(i, dollar == std::string_view::npos ? std::string_view::npos : dollar - i));
    if (dollar == std::string_view::npos) break;
    i = dollar + 1;
    // "$$" becomes one dollar sign.
    if (i < text.size() && text[i] == '$') {
      literal += '$';
      ++i;
    } else if (i < text.size() && text[i] == '{') {
      const std::size_t close = text.find('}', i + 1);
      // "${" without a closing brace keeps the dollar sign and resumes at the brace, so "${1" is
      // copied as written.
      if (close == std::string_view::npos) {
        literal += '$';  // not a reference: the dollar sign stays
        continue;
      }
      // Between the braces, any characters up to the first "}" form the name.
      add_group(group_of(re, text.substr(i + 1, close - i - 1)));
      i = close + 1;
    } else {
      std::size_t end = i;
      while (end < text.size() && is_reference_char(text[end])) ++end;
      // A dollar sign followed by no reference byte, as in "$-" or a trailing "$", is kept as
      // written.
      if (end == i) {
        literal += '$';
        continue;
      }
      add_group(group_of(re, text.substr(i, end - i)));
      i = end;
    }
  }
  pieces_.push_back({std::move(literal), -1});
}

// groups is indexed by group number. A group beyond its size, or one that took no part in the
// match (null data), adds nothing.
void Replacement::append_to(std::string& out, const std::vector<re2::StringPiece>& groups) const {
  for (const Piece& piece : pieces_) {
    if (piece.group < 0) {
      out += piece.literal;
    } else if (static_cast<std::size_t>(piece.group) < groups.size() && groups[piece.group].data() != nullptr) {
      out.append(groups[piece.group].data(), groups[piece.group].size());
    }
  }
}

namespace {

enum class Occurrences : std::uint8_t { All, First };

// Both pattern and replacement are literal here, and "$" has no special meaning.
std::string replace_text(std::string_view text, std::string_view pattern, std::string_view replacement,
                         Occurrences which) {
  std::string out;
  if (pattern.empty()) {
    // An empty pattern matches at every character boundary, both ends included.
    out += replacement;
    // Example with replacement "-": "ab" gives "-a-b-" when all occurrences are replaced and "-ab"
    // when only the first is.
    if (which == Occurrences::First) {
      out += text;
      return out;
    }
    for_each_char(text, [&](std::string_view c) {
      out += c;
      out += replacement;
    });
    return out;
  }
  std::size_t from = 0;
  // The search resumes after each match, so matches never overlap: "aaa" with pattern "aa" and
  // replacement "X" gives "Xa".
  for (std::size_t at; (at = text.find(pattern, from)) != std::string_view::npos;) {
    out.append(text.substr(from, at - from));
    out += replacement;
    from = at + pattern.size();
    if (which == Occurrences::First) break;
  }
  out.append(text.substr(from));
  return out;
}

std::string replace_regex(const re2::RE2& re, std::string_view text, std::string_view replacement,
                          Occurrences which) {
  // The replacement text is parsed once per call, not once per match.
  const Replacement expansion(re, replacement);
  std::string out;
  std::size_t copied = 0;
  // Asking for 1 + the capture count puts the whole match at groups[0] and group n at groups[n],
  // the numbering append_to indexes by.
  for_each_match(re, text, 1 + re.NumberOfCapturingGroups(), [&](const std::vector<re2::StringPiece>& groups) {
    // The match pieces point into text, so subtracting the pointers gives the match's byte offset.
    // The bytes between the previous match and this one are copied before the expansion.
    const std::size_t start = static_cast<std::size_t>(groups[0].data() - text.data());
    out.append(text.substr(copied, start - copied));
    expansion.append_to(out, groups);
    copied = start + groups[0].size();
    return which == Occurrences::All;
  });
  out.append(text.substr(copied));
  return out;
}

// Arguments are text, pattern and replacement. Text and replacement must both be strings before
// the pattern is examined, and a string pattern is tried before a regex one. pattern_message names
// the calling native in the type error.
NativeResult replace(VM& vm, NativeArgs args, Occurrences which, const char* pattern_message) {
  if (auto arity = check_exact(args, 3); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  const StringObject* replacement = as_string(vm, args[2]);
  if (!s || !replacement) return expected_string();
  if (const StringObject* pattern = as_string(vm, args[1]))
    return new_string(vm, replace_text(s->view(), pattern->view(), replacement->view(), which));
  if (const re2::RE2* re = as_regex(vm, args[1]))
    return new_string(vm, replace_regex(*re, s->view(), replacement->view(), which));
  return fail(VMError::type_error(pattern_message));
}

}  // namespace

NativeResult native_replace(VM& vm, NativeArgs args) {
  return replace(vm, args, Occurrences::All, "replace pattern must be string or regex");
}

NativeResult native_replace_first(VM& vm, NativeArgs args) {
  return replace(vm, args, Occurrences::First, "replace-first pattern must be string or regex");
}

}  // namespace quarvel::natives
