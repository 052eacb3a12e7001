// The reader: recursive descent over UTF-8 text with one character of look-ahead.
#include "syntax/reader.h"

#include <memory>
#include <utility>

#include "syntax/anon_fn.h"
#include "syntax/atom_literal.h"
#include "syntax/regex_compile.h"
#include "syntax/text_position.h"
#include "syntax/utf8.h"

namespace quarvel::syntax {

namespace {

// Besides the listed code points, the whole range 0x2000 through 0x200A counts as whitespace.
// Commas are handled separately, in skip_whitespace_and_comments.
bool is_whitespace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// These characters end a token in read_token. The characters '#', '@', ':' and the single quote
// are not among them, so inside a token they are ordinary and foo#bar reads as one token.
bool is_delimiter(char32_t c) {
  switch (c) {
    case '"': case '(': case ')': case ',': case ';': case '[': case ']': case '`':
    case '{': case '}': case '~':
      return true;
    default:
      return is_whitespace(c);
  }
}

bool is_hex_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only meaningful after is_hex_digit has accepted c; for example, 'B' gives 11 and '7' gives 7.
std::uint32_t hex_value(char32_t c) {
  if (c <= '9') return c - '0';
  if (c >= 'a') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// Splits at the first slash, but only when it is neither the first nor the last character.
// "ns/name" gives ns and name, "a/b/c" gives a and b/c, while "/", "/x" and "x/" keep the whole
// text as the name.
NamespaceSplit split_namespace(std::string_view text) {
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == text.size()) {
    return NamespaceSplit{std::nullopt, text};
  }
  return NamespaceSplit{text.substr(0, slash), text.substr(slash + 1)};
}

Reader::Reader(std::string_view source, std::optional<SourceId> source_id)
    : source_(source), source_id_(source_id) {}

// Whitespace and comments are skipped before the end check, so trailing comments end reading
// without error. The first bad form aborts reading, and the forms read so far are dropped.
Result<std::vector<Value>, Error> Reader::read_all() {
  std::vector<Value> forms;
  for (;;) {
    skip_whitespace_and_comments();
    if (at_end()) return forms;
    Value form;
    if (!read_form_into(form)) return fail(std::move(*error_));
    forms.push_back(std::move(form));
  }
}

// Reads exactly one form; empty or blank remaining input yields the "Unexpected EOF" reader error.
Result<Value, Error> Reader::read_form() {
  Value form;
  if (!read_form_into(form)) return fail(std::move(*error_));
  return form;
}

// Decodes at pos_ without moving, so line_ and col_ stay as they are.
std::optional<char32_t> Reader::peek() const {
  if (at_end()) return std::nullopt;
  return decode_utf8(source_, pos_).code_point;
}

// Moves past one decoded code point. col_ counts code points rather than bytes, and a newline
// moves to the next line at column 0.
std::optional<char32_t> Reader::advance() {
  if (at_end()) return std::nullopt;
  DecodedChar decoded = decode_utf8(source_, pos_);
  pos_ += decoded.length;
  if (decoded.code_point == '\n') {
    ++line_;
    col_ = 0;
  } else {
    ++col_;
  }
  return decoded.code_point;
}

// A ';' comment runs through its newline, or to the end of input.
void Reader::skip_whitespace_and_comments() {
  while (std::optional<char32_t> c = peek()) {
    if (*c == ';') {
      while (std::optional<char32_t> skipped = advance()) {
        if (*skipped == '\n') break;
      }
    } else if (*c == ',' || is_whitespace(*c)) {
      advance();
    } else {
      return;
    }
  }
}

// Returns a view into source_ up to the next delimiter. The view is empty when the current
// character is already a delimiter, and callers reject that case.
std::string_view Reader::read_token() {
  std::size_t start = pos_;
  while (std::optional<char32_t> c = peek()) {
    if (is_delimiter(*c)) break;
    advance();
  }
  return source_.substr(start, pos_ - start);
}

// Nothing is consumed on a mismatch, so the error span is empty and sits at the unexpected
// character.
Result<Unit, Error> Reader::expect_char(char32_t expected) {
  std::size_t start = pos_;
  if (peek() == expected) {
    advance();
    return Unit{};
  }
  std::string text = "Expected '";
  append_utf8(text, expected);
  text += "'";
  return fail(error_span(start, std::move(text)));
}

Error Reader::error_here(std::string message) const { return error_span(pos_, std::move(message)); }

// The span runs from start to the current position, so an error found deep inside a form spans
// everything consumed since start.
Error Reader::error_span(std::size_t start, std::string message) const {
  Error error = Error::reader(std::move(message));
  // The line and column are those of the start: where the failing form (for an unclosed bracket,
  // the bracket itself) begins.
  const TextPosition at = position_in(source_, start);
  error.span = Span{start, pos_, at.line, at.col, source_id_};
  return error;
}

// Stores the error and returns false. Every reading method passes this bool upward, and read_all
// or read_form then move the stored error out.
bool Reader::fail_at(std::size_t start, std::string_view message) {
  error_ = error_span(start, std::string(message));
  return false;
}

// The recursive path is read_form_into -> read_form_body -> read_wrapped / read_collection /
// read_dispatch -> read_form_into; everything that builds values is kept out of line.
bool Reader::read_form_into(Value& out) {
  // Skipping first makes the recorded start, and so the Meta span, begin at the form's first
  // character.
  skip_whitespace_and_comments();
  const FormStart start{pos_, line_, col_};
  if (at_end()) return fail_at(start.offset, "Unexpected EOF");
  // Every form (collection or reader macro) nests one level; the bound protects the C++ stack.
  if (depth_ >= vm::kMaxReaderDepth) return fail_at(start.offset, "Nesting too deep");
  // The depth is restored whether or not the body succeeds.
  ++depth_;
  const bool ok = read_form_body(start.offset, out);
  --depth_;
  // Only successful forms get a Meta. Nested forms are wrapped by their own calls, so each level
  // of a tree carries its own span.
  if (ok) wrap_in_meta(out, start);
  return ok;
}

void Reader::wrap_in_meta(Value& form, const FormStart& start) const {
  form = Value::meta(std::move(form), Span{start.offset, pos_, start.line, start.col, source_id_});
}

// Peeks without consuming. Strings, dispatch, keywords and atoms consume their own first
// character, while prefix characters and opening brackets are consumed here. A stray closing
// bracket reaches read_atom, whose empty token gives "Unexpected token".
bool Reader::read_form_body(std::size_t start, Value& out) {
  switch (decode_utf8(source_, pos_).code_point) {
    case '"': return read_string(start, out);
    case '#': return read_dispatch(start, out);
    case '\'': advance(); return read_wrapped(WrapHead::Quote, out);
    case '`': advance(); return read_wrapped(WrapHead::SyntaxQuote, out);
    case '~':
      advance();
      if (peek() == U'@') {
        advance();
        return read_wrapped(WrapHead::UnquoteSplicing, out);
      }
      return read_wrapped(WrapHead::Unquote, out);
    case '@': advance(); return read_wrapped(WrapHead::Deref, out);
    case '(': advance(); return read_collection(CollectionKind::List, start, out);
    case '[': advance(); return read_collection(CollectionKind::Vector, start, out);
    case '{': advance(); return read_collection(CollectionKind::Map, start, out);
    case ':': return read_keyword(start, out);
    default: return read_atom(start, out);
  }
}

// For example, 'x reads x with its own Meta and gives (quote x); the caller then wraps the whole
// list in a Meta that starts at the quote.
bool Reader::read_wrapped(WrapHead head, Value& out) {
  if (!read_form_into(out)) return false;
  wrap_in_list(head, out);
  return true;
}

void Reader::wrap_in_list(WrapHead head, Value& form) {
  // Indexed by WrapHead's underlying value, so this order must match the enum's order.
  static constexpr std::string_view kHeads[] = {"quote", "syntax-quote", "unquote",
                                                "unquote-splicing", "deref", "xpath"};
  form = Value::list_from_iter({Value::symbol(kHeads[static_cast<int>(head)]), std::move(form)});
}

bool Reader::read_collection(CollectionKind kind, std::size_t start, Value& out) {
  // Both tables are indexed by CollectionKind's underlying value in the order list, vector, map,
  // set, anonymous fn. Maps and sets share '}', and anonymous fns close with ')'.
  static constexpr char32_t kClose[] = {')', ']', '}', '}', ')'};
  static constexpr const char* kUnclosed[] = {"Unclosed list", "Unclosed vector", "Unclosed map",
                                              "Unclosed set", "Unclosed anonymous fn"};
  const auto index = static_cast<int>(kind);
  std::vector<Value> items;
  for (;;) {
    skip_whitespace_and_comments();
    // The unclosed error points at the opening bracket, because start is where the collection
    // began.
    if (at_end()) return fail_at(start, kUnclosed[index]);
    // A closing character of another kind, such as ']' inside a list, is not matched here and
    // fails in read_atom as an unexpected token.
    if (decode_utf8(source_, pos_).code_point == kClose[index]) {
      advance();
      return finish_collection(kind, start, items, out);
    }
    // Each element is read in place into a new slot; on failure, the partly built items are
    // discarded along with the vector.
    items.emplace_back();
    if (!read_form_into(items.back())) return false;
  }
}

bool Reader::finish_collection(CollectionKind kind, std::size_t start, std::vector<Value>& items,
                               Value& out) {
  switch (kind) {
    case CollectionKind::List:
      out = Value(List(ValueVector::from_range(items.begin(), items.end())));
      return true;
    case CollectionKind::Vector:
      out = Value(Vector(ValueVector::from_range(items.begin(), items.end())));
      return true;
    case CollectionKind::Map: {
      // Forms pair up in order as key, value. An odd count such as {:a 1 :b} is rejected before
      // anything is inserted.
      if (items.size() % 2 != 0) return fail_at(start, "Map literal requires even number of forms");
      ValueMap::Builder builder;
      for (std::size_t i = 0; i < items.size(); i += 2) {
        builder.insert(std::move(items[i]), std::move(items[i + 1]));
      }
      out = Value(Map(builder.build()));
      return true;
    }
    case CollectionKind::Set: {
      ValueSet::Builder builder;
      for (Value& item : items) builder.insert(std::move(item));
      out = Value(Set(builder.build()));
      return true;
    }
    case CollectionKind::AnonFn: {
      // The body forms become one list, handed to build_anon_fn together with the % parameters
      // noted while reading them. Its error text is reported at the #( start.
      Result<Value, std::string> fn =
          build_anon_fn(anon_args_, Value(List(ValueVector::from_range(items.begin(), items.end()))));
      if (!fn.ok()) return fail_at(start, fn.error());
      out = std::move(fn).value();
      return true;
    }
  }
  // Reached only if kind holds a value outside the enumerated cases.
  return false;
}

bool Reader::read_dispatch(std::size_t start, Value& out) {
  advance();  // '#'
  // A lone '#' at the end of input is rejected here, before anything after it is decoded.
  if (at_end()) return fail_at(start, "Unsupported reader macro");
  switch (decode_utf8(source_, pos_).code_point) {
    // So #_ a b yields b, and the outer Meta starts at the '#'. If nothing follows the discarded
    // form, the second read fails with "Unexpected EOF".
    case '_': {
      advance();
      // The discarded form is read into `out` and then replaced by the next one; parameters it
      // names are not parameters of an enclosing anonymous fn.
      const AnonFnArgs kept = anon_args_;
      if (!read_form_into(out)) return false;
      anon_args_ = kept;
      return read_form_into(out);
    }
    case 'x':
      advance();
      if (peek() != U'"') return fail_at(start, "Expected string after #x");
      // read_string is called directly, so the string gets no Meta of its own before becoming the
      // argument of the xpath list.
      if (!read_string(start, out)) return false;
      wrap_in_list(WrapHead::Xpath, out);
      return true;
    case '{': advance(); return read_collection(CollectionKind::Set, start, out);
    // The opening quote is left for read_regex, which consumes it.
    case '"': return read_regex(start, out);
    case '(': {
      advance();
      // Parameters are collected per anonymous fn. The enclosing set is saved, the body reads into
      // a fresh one, then the enclosing set is restored and given the inner one through
      // note_nested. anon_depth_ tells read_atom it is inside a #(.
      const AnonFnArgs enclosing = anon_args_;
      anon_args_ = AnonFnArgs{};
      ++anon_depth_;
      const bool ok = read_collection(CollectionKind::AnonFn, start, out);
      --anon_depth_;
      const AnonFnArgs inner = anon_args_;
      anon_args_ = enclosing;
      anon_args_.note_nested(inner);
      return ok;
    }
    default:
      // The character after '#' is consumed too, so the error span covers both characters.
      advance();
      return fail_at(start, "Unsupported reader macro");
  }
}

// Every string error is reported at the opening quote. Raw newlines are kept as text, and only the
// listed escapes are accepted.
bool Reader::read_string(std::size_t start, Value& out) {
  advance();  // opening quote
  std::string text;
  for (;;) {
    std::optional<char32_t> c = advance();
    if (!c) return fail_at(start, "Unclosed string");
    if (*c == '"') break;
    if (*c != '\\') {
      append_utf8(text, *c);
      continue;
    }
    std::optional<char32_t> escape = advance();
    if (!escape) return fail_at(start, "Invalid escape");
    switch (*escape) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'u': {
        char32_t code_point = 0;
        for (int i = 0; i < 4; ++i) {
          std::optional<char32_t> digit = advance();
          if (!digit || !is_hex_digit(*digit)) return fail_at(start, "Invalid unicode escape");
          code_point = code_point * 16 + hex_value(*digit);
        }
        // Surrogate code points are rejected because they cannot be encoded on their own in UTF-8.
        if (code_point >= 0xD800 && code_point <= 0xDFFF) {
          return fail_at(start, "Invalid unicode code point");
        }
        append_utf8(text, code_point);
        break;
      }
      default: return fail_at(start, "Unsupported escape");
    }
  }
  out = Value::string(text);
  return true;
}

// Only a backslash before a quote is unescaped, to the quote itself. Every other backslash stays
// in the pattern for the regex compiler, so #"\d+" passes \d+ through unchanged.
bool Reader::read_regex(std::size_t start, Value& out) {
  advance();  // opening quote
  std::string pattern;
  for (;;) {
    std::optional<char32_t> c = advance();
    if (!c) return fail_at(start, "Unclosed regex");
    if (*c == '"') break;
    if (*c == '\\' && peek() == U'"') {
      advance();
      pattern += '"';
      continue;
    }
    append_utf8(pattern, *c);
  }
  auto compiled = compile_regex(pattern);
  // Compile failures are reported at the '#', with the compiler's message appended.
  if (!compiled) return fail_at(start, "Invalid regex: " + compiled.error());
  out = Value(Regex{std::move(compiled).value()});
  return true;
}

bool Reader::read_keyword(std::size_t start, Value& out) {
  advance();  // ':'
  std::string_view token = read_token();
  // A ':' followed by a delimiter or the end of input gives an empty token and is rejected.
  if (token.empty()) return fail_at(start, "Invalid keyword");
  NamespaceSplit split = split_namespace(token);
  // ":ns/k" becomes a namespaced keyword, while ":k" or ":/" becomes one with only a name.
  out = split.namespace_ ? Value::keyword(*split.namespace_, split.name) : Value::keyword(split.name);
  return true;
}

bool Reader::read_atom(std::size_t start, Value& out) {
  std::string_view token = read_token();
  // Reached for a stray delimiter such as ')' where a form should start.
  if (token.empty()) return fail_at(start, "Unexpected token");
  Result<Value, std::string> atom = parse_atom(token);
  if (!atom.ok()) return fail_at(start, std::move(atom).error());
  out = std::move(atom).value();
  // Inside an anonymous fn a bare % (whatever its namespace) stands for %1.
  if (anon_depth_ > 0) {
    // Only symbols are checked, and note is given the unqualified name.
    if (const Symbol* symbol = out.get_if<Symbol>(); symbol && anon_args_.note(symbol->name())) {
      out = Value::symbol("%1");
    }
  }
  return true;
}

}  // namespace quarvel::syntax
