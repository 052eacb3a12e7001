// Optic objects and coercion: values and optic objects turned into flat paths of steps, and the
// constructors' get_optic, which stores every part as an optic object of its own.
#include "natives/optics_internal.h"

namespace quarvel::natives {

// Moves the optic kind into a new heap object and answers its key.
HeapKey alloc_optic(VM& vm, vm::OpticKind kind) { return vm.alloc(HeapObject(std::move(kind))); }
HeapKey alloc_key_box(VM& vm, VMValue value) { return vm.alloc(HeapObject(vm::KeyBox{value})); }

namespace optics {
namespace {

// Used for parts reached through a composition or through a vector of optics, rather than the
// caller's own error text.
constexpr const char* kComposeRequiresOptics = "compose requires optics";
constexpr const char* kExpectedOptic = "expected an optic";

// The value a key box holds, or none for a dead key or another kind of object.
std::optional<VMValue> key_box_value(const VM& vm, HeapKey key) {
  // A dead key answers no object, and any object other than a key box answers no box; both give
  // none.
  const HeapObject* obj = vm.heap.get(key);
  const vm::KeyBox* box = obj ? obj->as_key_box() : nullptr;
  if (box == nullptr) return std::nullopt;
  return box->value;
}

Step key_step(Kind kind, VMValue key) {
  Step s;
  s.kind = kind;
  s.key = key;
  return s;
}

// Keeps the default kind; only the error matters, and it is reported when the step is reached.
Step failing_step(const char* error) {
  Step s;
  s.error = error;
  return s;
}

// A step for one non-Compose optic kind.
Step step_from_kind(const VM& vm, const OpticKind& optic) {
  Step s;
  s.kind = optic.kind();
  // A dead key box does not fail the flattening; the step carries the error and fails only when
  // evaluated.
  auto boxed_key = [&](HeapKey box) {
    if (auto value = key_box_value(vm, box)) s.key = *value;
    else s.error = "expected a key box";
  };
  if (auto* k = optic.get_if<OpticKind::Key>()) {
    boxed_key(k->key_box);
  } else if (auto* i = optic.get_if<OpticKind::Index>()) {
    s.index = i->index;
  } else if (auto* sl = optic.get_if<OpticKind::Slice>()) {
    s.from = sl->from;
    s.to = sl->to;
  } else if (auto* f = optic.get_if<OpticKind::Filtered>()) {
    // A boxed keyword or native function can match; any other boxed value makes the filter never
    // match. A predicate that is not a key box is used as a heap reference to the object itself.
    if (auto boxed = key_box_value(vm, f->predicate)) {
      s.key = *boxed;
      s.never_matches = !boxed->is_keyword() && !boxed->is_native_fn();
    } else {
      s.key = VMValue::heap_ref(f->predicate);
    }
  } else if (auto* w = optic.get_if<OpticKind::When>()) {
    // A key box contributes its value; any other object is used as a reference to itself.
    s.key = key_box_value(vm, w->predicate).value_or(VMValue::heap_ref(w->predicate));
  } else if (auto* fs = optic.get_if<OpticKind::First>()) {
    // Only the key is kept here; inner_path flattens it on first use.
    s.inner = fs->optic;
  } else if (auto* c = optic.get_if<OpticKind::Custom>()) {
    s.key = VMValue::heap_ref(c->get);
    s.aux = VMValue::heap_ref(c->set);
  } else if (auto* fk = optic.get_if<OpticKind::FalsyKey>()) {
    boxed_key(fk->key_box);
  } else if (auto* cmp = optic.get_if<OpticKind::Compare>()) {
    boxed_key(cmp->key_box);
    s.op = cmp->op;
    s.aux = cmp->value;
  }
  return s;
}

// Flattens optic objects into `out` without recursion; compositions are spliced in place.
Result<Unit, VMError> append_object(const VM& vm, HeapKey optic, const char* error_text, Path& out) {
  struct Pending {
    HeapKey key;
    const char* error_text;
  };
  // An explicit stack replaces recursion, so deeply nested compositions cannot overflow the native
  // stack.
  std::vector<Pending> work{{optic, error_text}};
  while (!work.empty()) {
    const Pending p = work.back();
    work.pop_back();
    const HeapObject* obj = vm.heap.get(p.key);
    const OpticKind* kind = obj ? obj->as_optic() : nullptr;
    if (kind == nullptr) {
      out.push_back(failing_step(p.error_text));
    } else if (auto* c = kind->get_if<OpticKind::Compose>()) {
      // Parts are pushed in reverse so the first part is popped first, keeping the path's order.
      // For example, Compose[a, b] pushes b then a and yields a, b.
      for (auto it = c->optics.rbegin(); it != c->optics.rend(); ++it) work.push_back({*it, kComposeRequiresOptics});
    } else {
      out.push_back(step_from_kind(vm, *kind));
    }
    // Checked after every pop, so an overlong path fails as soon as it passes kMaxOpticDepth
    // steps, failing steps included.
    if (out.size() > vm::kMaxOpticDepth) return fail(optic_too_deep());
  }
  return Unit{};
}

}  // namespace

Result<Path, VMError> path_of_object(const VM& vm, HeapKey optic, const char* error_text) {
  Path out;
  QV_TRY(append_object(vm, optic, error_text, out));
  return out;
}

Result<Path, VMError> path_of_value(VM& vm, VMValue optic) {
  Path out;
  // Vectors are flattened in place. For example, [:a [0 :b]] gives Key a, Index 0, Key b.
  std::vector<VMValue> work{optic};
  while (!work.empty()) {
    const VMValue v = work.back();
    work.pop_back();
    if (v.is_keyword() || v.is_symbol()) {
      out.push_back(key_step(Kind::Key, v));
    } else if (v.is_int()) {
      Step s;
      s.kind = Kind::Index;
      s.index = v.int_value();
      out.push_back(s);
    } else if (const HeapObject* obj = heap_object(vm, v)) {
      if (obj->as_string()) {
        out.push_back(key_step(Kind::Key, v));
      } else if (obj->as_optic()) {
        QV_TRY(append_object(vm, v.heap_key(), kComposeRequiresOptics, out));
      } else if (const SeqData* seq = obj->as_seq(); seq && seq->kind == SeqKind::Vector) {
        // The elements are copied before being pushed, so the work list does not point into the
        // heap.
        const ValueVector items = seq->data;
        // Pushed from the last element to the first, so the first element is popped first.
        for (std::size_t i = items.size(); i-- > 0;) work.push_back(items[i]);
      } else {
        return fail(type_error(kExpectedOptic));
      }
    } else {
      return fail(type_error(kExpectedOptic));
    }
    if (out.size() > vm::kMaxOpticDepth) return fail(optic_too_deep());
  }
  return out;
}

Result<const Path*, VMError> inner_path(const VM& vm, const Step& step) {
  // The flattened path is cached in the step's mutable field. On failure nothing is stored, so
  // every later use tries again and fails again.
  if (!step.inner_path) step.inner_path = std::make_shared<const Path>(QV_TRY(path_of_object(vm, step.inner, "first requires an optic")));
  return step.inner_path.get();
}

}  // namespace optics

Result<vm::OpticKind, VMError> get_optic(VM& vm, VMValue value) {
  using vm::OpticKind;
  // Keywords, symbols and strings become Key optics around a newly allocated key box.
  if (value.is_keyword() || value.is_symbol()) return OpticKind(OpticKind::Key{alloc_key_box(vm, value)});
  if (value.is_int()) return OpticKind(OpticKind::Index{value.int_value()});
  const HeapObject* obj = heap_object(vm, value);
  if (obj == nullptr) return fail(VMError::type_error(optics::kExpectedOptic));
  if (obj->as_string()) return OpticKind(OpticKind::Key{alloc_key_box(vm, value)});
  // An existing optic object is copied, not shared.
  if (const OpticKind* kind = obj->as_optic()) return OpticKind(*kind);
  const SeqData* seq = obj->as_seq();
  if (seq == nullptr || seq->kind != SeqKind::Vector) return fail(VMError::type_error(optics::kExpectedOptic));
  const ValueVector items = seq->data;  // copied: storing the elements allocates
  // Nested vectors recurse through make_optic_object, so each level counts against the optic
  // depth.
  optics::DepthGuard guard;
  if (guard.exceeded()) return fail(optics::optic_too_deep());
  OpticKind::Compose compose;
  compose.optics.reserve(items.size());
  // Each element becomes an optic object of its own; the first failing element fails the whole
  // vector.
  for (const VMValue& item : items) compose.optics.push_back(QV_TRY(make_optic_object(vm, item)));
  return OpticKind(std::move(compose));
}

Result<HeapKey, VMError> make_optic_object(VM& vm, VMValue value) {
  return alloc_optic(vm, QV_TRY(get_optic(vm, value)));
}

}  // namespace quarvel::natives
