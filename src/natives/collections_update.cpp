// Collection natives that build one collection from another: assoc, dissoc, into, set, empty,
// keys and vals. Every key or element stored into a map or set is canonicalised.
#include <optional>

#include "natives/collections_support.h"
#include "natives/variant_fields.h"

namespace quarvel::natives {

namespace {

// Map and set items: a seq of at least two elements becomes an entry; other items are skipped.
ValueMap insert_entries(VM& vm, ValueMap map, const ValueVector& items) {
  // Each list or vector item gives its first two elements to vm.map_insert as key and value;
  // further elements are ignored, and the map value is reassigned at every step.
  for (const VMValue& item : items) {
    const SeqData* pair = as_seq(vm, item);
    if (pair == nullptr || pair->data.size() < 2) continue;
    const VMValue key = pair->data[0], value = pair->data[1];
    map = vm.map_insert(map, key, value);
  }
  return map;
}

// ValueSet::insert returns the enlarged set, so the result is reassigned; each element is
// canonicalised with vm.canonicalize_key first.
ValueSet insert_elements(VM& vm, ValueSet set, const ValueVector& items) {
  for (const VMValue& item : items) set = set.insert(vm.canonicalize_key(item));
  return set;
}

// Pairs are read two at a time, so a trailing key with no value is ignored. Only existing indexes
// are replaced: on a three-element vector index 2 works but index 3 fails, so this never appends.
// items is a by-value copy.
NativeResult assoc_vector(VM& vm, ValueVector items, NativeArgs pairs) {
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (!pairs[i].is_int()) return fail(VMError::type_error("vector index must be integer"));
    const std::int64_t index = pairs[i].int_value();
    if (index < 0 || static_cast<std::uint64_t>(index) >= items.size())
      return fail(VMError::value_error("vector index out of bounds"));
    items = items.set(static_cast<std::size_t>(index), pairs[i + 1]);
  }
  return new_vector(vm, std::move(items));
}

// Keys that are not keywords, or that name no field of this variant, are skipped silently. The
// instance is copied only at the first matching field, so when nothing matches the original target
// itself is returned; otherwise the updated copy is interned on the heap.
NativeResult assoc_variant(VM& vm, VMValue target, const vm::VariantInstance& instance, NativeArgs pairs) {
  if (vm.type_registry.variant_for_tag(instance.tag) == nullptr)
    return fail(VMError::type_error("unknown variant type"));
  std::optional<vm::VariantInstance> updated;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (!pairs[i].is_keyword()) continue;
    const auto field = variant_field_lookup(vm.type_registry, instance, pairs[i].keyword_key());
    if (!field) continue;
    if (!updated) updated = instance;
    updated->fields[field->second] = pairs[i + 1];
  }
  if (!updated) return target;
  return VMValue::heap_ref(vm.heap.intern_variant(std::move(*updated)));
}

}  // namespace

// The target is tried as nil, map, vector and variant in that order; a list is rejected because
// only the vector kind is matched. nil starts from an empty map, so one key and value give a
// one-entry map.
NativeResult native_assoc(VM& vm, NativeArgs args) {
  // A lone key after the target is a dangling key like any other, so two arguments are accepted.
  if (args.size() < 2) return fail(VMError::arity_mismatch(3, args.size()));
  const VMValue target = args[0];
  const NativeArgs pairs = args.subspan(1);
  if (target.is_nil()) {
    ValueMap map;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) map = vm.map_insert(map, pairs[i], pairs[i + 1]);
    return new_object(vm, HeapObject(std::move(map)));
  }
  if (const ValueMap* found = as_map(vm, target)) {
    ValueMap map = *found;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) map = vm.map_insert(map, pairs[i], pairs[i + 1]);
    return new_object(vm, HeapObject(std::move(map)));
  }
  if (const SeqData* seq = as_seq_of(vm, target, SeqKind::Vector)) return assoc_vector(vm, seq->data, pairs);
  if (const vm::VariantInstance* instance = as_variant(vm, target)) return assoc_variant(vm, target, *instance, pairs);
  return fail(VMError::type_error("assoc requires a map, vector, or variant"));
}

// Only a map is accepted as the target; nil is a type error here.
NativeResult native_dissoc(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  const ValueMap* found = as_map(vm, args[0]);
  if (found == nullptr) return fail(VMError::type_error("dissoc requires a map"));
  ValueMap map = *found;
  // A key absent from the intern tables cannot be in a map of canonical keys: probing creates none.
  for (const VMValue& key : args.subspan(1)) map = map.erase(vm.probe_key(key));
  return new_object(vm, HeapObject(std::move(map)));
}

// Arguments after the second are not read. Apart from the map-into-map case, the source goes
// through sequence_items, so a map source becomes [key value] vectors and a set gives its
// elements.
NativeResult native_into(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 2); !arity) return fail(std::move(arity).error());
  const VMValue target = args[0], source = args[1];
  // A map poured into a map copies its entries without building [key value] vectors.
  if (const ValueMap* from = as_map(vm, source)) {
    if (const ValueMap* into = as_map(vm, target)) {
      const ValueMap entries = *from;
      ValueMap map = *into;
      entries.for_each([&](const VMValue& key, const VMValue& value) { map = vm.map_insert(map, key, value); });
      return new_object(vm, HeapObject(std::move(map)));
    }
  }
  ValueVector items;
  if (!sequence_items(vm, source, items)) return fail(VMError::type_error("into requires a seqable source"));
  // A nil target gives a list in source order, without the reversal a list target gets.
  if (target.is_nil()) return new_list(vm, std::move(items));
  const HeapObject* obj = heap_object(vm, target);
  if (obj == nullptr) return fail(VMError::type_error("into requires a collection"));
  if (const SeqData* seq = obj->as_seq()) {
    if (seq->kind == SeqKind::Vector) return new_vector(vm, seq->data.concat(items));
    ValueVector::Builder out;  // each item in turn goes to the front
    // Reversing first reproduces repeated front insertion: pouring [3 4] into the list (1 2) gives
    // (4 3 1 2).
    for (std::size_t i = items.size(); i > 0; --i) out.push_back(items[i - 1]);
    for (const VMValue& v : seq->data) out.push_back(v);
    return new_list(vm, out.build());
  }
  // A set target takes each item whole, so a map source poured into a set holds [key value]
  // vectors; a map target reads such seqs back as entries.
  if (const ValueSet* set = obj->as_set()) return new_object(vm, HeapObject(insert_elements(vm, *set, items)));
  if (const ValueMap* map = obj->as_map()) return new_object(vm, HeapObject(insert_entries(vm, *map, items)));
  return fail(VMError::type_error("into requires a collection"));
}

// Copies a set, splits a string into one-character strings, or collects anything sequence_items
// accepts; nil gives an empty set.
NativeResult native_set(VM& vm, NativeArgs args) {
  if (auto arity = check_exact(args, 1); !arity) return fail(std::move(arity).error());
  if (const ValueSet* set = as_set(vm, args[0])) return new_object(vm, HeapObject(ValueSet(*set)));
  ValueVector items;
  if (const StringObject* text = as_string(vm, args[0])) {
    items = string_chars(vm, text->view());
  } else if (!sequence_items(vm, args[0], items)) {
    return fail(VMError::type_error("seqable required"));
  }
  return new_object(vm, HeapObject(insert_elements(vm, ValueSet(), items)));
}

// nil stays nil; a string, list, vector, set or map gives an empty value of the same kind.
// Anything else is a type error.
NativeResult native_empty(VM& vm, NativeArgs args) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  const VMValue v = args[0];
  if (v.is_nil()) return VMValue();
  if (const HeapObject* obj = heap_object(vm, v)) {
    if (obj->as_string()) return new_string(vm, "");
    if (const SeqData* seq = obj->as_seq()) return new_seq(vm, ValueVector(), seq->kind);
    if (obj->as_set()) return new_object(vm, HeapObject(ValueSet()));
    if (obj->as_map()) return new_object(vm, HeapObject(ValueMap()));
  }
  return fail(VMError::type_error("empty requires a collection"));
}

namespace {

// keys and vals: a list of one side of every entry, both in the map's iteration order.
NativeResult map_side(VM& vm, NativeArgs args, bool keys, const char* message) {
  if (auto arity = check_at_least(args, 1); !arity) return fail(std::move(arity).error());
  // nil gives nil rather than an empty list.
  if (args[0].is_nil()) return VMValue();
  const ValueMap* map = as_map(vm, args[0]);
  if (map == nullptr) return fail(VMError::type_error(message));
  ValueVector::Builder out;
  // keys selects which side is collected; message is the error text for a non-map argument.
  map->for_each([&](const VMValue& key, const VMValue& value) { out.push_back(keys ? key : value); });
  return new_list(vm, out.build());
}

}  // namespace

NativeResult native_keys(VM& vm, NativeArgs args) { return map_side(vm, args, true, "keys requires a map"); }
NativeResult native_vals(VM& vm, NativeArgs args) { return map_side(vm, args, false, "vals requires a map"); }

}  // namespace quarvel::natives
