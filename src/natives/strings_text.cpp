// String natives over text: length, substrings, splitting and joining, prefixes and suffixes,
// Unicode trimming and case mapping. Positions and lengths count Unicode scalar values.
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

#include "natives/strings_support.h"

namespace quarvel::natives {

namespace {

// A non-negative count as a size, at most `limit` (sizes are 32 bits wide on some targets).
std::size_t clamp_count(std::int64_t n, std::size_t limit) {
  // Callers pass only non-negative n. Comparing as a 64-bit unsigned value avoids truncating n
  // before the check, so 5000000000 with limit 10 gives 10 even where size_t is 32 bits.
  return static_cast<std::uint64_t>(n) > limit ? limit : static_cast<std::size_t>(n);
}

}  // namespace

// Counts characters through char_count, not bytes. Arguments after the first are ignored.
NativeResult native_string_length(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return fail(VMError::type_error("string-length requires a string"));
  return VMValue::integer(static_cast<std::int64_t>(char_count(s->view())));
}

// Takes a start and an optional exclusive end, both character indexes; without an end, the rest of
// the text is taken. Example: "héllo" with 1 and 3 skips "h" and then takes two characters, giving
// "él".
NativeResult native_subs(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return fail(VMError::type_error("subs requires a string"));
  if (!args[1].is_int()) return fail(VMError::type_error("start must be integer"));
  const std::int64_t start = args[1].int_value();
  if (start < 0) return fail(VMError::type_error("start must be non-negative"));
  std::int64_t end = std::numeric_limits<std::int64_t>::max();
  if (args.size() > 2) {
    if (!args[2].is_int()) return fail(VMError::type_error("end must be integer"));
    end = args[2].int_value();
    if (end < 0) return fail(VMError::type_error("end must be non-negative"));
  }
  // This check also keeps end - start positive before it is clamped. A start at or past the last
  // character leaves an empty tail and so an empty result.
  if (start >= end) return new_string(vm, "");
  // A text has no more characters than bytes, so counts beyond its size clamp to its end.
  const std::string_view text = s->view();
  const std::string_view tail = text.substr(byte_offset_of_char(text, clamp_count(start, text.size())));
  return new_string(vm, tail.substr(0, byte_offset_of_char(tail, clamp_count(end - start, tail.size()))));
}

// An empty separator splits between characters, with an empty string at each end: "ab" gives ["",
// "a", "b", ""]. Otherwise every occurrence splits, so "a,,b" gives ["a", "", "b"]. Text without
// the separator gives a one-element vector, and the empty text gives [""].
NativeResult native_split(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  const StringObject* sep = as_string(vm, args[1]);
  if (!s || !sep) return expected_string();
  const std::string_view text = s->view();
  const std::string_view separator = sep->view();
  ValueVector::Builder pieces;
  if (separator.empty()) {
    pieces.push_back(new_string(vm, ""));
    for_each_char(text, [&](std::string_view c) { pieces.push_back(new_string(vm, c)); });
    pieces.push_back(new_string(vm, ""));
  } else {
    std::size_t from = 0;
    // The search resumes after each separator found, so separators never overlap.
    for (std::size_t at; (at = text.find(separator, from)) != std::string_view::npos; from = at + separator.size())
      pieces.push_back(new_string(vm, text.substr(from, at - from)));
    pieces.push_back(new_string(vm, text.substr(from)));
  }
  return new_vector(vm, pieces.build());
}

NativeResult native_join(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  const StringObject* sep = as_string(vm, args[0]);
  if (!sep) return expected_string();
  // nil is joined as an empty sequence.
  if (args[1].is_nil()) return new_string(vm, "");
  const SeqData* seq = as_seq(vm, args[1]);
  if (!seq) return fail(VMError::type_error("join requires a sequence"));
  const std::string_view separator = sep->view();
  std::string out;
  bool first = true;
  // The separator goes before every item but the first, even when the item adds nothing.
  // append_display skips nil, so [1 nil 2] joined by "," gives "1,,2".
  for (const VMValue& item : seq->data) {
    if (!first) out += separator;
    first = false;
    append_display(out, vm, item);
  }
  return new_string(vm, out);
}

namespace {

// Arity and type checks shared by starts-with and ends-with. The views point into the argument
// strings.
Result<std::pair<std::string_view, std::string_view>, VMError> two_strings(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  const StringObject* a = as_string(vm, args[0]);
  const StringObject* b = as_string(vm, args[1]);
  if (!a || !b) return fail(VMError::type_error(kExpectedString));
  return std::pair{a->view(), b->view()};
}

enum class TrimSide : std::uint8_t { Both, Start, End };

// Whitespace is whatever ICU's u_isUWhiteSpace reports, so non-ASCII spaces are trimmed too.
NativeResult trim(VM& vm, NativeArgs args, TrimSide side) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return expected_string();
  const std::string_view text = s->view();
  // One forward walk finds the first non-space character and the end of the last one.
  std::size_t first = text.size();
  std::size_t last_end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const syntax::DecodedChar c = syntax::decode_utf8(text, pos);
    if (!u_isUWhiteSpace(static_cast<UChar32>(c.code_point))) {
      if (first == text.size()) first = pos;
      last_end = pos + c.length;
    }
    pos += c.length;
  }
  // last_end stays 0 only when no character is non-space, that is, for empty or all-whitespace
  // text. Every side then gives "", for triml and trimr as well.
  if (last_end == 0) return new_string(vm, "");
  // Example: "  a b  " has first 2 and last_end 5, so trim gives "a b", triml gives "a b  " and
  // trimr gives "  a b".
  const std::size_t from = side == TrimSide::End ? 0 : first;
  const std::size_t to = side == TrimSide::Start ? text.size() : last_end;
  return new_string(vm, text.substr(from, to - from));
}

enum class CaseMapping : std::uint8_t { Upper, Lower };

// Pure ASCII text is mapped byte by byte, changing only a-z or A-Z. Any other text goes through
// ICU with the root locale, so no language-specific rules apply, and the result's byte length may
// differ from the input's.
NativeResult map_case(VM& vm, NativeArgs args, CaseMapping mapping) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return expected_string();
  const std::string_view text = s->view();
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out;
  if (ascii) {
    out.reserve(text.size());
    for (char c : text) {
      if (mapping == CaseMapping::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (mapping == CaseMapping::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out += c;
    }
    return new_string(vm, out);
  }
  // ICU's StringPiece takes an int32_t length, so a longer text is refused here instead of being
  // cut short.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return fail(VMError::value_error("string too long for case mapping"));
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  if (mapping == CaseMapping::Upper)
    unicode.toUpper(icu::Locale::getRoot());
  else
    unicode.toLower(icu::Locale::getRoot());
  unicode.toUTF8String(out);
  return new_string(vm, out);
}

}  // namespace

NativeResult native_starts_with(VM& vm, NativeArgs args) {
  auto pair = two_strings(vm, args);
  if (!pair) return fail(std::move(pair).error());
  // An empty prefix or suffix always matches.
  return VMValue::boolean(pair->first.starts_with(pair->second));
}

NativeResult native_ends_with(VM& vm, NativeArgs args) {
  auto pair = two_strings(vm, args);
  if (!pair) return fail(std::move(pair).error());
  return VMValue::boolean(pair->first.ends_with(pair->second));
}

// The three trims share trim and differ only in which ends they cut.
NativeResult native_trim(VM& vm, NativeArgs args) { return trim(vm, args, TrimSide::Both); }
NativeResult native_triml(VM& vm, NativeArgs args) { return trim(vm, args, TrimSide::Start); }
NativeResult native_trimr(VM& vm, NativeArgs args) { return trim(vm, args, TrimSide::End); }

NativeResult native_upper_case(VM& vm, NativeArgs args) { return map_case(vm, args, CaseMapping::Upper); }
NativeResult native_lower_case(VM& vm, NativeArgs args) { return map_case(vm, args, CaseMapping::Lower); }

}  // namespace quarvel::natives
