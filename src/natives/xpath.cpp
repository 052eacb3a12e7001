// The xpath native: XPath-like path text compiled to an optic. Names become keyword keys,
// predicates filtering optics, and the whole path a composition applied left to right.
#include <charconv>
#include <string>

#include <unicode/uchar.h>

#include "natives/optics.h"

namespace quarvel::natives {
namespace {

using vm::CompareOp;
using vm::OpticKind;

// Answered by peek past the end of the text. It lies above every Unicode code point, so no
// character of the text compares equal to it.
constexpr char32_t kEnd = 0xFFFFFFFF;

// A syntax error of the path (shown as a value error).
struct XPathError {
  // Every message in this file is a string literal, so the pointer stays valid after the parser is
  // gone.
  const char* message;
};
template <class T>
using Parsed = Result<T, XPathError>;

// Identifier characters: Unicode alphabetic characters, decimal digits, letter numbers and other
// numbers, plus '-', '?' and '_'.
bool is_identifier_char(char32_t c) {
  if (c == U'-' || c == U'?' || c == U'_') return true;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Recursive descent over the path text; it steps over whole UTF-8 characters and allocates the
// optic objects on the VM heap as it goes.
class VmXPathParser {
 public:
  VmXPathParser(VM& vm, std::string_view text) : vm_(vm), text_(text) {}

  // The path must begin with '/', and its segments are separated by '/', with whitespace skipped
  // around each. A trailing slash ends the path just as the end of text does, and parsing also
  // stops at a segment not followed by '/'. One segment is answered as it is; several, or none for
  // "/" alone, become a Compose in path order.
  Parsed<HeapKey> parse() {
    skip_ws();
    if (!eat(U'/')) return fail(XPathError{"xpath must start with /"});
    std::vector<HeapKey> segments;
    for (;;) {
      skip_ws();
      if (at_end()) break;
      segments.push_back(QV_TRY(parse_segment()));
      skip_ws();
      if (!eat(U'/')) break;
    }
    if (segments.size() == 1) return segments[0];
    return optic(OpticKind::Compose{std::move(segments)});
  }

 private:
  // ---- Characters. ----
  bool at_end() const { return pos_ >= text_.size(); }
  // Decodes `ahead` characters past the current one, and answers kEnd when that runs past the
  // text.
  char32_t peek(std::size_t ahead = 0) const {
    std::size_t p = pos_;
    for (; ahead > 0 && p < text_.size(); --ahead) p += syntax::decode_utf8(text_, p).length;
    return p < text_.size() ? syntax::decode_utf8(text_, p).code_point : kEnd;
  }
  void advance() {
    if (!at_end()) pos_ += syntax::decode_utf8(text_, pos_).length;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    advance();
    return true;
  }
  void skip_ws() {
    while (!at_end() && u_isUWhiteSpace(static_cast<UChar32>(peek()))) advance();
  }
  // Returns an empty view when the current character cannot start an identifier.
  std::string_view identifier() {
    const std::size_t start = pos_;
    while (!at_end() && is_identifier_char(peek())) advance();
    return text_.substr(start, pos_ - start);
  }
  // An optional "-" and ASCII digits; none when they do not form a 64-bit integer.
  std::optional<std::int64_t> number() {
    const std::size_t start = pos_;
    eat(U'-');
    while (is_ascii_digit(peek())) advance();
    std::int64_t value = 0;
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last) return std::nullopt;
    return value;
  }

  // ---- Objects. ----
  HeapKey optic(OpticKind kind) { return alloc_optic(vm_, std::move(kind)); }
  // The name becomes an interned keyword held in a key box.
  HeapKey key_box(std::string_view name) { return alloc_key_box(vm_, VMValue::keyword(vm_.intern(name))); }
  // The segment, composed with a predicate written directly after it.
  Parsed<HeapKey> with_predicate(HeapKey segment) {
    // At most one predicate, and only when its '[' follows the segment with no whitespace between
    // them.
    if (peek() != U'[') return segment;
    const HeapKey predicate = QV_TRY(parse_predicate());
    return optic(OpticKind::Compose{{segment, predicate}});
  }

  // ---- Grammar. ----
  Parsed<HeapKey> parse_segment() {
    const char32_t c = peek();
    // "**" is a Deep optic and takes no predicate.
    if (c == U'*' && peek(1) == U'*') {
      advance();
      advance();
      return optic(OpticKind::Deep{});
    }
    if (c == U'*') {
      advance();
      return with_predicate(optic(OpticKind::Each{}));
    }
    if (c == U'@') {
      advance();
      // "@keys" gives Keys; "@" followed by anything else gives Vals and leaves that text unread.
      // Because "keys" is ASCII, a 4-byte step stays on a character boundary.
      if (text_.substr(pos_, 4) == "keys") {
        pos_ += 4;
        return optic(OpticKind::Keys{});
      }
      return optic(OpticKind::Vals{});
    }
    // "#name=literal" finds the first node at any depth whose name field equals the literal, as
    // First over Compose(Deep, Compare). Example: "/#id=7" answers the first nested value whose
    // :id is 7.
    if (c == U'#') {
      advance();
      const std::string_view name = identifier();
      if (!eat(U'=')) return fail(XPathError{"expected '=' after #identifier in xpath"});
      const VMValue value = QV_TRY(parse_literal());
      const HeapKey compare = optic(OpticKind::Compare{key_box(name), CompareOp::Eq, value});
      const HeapKey deep = optic(OpticKind::Deep{});
      return optic(OpticKind::First{optic(OpticKind::Compose{{deep, compare}})});
    }
    // Digits, '-' or ':' start an index or a slice. A bound that number() cannot read is left out
    // of the slice, so "1:3", ":3", "2:" and ":" are all slices, "-1" is Index{-1}, and a lone "-"
    // without ':' is an error.
    if (is_ascii_digit(c) || c == U'-' || c == U':') {
      const std::optional<std::int64_t> first = number();
      if (eat(U':')) {
        const std::optional<std::int64_t> second = number();
        return with_predicate(optic(OpticKind::Slice{first, second}));
      }
      if (!first) return fail(XPathError{"expected number in xpath"});
      return with_predicate(optic(OpticKind::Index{*first}));
    }
    if (c == kEnd) return fail(XPathError{"unexpected end of xpath"});
    // Anything else is read as a key name.
    return with_predicate(optic(OpticKind::Key{key_box(identifier())}));
  }

  // Accepts three forms: "[!:k]" gives FalsyKey, "[:k]" gives Filtered, and "[.k op literal]"
  // gives Compare. Any other opening leaves the unsupported-syntax error in place.
  Parsed<HeapKey> parse_predicate() {
    if (!eat(U'[')) return fail(XPathError{"expected [ in predicate"});
    skip_ws();
    // A malformed predicate is reported only when its closing bracket is in place; errors of its
    // operator and literal are reported at once.
    Parsed<HeapKey> predicate = fail(XPathError{"unsupported predicate syntax"});
    if (eat(U'!')) {
      if (eat(U':')) predicate = optic(OpticKind::FalsyKey{key_box(identifier())});
      else predicate = fail(XPathError{"expected : after ! in predicate"});
    } else if (eat(U':')) {
      predicate = optic(OpticKind::Filtered{key_box(identifier())});
    } else if (eat(U'.')) {
      const HeapKey key = key_box(identifier());
      skip_ws();
      const CompareOp op = QV_TRY(parse_operator());
      skip_ws();
      const VMValue value = QV_TRY(parse_literal());
      predicate = optic(OpticKind::Compare{key, op, value});
    }
    skip_ws();
    if (!eat(U']')) return fail(XPathError{"expected ] after predicate"});
    return predicate;
  }

  // Reads one of =, !=, <, <=, >, >=. After < or >, the '=' is optional, so "<=" is tried before
  // falling back to "<".
  Parsed<CompareOp> parse_operator() {
    if (eat(U'=')) return CompareOp::Eq;
    if (eat(U'!')) {
      if (eat(U'=')) return CompareOp::Neq;
      return fail(XPathError{"expected = after !"});
    }
    if (eat(U'<')) return eat(U'=') ? CompareOp::Lte : CompareOp::Lt;
    if (eat(U'>')) return eat(U'=') ? CompareOp::Gte : CompareOp::Gt;
    return fail(XPathError{"expected comparison operator"});
  }

  // A quoted literal has no escapes and ends at the next '"'; when none follows, it runs to the
  // end of the text. A bare word starting with a letter or '_' becomes a string, not a keyword, so
  // [.name=bob] compares with "bob".
  Parsed<VMValue> parse_literal() {
    const char32_t c = peek();
    if (c == U'"') {
      advance();
      const std::size_t start = pos_;
      while (!at_end() && peek() != U'"') advance();
      const std::string_view body = text_.substr(start, pos_ - start);
      eat(U'"');
      return new_string(vm_, body);
    }
    if (c == U'-' || is_ascii_digit(c)) return parse_number_literal();
    if (c != kEnd && (c == U'_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)))
      return new_string(vm_, identifier());
    return fail(XPathError{"expected literal value"});
  }

  // Reads an optional '-', digits and, after a '.', more digits. A '.' makes the literal a float,
  // otherwise it is an integer. Example: "-12" gives integer -12 and "2.5" gives float 2.5. An
  // integer outside the 64-bit range is reported as invalid.
  Parsed<VMValue> parse_number_literal() {
    const std::size_t start = pos_;
    eat(U'-');
    while (is_ascii_digit(peek())) advance();
    const bool has_fraction = eat(U'.');
    while (has_fraction && is_ascii_digit(peek())) advance();
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (has_fraction) {
      double value = 0;
      const auto [end, ec] = std::from_chars(first, last, value);
      if (ec != std::errc() || end != last) return fail(XPathError{"invalid float"});
      return VMValue::floating(value);
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return fail(XPathError{"invalid integer"});
    return VMValue::integer(value);
  }

  // Every optic and key box the parser makes is allocated on this VM's heap.
  VM& vm_;
  // Must stay valid for the whole parse; native_xpath passes a copy for this reason.
  std::string_view text_;
  // Byte offset into text_, advanced a whole UTF-8 character at a time.
  std::size_t pos_ = 0;
};

}  // namespace

// Takes exactly one string and answers a heap reference to the root optic. Syntax errors surface
// as value errors carrying the parser's message.
NativeResult native_xpath(VM& vm, NativeArgs args) {
  QV_TRY(check_exact(args, 1));
  const StringObject* text = as_string(vm, args[0]);
  if (text == nullptr) return fail(VMError::type_error("xpath requires a string"));
  const std::string source(text->view());  // the heap may grow while the parser allocates
  auto parsed = VmXPathParser(vm, source).parse();
  if (!parsed) return fail(VMError::value_error(parsed.error().message));
  return VMValue::heap_ref(*parsed);
}

}  // namespace quarvel::natives
