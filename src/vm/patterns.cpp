// Matching of clause parameter patterns against argument values, binding the matched parts into
// the clause's local slots.
#include "syntax/utf8.h"
#include "vm/interpreter_internal.h"

namespace quarvel::vm {

namespace {

// The elements a sequential pattern walks: a sequence's values, or a string's characters.
Result<std::optional<std::vector<VMValue>>, VMError> sequential_elements(VM& vm, VMValue value) {
  using Elements = std::optional<std::vector<VMValue>>;
  // Nil gives "no elements" rather than an error, so the caller treats it as a failed match.
  if (value.is_nil()) return Elements();
  // Only heap references can be sequences or strings. Any other value falls through to the type
  // error below.
  const HeapObject* obj = value.is_heap_ref() ? vm.heap.get(value.heap_key()) : nullptr;
  if (obj && obj->as_seq()) {
    const ValueVector& data = obj->as_seq()->data;
    // The sequence's values are copied into a new vector, so the match walks that copy.
    return Elements(std::vector<VMValue>(data.begin(), data.end()));
  }
  if (obj && obj->as_string()) {
    const StringObject text = *obj->as_string();  // shares the text
    std::vector<VMValue> chars;
    // The string is split into one new string value per UTF-8 character, with pos advanced by each
    // character's byte length. For example, "aé" yields "a" and "é" even though é takes two bytes.
    for (std::size_t pos = 0; pos < text.view().size();) {
      const syntax::DecodedChar c = syntax::decode_utf8(text.view(), pos);
      chars.push_back(vm.alloc_string(text.view().substr(pos, c.length)));
      pos += c.length;
    }
    return Elements(std::move(chars));
  }
  // Any other value, such as a number or a map, is a type error that aborts the whole match
  // instead of just failing it.
  return fail(VMError::type_error("expected sequential"));
}

// A pattern with no slot binds nothing, and a slot index at or beyond locals.size() is silently
// ignored.
void bind_slot(std::span<VMValue> locals, std::optional<std::uint8_t> slot, VMValue value) {
  if (slot && *slot < locals.size()) locals[*slot] = value;
}

}  // namespace

// Returns true on a match, false on a mismatch, or an error when a sequential or associative
// pattern meets a value of the wrong kind. It recurses through sub-patterns and writes bindings
// into locals as it goes, so a later mismatch can leave earlier bindings in place.
Result<bool, VMError> VM::match_pattern_with_idx(std::uint32_t proto_idx, const CompiledPattern& pattern,
                                                 VMValue value, std::span<VMValue> locals) {
  // Values bound so far live only in `locals`: the caller pins what binding allocates (clause
  // selection does, until the clause's frame holds them).
  const std::vector<VMValue>& constants = prototypes[proto_idx].constants;
  // A constant index out of range yields a default-constructed VMValue instead of reading past the
  // table.
  const auto constant = [&](std::uint16_t index) { return index < constants.size() ? constants[index] : VMValue(); };
  switch (pattern.kind()) {
    case CompiledPattern::Kind::Bind:
      bind_slot(locals, pattern.get_if<CompiledPattern::Bind>()->slot, value);
      return true;
    case CompiledPattern::Kind::Wildcard:
      return true;
    case CompiledPattern::Kind::Literal:
      return values_equal(constant(pattern.get_if<CompiledPattern::Literal>()->const_idx), value);
    case CompiledPattern::Kind::Sequential: {
      const auto& seq = *pattern.get_if<CompiledPattern::Sequential>();
      auto elements = sequential_elements(*this, value);
      if (!elements) return fail(std::move(elements).error());
      // Nil against a sequential pattern is a mismatch, not an error.
      if (!*elements) return false;
      const std::vector<VMValue>& items = **elements;
      // With a rest pattern, at least required.size() items are needed; without one, exactly that
      // many. For example, [a b & r] matches 3 items, while [a b] against 3 items fails.
      if (seq.rest ? items.size() < seq.required.size() : items.size() != seq.required.size()) return false;
      for (std::size_t i = 0; i < seq.required.size(); ++i) {
        auto matched = match_pattern_with_idx(proto_idx, seq.required[i], items[i], locals);
        // Stops at the first sub-pattern that errors or mismatches and returns that result
        // unchanged.
        if (!matched || !*matched) return matched;
      }
      if (seq.rest) {
        // The rest pattern gets a new list of the items after the required ones. For 3 items and 2
        // required patterns it is a one-item list; for exactly 2 items it is empty.
        const VMValue rest = make_list(std::span<const VMValue>(items).subspan(seq.required.size()));
        auto matched = match_pattern_with_idx(proto_idx, *seq.rest, rest, locals);
        if (!matched || !*matched) return matched;
      }
      // The as-slot binds the original value (the string or sequence itself, not the element
      // vector), and only after every part has matched.
      bind_slot(locals, seq.as_slot, value);
      return true;
    }
    case CompiledPattern::Kind::Associative: {
      const auto& assoc = *pattern.get_if<CompiledPattern::Associative>();
      // Unlike any other non-map value, nil is a mismatch rather than a type error.
      if (value.is_nil()) return false;
      const HeapObject* obj = value.is_heap_ref() ? heap.get(value.heap_key()) : nullptr;
      if (!obj || !obj->as_map()) return fail(VMError::type_error("expected map"));
      const ValueMap map = *obj->as_map();  // a cheap copy that stays valid if a collection runs
      for (const auto& [key_idx, sub_pattern] : assoc.keys) {
        std::optional<VMValue> found = map_get(map, constant(key_idx));
        VMValue item;
        // A key that is absent or maps to nil falls back to the first default listed for that key.
        // With no default, item stays a default-constructed VMValue, and the sub-pattern is still
        // matched against it.
        if (found && !found->is_nil()) {
          item = *found;
        } else {
          for (const auto& [default_key, default_value] : assoc.defaults) {
            if (default_key == key_idx) {
              item = constant(default_value);
              break;
            }
          }
        }
        auto matched = match_pattern_with_idx(proto_idx, sub_pattern, item, locals);
        if (!matched || !*matched) return matched;
      }
      bind_slot(locals, assoc.as_slot, value);
      return true;
    }
    case CompiledPattern::Kind::Variant: {
      const auto& variant = *pattern.get_if<CompiledPattern::Variant>();
      const HeapObject* obj = value.is_heap_ref() ? heap.get(value.heap_key()) : nullptr;
      const VariantInstance* instance = obj ? obj->as_variant() : nullptr;
      // The tag packs the type id and the variant index. A wrong variant or a field count that
      // differs from the pattern count is a mismatch, never an error.
      if (!instance || instance->tag != make_variant_tag(variant.type_id, variant.variant_idx) ||
          instance->fields.size() != variant.field_patterns.size())
        return false;
      // The fields are copied, as the map is above, so the loop does not read through instance
      // while nested matches allocate.
      const std::vector<VMValue> fields = instance->fields;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        auto matched = match_pattern_with_idx(proto_idx, variant.field_patterns[i], fields[i], locals);
        if (!matched || !*matched) return matched;
      }
      return true;
    }
  }
  // Reached only for a kind value outside the enumerators handled above.
  return false;
}

// Pattern i is matched against argument i, and a missing argument is matched as a
// default-constructed VMValue. For a variadic clause, the pattern at index arity receives a list
// of the extra arguments. For example, arity 1 with args (1 2 3) gives pattern 0 the value 1 and
// pattern 1 the list (2 3).
Result<bool, VMError> VM::bind_pattern_args_for_clause(const ClauseInfo& clause, std::span<const VMValue> args,
                                                       std::span<VMValue> locals) {
  if (clause.patterns.empty()) return true;
  for (std::size_t i = 0; i < clause.patterns.size(); ++i) {
    VMValue arg;
    if (clause.is_variadic && i == clause.arity) {
      // The min clamps the start, so fewer arguments than arity give an empty rest list instead of
      // an out-of-range subspan.
      arg = make_list(args.subspan(std::min<std::size_t>(clause.arity, args.size())));
    } else if (i < args.size()) {
      arg = args[i];
    }
    auto matched = match_pattern_with_idx(clause.proto_idx, clause.patterns[i], arg, locals);
    if (!matched || !*matched) return matched;
  }
  return true;
}

}  // namespace quarvel::vm
