// Reading through optics: the single focus of view, every focus of view-all, and the first focus
// found without collecting the others.
#include "natives/optics_internal.h"

namespace quarvel::natives::optics {
namespace {

using Foci = std::vector<VMValue>;

// Every focus of one step on one value, appended to out.
Result<Unit, VMError> view_all_step(VM& vm, const Step& step, VMValue data, Foci& out) {
  // A broken step fails here even when the data is nil.
  if (step.error) return fail(type_error(step.error));
  switch (step.kind) {
    case Kind::Slice: {
      // Nil gives no foci, but a value that is not a sequence is a type error.
      if (data.is_nil()) return Unit{};
      const auto seq = seq_of(vm, data);
      if (!seq) return fail(type_error("slice requires a sequence"));
      const auto [start, end] = slice_range(step, seq->data.size());
      // Every element in the range is a focus, nil elements included.
      for (std::size_t i = start; i < end; ++i) out.push_back(seq->data[i]);
      return Unit{};
    }
    case Kind::Each: {
      if (data.is_nil()) return Unit{};
      if (const auto seq = seq_of(vm, data)) {
        out.insert(out.end(), seq->data.begin(), seq->data.end());
        return Unit{};
      }
      // Unlike view_step for a sequence, every element of a set is taken here.
      if (const auto set = set_of(vm, data)) {
        out.insert(out.end(), set->begin(), set->end());
        return Unit{};
      }
      return fail(type_error("each requires a sequence or set"));
    }
    case Kind::Vals:
    case Kind::Keys: {
      const auto map = map_of(vm, data);
      if (!map) return fail(type_error(step.kind == Kind::Vals ? "vals requires a map" : "keys requires a map"));
      // Foci follow the map's iteration order.
      for (const auto& [k, v] : *map) out.push_back(step.kind == Kind::Vals ? v : k);
      return Unit{};
    }
    case Kind::Deep: {
      // Sets are entered, and the walk is pre-order, so the root itself is the first focus.
      DeepWalk walk(vm, data, true);
      while (auto node = walk.next()) out.push_back(*node);
      return Unit{};
    }
    case Kind::Some:
      if (!data.is_nil()) out.push_back(data);
      return Unit{};
    case Kind::Filtered:
    case Kind::When:
    case Kind::FalsyKey:
    case Kind::Compare:
      if (QV_TRY(matches(vm, step, data))) out.push_back(data);
      return Unit{};
    // A nil single focus counts as no focus, so it adds nothing.
    default: {  // Key, Index, Custom, First: the single focus, when there is one
      const VMValue focus = QV_TRY(view_step(vm, step, data));
      if (!focus.is_nil()) out.push_back(focus);
      return Unit{};
    }
  }
}

}  // namespace

ValueResult view_step(VM& vm, const Step& step, VMValue data) {
  if (step.error) return fail(type_error(step.error));
  switch (step.kind) {
    case Kind::Key: {
      // Nil data views as nil rather than failing.
      if (data.is_nil()) return VMValue();
      const HeapObject* obj = heap_object(vm, data);
      // A missing key views as nil, and so does a variant with no field of that name.
      if (const ValueMap* map = obj ? obj->as_map() : nullptr) return vm.map_get(*map, step.key).value_or(VMValue());
      if (const VariantInstance* variant = obj ? obj->as_variant() : nullptr) {
        const auto field = variant_field(vm, *variant, step.key);
        return field ? field->first : VMValue();
      }
      return fail(type_error("key optic requires a map or variant"));
    }
    case Kind::Index: {
      if (data.is_nil()) return VMValue();
      const SeqData* seq = as_seq(vm, data);
      if (seq == nullptr) return fail(type_error("index optic requires a sequence"));
      const auto i = normalize_index(step.index, seq->data.size());
      // An index out of range after normalising views as nil.
      return i ? seq->data[*i] : VMValue();
    }
    case Kind::Slice: {
      if (data.is_nil()) return VMValue();
      const SeqData* seq = as_seq(vm, data);
      if (seq == nullptr) return fail(type_error("slice requires a sequence"));
      const auto [start, end] = slice_range(step, seq->data.size());
      // The single focus of a slice is its start element; an empty range views as nil.
      return start < end ? seq->data[start] : VMValue();
    }
    case Kind::Each: {
      if (data.is_nil()) return VMValue();
      if (const SeqData* seq = as_seq(vm, data)) return seq->data.empty() ? VMValue() : seq->data[0];
      if (const ValueSet* set = as_set(vm, data)) return set->empty() ? VMValue() : *set->begin();
      return fail(type_error("each requires a sequence or set"));
    }
    case Kind::Vals:
    case Kind::Keys: {
      // No nil shortcut here: nil is not a map, so Vals and Keys fail on it.
      const ValueMap* map = as_map(vm, data);
      if (map == nullptr) return fail(type_error(step.kind == Kind::Vals ? "vals requires a map" : "keys requires a map"));
      if (map->empty()) return VMValue();
      return step.kind == Kind::Vals ? map->begin()->second : map->begin()->first;
    }
    case Kind::Deep:
    case Kind::Some:
      // Deep's single focus is the data itself, the first node of its pre-order walk.
      return data;
    case Kind::Filtered:
    case Kind::When:
    case Kind::FalsyKey:
    case Kind::Compare:
      return QV_TRY(matches(vm, step, data)) ? data : VMValue();
    case Kind::First: {
      const Path* inner = QV_TRY(inner_path(vm, step));
      return view_first_path(vm, *inner, 0, data);
    }
    case Kind::Custom:
      // The getter's result is answered as it is, nil included.
      return vm.apply(step.key, std::span<const VMValue>(&data, 1));
    case Kind::Compose:
      break;
  }
  // Compose never occurs in a flat path; the data is answered unchanged.
  return data;
}

ValueResult view_path(VM& vm, const Path& path, VMValue data) {
  // Each step reads from the previous step's result, so a nil passes on through every step that
  // accepts nil.
  for (const Step& step : path) data = QV_TRY(view_step(vm, step, data));
  return data;
}

namespace {

Result<Unit, VMError> view_all_from(VM& vm, const Path& path, std::size_t from, VMValue data, Foci& out,
                                    NoFocusMemo& memo) {
  DepthGuard guard;
  if (guard.exceeded()) return fail(optic_too_deep());
  // Foci are carried breadth-first: each step is applied to every current focus, in order, before
  // the next step runs.
  Foci foci{data}, next;
  for (std::size_t i = from; i < path.size(); ++i) {
    const Step& step = path[i];
    // A Deep that is not the last step hands the rest of the path to each node. A final Deep goes
    // through view_all_step, which collects every node.
    if (step.kind == Kind::Deep && !step.error && i + 1 < path.size()) {
      // The rest of the path runs on every nested node; a node where it does not apply (a type
      // error) contributes no focus.
      Foci found;
      for (const VMValue& focus : foci) {
        DeepWalk walk(vm, focus, true);
        while (auto node = walk.next()) {
          // Nodes known to give no focus or a type error are skipped.
          if (memo.lookup(i + 1, *node) != NoFocusMemo::Known::Unknown) continue;
          // Cleared for each node, so the foci of a node that fails with a type error are dropped
          // instead of being appended.
          found.clear();
          auto r = view_all_from(vm, path, i + 1, *node, found, memo);
          if (!r) {
            if (!is_type_error(r.error())) return fail(std::move(r).error());
            memo.note(i + 1, *node, NoFocusMemo::Known::TypeError);
            continue;
          }
          if (found.empty()) memo.note(i + 1, *node, NoFocusMemo::Known::NoFocus);
          out.insert(out.end(), found.begin(), found.end());
        }
      }
      // The rest of the path has already run in the recursion, so the loop ends here.
      return Unit{};
    }
    next.clear();
    // Outside a Deep, any error on any focus fails the whole view.
    for (const VMValue& focus : foci) QV_TRY(view_all_step(vm, step, focus, next));
    foci.swap(next);
  }
  out.insert(out.end(), foci.begin(), foci.end());
  return Unit{};
}

ValueResult view_first_from(VM& vm, const Path& path, std::size_t from, VMValue data, NoFocusMemo& memo) {
  DepthGuard guard;
  if (guard.exceeded()) return fail(optic_too_deep());
  using Known = NoFocusMemo::Known;
  // Each step narrows data to a single value; only Each over a sequence and Deep search among
  // several.
  for (std::size_t i = from;; ++i) {
    if (i == path.size()) return data;
    const Step& step = path[i];
    // The last step is a plain view; its nil means no focus.
    if (i + 1 == path.size()) return view_step(vm, step, data);
    if (step.error) return fail(type_error(step.error));
    if (step.kind == Kind::Each) {
      // A set or a non-sequence falls through to view_step, which answers a set's first element or
      // fails.
      if (const auto seq = seq_of(vm, data)) {
        for (const VMValue& item : seq->data) {
          // A type error is not skipped here, so only places without a focus are.
          if (memo.lookup(i + 1, item) == Known::NoFocus) continue;
          const VMValue found = QV_TRY(view_first_from(vm, path, i + 1, item, memo));
          // A nil result means this element has no focus, so the search moves to the next one.
          if (!found.is_nil()) return found;
          memo.note(i + 1, item, Known::NoFocus);
        }
        return VMValue();
      }
    } else if (step.kind == Kind::Deep) {
      DeepWalk walk(vm, data, true);
      while (auto node = walk.next()) {
        if (memo.lookup(i + 1, *node) != Known::Unknown) continue;
        // The rest is searched from each node in pre-order; the first non-nil focus wins.
        auto found = view_first_from(vm, path, i + 1, *node, memo);
        if (!found) {
          if (!is_type_error(found.error())) return found;
          memo.note(i + 1, *node, Known::TypeError);
          continue;
        }
        if (!found->is_nil()) return found;
        memo.note(i + 1, *node, Known::NoFocus);
      }
      return VMValue();
    }
    data = QV_TRY(view_step(vm, step, data));
    // Nil ends the search, since every later step would view nothing.
    if (data.is_nil()) return data;
  }
}

}  // namespace

Result<Unit, VMError> view_all_path(VM& vm, const Path& path, std::size_t from, VMValue data, Foci& out) {
  // A fresh memo for each call, shared by all nested Deep searches in it.
  NoFocusMemo memo(vm, path);
  return view_all_from(vm, path, from, data, out, memo);
}

ValueResult view_first_path(VM& vm, const Path& path, std::size_t from, VMValue data) {
  NoFocusMemo memo(vm, path);
  return view_first_from(vm, path, from, data, memo);
}

}  // namespace quarvel::natives::optics
