// Walks over a value and everything nested in it, for the deep optics. They keep their own stack
// of levels instead of recursing, so deeply nested data cannot exhaust the C++ stack.
#include "natives/optics_internal.h"

namespace quarvel::natives::optics {

// Copies a value's children into a Container so they can be visited and later rebuilt. Non-heap
// values and empty sequences, maps or variants give nullopt and are treated as leaves. Sets are
// opened only when enter_sets is true.
std::optional<Container> open_container(const VM& vm, VMValue value, bool enter_sets) {
  const HeapObject* obj = heap_object(vm, value);
  if (obj == nullptr) return std::nullopt;
  Container c;
  c.self = value;
  if (const SeqData* seq = obj->as_seq()) {
    if (seq->data.empty()) return std::nullopt;
    c.shape = Container::Shape::Seq;
    c.seq_kind = seq->kind;
    c.items = seq->data;
    return c;
  }
  if (const ValueMap* map = obj->as_map()) {
    if (map->empty()) return std::nullopt;
    c.shape = Container::Shape::Map;
    // Keys and values are gathered in parallel, in map iteration order. The original map is kept
    // so rebuild_container can change only the entries that differ.
    ValueVector::Builder keys, items;
    for (const auto& [k, v] : *map) {
      keys.push_back(k);
      items.push_back(v);
    }
    c.keys = keys.build();
    c.items = items.build();
    c.map = *map;
    return c;
  }
  if (const VariantInstance* variant = obj->as_variant()) {
    if (variant->fields.empty()) return std::nullopt;
    c.shape = Container::Shape::Variant;
    c.tag = variant->tag;
    c.items = ValueVector::from_range(variant->fields.begin(), variant->fields.end());
    return c;
  }
  if (const ValueSet* set = obj->as_set(); set && enter_sets && !set->empty()) {
    c.shape = Container::Shape::Set;
    c.items = ValueVector::from_range(set->begin(), set->end());
    return c;
  }
  return std::nullopt;
}

// items must run parallel to c.items, with the same length and order, because maps are rebuilt
// index by index against c.keys.
VMValue rebuild_container(VM& vm, const Container& c, const ValueVector& items) {
  switch (c.shape) {
    case Container::Shape::Seq:
      return new_seq(vm, items, c.seq_kind);
    case Container::Shape::Map: {
      ValueMap map = *c.map;
      for (std::size_t i = 0; i < items.size(); ++i)
        if (!(items[i] == c.items[i])) map = map.insert(c.keys[i], items[i]);
      return new_object(vm, HeapObject(std::move(map)));
    }
    case Container::Shape::Variant:
      return VMValue::heap_ref(vm.heap.intern_variant(VariantInstance{c.tag, std::vector<VMValue>(items.begin(), items.end())}));
    // A set has no rebuild, so the original value comes back and changes beneath a set do not
    // appear in the result.
    case Container::Shape::Set:
      break;
  }
  return c.self;
}

// Walks the tree pre-order and depth-first. For the vector [1 [2]], successive calls yield the
// vector, 1, [2], 2, and then nullopt. A non-empty container is entered at its first child;
// otherwise the walk moves to the next sibling, popping finished levels.
std::optional<VMValue> DeepWalk::next() {
  if (!started_) {
    started_ = true;
    current_ = root_;
    return current_;
  }
  if (auto c = open_container(vm_, current_, enter_sets_)) {
    levels_.push_back(Level{std::move(*c), 0});
    current_ = levels_.back().container.items[0];
    return current_;
  }
  while (!levels_.empty()) {
    Level& top = levels_.back();
    if (++top.pos < top.container.items.size()) {
      current_ = top.container.items[top.pos];
      return current_;
    }
    levels_.pop_back();
  }
  return std::nullopt;
}

// levels_ is the path to current_. The replacement goes in at each level's position, and each
// enclosing container is rebuilt from the innermost outward, giving a new root.
VMValue DeepWalk::rebuild(VMValue replacement) {
  VMValue value = replacement;
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it)
    value = rebuild_container(vm_, it->container, it->container.items.set(it->pos, value));
  return value;
}

namespace {

ValueResult act_on_node(VM& vm, const DeepAction& action, VMValue node) {
  // With no path, the update applies to the node directly. Otherwise the remaining path steps from
  // action.rest are applied at this node.
  if (action.path == nullptr) return action.update(vm, node);
  auto result = action.update.is_set ? sett_path(vm, *action.path, action.rest, action.update.value, node)
                                     : over_path(vm, *action.path, action.rest, action.update, node);
  if (!result && is_type_error(result.error())) return node;  // the rest does not apply here
  return result;
}

// A container being rebuilt. pos is the next child to process, and changed records whether any
// child differs, so an untouched container is returned as the original value.
struct Frame {
  Container container;
  ValueVector items;  // the children as updated so far
  std::size_t pos = 0;
  bool changed = false;

  void record(VMValue child) {
    if (!(child == items[pos])) {
      items = items.set(pos, child);
      changed = true;
    }
    ++pos;
  }
};

}  // namespace

// The action is applied to a node before its children, and the children of its result are then
// walked. The result is rebuilt bottom-up, one frame per open container.
ValueResult deep_update(VM& vm, VMValue data, const DeepAction& action) {
  std::vector<Frame> frames;
  auto open = [&](VMValue node) {
    auto c = open_container(vm, node, false);
    if (!c) return false;
    ValueVector items = c->items;
    frames.push_back(Frame{std::move(*c), std::move(items)});
    return true;
  };
  // The root is acted on first. If the result has no children to open, it is the answer.
  const VMValue root = QV_TRY(act_on_node(vm, action, data));
  if (!open(root)) return root;
  for (;;) {
    Frame& top = frames.back();
    if (top.pos < top.items.size()) {
      // A function that keeps wrapping its results would otherwise descend for ever.
      if (frames.size() >= vm::kMaxValueDepth) return fail(data_too_deep());
      const VMValue child = QV_TRY(act_on_node(vm, action, top.items[top.pos]));
      // A child that opens as a container is recorded later, once its own frame has been rebuilt.
      // A leaf is recorded at once.
      if (!open(child)) frames.back().record(child);
      continue;
    }
    // Once every child is done, the frame is rebuilt only if a child changed. It is then popped
    // and handed to its parent's record.
    const VMValue built = top.changed ? rebuild_container(vm, top.container, top.items) : top.container.self;
    frames.pop_back();
    if (frames.empty()) return built;
    frames.back().record(built);
  }
}

}  // namespace quarvel::natives::optics
