// Regular-expression compilation shared by the reader and the regex natives.
#include "syntax/regex_compile.h"

#include <re2/re2.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace quarvel::syntax {

namespace {

bool is_pattern_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_flag_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// RE2's own \w, \d and \s (and \b) know ASCII only; the system's classes are Unicode-aware.
// Word characters are letters, marks, decimal digits and connector punctuation; digits are the
// Unicode decimal digits; white space is the Unicode White_Space set (the controls \t to \r, U+0085
// and the separators).
constexpr std::string_view kWordMembers = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kDigitMembers = "\\p{Nd}";
constexpr std::string_view kSpaceMembers = "\\t-\\r\\x{85}\\p{Z}";

// The members of the class a shorthand letter names, or empty when the letter is no shorthand.
std::string_view shorthand_members(char letter) {
  switch (letter) {
    case 'w': case 'W': return kWordMembers;
    case 'd': case 'D': return kDigitMembers;
    case 's': case 'S': return kSpaceMembers;
    default: return {};
  }
}

bool is_negated_shorthand(char letter) { return letter == 'W' || letter == 'D' || letter == 'S'; }

// The code points outside the word or white-space class as explicit ranges, for use inside a
// negated bracket, where RE2 offers no way to subtract one class from another.
std::string ranges_of(const char* set_pattern) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeSet set(icu::UnicodeString(set_pattern, -1, US_INV), status);
  std::string out;
  if (U_FAILURE(status)) return out;
  char buffer[32];
  for (int32_t r = 0; r < set.getRangeCount(); ++r) {
    const auto start = static_cast<unsigned long>(set.getRangeStart(r));
    const auto end = static_cast<unsigned long>(set.getRangeEnd(r));
    std::snprintf(buffer, sizeof buffer, "\\x{%lX}-\\x{%lX}", start, end);
    out += buffer;
  }
  return out;
}

const std::string& complement_ranges(char letter) {
  static const std::string non_word = ranges_of("[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}]");
  static const std::string non_space = ranges_of("[^\\p{White_Space}]");
  return letter == 'W' ? non_word : non_space;
}

// Appends the Unicode form of the shorthand escape \<letter> outside brackets.
void append_shorthand(char letter, std::string& out) {
  if (letter == 'd' || letter == 'D') {
    out += letter == 'd' ? "\\p{Nd}" : "\\P{Nd}";
    return;
  }
  out += is_negated_shorthand(letter) ? "[^" : "[";
  out += shorthand_members(letter);
  out += ']';
}

// Copies the character class opening at p[i], with its shorthands in their Unicode forms; answers
// the index after it. Negated word or space shorthands in a class are written as an alternative
// (`[a\W]` as `(?:[a]|[^word])`), or, in a negated class, as the ranges outside the class
// (`[^\W\d]` lists the non-word ranges). An unterminated class is copied as it is, for the
// engine's diagnostic.
std::size_t translate_class(std::string_view p, std::size_t i, std::string& out, bool unicode_classes) {
  std::size_t j = i + 1;
  const bool negated = j < p.size() && p[j] == '^';
  if (negated) ++j;
  std::string body;
  std::vector<char> complements;  // the letters of negated word and space shorthands
  if (j < p.size() && p[j] == ']') body += p[j++];  // a leading ] is a member
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') {
      const char letter = j + 1 < p.size() ? p[j + 1] : '\0';
      if (!unicode_classes || shorthand_members(letter).empty()) {
        body.append(p.substr(j, 2));
      } else if (letter == 'D') {
        body += "\\P{Nd}";
      } else if (is_negated_shorthand(letter)) {
        if (std::find(complements.begin(), complements.end(), letter) == complements.end())
          complements.push_back(letter);
      } else {
        body += shorthand_members(letter);
      }
      j += 2;
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      const std::size_t close = p.find(":]", j + 2);
      const std::size_t stop = close == std::string_view::npos ? j + 1 : close + 2;
      body.append(p.substr(j, stop - j));
      j = stop;
    } else {
      body += p[j++];
    }
  }
  if (j >= p.size()) {
    out.append(p.substr(i));
    return p.size();
  }
  ++j;  // the closing ]
  if (complements.empty()) {
    out += negated ? "[^" : "[";
    out += body;
    out += ']';
  } else if (negated) {
    out += "[^";
    out += body;
    for (char letter : complements) out += complement_ranges(letter);
    out += ']';
  } else {
    out += "(?:";
    if (!body.empty()) {
      out += body.front() == '^' ? "[\\" : "[";  // a ^ first would negate the class
      out += body;
      out += "]|";
    }
    for (std::size_t k = 0; k < complements.size(); ++k) {
      if (k > 0) out += '|';
      out += "[^";
      out += shorthand_members(complements[k]);
      out += ']';
    }
    out += ')';
  }
  return j;
}

}  // namespace

namespace {

// The rewriting of translate_regex_syntax; without `unicode_classes` the shorthands stay as RE2
// reads them, which gives the diagnostics of a bad pattern in the text the user wrote.
std::string translate(std::string_view p, bool unicode_classes) {
  if (p.find("(?") == std::string_view::npos && (!unicode_classes || p.find('\\') == std::string_view::npos))
    return std::string(p);
  std::string out;
  out.reserve(p.size());
  bool verbose = false;
  std::vector<bool> outer_verbose;  // the mode to restore when each open group closes
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') {
        const std::size_t end = p.find("\\E", i + 2);
        const std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
        out.append(p.substr(i, stop - i));
        i = stop;
      } else if (unicode_classes && i + 1 < p.size() && !shorthand_members(p[i + 1]).empty()) {
        append_shorthand(p[i + 1], out);
        i += 2;
      } else {
        out.append(p.substr(i, 2));
        i += 2;
      }
    } else if (c == '[') {
      i = translate_class(p, i, out, unicode_classes);
    } else if (verbose && is_pattern_space(c)) {
      ++i;
    } else if (verbose && c == '#') {
      const std::size_t line_end = p.find('\n', i);
      i = line_end == std::string_view::npos ? p.size() : line_end + 1;
    } else if (c == ')') {
      if (!outer_verbose.empty()) {
        verbose = outer_verbose.back();
        outer_verbose.pop_back();
      }
      out += c;
      ++i;
    } else if (c == '(' && p.substr(i).starts_with("(?<") && i + 3 < p.size() && p[i + 3] != '=' &&
               p[i + 3] != '!') {
      outer_verbose.push_back(verbose);
      out += "(?P<";
      i += 3;
    } else if (c == '(' && p.substr(i).starts_with("(?")) {
      std::size_t k = i + 2;
      while (k < p.size() && is_flag_char(p[k])) ++k;
      const std::string_view flags = p.substr(i + 2, k - (i + 2));
      const bool ends_flags = k < p.size() && (p[k] == ')' || p[k] == ':');
      if (!ends_flags || flags.find('x') == std::string_view::npos) {
        outer_verbose.push_back(verbose);
        out += c;
        ++i;
        continue;
      }
      bool new_verbose = verbose;
      bool negated = false;
      std::string kept;
      for (char f : flags) {
        if (f == '-') negated = true;
        if (f == 'x')
          new_verbose = !negated;
        else
          kept += f;
      }
      if (!kept.empty() && kept.back() == '-') kept.pop_back();
      if (p[k] == ')') {
        verbose = new_verbose;  // for the rest of the enclosing group
        if (!kept.empty()) out += "(?" + kept + ")";
      } else {
        outer_verbose.push_back(verbose);
        verbose = new_verbose;
        out += "(?" + kept + ":";
      }
      i = k + 1;
    } else {
      if (c == '(') outer_verbose.push_back(verbose);
      out += c;
      ++i;
    }
  }
  return out;
}

// The deleter of a compiled pattern carries the text the pattern was written as.
struct WrittenAs {
  std::string text;
  void operator()(const RE2* compiled) const { delete compiled; }
};

}  // namespace

std::string translate_regex_syntax(std::string_view pattern) { return translate(pattern, true); }

std::string portable_regex_text(std::string_view pattern) { return translate(pattern, false); }

Result<CompiledRegex, std::string> compile_regex(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  CompiledRegex compiled(new RE2(translate(pattern, true), options), WrittenAs{std::string(pattern)});
  if (!compiled->ok()) {
    // The diagnostic quotes the failing part of the pattern: take it from the text as written.
    const RE2 as_written(translate(pattern, false), options);
    return fail(as_written.ok() ? compiled->error() : as_written.error());
  }
  return compiled;
}

std::string_view regex_source(const CompiledRegex& compiled) {
  if (!compiled) return {};
  if (const WrittenAs* written = std::get_deleter<WrittenAs>(compiled)) return written->text;
  return compiled->pattern();
}

}  // namespace quarvel::syntax
