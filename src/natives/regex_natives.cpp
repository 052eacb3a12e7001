// Regular-expression natives: compiling patterns, the leftmost match, whole-string matching and
// all successive matches.
#include "natives/regex_support.h"
#include "natives/strings_support.h"
#include "syntax/regex_compile.h"

namespace quarvel::natives {

namespace {

// Both members borrow from the argument objects and are valid only while those objects live.
struct RegexAndText {
  const re2::RE2* regex;
  std::string_view text;
};

// (native re s): the regex is checked before the string.
Result<RegexAndText, VMError> regex_and_text(const VM& vm, NativeArgs args) {
  // The arity is checked before either argument's type.
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  const re2::RE2* regex = as_regex(vm, args[0]);
  if (!regex) return fail(VMError::type_error(kExpectedRegex));
  const StringObject* s = as_string(vm, args[1]);
  if (!s) return fail(VMError::type_error(kExpectedString));
  return RegexAndText{regex, s->view()};
}

}  // namespace

NativeResult native_re_pattern(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  const StringObject* s = as_string(vm, args[0]);
  if (!s) return expected_string();
  auto compiled = syntax::compile_regex(s->view());
  // The compiler's own message is appended to the value error.
  if (!compiled) return fail(VMError::value_error("invalid regex: " + compiled.error()));
  return new_object(vm, HeapObject(vm::RegexObject{std::move(compiled).value()}));
}

NativeResult native_re_find(VM& vm, NativeArgs args) {
  auto in = regex_and_text(vm, args);
  if (!in) return fail(std::move(in).error());
  // Searches the whole text without anchoring, for the leftmost match. Only the whole match is
  // returned, never the groups, and nil means there was no match.
  re2::StringPiece match;
  if (!in->regex->Match(re2::StringPiece(in->text.data(), in->text.size()), 0, in->text.size(),
                        re2::RE2::UNANCHORED, &match, 1))
    return VMValue();
  return new_string(vm, std::string_view(match.data(), match.size()));
}

// Anchoring the compiled pattern at both ends matches exactly what "^(?:" pattern ")$" would,
// without compiling that pattern on every call.
NativeResult native_re_matches(VM& vm, NativeArgs args) {
  auto in = regex_and_text(vm, args);
  if (!in) return fail(std::move(in).error());
  const bool whole = in->regex->Match(re2::StringPiece(in->text.data(), in->text.size()), 0, in->text.size(),
                                      re2::RE2::ANCHOR_BOTH, nullptr, 0);
  // On a full match, the string argument itself is returned, not a new string.
  return whole ? args[1] : VMValue();
}

NativeResult native_re_seq(VM& vm, NativeArgs args) {
  auto in = regex_and_text(vm, args);
  if (!in) return fail(std::move(in).error());
  ValueVector::Builder matches;
  // A group_count of 1 asks for the whole match only. Returning true asks for every match. When
  // nothing matches, the result is an empty list.
  for_each_match(*in->regex, in->text, 1, [&](const std::vector<re2::StringPiece>& groups) {
    matches.push_back(new_string(vm, std::string_view(groups[0].data(), groups[0].size())));
    return true;
  });
  return new_list(vm, matches.build());
}

}  // namespace quarvel::natives
