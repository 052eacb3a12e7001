// The VM heap: a generational slot map of GcCells with a non-moving mark-and-sweep collector,
// content interning of strings and immutable collections, content hashes and the two equalities.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persist/slot_map.h"
#include "vm/heap_object.h"
#include "vm/intern_table.h"
#include "vm/limits.h"
#include "vm/value.h"

namespace quarvel::vm {

// Collector debugging modes, process-wide: `stress` collects at every collection point (whatever
// the threshold), `verify` checks the heap's invariants after every collection and aborts on a
// violation. The build options QUARVEL_GC_STRESS and QUARVEL_HEAP_VERIFY switch them on from the
// start; a test driver may switch them before it creates any VM.
struct CollectorDebugModes {
#ifdef QUARVEL_GC_STRESS
  bool stress = true;
#else
  bool stress = false;
#endif
#ifdef QUARVEL_HEAP_VERIFY
  bool verify = true;
#else
  bool verify = false;
#endif
};
inline CollectorDebugModes collector_debug_modes;

class Heap {
 public:
  Heap() = default;
  Heap(Heap&&) = default;
  Heap& operator=(Heap&&) = default;

  // ---- Allocation. Only alloc collects; everything else here never does. ----

  // Stores obj uninterned and unmarked.
  HeapKey alloc_no_gc(HeapObject obj);
  // Runs the collection point with the given roots, then stores obj. Every key the caller still
  // needs must be among the roots (or inside objects reachable from them).
  HeapKey alloc(HeapObject obj, std::span<const HeapKey> roots);

  // ---- Access. A dead key reads as no object. ----
  // Inline: the interpreter resolves a key on every closure call.
  const HeapObject* get(HeapKey key) const {
    const GcCell* c = objects_.get(key);
    return c ? &c->obj : nullptr;
  }
  HeapObject* get_mut(HeapKey key) {
    GcCell* c = objects_.get(key);
    return c ? &c->obj : nullptr;
  }
  const GcCell* cell(HeapKey key) const;
  bool contains(HeapKey key) const { return objects_.contains(key); }
  std::size_t live_count() const { return objects_.size(); }
  // Calls f(HeapKey, const GcCell&) for every live object in slot order.
  template <class F>
  void for_each_live(F&& f) const;

  // ---- Collection. ----

  // True when a collection point would collect now (never while inhibited).
  bool should_collect() const {
    if (gc_inhibit_depth > 0) return false;
    return collector_debug_modes.stress || objects_.size() >= gc_threshold_;
  }
  // The collection point: collects when should_collect(), else does nothing.
  void collection_point(std::span<const HeapKey> roots) {
    if (should_collect()) collect(roots);
  }
  // Unconditional collection: mark, sweep, rebuild intern tables, reset the threshold.
  void collect(std::span<const HeapKey> roots);
  void mark(std::span<const HeapKey> roots);
  void sweep();
  void rebuild_intern_tables();

  std::size_t gc_threshold() const { return gc_threshold_; }
  std::uint64_t collections() const { return collections_; }

  // While above zero no collection runs (natives run with it raised). Prefer GcInhibitScope.
  std::uint32_t gc_inhibit_depth = 0;

  // ---- Interning: the key of a live object with equal content, else a new interned object.
  // Content without a hash (holding a closure, atom, ...) is stored uninterned. Never collect. ----
  HeapKey intern_string(std::string_view text);
  HeapKey intern_seq(SeqData seq);
  HeapKey intern_set(ValueSet set);
  HeapKey intern_map(ValueMap map);
  HeapKey intern_variant(VariantInstance variant);
  // Interns an object of one of the five interned kinds (others are stored uninterned).
  HeapKey intern_object(HeapObject obj);
  // The live interned object with obj's content, if any (never allocates).
  std::optional<HeapKey> find_interned(const HeapObject& obj) const;
  // The same two with the content hash already known (it must be content_hash_of(obj)).
  std::optional<HeapKey> find_interned_with_hash(const HeapObject& obj, std::uint64_t hash) const;
  HeapKey intern_hashed(HeapObject obj, std::uint64_t hash);

  // ---- Content hashes (SipHash-1-3 with zero keys). ----
  std::optional<std::uint64_t> hash_vmvalue(VMValue value) const;
  std::optional<std::uint64_t> compute_collection_hash(const HeapObject& obj) const;
  // Hash of an object as it would be interned: strings by their interning hash, collections and
  // variants by compute_collection_hash, others none.
  std::optional<std::uint64_t> content_hash_of(const HeapObject& obj) const;
  static std::uint64_t string_intern_hash(std::string_view text);

  // ---- Equalities. ----
  // Interning equality: same tag, no numeric crossover; heap refs by key or structural equality.
  bool values_equal(VMValue x, VMValue y) const;
  bool structurally_equal(const HeapObject& a, const HeapObject& b) const;
  // The language's = (numeric crossover, lists equal vectors, key boxes, regexes by pattern).
  bool language_equal(VMValue x, VMValue y) const;

  // ---- Merging a compiled unit's heap. ----
  // Moves every live object of other into this heap and returns old key -> new key. An interned
  // object whose content already has a live interned twin here maps to that twin instead.
  // Never collects; other is left empty.
  KeyRemap import_from(Heap& other);
  // Adds base to the prototype indexes of every ClosureTemplate among keys.
  void offset_proto_refs(std::uint32_t base, std::span<const HeapKey> keys);

  // Heap invariants (every key reachable from a live object is live, intern tables agree with cell
  // hashes); returns the first violation found, or an empty string.
  std::string verify() const;

  // Test hook: every content hash is ANDed with mask, to force collisions (mask 0: all collide).
  void set_hash_mask_for_testing(std::uint64_t mask) { hash_mask_ = mask; }

 private:
  enum class EqualityMode : std::uint8_t { Interning, Language };
  bool equal_values(VMValue x, VMValue y, EqualityMode mode) const;
  bool equal_objects(const HeapObject& a, const HeapObject& b, EqualityMode mode) const;
  InternTable& table_for(HeapKind kind);
  const InternTable* table_for(HeapKind kind) const;

  persist::SlotMap<GcCell> objects_;
  std::size_t gc_threshold_ = kInitialGcThreshold;
  std::uint64_t collections_ = 0;
  InternTable string_intern_;
  InternTable seq_intern_;
  InternTable set_intern_;
  InternTable map_intern_;
  InternTable variant_intern_;
  std::uint64_t hash_mask_ = ~std::uint64_t{0};
  std::vector<HeapKey> mark_stack_;  // reused between collections
};

// Raises the heap's gc_inhibit_depth for its lifetime.
class GcInhibitScope {
 public:
  explicit GcInhibitScope(Heap& heap) : heap_(heap) { ++heap_.gc_inhibit_depth; }
  ~GcInhibitScope() { --heap_.gc_inhibit_depth; }
  GcInhibitScope(const GcInhibitScope&) = delete;
  GcInhibitScope& operator=(const GcInhibitScope&) = delete;

 private:
  Heap& heap_;
};

template <class F>
void Heap::for_each_live(F&& f) const {
  objects_.for_each([&](HeapKey key, const GcCell& c) { f(key, c); });
}

}  // namespace quarvel::vm
