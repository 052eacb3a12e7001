// The VM heap: a generational slot map of GcCells with a non-moving mark-and-sweep collector,
// content interning of strings and immutable collections, content hashes and the two equalities.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "persist/slot_map.h"
#include "vm/heap_bytes.h"
#include "vm/heap_object.h"
#include "vm/intern_table.h"
#include "vm/limits.h"
#include "vm/value.h"

namespace quarvel::vm {

// Collector debugging modes, process-wide: `stress` collects at every collection point (whatever
// the threshold) while the live data is small, and far more often than the threshold asks once it
// is large (see Heap::stress_due), `verify` checks the heap's invariants after every collection
// and aborts on a violation. The build options QUARVEL_GC_STRESS and QUARVEL_HEAP_VERIFY switch them on from the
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

// Figures of a heap. Bytes are those of what its objects hold (see heap_bytes.h): each occupied
// slot, string text, the nodes of persistent vectors, maps and sets (nodes shared between
// collections once), and the arrays of closures, variants, effects and continuations, at their
// allocation sizes without the memory allocator's own overhead.
struct HeapStats {
  // Allocated since the last collection: new objects with their new nodes (what a new version of a
  // collection shares with an older one is not counted again).
  std::uint64_t bytes_allocated_since_collection = 0;
  // Held by the objects that survived the last collection, measured while marking them.
  std::uint64_t live_bytes_after_collection = 0;
  // The heap's size now as far as it is known: the two above added.
  std::uint64_t heap_bytes = 0;
  // The largest heap_bytes so far (it peaks just before a collection).
  std::uint64_t peak_heap_bytes = 0;
  std::uint64_t collections = 0;
  std::uint64_t live_objects = 0;  // occupied slots now, garbage not collected yet included
  // Allocation since the last collection at which the next collection point collects.
  std::uint64_t collection_threshold_bytes = 0;
};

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

  // ---- Statistics (HeapStats tells what each figure counts). ----
  HeapStats stats() const;
  std::uint64_t bytes_allocated_since_collection() const { return allocated_since_; }
  std::uint64_t live_bytes_after_collection() const { return live_bytes_; }
  std::uint64_t heap_bytes() const { return live_bytes_ + allocated_since_; }
  std::uint64_t peak_heap_bytes() const { return std::max(peak_bytes_, heap_bytes()); }
  std::uint64_t collection_threshold_bytes() const { return threshold_bytes_; }
  // Calls f(HeapKey, const GcCell&) for every live object in slot order.
  template <class F>
  void for_each_live(F&& f) const;

  // ---- Collection. ----

  // True when a collection point would collect now (never while inhibited): once the bytes
  // allocated since the last collection reach the threshold, so collection work stays in
  // proportion to allocation.
  bool should_collect() const {
    if (gc_inhibit_depth > 0) return false;
    return allocated_since_ >= threshold_bytes_ || (collector_debug_modes.stress && stress_due());
  }
  // Under GC stress: every collection point collects while the live data is within
  // kGcStressEveryPointBytes; above it, once a 1/kGcStressRatio part of the live bytes was
  // allocated since the last collection. A collection at every point of a loop that builds large
  // data marks it again at each step and takes quadratic time, while a missing root shows already
  // in the loop's first steps, when the data is still small.
  bool stress_due() const {
    return live_bytes_ <= kGcStressEveryPointBytes || allocated_since_ * kGcStressRatio >= live_bytes_;
  }
  // The collection point: collects when should_collect(), else does nothing.
  void collection_point(std::span<const HeapKey> roots) {
    if (should_collect()) collect(roots);
  }
  // Unconditional collection: mark (from the roots and the pinned keys, measuring the live
  // bytes), sweep (dropping the intern table entries of what it frees), then set the threshold:
  // the live bytes times kGcAllocationRatio, never below kGcMinBytes.
  void collect(std::span<const HeapKey> roots);
  void mark(std::span<const HeapKey> roots);
  void sweep();

  std::uint64_t collections() const { return collections_; }

  // While above zero no collection runs. Prefer GcInhibitScope.
  std::uint32_t gc_inhibit_depth = 0;

  // ---- Pinned keys: roots of every collection until unpinned. While pin_new_keys is set, every
  // key that allocation or interning hands out is pinned, so what C++ code (a native) holds
  // outside the heap stays alive until it lets go. Prefer PinScope. ----
  bool pin_new_keys = false;
  void pin(HeapKey key) { pinned_.push_back(key); }
  // A key handed out for an object that already existed (an interned twin): pinned when pinning.
  HeapKey hand_out(HeapKey key) {
    if (pin_new_keys) pinned_.push_back(key);
    return key;
  }
  void pin_value(VMValue value) {
    if (value.is_heap_ref()) pinned_.push_back(value.heap_key());
  }
  std::size_t pinned_count() const { return pinned_.size(); }
  // Unpins the keys pinned after the first `count`.
  void unpin_to(std::size_t count) {
    if (count < pinned_.size()) pinned_.resize(count);
  }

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
  // Interns a live uninterned object where it stands, when no object with its content is
  // interned yet (hash: content_hash_of its object). Content never changes once stored, so the
  // object itself can serve as the canonical one, and holders of it then meet the canonical key.
  void intern_in_place(HeapKey key, std::uint64_t hash);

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
  // Right after a collection: the live bytes measured over every object agree with marking's.
  std::string verify_live_bytes() const;

  // Test hook: every content hash is ANDed with mask, to force collisions (mask 0: all collide).
  void set_hash_mask_for_testing(std::uint64_t mask) { hash_mask_ = mask; }

 private:
  enum class EqualityMode : std::uint8_t { Interning, Language };
  bool equal_values(VMValue x, VMValue y, EqualityMode mode) const;
  bool equal_objects(const HeapObject& a, const HeapObject& b, EqualityMode mode) const;
  InternTable& table_for(HeapKind kind);
  const InternTable* table_for(HeapKind kind) const;
  // Every object enters the heap here: its bytes are counted, and its key pinned when pinning.
  HeapKey insert_cell(GcCell cell);

  persist::SlotMap<GcCell> objects_;
  std::uint64_t allocated_since_ = 0;
  std::uint64_t live_bytes_ = 0;
  std::uint64_t peak_bytes_ = 0;  // the largest heap_bytes() before a collection
  std::uint64_t threshold_bytes_ = kGcMinBytes;
  std::uint64_t collections_ = 0;
  std::vector<HeapKey> pinned_;
  AddressSet seen_nodes_;  // nodes met while marking, reused between collections
  InternTable string_intern_;
  InternTable seq_intern_;
  InternTable set_intern_;
  InternTable map_intern_;
  InternTable variant_intern_;
  std::uint64_t hash_mask_ = ~std::uint64_t{0};
  std::vector<HeapKey> mark_stack_;  // reused between collections
};

// Pins every key handed out while it lives (or, with pin_new false, pins nothing new: a nested run
// of the interpreter roots its own values), and unpins them all when it ends.
class PinScope {
 public:
  explicit PinScope(Heap& heap, bool pin_new = true)
      : heap_(heap), mark_(heap.pinned_count()), was_pinning_(heap.pin_new_keys) {
    heap_.pin_new_keys = pin_new;
  }
  ~PinScope() {
    heap_.unpin_to(mark_);
    heap_.pin_new_keys = was_pinning_;
  }
  PinScope(const PinScope&) = delete;
  PinScope& operator=(const PinScope&) = delete;
  // Unpins what was pinned in this scope so far.
  void release() { heap_.unpin_to(mark_); }

 private:
  Heap& heap_;
  std::size_t mark_;
  bool was_pinning_;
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
