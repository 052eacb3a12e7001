// Debug rendering of syntax values: (list) [vector] {map} #{set}, strings quoted and escaped.
#include "syntax/debug_string.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "syntax/float_text.h"
#include "syntax/shared_string.h"

namespace quarvel::syntax {

namespace {

// Levels of nesting printed (a Meta wrapper counts as one).
constexpr std::size_t kMaxDebugPrintDepth = 1000;

// Escapes only double quote, backslash, newline, carriage return and tab; every other byte,
// including other control bytes and UTF-8 sequences, is copied as is. For example, the text a"b
// prints as "a\"b".
void append_string_literal(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
}

// Holds the options and the current nesting depth for one to_debug_string call; depth_ is mutable
// so the const print path can still count levels.
class DebugPrinter {
 public:
  explicit DebugPrinter(DebugStringOptions options) : options_(options) {}

  void print(std::string& out, const Value& value) const {
    // Deeper values than the printer descends into show as #<...>: the recursion stays bounded
    // whatever the reader or a program built.
    if (depth_ >= kMaxDebugPrintDepth) {
      out += "#<...>";
      return;
    }
    // The increment and decrement bracket each level, so depth_ equals the number of enclosing
    // print calls. With a bound of 1000, the 1001st nested level prints #<...>.
    ++depth_;
    print_value(out, value);
    --depth_;
  }

 private:
  void print_value(std::string& out, const Value& value) const {
    switch (value.kind()) {
      case ValueKind::Nil: out += "nil"; break;
      // Each case reads the payload that matches the kind reported by kind(), so the get_if
      // results are dereferenced directly.
      case ValueKind::Bool: out += *value.get_if<bool>() ? "true" : "false"; break;
      case ValueKind::Int: out += std::to_string(*value.get_if<std::int64_t>()); break;
      case ValueKind::Ratio:
        out += std::to_string(value.get_if<Ratio>()->numer);
        out += '/';
        out += std::to_string(value.get_if<Ratio>()->denom);
        break;
      // The added point keeps a float such as 3.0 from printing like the Int 3.
      case ValueKind::Float: append_float_with_point(out, *value.get_if<double>()); break;
      case ValueKind::String: append_string_literal(out, value.get_if<SharedString>()->view()); break;
      case ValueKind::Symbol: out += value.get_if<Symbol>()->full_name(); break;
      case ValueKind::Keyword:
        out += ':';
        out += value.get_if<Keyword>()->full_name();
        break;
      case ValueKind::List: print_sequence(out, "(", value.get_if<List>()->items(), ")"); break;
      case ValueKind::Vector: print_sequence(out, "[", value.get_if<Vector>()->items(), "]"); break;
      case ValueKind::Map: print_map(out, *value.get_if<Map>()); break;
      case ValueKind::Set: print_set(out, *value.get_if<Set>()); break;
      case ValueKind::NativeFn:
        out += "#<native-fn ";
        out += value.get_if<NativeFn>()->name;
        out += '>';
        break;
      // The wrapped value goes back through print, so a Meta uses one depth level and its inner
      // form another.
      case ValueKind::Meta: {
        const Meta& meta = *value.get_if<Meta>();
        print(out, meta.value());
        if (options_.show_spans) {
          out += '@';
          out += std::to_string(meta.span().start);
          out += "..";
          out += std::to_string(meta.span().end);
        }
        break;
      }
      case ValueKind::Optic: out += "#<optic>"; break;
      case ValueKind::Regex:
        out += '#';
        append_string_literal(out, value.get_if<Regex>()->pattern());
        break;
      // An effect shows its name when it has one, and its numeric id otherwise.
      case ValueKind::Effect: {
        const Effect& effect = *value.get_if<Effect>();
        out += "#<effect ";
        out += effect.name() ? effect.name()->str() : std::to_string(effect.id());
        out += '>';
        break;
      }
      case ValueKind::Atom: out += "#<atom>"; break;
    }
  }

  // Renders one value into its own string so map entries and set elements can be sorted as text.
  std::string text_of(const Value& value) const {
    std::string text;
    print(text, value);
    return text;
  }

  void print_sequence(std::string& out, const char* open, const ValueVector& items,
                      const char* close) const {
    out += open;
    bool first = true;
    for (const Value& item : items) {
      if (!first) out += ' ';
      first = false;
      print(out, item);
    }
    out += close;
  }

  // Sorts plain strings, so ordering is byte-wise on the rendered text. For example, the entries
  // ":b 1" and ":a 2" print as {:a 2, :b 1}.
  void print_sorted(std::string& out, const char* open, std::vector<std::string> parts,
                    const char* separator) const {
    std::sort(parts.begin(), parts.end());
    out += open;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out += separator;
      out += parts[i];
    }
    // One closing brace serves both openings, "{" for maps and "#{" for sets.
    out += '}';
  }

  // Each entry is rendered as key text, a space, then value text before sorting, and entries are
  // joined with ", ".
  void print_map(std::string& out, const Map& map) const {
    std::vector<std::string> entries;
    map.items().for_each([&](const Value& key, const Value& value) {
      entries.push_back(text_of(key) + " " + text_of(value));
    });
    print_sorted(out, "{", std::move(entries), ", ");
  }

  void print_set(std::string& out, const Set& set) const {
    std::vector<std::string> elements;
    set.items().for_each([&](const Value& element) { elements.push_back(text_of(element)); });
    print_sorted(out, "#{", std::move(elements), " ");
  }

  DebugStringOptions options_;
  mutable std::size_t depth_ = 0;
};

}  // namespace

// A new printer per call, so the depth count starts at zero every time.
std::string to_debug_string(const Value& value, DebugStringOptions options) {
  std::string out;
  DebugPrinter(options).print(out, value);
  return out;
}

}  // namespace quarvel::syntax
