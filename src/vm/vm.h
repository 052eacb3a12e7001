// The virtual machine's state (heap, interner, globals, prototypes, stack, frames, handlers, type
// registry) and the heap operations that know its roots. The interpreter proper (step, calls,
// effects, natives) lives in its own files and is declared in the marked section below.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "persist/interner.h"
#include "vm/frame.h"
#include "vm/heap.h"
#include "vm/heap_object.h"
#include "vm/limits.h"
#include "vm/prototype.h"
#include "vm/type_registry.h"
#include "vm/value.h"

namespace quarvel::vm {

class VM {
 public:
  // Builds the data part: heap, interner, the five built-in optic objects (allocated first, in the
  // order Each, Vals, Keys, Deep, Some, without collecting) and the arrays at their initial capacity.
  VM();
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;

  // ---- State (public: the interpreter, natives, compiler and runtime work on it directly). ----
  Heap heap;
  persist::Interner interner;  // symbols, keywords, names, source ids; shared with the compiler
  std::vector<VMValue> stack;  // operand stack; frames address it by absolute index
  std::vector<CallFrame> frames;
  std::vector<Handler> handlers;  // last = innermost
  std::vector<VMValue> globals;
  std::unordered_map<StringKey, std::uint32_t> global_index;  // interned name -> global slot
  std::vector<Prototype> prototypes;  // only appended to
  EffectId next_effect_id = 1;
  HeapKey optic_each;
  HeapKey optic_vals;
  HeapKey optic_keys;
  HeapKey optic_deep;
  HeapKey optic_some;
  std::vector<HeapKey> external_roots;  // kept alive for the host (the Runtime's macro closures)
  TypeRegistry type_registry;
  std::optional<std::uint32_t> reduced_tag;  // tag of the prelude's Reduced variant
  // Values a C++ caller holds across a collection point; rooted last. Push, use, pop.
  std::vector<VMValue> scratch_roots;

  // ---- Accessors. ----
  Heap& heap_mut() { return heap; }
  const Heap& get_heap() const { return heap; }
  persist::Interner& interner_mut() { return interner; }
  TypeRegistry& type_registry_mut() { return type_registry; }
  StringKey intern(std::string_view text) { return interner.intern(text); }
  std::string_view text_of(StringKey key) const { return interner.text(key); }

  // ---- Globals and prototypes. ----
  void set_global(StringKey name, VMValue value);
  std::optional<VMValue> get_global(StringKey name) const;
  std::optional<std::uint32_t> global_slot(StringKey name) const;
  std::size_t global_count() const { return globals.size(); }
  std::uint32_t add_prototype(Prototype prototype);
  std::size_t prototype_count() const { return prototypes.size(); }

  // ---- Roots, in this order: prototype constants, the five optics, the operand stack, globals,
  // frame closures, handler closures and dispatch tables, external roots, type-registry singletons,
  // then scratch_roots. ----
  std::vector<HeapKey> roots() const;
  void collect_roots(std::vector<HeapKey>& out) const;

  // ---- Functions below marked "collects" run a collection point: any heap key the caller holds
  // must be reachable from the roots, except the arguments of that call, which are protected. ----

  // Collects when the threshold (or GC stress) says so; extra values are rooted for this point.
  void collection_point(std::span<const VMValue> extra = {});
  // Collects. Stores obj through the collection point (obj's own keys are protected).
  HeapKey alloc(HeapObject obj);
  // Collects. A new uninterned string.
  VMValue alloc_string(std::string_view text);
  // Never collects (the compiler's constants). A new uninterned string.
  VMValue alloc_string_constant(std::string_view text);
  // Collects, then interns.
  HeapKey intern_seq(SeqData seq);
  HeapKey intern_set(ValueSet set);
  HeapKey intern_map(ValueMap map);
  // Collects. A new uninterned list / vector of the values.
  VMValue make_list(std::span<const VMValue> values);
  VMValue make_vector(std::span<const VMValue> values);

  // Collects (only for strings, sequences, sets, maps and variants still to intern). The value to
  // use as a map key or set element: non-heap values, dead keys, interned objects and objects of
  // other kinds (or whose content has no hash) are returned unchanged; otherwise the interned twin.
  VMValue canonicalize_key(VMValue value);
  // Collect. Insert (replacing a present key's value) / look up by canonical key.
  ValueMap map_insert(const ValueMap& map, VMValue key, VMValue value);
  std::optional<VMValue> map_get(const ValueMap& map, VMValue key);
  // Never collect: for callers that already hold a canonical key, or run with collection inhibited.
  std::optional<VMValue> map_get_canonical(const ValueMap& map, VMValue canonical_key) const;

  // The language's equality (=, Eq/Ne, literal patterns). Never collects.
  bool values_equal(VMValue a, VMValue b) const { return heap.language_equal(a, b); }

  // ---- Interpreter, effects and natives (declared here, defined in their own files). ----
};

}  // namespace quarvel::vm
