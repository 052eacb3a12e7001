// The VM's state and the heap operations that know its roots: globals, prototypes, collection
// points, allocation, interning and canonical keys.
#include <algorithm>

#include "vm/vm.h"
#include "vm/global_slot.h"

namespace quarvel::vm {

// The five optic objects are allocated without a collection point, before any roots exist;
// collect_roots lists their keys unconditionally, so they survive every later collection. The
// stack, frame and handler vectors get their initial capacity before install_builtins runs.
VM::VM() {
  optic_each = heap.alloc_no_gc(OpticKind(OpticKind::Each{}));
  optic_vals = heap.alloc_no_gc(OpticKind(OpticKind::Vals{}));
  optic_keys = heap.alloc_no_gc(OpticKind(OpticKind::Keys{}));
  optic_deep = heap.alloc_no_gc(OpticKind(OpticKind::Deep{}));
  optic_some = heap.alloc_no_gc(OpticKind(OpticKind::Some{}));
  stack.reserve(kInitialStackCapacity);
  frames.reserve(kInitialFrameCapacity);
  handlers.reserve(kInitialHandlerCapacity);
  install_builtins();  // natives, built-in effects, optic globals (vm/builtins.cpp)
}

// ---------------------------------------------------------------------------------------------
// Globals and prototypes

void VM::set_global(StringKey name, VMValue value) {
  // try_emplace offers the next free slot, globals.size(), so a new name is appended at exactly
  // that index; an existing name keeps its slot and only the value is overwritten. For example,
  // defining a, then b, then a again gives a slot 0, b slot 1, and the third call rewrites slot 0.
  auto [it, inserted] = global_index.try_emplace(name, static_cast<std::uint32_t>(globals.size()));
  if (inserted) globals.push_back(value);
  else globals[it->second] = value;
}

std::optional<VMValue> VM::get_global(StringKey name) const {
  auto it = global_index.find(name);
  // A slot that exists but still holds the undefined-global marker reads as absent, the same as a
  // name that was never seen.
  if (it == global_index.end() || is_undefined_global(globals[it->second])) return std::nullopt;
  return globals[it->second];
}

// Unlike get_global, the slot is returned even while its value is still the undefined marker.
std::optional<std::uint32_t> VM::global_slot(StringKey name) const {
  auto it = global_index.find(name);
  if (it == global_index.end()) return std::nullopt;
  return it->second;
}

// The returned index is the prototype's position in prototypes; the first prototype added gets 0.
std::uint32_t VM::add_prototype(Prototype prototype) {
  prototypes.push_back(std::move(prototype));
  return static_cast<std::uint32_t>(prototypes.size() - 1);
}

// ---------------------------------------------------------------------------------------------
// Roots and collection points

void VM::add_value_roots(std::vector<HeapKey>& roots, std::span<const VMValue> values) const {
  // Only heap references become roots; immediate values own nothing on the heap.
  for (const VMValue& v : values)
    if (v.is_heap_ref()) roots.push_back(v.heap_key());
}

// Appends to out without clearing it, so a caller's keys already in out stay rooted alongside the
// VM's own: prototype constants, optic objects, stack, globals, frame closures and guard
// continuations, handler closures and dispatch tables, external and singleton keys, pending abort
// values and scratch roots.
void VM::collect_roots(std::vector<HeapKey>& out) const {
  for (const Prototype& p : prototypes) add_value_roots(out, p.constants);
  out.insert(out.end(), {optic_each, optic_vals, optic_keys, optic_deep, optic_some});
  add_value_roots(out, stack);
  add_value_roots(out, globals);
  for (const CallFrame& f : frames) {
    if (f.closure) out.push_back(*f.closure);
    if (f.handler_guard) out.push_back(f.handler_guard->continuation_key);
  }
  for (const Handler& h : handlers) {
    if (h.handler_closure) out.push_back(*h.handler_closure);
    if (h.dispatch_table) out.push_back(*h.dispatch_table);
  }
  out.insert(out.end(), external_roots.begin(), external_roots.end());
  const auto& singletons = type_registry.singleton_keys();
  out.insert(out.end(), singletons.begin(), singletons.end());
  if (pending_abort) add_value_roots(out, std::span<const VMValue>(&pending_abort->value, 1));
  if (host_abort) add_value_roots(out, std::span<const VMValue>(&*host_abort, 1));
  add_value_roots(out, scratch_roots);
}

std::vector<HeapKey> VM::roots() const {
  std::vector<HeapKey> out;
  collect_roots(out);
  return out;
}

// roots arrives holding the caller's extra keys; the VM's roots are added before the heap
// collects.
void VM::collect_now(std::vector<HeapKey>& roots) {
  collect_roots(roots);
  heap.collect(roots);
}

// extra roots values that may live only in a native's arguments, not yet stored anywhere the VM
// scans.
void VM::collect_at_point(std::span<const VMValue> extra) {
  std::vector<HeapKey> roots;
  add_value_roots(roots, extra);
  collect_now(roots);
}

// obj is not in the heap yet, so the objects it points to would be unreachable during this
// collection; rooting its keys keeps them alive until it is allocated after the collection.
HeapKey VM::alloc(HeapObject obj) {
  if (heap.should_collect()) {
    std::vector<HeapKey> roots;
    obj.for_each_key([&](HeapKey k) { roots.push_back(k); });
    collect_now(roots);
  }
  return heap.alloc_no_gc(std::move(obj));
}

// A collection may run first; text is not on the heap, so nothing extra needs rooting.
VMValue VM::alloc_string(std::string_view text) {
  collection_point();
  return VMValue::heap_ref(heap.alloc_no_gc(HeapObject::string(text)));
}

// Never runs a collection.
VMValue VM::alloc_string_constant(std::string_view text) {
  return VMValue::heap_ref(heap.alloc_no_gc(HeapObject::string(text)));
}

// Collecting before interning, with the sequence's elements rooted, keeps them alive while the
// sequence itself is not yet in the heap.
HeapKey VM::intern_seq(SeqData seq) {
  if (heap.should_collect()) {
    std::vector<HeapKey> roots;
    for (const VMValue& v : seq.data)
      if (v.is_heap_ref()) roots.push_back(v.heap_key());
    collect_now(roots);
  }
  return heap.intern_seq(std::move(seq));
}

HeapKey VM::intern_set(ValueSet set) {
  if (heap.should_collect()) {
    std::vector<HeapKey> roots;
    // Wrapping the set in a HeapObject reuses for_each_key to list its keys; the same is done for
    // maps below.
    HeapObject(set).for_each_key([&](HeapKey k) { roots.push_back(k); });
    collect_now(roots);
  }
  return heap.intern_set(std::move(set));
}

HeapKey VM::intern_map(ValueMap map) {
  if (heap.should_collect()) {
    std::vector<HeapKey> roots;
    HeapObject(map).for_each_key([&](HeapKey k) { roots.push_back(k); });
    collect_now(roots);
  }
  return heap.intern_map(std::move(map));
}

// The values are passed to the collection point so they survive it before being copied into the
// new list.
VMValue VM::make_list(std::span<const VMValue> values) {
  collection_point(values);
  return VMValue::heap_ref(heap.alloc_no_gc(HeapObject::list(ValueVector::from_range(values.begin(), values.end()))));
}

VMValue VM::make_vector(std::span<const VMValue> values) {
  collection_point(values);
  return VMValue::heap_ref(heap.alloc_no_gc(HeapObject::vector(ValueVector::from_range(values.begin(), values.end()))));
}

// ---------------------------------------------------------------------------------------------
// Canonical keys

namespace {

bool is_interned_kind(HeapKind k) {
  return k == HeapKind::String || k == HeapKind::Seq || k == HeapKind::Set || k == HeapKind::Map ||
         k == HeapKind::Variant;
}

}  // namespace

// Lookup only: returns an already-interned object with the same content, or the value unchanged;
// it never interns anything.
VMValue VM::probe_key(VMValue value) const {
  if (!value.is_heap_ref()) return value;
  const GcCell* c = heap.cell(value.heap_key());
  if (c == nullptr || c->is_interned() || !is_interned_kind(c->obj.kind())) return value;
  if (auto twin = heap.find_interned(c->obj)) return VMValue::heap_ref(*twin);
  return value;
}

// Immediates, already-interned objects and kinds that are never interned come back as they are;
// otherwise the result is either an interned twin or the value, which is interned in place.
VMValue VM::canonicalize_key(VMValue value) {
  if (!value.is_heap_ref()) return value;
  const GcCell* c = heap.cell(value.heap_key());
  if (c == nullptr || c->is_interned() || !is_interned_kind(c->obj.kind())) return value;
  const auto hash = heap.content_hash_of(c->obj);
  if (!hash) return value;  // holds something without content identity: a key by identity
  // The twin may be garbage not collected yet: whoever stores it now makes it reachable, and
  // until then a native holding it keeps it pinned.
  if (auto twin = heap.find_interned_with_hash(c->obj, *hash)) return VMValue::heap_ref(heap.hand_out(*twin));
  // No twin: the value itself becomes the canonical object (nothing is allocated), so later
  // lookups with this very value find it by identity.
  heap.intern_in_place(value.heap_key(), *hash);
  return value;
}

ValueMap VM::map_insert(const ValueMap& map, VMValue key, VMValue value) {
  // Storing the canonical key lets a later lookup with an equal, separately built value find the
  // entry through probe_key.
  return map.insert(canonicalize_key(key), value);
}

// The direct lookup hits for immediates and the stored object itself; only on a miss is an
// interned twin probed, and if probe_key returns the key unchanged there is nothing else to try.
std::optional<VMValue> VM::map_get(const ValueMap& map, VMValue key) const {
  if (const VMValue* v = map.find(key)) return *v;
  const VMValue canonical = probe_key(key);
  if (canonical == key) return std::nullopt;
  if (const VMValue* v = map.find(canonical)) return *v;
  return std::nullopt;
}

}  // namespace quarvel::vm
