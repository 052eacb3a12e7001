// Collection and sequence natives: building, querying and transforming lists, vectors, maps and
// sets, and the higher-order natives that call back into the language.
#include "natives/collections_support.h"
#include "natives/native_support.h"

namespace quarvel::natives {

namespace {

// True only when the value is a sequence of the given kind; nil and non-sequences give false.
bool is_seq_kind(const VM& vm, VMValue v, SeqKind kind) { return as_seq_of(vm, v, kind) != nullptr; }

// The stored element equal to the key (language equality, so 1 finds 1.0 and a list finds a
// vector). The canonical key is tried first; only a miss pays for the scan.
const VMValue* set_member(const VM& vm, const ValueSet& set, VMValue key) {
  if (const VMValue* same = set.find(vm.probe_key(key))) return same;
  for (const VMValue& v : set)
    if (vm.values_equal(v, key)) return &v;
  return nullptr;
}

}  // namespace

// Nil and out-of-range indexes give the default, which is nil unless a third argument is given; a
// non-integer index is an error even when the target is nil.
NativeResult native_nth(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  if (!args[1].is_int()) return fail(VMError::type_error("index must be integer"));
  const std::int64_t index = args[1].int_value();
  const VMValue default_value = arg_or_nil(args, 2);
  if (args[0].is_nil()) return default_value;
  if (const SeqData* seq = as_seq(vm, args[0])) {
    if (index < 0 || static_cast<std::uint64_t>(index) >= seq->data.size()) return default_value;
    return seq->data[static_cast<std::size_t>(index)];
  }
  // Strings are indexed by character as for_each_char splits them, and the character found comes
  // back as a new string; a negative index never matches because the count starts at 0.
  if (const StringObject* text = as_string(vm, args[0])) {
    std::int64_t at = 0;
    std::optional<std::string_view> found;
    for_each_char(text->view(), [&](std::string_view c) {
      if (at++ == index) found = c;
    });
    return found ? new_string(vm, *found) : default_value;
  }
  return fail(VMError::type_error("nth requires a sequence"));
}

// Nil and an empty sequence both give nil.
NativeResult native_first(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  if (args[0].is_nil()) return VMValue();
  const SeqData* seq = as_seq(vm, args[0]);
  if (!seq) return fail(VMError::type_error("first requires a sequence"));
  return seq->data.empty() ? VMValue() : seq->data.front();
}

// The rest keeps the input's kind, so a vector yields a vector; nil yields an empty list.
NativeResult native_rest(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  if (args[0].is_nil()) return new_list(vm, ValueVector());
  const SeqData* seq = as_seq(vm, args[0]);
  if (!seq) return fail(VMError::type_error("rest requires a sequence"));
  if (seq->data.empty()) return new_seq(vm, ValueVector(), seq->kind);
  return new_seq(vm, seq->data.slice(1, seq->data.size()), seq->kind);
}

NativeResult native_last(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  if (args[0].is_nil()) return VMValue();
  const SeqData* seq = as_seq(vm, args[0]);
  if (!seq) return fail(VMError::type_error("last requires a sequence"));
  return seq->data.empty() ? VMValue() : seq->data.back();
}

// The result is always a list with the new item first; a string tail is split into one-character
// strings, and nil adds nothing.
NativeResult native_cons(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  ValueVector::Builder out;
  out.push_back(args[0]);
  if (const SeqData* seq = as_seq(vm, args[1])) {
    for (const VMValue& v : seq->data) out.push_back(v);
  } else if (const StringObject* text = as_string(vm, args[1])) {
    // The characters are copied first because each alloc_string call allocates on the heap while
    // the loop is still reading them.
    const std::string copy(text->view());
    for_each_char(copy, [&](std::string_view c) { out.push_back(vm.alloc_string(c)); });
  } else if (!args[1].is_nil()) {
    return fail(VMError::type_error("cons requires a sequence"));
  }
  return new_list(vm, out.build());
}

NativeResult native_conj(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  const NativeArgs items = args.subspan(1);
  const VMValue target = args[0];
  const SeqData* seq = as_seq(vm, target);
  // Nil behaves as an empty list, so (conj nil 1 2) builds (1 2), and (conj '(3) 1 2) builds (1 2
  // 3).
  if (target.is_nil() || (seq && seq->kind == SeqKind::List)) {
    ValueVector::Builder out;  // the items go in front as one block, in argument order
    for (const VMValue& v : items) out.push_back(v);
    if (seq)
      for (const VMValue& v : seq->data) out.push_back(v);
    return new_list(vm, out.build());
  }
  // Vectors take the items at the end, one push per item.
  if (seq) {
    ValueVector out = seq->data;
    for (const VMValue& v : items) out = out.push_back(v);
    return new_vector(vm, std::move(out));
  }
  if (const ValueSet* set = as_set(vm, target)) {
    ValueSet out = *set;
    // Set elements are stored in canonical form, which is the form set_member probes first.
    for (const VMValue& v : items) out = out.insert(vm.canonicalize_key(v));
    return new_object(vm, HeapObject(std::move(out)));
  }
  if (const ValueMap* map = as_map(vm, target)) {
    ValueMap out = *map;
    // Only items that are sequences of at least two elements add an entry, taken from their first
    // two; anything else is skipped without an error.
    for (const VMValue& v : items) {
      const SeqData* pair = as_seq(vm, v);
      if (pair && pair->data.size() >= 2) out = vm.map_insert(out, pair->data[0], pair->data[1]);
    }
    return new_object(vm, HeapObject(std::move(out)));
  }
  return fail(VMError::type_error("conj requires a collection"));
}

// Strings count characters, not bytes.
NativeResult native_count(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const VMValue v = args[0];
  if (v.is_nil()) return VMValue::integer(0);
  if (const StringObject* text = as_string(vm, v)) return VMValue::integer(static_cast<std::int64_t>(char_count(text->view())));
  if (const SeqData* seq = as_seq(vm, v)) return VMValue::integer(static_cast<std::int64_t>(seq->data.size()));
  if (const ValueSet* set = as_set(vm, v)) return VMValue::integer(static_cast<std::int64_t>(set->size()));
  if (const ValueMap* map = as_map(vm, v)) return VMValue::integer(static_cast<std::int64_t>(map->size()));
  return fail(VMError::type_error("count requires a collection"));
}

NativeResult native_is_empty(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const VMValue v = args[0];
  if (v.is_nil()) return VMValue::boolean(true);
  if (const StringObject* text = as_string(vm, v)) return VMValue::boolean(text->view().empty());
  if (const SeqData* seq = as_seq(vm, v)) return VMValue::boolean(seq->data.empty());
  if (const ValueSet* set = as_set(vm, v)) return VMValue::boolean(set->empty());
  if (const ValueMap* map = as_map(vm, v)) return VMValue::boolean(map->empty());
  return fail(VMError::type_error("empty? requires a collection"));
}

// Unlike most natives here, an unsupported target or key gives the default instead of an error.
NativeResult native_get(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  const VMValue target = args[0], key = args[1], default_value = arg_or_nil(args, 2);
  if (const SeqData* seq = as_seq(vm, target)) {
    if (!key.is_int() || key.int_value() < 0 || static_cast<std::uint64_t>(key.int_value()) >= seq->data.size())
      return default_value;
    return seq->data[static_cast<std::size_t>(key.int_value())];
  }
  if (const ValueSet* set = as_set(vm, target)) {
    const VMValue* found = set_member(vm, *set, key);
    return found ? *found : default_value;
  }
  if (const ValueMap* map = as_map(vm, target)) {
    const ValueMap copy = *map;
    return vm.map_get(copy, key).value_or(default_value);
  }
  // A variant answers the field named by a keyword key when its definition lists that field and
  // the instance holds that many fields.
  if (const vm::VariantInstance* variant = as_variant(vm, target); variant && key.is_keyword()) {
    if (const vm::VariantDef* def = vm.type_registry.variant_for_tag(variant->tag))
      if (auto index = def->field_index(key.keyword_key()); index && *index < variant->fields.size())
        return variant->fields[*index];
  }
  return default_value;
}

// For a sequence this tests the index, not the elements: a two-item vector contains 1 but not 2.
NativeResult native_contains(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  const VMValue target = args[0], key = args[1];
  if (target.is_nil()) return VMValue::boolean(false);
  if (const SeqData* seq = as_seq(vm, target))
    return VMValue::boolean(key.is_int() && key.int_value() >= 0 &&
                            static_cast<std::uint64_t>(key.int_value()) < seq->data.size());
  if (const ValueSet* set = as_set(vm, target)) return VMValue::boolean(set_member(vm, *set, key) != nullptr);
  if (const ValueMap* map = as_map(vm, target)) {
    const ValueMap copy = *map;
    return VMValue::boolean(vm.map_get(copy, key).has_value());
  }
  return fail(VMError::type_error("contains? requires a map, set, or vector"));
}

NativeResult native_is_list(VM& vm, NativeArgs args) {
  return VMValue::boolean(is_seq_kind(vm, arg_or_nil(args, 0), SeqKind::List));
}
NativeResult native_is_vector(VM& vm, NativeArgs args) {
  return VMValue::boolean(is_seq_kind(vm, arg_or_nil(args, 0), SeqKind::Vector));
}
NativeResult native_is_map(VM& vm, NativeArgs args) { return VMValue::boolean(as_map(vm, arg_or_nil(args, 0))); }
NativeResult native_is_set(VM& vm, NativeArgs args) { return VMValue::boolean(as_set(vm, arg_or_nil(args, 0))); }
// Nil counts as a collection; strings do not.
NativeResult native_is_coll(VM& vm, NativeArgs args) {
  if (args.empty()) return VMValue::boolean(false);  // a missing argument is not nil
  const VMValue v = args[0];
  return VMValue::boolean(v.is_nil() || as_seq(vm, v) || as_set(vm, v) || as_map(vm, v));
}

NativeResult native_list(VM& vm, NativeArgs args) {
  return new_list(vm, ValueVector::from_range(args.begin(), args.end()));
}

NativeResult native_vector(VM& vm, NativeArgs args) {
  return new_vector(vm, ValueVector::from_range(args.begin(), args.end()));
}

// Keys go in through map_insert in argument order; an odd count fails before anything is built.
NativeResult native_hash_map(VM& vm, NativeArgs args) {
  if (args.size() % 2 != 0) return fail(VMError::type_error("hash-map requires even number of arguments"));
  ValueMap map;
  for (std::size_t i = 0; i < args.size(); i += 2) map = vm.map_insert(map, args[i], args[i + 1]);
  return new_object(vm, HeapObject(std::move(map)));
}

// Elements are canonicalized the same way conj does for sets.
NativeResult native_hash_set(VM& vm, NativeArgs args) {
  ValueSet set;
  for (const VMValue& v : args) set = set.insert(vm.canonicalize_key(v));
  return new_object(vm, HeapObject(std::move(set)));
}

// Always builds a list; nil arguments are skipped, and any other non-sequence fails.
NativeResult native_concat(VM& vm, NativeArgs args) {
  ValueVector::Builder out;
  for (const VMValue& v : args) {
    if (v.is_nil()) continue;
    const SeqData* seq = as_seq(vm, v);
    if (!seq) return fail(VMError::type_error("concat requires sequences"));
    for (const VMValue& x : seq->data) out.push_back(x);
  }
  return new_list(vm, out.build());
}

// Nil and empty sequences give nil; a non-empty vector becomes a list of the same items.
NativeResult native_seq(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  if (args[0].is_nil()) return VMValue();
  const SeqData* seq = as_seq(vm, args[0]);
  if (!seq) return fail(VMError::type_error("seq requires a seqable"));
  if (seq->data.empty()) return VMValue();
  return new_list(vm, seq->data);
}

NativeResult native_vec(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  if (args[0].is_nil()) return new_vector(vm, ValueVector());
  const SeqData* seq = as_seq(vm, args[0]);
  if (!seq) return fail(VMError::type_error("vec requires a sequence"));
  return new_vector(vm, seq->data);
}

// Arguments after the third are ignored, but the first three must be integers; a single argument
// is the end with start 0, so (range 3) asks integer_range for 0 up to 3 by 1.
NativeResult native_range(VM& vm, NativeArgs args) {
  if (args.empty()) return fail(VMError::arity_mismatch(1, 0));
  const std::size_t used = std::min<std::size_t>(args.size(), 3);
  for (std::size_t i = 0; i < used; ++i)
    if (!args[i].is_int()) return fail(VMError::type_error("range requires integer arguments"));
  std::int64_t start = 0, end = 0, step = 1;
  if (used == 1) {
    end = args[0].int_value();
  } else {
    start = args[0].int_value();
    end = args[1].int_value();
    if (used == 3) step = args[2].int_value();
  }
  // integer_range can refuse the request, and its error is passed on unchanged.
  auto items = integer_range(start, end, step);
  if (!items) return fail(std::move(items).error());
  return new_list(vm, std::move(*items));
}

// The arguments between the function and the last are passed first, then the last one's items:
// (apply f 1 [2 3]) calls f with 1 2 3.
NativeResult native_apply(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  ValueVector tail;
  SeqKind kind;
  if (!seq_or_nil(vm, args.back(), tail, kind))
    return fail(VMError::type_error("apply requires a sequence as last argument"));
  std::vector<VMValue> call_args(args.begin() + 1, args.end() - 1);
  call_args.insert(call_args.end(), tail.begin(), tail.end());
  return vm.apply(args[0], call_args);
}

// The result has the kind that seq_or_nil reports for the input, and the first failing call stops
// the loop with its error.
NativeResult native_map(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  ValueVector items;
  SeqKind kind;
  if (!seq_or_nil(vm, args[1], items, kind)) return fail(VMError::type_error("map requires a sequence"));
  ValueVector::Builder out;  // the results stay pinned until the native returns
  for (const VMValue& item : items) {
    auto r = vm.apply(args[0], std::span<const VMValue>(&item, 1));
    if (!r) return r;
    out.push_back(*r);
  }
  return new_seq(vm, out.build(), kind);
}

NativeResult native_filter(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 2); !arity) return fail(std::move(arity).error());
  ValueVector items;
  SeqKind kind;
  if (!seq_or_nil(vm, args[1], items, kind)) return fail(VMError::type_error("filter requires a sequence"));
  ValueVector::Builder out;
  for (const VMValue& item : items) {
    // The scope drops whatever each predicate call pinned once that item is done.
    vm::PinScope verdict(vm.heap);  // only the item is kept, which the argument holds
    auto r = vm.apply(args[0], std::span<const VMValue>(&item, 1));
    if (!r) return r;
    if (r->is_truthy()) out.push_back(item);
  }
  return new_seq(vm, out.build(), kind);
}

// The last argument is the sequence; with no initial value the first item seeds the accumulator,
// and an empty sequence calls f with no arguments.
NativeResult native_reduce(VM& vm, NativeArgs args) {
  if (args.size() != 2 && args.size() != 3) return fail(VMError::arity_mismatch(2, args.size()));
  ValueVector items;
  if (!sequence_items(vm, args.back(), items)) return fail(VMError::type_error("reduce requires a sequence"));
  vm::PinScope held(vm.heap);  // the accumulator, replaced at every step
  const VMValue f = args[0];
  std::size_t i = 0;
  VMValue acc;
  if (args.size() == 3) {
    acc = args[1];
  } else {
    if (items.empty()) return vm.apply(f, {});
    acc = items[i++];
  }
  for (; i < items.size(); ++i) {
    const VMValue call_args[2] = {acc, items[i]};
    auto r = vm.apply(f, call_args);
    if (!r) return r;
    acc = *r;
    held.release();  // the previous accumulator and whatever the call left pinned
    // The new accumulator is pinned again right after the release, before any further call runs.
    vm.heap.pin_value(acc);
    // When a reduced type is registered, an accumulator of that variant stops the loop early and
    // its first field, or nil, is the answer; the initial value is not checked this way.
    if (vm.reduced_tag) {
      const vm::VariantInstance* variant = as_variant(vm, acc);
      if (variant && variant->tag == *vm.reduced_tag) return variant->fields.empty() ? VMValue() : variant->fields[0];
    }
  }
  return acc;
}

}  // namespace quarvel::natives
