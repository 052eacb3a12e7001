// Rebuilding data through optics: the rules of each optic on its own (over and sett), and of
// compositions, where over and sett differ. Only the collections on the way to a focus are copied.
#include "natives/optics_internal.h"
#include "natives/variant_fields.h"

namespace quarvel::natives::optics {
namespace {

VMValue new_map(VM& vm, ValueMap map) { return new_object(vm, HeapObject(std::move(map))); }

VMValue with_variant_field(VM& vm, const VariantInstance& variant, std::uint8_t position, VMValue value) {
  return VMValue::heap_ref(variant_with_field(vm, variant, position, value));
}

// A custom optic's setter is called as (aux data value), and its result becomes the new data.
ValueResult apply_setter(VM& vm, const Step& step, VMValue data, VMValue value) {
  const VMValue args[] = {data, value};
  return vm.apply(step.aux, args);
}

ValueResult update_key(VM& vm, VMValue key, const Update& update, VMValue data) {
  // Nil data becomes a fresh one-entry map, with the update applied to nil. So setting :a to 1 on
  // nil gives {:a 1}.
  if (data.is_nil()) return new_map(vm, vm.map_insert(ValueMap(), key, QV_TRY(update(vm, VMValue()))));
  if (const auto map = map_of(vm, data)) {
    // A key missing from the map reads as nil and is then inserted, so updating never fails on an
    // absent key.
    const VMValue current = vm.map_get(*map, key).value_or(VMValue());
    return new_map(vm, vm.map_insert(*map, key, QV_TRY(update(vm, current))));
  }
  if (const auto variant = variant_of(vm, data)) {
    const auto field = variant_field(vm, *variant, key);
    // A variant without that field comes back unchanged, not as an error.
    if (!field) return data;
    return with_variant_field(vm, *variant, field->second, QV_TRY(update(vm, field->first)));
  }
  return fail(type_error("key optic requires a map or variant"));
}

// Every element of a sequence in [start, end) through fn; same kind.
template <class Fn>
ValueResult update_range(VM& vm, const SeqData& seq, std::size_t start, std::size_t end, Fn&& fn) {
  // Starts from the old vector and replaces only indices in [start, end). If fn fails part way,
  // QV_TRY returns the error before any new sequence is allocated.
  ValueVector data = seq.data;
  for (std::size_t i = start; i < end; ++i) data = data.set(i, QV_TRY(fn(seq.data[i])));
  return new_seq(vm, std::move(data), seq.kind);
}

// Every element of a sequence through fn, into a fresh vector of the same kind.
template <class Fn>
ValueResult update_all(VM& vm, const SeqData& seq, Fn&& fn) {
  ValueVector::Builder out;
  for (const VMValue& item : seq.data) out.push_back(QV_TRY(fn(item)));
  return new_seq(vm, out.build(), seq.kind);
}

// Every value of a map through fn, keys kept.
template <class Fn>
ValueResult update_values(VM& vm, const ValueMap& map, Fn&& fn) {
  // Every key already exists in out, so each insert overwrites a value and the key set stays the
  // same.
  ValueMap out = map;
  for (const auto& [k, v] : map) out = out.insert(k, QV_TRY(fn(v)));
  return new_map(vm, std::move(out));
}

// Every key of a map through fn, values kept; of two equal new keys the later entry wins.
template <class Fn>
ValueResult update_keys(VM& vm, const ValueMap& map, Fn&& fn) {
  ValueMap out;
  // Starts from an empty map, so keys that collide under fn merge into one entry, and the map's
  // iteration order decides which entry is later.
  for (const auto& [k, v] : map) out = vm.map_insert(out, QV_TRY(fn(k)), v);
  return new_map(vm, std::move(out));
}

// Setting through a lone deep step replaces each direct element of a sequence, or each value of a
// map, with value. It reaches only one level down. Data that is neither a sequence nor a map is
// replaced whole.
ValueResult sett_deep_shallow(VM& vm, VMValue value, VMValue data) {
  if (const auto seq = seq_of(vm, data))
    return update_all(vm, *seq, [&](VMValue) -> ValueResult { return value; });
  if (const auto map = map_of(vm, data))
    return update_values(vm, *map, [&](VMValue) -> ValueResult { return value; });
  return value;
}

}  // namespace

ValueResult update_single(VM& vm, const Step& step, const Update& update, VMValue data) {
  // A step that carries an error message fails before it looks at the data.
  if (step.error) return fail(type_error(step.error));
  auto replace = [&](VMValue focus) { return update(vm, focus); };
  switch (step.kind) {
    case Kind::Key:
      return update_key(vm, step.key, update, data);
    case Kind::Index: {
      const auto seq = seq_of(vm, data);
      if (!seq) return fail(type_error("index optic requires a sequence"));
      const auto i = normalize_index(step.index, seq->data.size());
      // An out-of-range index leaves the data unchanged instead of failing.
      if (!i) return data;
      return update_range(vm, *seq, *i, *i + 1, replace);
    }
    case Kind::Slice: {
      const auto seq = seq_of(vm, data);
      if (!seq) return fail(type_error("slice optic requires a sequence"));
      const auto [start, end] = slice_range(step, seq->data.size());
      // An empty range still builds a new sequence, equal to the old one.
      return update_range(vm, *seq, start, end, replace);
    }
    case Kind::Each: {
      if (const auto seq = seq_of(vm, data)) return update_all(vm, *seq, replace);
      // Setting through each is accepted only on sequences. The over form also accepts sets.
      if (update.is_set) return fail(type_error("each optic requires a sequence"));
      if (const auto set = set_of(vm, data)) {
        ValueSet out;
        // Each result is canonicalised as a key before insertion, so results that come out equal
        // merge and the set can shrink.
        for (const VMValue& item : *set) out = out.insert(vm.canonicalize_key(QV_TRY(replace(item))));
        return new_object(vm, HeapObject(std::move(out)));
      }
      return fail(type_error("each optic requires a sequence or set"));
    }
    case Kind::Vals: {
      const auto map = map_of(vm, data);
      if (!map) return fail(type_error("vals optic requires a map"));
      return update_values(vm, *map, replace);
    }
    case Kind::Keys: {
      if (update.is_set) return fail(type_error("set not supported for keys optic"));
      const auto map = map_of(vm, data);
      if (!map) return fail(type_error("keys optic requires a map"));
      return update_keys(vm, *map, replace);
    }
    case Kind::Deep:
      // With set, deep touches a single level. With over, deep_update walks the data.
      if (update.is_set) return sett_deep_shallow(vm, update.value, data);
      return deep_update(vm, data, DeepAction{update});
    case Kind::Some:
      // Nil is the one value that _some leaves untouched.
      return data.is_nil() ? data : replace(data);
    case Kind::Filtered:
    case Kind::When:
    case Kind::FalsyKey:
    case Kind::Compare:
      return QV_TRY(matches(vm, step, data)) ? replace(data) : ValueResult(data);
    case Kind::First:
      return first_update(vm, step, update, data);
    case Kind::Custom: {
      // With set, the value goes straight to the setter. With over, the getter in step.key reads
      // the focus, the update changes it, and the setter stores the result back.
      if (update.is_set) return apply_setter(vm, step, data, update.value);
      const VMValue focus = QV_TRY(vm.apply(step.key, std::span<const VMValue>(&data, 1)));
      return apply_setter(vm, step, data, QV_TRY(replace(focus)));
    }
    case Kind::Compose:
      // A Compose step changes nothing here; the data comes back as it was.
      break;
  }
  return data;
}

// Each call handles path[from], and the rest lambda recurses for the steps after it. A path with
// no steps left applies the update to the data itself, and a single remaining step goes to
// update_single. DepthGuard bounds this recursion.
ValueResult over_path(VM& vm, const Path& path, std::size_t from, const Update& update, VMValue data) {
  const std::size_t n = path.size();
  if (from == n) return update(vm, data);
  if (from + 1 == n) return update_single(vm, path[from], update, data);
  DepthGuard guard;
  if (guard.exceeded()) return fail(optic_too_deep());
  std::size_t i = from;
  // Leading _some steps focus the data itself, unless it is nil.
  for (; i < n && path[i].kind == Kind::Some && !path[i].error; ++i)
    if (data.is_nil()) return data;
  // A path made only of _some steps updates the non-nil data itself.
  if (i == n) return update(vm, data);
  const Step& head = path[i];
  if (head.error) return fail(type_error(head.error));
  auto rest = [&](VMValue focus) { return over_path(vm, path, i + 1, update, focus); };
  switch (head.kind) {
    case Kind::Key: {
      // Unlike the last-step case, nil data here is not a map, so it falls to the type error below
      // instead of becoming a fresh map.
      if (const auto map = map_of(vm, data)) {
        const VMValue current = vm.map_get(*map, head.key).value_or(VMValue());
        return new_map(vm, vm.map_insert(*map, head.key, QV_TRY(rest(current))));
      }
      if (const auto variant = variant_of(vm, data)) {
        const auto field = variant_field(vm, *variant, head.key);
        if (!field) return data;
        return with_variant_field(vm, *variant, field->second, QV_TRY(rest(field->first)));
      }
      return fail(type_error("key requires map or variant"));
    }
    case Kind::Index: {
      const auto seq = seq_of(vm, data);
      if (!seq) return fail(type_error("index requires sequence"));
      const auto at = normalize_index(head.index, seq->data.size());
      // An out-of-range index in the middle of a path leaves the data unchanged.
      if (!at) return data;
      return update_range(vm, *seq, *at, *at + 1, rest);
    }
    case Kind::Slice: {
      const auto seq = seq_of(vm, data);
      if (!seq) return fail(type_error("slice optic requires a sequence"));
      const auto [start, end] = slice_range(head, seq->data.size());
      return update_range(vm, *seq, start, end, rest);
    }
    case Kind::Each: {
      const auto seq = seq_of(vm, data);
      // When it is not the last step, each accepts sequences only, never sets.
      if (!seq) return fail(type_error("each requires sequence"));
      return update_all(vm, *seq, rest);
    }
    case Kind::Vals: {
      const auto map = map_of(vm, data);
      if (!map) return fail(type_error("vals requires map"));
      return update_values(vm, *map, rest);
    }
    case Kind::Keys: {
      const auto map = map_of(vm, data);
      if (!map) return fail(type_error("keys optic requires a map"));
      return update_keys(vm, *map, rest);
    }
    case Kind::Deep:
      // deep_update carries on with the steps after this one.
      return deep_update(vm, data, DeepAction{update, &path, i + 1});
    case Kind::Filtered:
    case Kind::When:
    case Kind::FalsyKey:
    case Kind::Compare:
      return QV_TRY(matches(vm, head, data)) ? rest(data) : ValueResult(data);
    case Kind::First: {
      // The inner optic and the rest of the path form one path, of which only the first focus changes.
      Path joined = *QV_TRY(inner_path(vm, head));
      // The inner optic's steps come first and the rest of the path follows. For example, first
      // with inner [a b], followed by c, gives the path [a b c].
      joined.insert(joined.end(), path.begin() + static_cast<std::ptrdiff_t>(i + 1), path.end());
      if (joined.size() > vm::kMaxOpticDepth) return fail(optic_too_deep());
      // When the joined path finds no focus, the data comes back unchanged.
      return QV_TRY(first_update_path(vm, joined, 0, update, data)).value_or(data);
    }
    case Kind::Custom: {
      const VMValue focus = QV_TRY(vm.apply(head.key, std::span<const VMValue>(&data, 1)));
      return apply_setter(vm, head, data, QV_TRY(rest(focus)));
    }
    case Kind::Some:
    case Kind::Compose:
      break;
  }
  return data;
}

// Works like over_path, but every focus is replaced by the same value. Unlike over_path, it has no
// loop for leading _some steps; each _some step is handled on its own.
ValueResult sett_path(VM& vm, const Path& path, std::size_t from, VMValue value, VMValue data) {
  const std::size_t n = path.size();
  if (from == n) return value;
  if (from + 1 == n) return update_single(vm, path[from], Update::set(value), data);
  DepthGuard guard;
  if (guard.exceeded()) return fail(optic_too_deep());
  const Step& head = path[from];
  if (head.error) return fail(type_error(head.error));
  auto rest = [&](VMValue focus) { return sett_path(vm, path, from + 1, value, focus); };
  switch (head.kind) {
    case Kind::Key:
    case Kind::Index:
    case Kind::Custom: {
      // Read the place, set the rest inside it, store it back: missing keys are created.
      const VMValue inside = QV_TRY(view_step(vm, head, data));
      // If the read gives nil, the final Key step builds a one-entry map from it. So setting [:a
      // :b] to 1 stores {:b 1} under :a.
      return update_single(vm, head, Update::set(QV_TRY(rest(inside))), data);
    }
    case Kind::Some:
      return data.is_nil() ? ValueResult(data) : rest(data);
    case Kind::Filtered:
    case Kind::When:
    case Kind::FalsyKey:
    case Kind::Compare:
      return QV_TRY(matches(vm, head, data)) ? rest(data) : ValueResult(data);
    case Kind::First: {
      const Path* inner = QV_TRY(inner_path(vm, head));
      const VMValue inside = QV_TRY(view_first_path(vm, *inner, 0, data));
      // When the inner optic finds no focus, nothing is set and the data comes back as it was.
      if (inside.is_nil()) return data;
      // The value to store is built from the first focus. first_update then looks up the inner
      // path again and replaces that focus.
      return first_update(vm, head, Update::set(QV_TRY(rest(inside))), data);
    }
    case Kind::Each: {
      if (const auto seq = seq_of(vm, data)) return update_all(vm, *seq, rest);
      // Nil data and sets get one error message, and every other non-sequence gets the other.
      if (data.is_nil() || set_of(vm, data)) return fail(type_error("each optic requires a sequence"));
      return fail(type_error("each requires a sequence or set"));
    }
    case Kind::Slice: {
      if (const auto seq = seq_of(vm, data)) {
        const auto [start, end] = slice_range(head, seq->data.size());
        return update_range(vm, *seq, start, end, rest);
      }
      return fail(type_error(data.is_nil() ? "slice optic requires a sequence" : "slice requires a sequence"));
    }
    case Kind::Vals: {
      const auto map = map_of(vm, data);
      if (!map) return fail(type_error("vals requires a map"));
      return update_values(vm, *map, rest);
    }
    case Kind::Deep:
      return deep_update(vm, data, DeepAction{Update::set(value), &path, from + 1});
    case Kind::Keys:
      // Setting through keys always fails. The message depends only on whether the data is a map.
      return fail(type_error(map_of(vm, data) ? "set not supported for keys optic" : "keys requires a map"));
    case Kind::Compose:
      break;
  }
  return data;
}

ValueResult first_update(VM& vm, const Step& step, const Update& update, VMValue data) {
  const Path* inner = QV_TRY(inner_path(vm, step));
  // No focus found means the data is returned unchanged.
  return QV_TRY(first_update_path(vm, *inner, 0, update, data)).value_or(data);
}

}  // namespace quarvel::natives::optics
