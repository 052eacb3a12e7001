// Updating only the first focus of an optic (_first): the path is searched step by step in the
// order of view-all, and only the one way down to the first focus is rebuilt.
#include "natives/optics_internal.h"

namespace quarvel::natives::optics {
namespace {

VMValue new_map(VM& vm, ValueMap map) { return new_object(vm, HeapObject(std::move(map))); }

// The first focus of one optic on its own.
MaybeResult first_update_single(VM& vm, const Step& step, const Update& update, VMValue data) {
  // A broken step fails before the data is looked at, so even nil data reports the step's error.
  if (step.error) return fail(type_error(step.error));
  switch (step.kind) {
    case Kind::Slice:
    case Kind::Each: {
      // A value that is not a sequence answers none here rather than a type error, so a set under
      // Each or Slice has no first focus to update.
      const auto seq = seq_of(vm, data);
      if (!seq) return MaybeValue();
      // Each's first focus is element 0 of the whole sequence, and Slice's is the start of its
      // half-open range. For example, if slice_range answers {2, 2}, then start >= end and the
      // slice is empty, so there is no focus.
      const auto [start, end] = step.kind == Kind::Each ? std::pair<std::size_t, std::size_t>{0, seq->data.size()}
                                                         : slice_range(step, seq->data.size());
      // A nil at the first position counts as no focus; the search does not go on to later
      // elements, so [nil, 1] under Each is left as it was.
      if (start >= end || seq->data[start].is_nil()) return MaybeValue();
      const VMValue replaced = QV_TRY(update(vm, seq->data[start]));
      // The copied payload with one element replaced becomes a new sequence of the same kind; the
      // original heap sequence is untouched.
      return MaybeValue(new_seq(vm, seq->data.set(start, replaced), seq->kind));
    }
    case Kind::Vals: {
      const auto map = map_of(vm, data);
      if (!map || map->empty()) return MaybeValue();
      // The first entry in the map's iteration order, which is also the entry view_step reads for
      // Vals and Keys.
      const auto [key, value] = *map->begin();
      if (value.is_nil()) return MaybeValue();
      const VMValue replaced = QV_TRY(update(vm, value));
      return MaybeValue(new_map(vm, map->insert(key, replaced)));
    }
    case Kind::Keys: {
      // Refused before the data is read, so sett fails even on an empty map or nil.
      if (update.is_set) return fail(type_error("set not supported for keys optic"));
      const auto map = map_of(vm, data);
      if (!map || map->empty()) return MaybeValue();
      const auto [key, value] = *map->begin();
      if (key.is_nil()) return MaybeValue();
      const VMValue replaced = QV_TRY(update(vm, key));
      // The key is renamed: the old key is erased, and the new key goes in with the old value.
      return MaybeValue(new_map(vm, vm.map_insert(map->erase(key), replaced, value)));
    }
    case Kind::Deep:
      if (data.is_nil()) return MaybeValue();
      // Deep's walk starts at the root, so the first focus of a lone Deep is the data itself and
      // the whole value is replaced.
      return MaybeValue(QV_TRY(update(vm, data)));
    default: {
      // Key, Index, Some, the filters, Custom, First: their single focus, when it is not nil.
      const VMValue focus = QV_TRY(view_step(vm, step, data));
      if (focus.is_nil()) return MaybeValue();
      return MaybeValue(QV_TRY(update_single(vm, step, update, data)));
    }
  }
}

// Answers none when path[from..] has no focus in data, so a caller searching several places can
// move on to the next one.
MaybeResult first_update_from(VM& vm, const Path& path, std::size_t from, const Update& update, VMValue data,
                              NoFocusMemo& memo) {
  const std::size_t n = path.size();
  // Past the last step the data itself is the focus, unless it is nil.
  if (from == n) {
    if (data.is_nil()) return MaybeValue();
    return MaybeValue(QV_TRY(update(vm, data)));
  }
  // The last step goes to first_update_single, so the switch below only sees steps followed by
  // more steps.
  if (from + 1 == n) return first_update_single(vm, path[from], update, data);
  // One level per step of recursion, counted against the thread-wide optic depth.
  DepthGuard guard;
  if (guard.exceeded()) return fail(optic_too_deep());
  const Step& step = path[from];
  if (step.error) return fail(type_error(step.error));
  using Known = NoFocusMemo::Known;
  // f is called only where a focus is found, so a place without one called nothing.
  auto rest = [&](VMValue focus) { return first_update_from(vm, path, from + 1, update, focus, memo); };
  // Stores the rebuilt inside back into the place the step read it from.
  auto store = [&](MaybeValue inside) -> MaybeResult {
    // None from the rest passes through unchanged, so nothing is written back where no focus was
    // found.
    if (!inside) return MaybeValue();
    // The rebuilt inside is written back with a sett through the same step.
    return MaybeValue(QV_TRY(update_single(vm, step, Update::set(*inside), data)));
  };
  switch (step.kind) {
    case Kind::Filtered:
    case Kind::When:
    case Kind::FalsyKey:
    case Kind::Compare:
      // A filter that keeps the data hands it, unchanged, to the rest of the path.
      if (!QV_TRY(matches(vm, step, data))) return MaybeValue();
      return rest(data);
    case Kind::Some:
      if (data.is_nil()) return MaybeValue();
      return rest(data);
    case Kind::Each: {
      const auto seq = seq_of(vm, data);
      if (!seq) return MaybeValue();
      for (std::size_t i = 0; i < seq->data.size(); ++i) {
        // Only NoFocus places are skipped. Any error from rest propagates through QV_TRY, so a
        // place noted as a type error is tried again and reports its error.
        if (memo.lookup(from + 1, seq->data[i]) == Known::NoFocus) continue;
        const MaybeValue found = QV_TRY(rest(seq->data[i]));
        // The first element with a focus wins, and later elements are never visited. For example,
        // with [a b c], if only b has a focus, only index 1 is replaced.
        if (found) return MaybeValue(new_seq(vm, seq->data.set(i, *found), seq->kind));
        memo.note(from + 1, seq->data[i], Known::NoFocus);
      }
      return MaybeValue();
    }
    case Kind::Deep: {
      // Sets are not entered: there is no place in them to put a rebuilt element back.
      DeepWalk walk(vm, data, false);
      while (auto node = walk.next()) {
        // Places known to fail with a type error are skipped here as well as places with no focus.
        if (memo.lookup(from + 1, *node) != Known::Unknown) continue;
        auto found = rest(*node);
        if (!found) {
          // Only a type error is tolerated, because it means the rest does not apply to this node;
          // any other error, such as too deep, ends the search.
          if (!is_type_error(found.error())) return found;
          memo.note(from + 1, *node, Known::TypeError);
          continue;
        }
        // rebuild replaces the node just returned and rebuilds every container above it, up to a
        // new root.
        if (*found) return MaybeValue(walk.rebuild(**found));
        memo.note(from + 1, *node, Known::NoFocus);
      }
      return MaybeValue();
    }
    case Kind::Key: {
      // In over a missing key is followed with nil, so the rest may create it.
      const VMValue inside = QV_TRY(view_step(vm, step, data));
      // Under sett, a nil inside counts as no focus, so sett does not create the key here.
      if (inside.is_nil() && update.is_set) return MaybeValue();
      return store(QV_TRY(rest(inside)));
    }
    case Kind::Index: {
      const auto seq = seq_of(vm, data);
      if (!seq) {
        if (data.is_nil()) return MaybeValue();
        return fail(type_error("index optic requires a sequence"));
      }
      const auto at = normalize_index(step.index, seq->data.size());
      // An index that is out of range after normalising answers none. So does a nil element under
      // sett. For example, index -1 on a length of 3 normalises to 2.
      if (!at || (seq->data[*at].is_nil() && update.is_set)) return MaybeValue();
      return store(QV_TRY(rest(seq->data[*at])));
    }
    case Kind::Slice: {
      if (data.is_nil()) return MaybeValue();
      const auto seq = seq_of(vm, data);
      if (!seq) return fail(type_error("slice requires a sequence"));
      const auto [start, end] = slice_range(step, seq->data.size());
      if (start >= end || seq->data[start].is_nil()) return MaybeValue();
      // Only the start element of the slice is searched; if it has no focus, the rest of the range
      // is not tried.
      const MaybeValue found = QV_TRY(rest(seq->data[start]));
      if (!found) return MaybeValue();
      return MaybeValue(new_seq(vm, seq->data.set(start, *found), seq->kind));
    }
    case Kind::Vals: {
      const auto map = map_of(vm, data);
      // Unlike the lone Vals step, a non-map is a type error here.
      if (!map) return fail(type_error("vals requires a map"));
      if (map->empty()) return MaybeValue();
      const auto [key, value] = *map->begin();
      if (value.is_nil()) return MaybeValue();
      const MaybeValue found = QV_TRY(rest(value));
      if (!found) return MaybeValue();
      return MaybeValue(new_map(vm, map->insert(key, *found)));
    }
    case Kind::Keys: {
      const auto map = map_of(vm, data);
      if (!map) return fail(type_error("keys requires a map"));
      if (map->empty() || map->begin()->first.is_nil()) return MaybeValue();
      // The rest runs on the first key. If it finds a focus, the update fails, because a key
      // cannot be replaced through a deeper path; if it finds none, the data is unchanged.
      if (QV_TRY(rest(map->begin()->first))) return fail(type_error("set not supported for keys optic"));
      return MaybeValue();
    }
    case Kind::First: {
      // The inner optic's first focus is what the rest of the path continues from.
      const Path* inner = QV_TRY(inner_path(vm, step));
      const VMValue inside = QV_TRY(view_first_path(vm, *inner, 0, data));
      if (inside.is_nil()) return MaybeValue();
      return store(QV_TRY(rest(inside)));
    }
    case Kind::Custom: {
      // The getter is called with the data as its only argument.
      const VMValue inside = QV_TRY(vm.apply(step.key, std::span<const VMValue>(&data, 1)));
      if (inside.is_nil()) return MaybeValue();
      return store(QV_TRY(rest(inside)));
    }
    case Kind::Compose:
      // Flattened paths hold no Compose steps, so this case falls through to none.
      break;
  }
  return MaybeValue();
}

}  // namespace

MaybeResult first_update_path(VM& vm, const Path& path, std::size_t from, const Update& update, VMValue data) {
  // A single memo serves the whole search, so places found empty under one branch are skipped
  // under the others.
  NoFocusMemo memo(vm, path);
  return first_update_from(vm, path, from, update, data, memo);
}

}  // namespace quarvel::natives::optics
