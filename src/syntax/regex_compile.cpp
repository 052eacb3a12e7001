// Regular-expression compilation shared by the reader and the regex natives.
#include "syntax/regex_compile.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

namespace quarvel::syntax {

namespace {

bool is_pattern_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_flag_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// Copies the character class opening at p[i] unchanged; answers the index after it.
std::size_t copy_class(std::string_view p, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;  // a leading ] is a member
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') {
      j += 2;
    } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
      const std::size_t close = p.find(":]", j + 2);
      j = close == std::string_view::npos ? j + 1 : close + 2;
    } else {
      ++j;
    }
  }
  j = std::min(j + 1, p.size());
  out.append(p.substr(i, j - i));
  return j;
}

}  // namespace

std::string translate_regex_syntax(std::string_view p) {
  if (p.find("(?") == std::string_view::npos) return std::string(p);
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
      } else {
        out.append(p.substr(i, 2));
        i += 2;
      }
    } else if (c == '[') {
      i = copy_class(p, i, out);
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

Result<CompiledRegex, std::string> compile_regex(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  auto compiled = std::make_shared<const RE2>(translate_regex_syntax(pattern), options);
  if (!compiled->ok()) return fail(compiled->error());
  return CompiledRegex(std::move(compiled));
}

}  // namespace quarvel::syntax
