// Allocation, the mark-and-sweep collector, intern tables, merging of compiled units' heaps and
// the heap invariant check.
#include "vm/heap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace quarvel::vm {

HeapKey Heap::insert_cell(GcCell cell) {
  const HeapKey key = objects_.insert(std::move(cell));
  allocated_since_ += persist::SlotMap<GcCell>::kSlotBytes + new_object_bytes(objects_.get(key)->obj);
  if (pin_new_keys) pinned_.push_back(key);
  return key;
}

HeapKey Heap::alloc_no_gc(HeapObject obj) { return insert_cell(GcCell(std::move(obj))); }

// The collection runs before obj is stored, so obj itself cannot be swept, but its children are
// not scanned from it: every key inside obj must also be reachable from roots, or it may be freed
// and obj left holding a dead key.
HeapKey Heap::alloc(HeapObject obj, std::span<const HeapKey> roots) {
  collection_point(roots);
  return alloc_no_gc(std::move(obj));
}

const GcCell* Heap::cell(HeapKey key) const { return objects_.get(key); }

HeapStats Heap::stats() const {
  HeapStats s;
  s.bytes_allocated_since_collection = allocated_since_;
  s.live_bytes_after_collection = live_bytes_;
  s.heap_bytes = heap_bytes();
  s.peak_heap_bytes = peak_heap_bytes();
  s.collections = collections_;
  s.live_objects = objects_.size();
  s.collection_threshold_bytes = threshold_bytes_;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Collection

void Heap::collect(std::span<const HeapKey> roots) {
  // The peak is taken before sweeping, because the sweep drops heap_bytes() back to the live
  // bytes; peak_heap_bytes() then keeps the maximum of this and later sizes.
  peak_bytes_ = peak_heap_bytes();
  mark(roots);
  sweep();
  allocated_since_ = 0;
  // The threshold scales with what survived. For example, a collection that leaves nothing live
  // sets it to kGcMinBytes, so the next collection waits for at least that much allocation.
  threshold_bytes_ = std::max(live_bytes_ * kGcAllocationRatio, kGcMinBytes);
  ++collections_;
  if (collector_debug_modes.verify) {
    // verify_live_bytes runs only when verify found nothing, so the report names one problem, the
    // first found.
    std::string problem = verify();
    if (problem.empty()) problem = verify_live_bytes();
    if (!problem.empty()) {
      std::fprintf(stderr, "heap verification failed after collection %llu: %s\n",
                   static_cast<unsigned long long>(collections_), problem.c_str());
      std::abort();
    }
  }
}

void Heap::mark(std::span<const HeapKey> roots) {
  // The roots and every pinned key seed the stack together; pinned keys are therefore live at each
  // collection until unpinned.
  mark_stack_.assign(roots.begin(), roots.end());
  mark_stack_.insert(mark_stack_.end(), pinned_.begin(), pinned_.end());
  // seen_nodes_ spans the whole mark, so a persistent node shared by several collections adds its
  // bytes once. It is emptied again afterwards so it holds no node addresses between collections.
  seen_nodes_.clear();
  std::uint64_t live = 0;
  while (!mark_stack_.empty()) {
    const HeapKey key = mark_stack_.back();
    mark_stack_.pop_back();
    GcCell* c = objects_.get(key);
    // Dead keys are skipped, and the marked flag makes each object count once and lets cycles end.
    if (c == nullptr || c->marked) continue;
    c->marked = true;
    live += persist::SlotMap<GcCell>::kSlotBytes;
    // scan_object pushes the object's child keys onto the stack and adds its node bytes to live.
    scan_object(c->obj, mark_stack_, seen_nodes_, live);
  }
  seen_nodes_.clear();
  live_bytes_ = live;
}

void Heap::sweep() {
  const std::uint32_t n = objects_.slot_count();
  for (std::uint32_t i = 0; i < n; ++i) {
    GcCell* c = objects_.at_index(i);
    if (c == nullptr) continue;
    if (c->marked) {
      // Survivors are unmarked here so the next mark starts clean; verify() reports any cell still
      // marked.
      c->marked = false;
      continue;
    }
    const HeapKey key = objects_.key_at(i);
    // The intern entry goes before the object so no table keeps a key whose object is gone.
    if (auto h = c->content_hash()) table_for(c->obj.kind()).erase(*h, key);
    objects_.erase(key);
  }
}

InternTable& Heap::table_for(HeapKind kind) {
  // The mutable overload dereferences without a null check, so callers must pass one of the five
  // interned kinds.
  return const_cast<InternTable&>(*static_cast<const Heap*>(this)->table_for(kind));
}

const InternTable* Heap::table_for(HeapKind kind) const {
  switch (kind) {
    case HeapKind::String:
      return &string_intern_;
    case HeapKind::Seq:
      return &seq_intern_;
    case HeapKind::Set:
      return &set_intern_;
    case HeapKind::Map:
      return &map_intern_;
    case HeapKind::Variant:
      return &variant_intern_;
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Interning

std::optional<HeapKey> Heap::find_interned_with_hash(const HeapObject& obj, std::uint64_t hash) const {
  const InternTable* table = table_for(obj.kind());
  if (table == nullptr) return std::nullopt;
  // One hash may cover several objects (collisions, or every object under a test mask of 0), so a
  // match also needs a live, interned cell of structurally equal content.
  const HeapKey* found = table->find(hash, [&](HeapKey k) {
    const GcCell* c = objects_.get(k);
    return c != nullptr && c->is_interned() && structurally_equal(c->obj, obj);
  });
  if (found == nullptr) return std::nullopt;
  return *found;
}

std::optional<HeapKey> Heap::find_interned(const HeapObject& obj) const {
  const auto hash = content_hash_of(obj);
  if (!hash) return std::nullopt;
  return find_interned_with_hash(obj, *hash);
}

HeapKey Heap::intern_hashed(HeapObject obj, std::uint64_t hash) {
  // An existing twin goes through hand_out so it is pinned while pinning, as a new key would be.
  if (auto existing = find_interned_with_hash(obj, hash)) return hand_out(*existing);
  const HeapKind kind = obj.kind();
  // Storing the cell with its hash marks it interned; it is then entered in its kind's table under
  // the same hash.
  const HeapKey key = insert_cell(GcCell(std::move(obj), hash));
  table_for(kind).insert(hash, key);
  return key;
}

void Heap::intern_in_place(HeapKey key, std::uint64_t hash) {
  // The key must be live (the cell is not null-checked), and no twin may be interned already, or
  // verify() reports two interned objects with equal content.
  GcCell* c = objects_.get(key);
  c->set_interned(hash);
  table_for(c->obj.kind()).insert(hash, key);
}

HeapKey Heap::intern_object(HeapObject obj) {
  const auto hash = content_hash_of(obj);
  if (!hash) return alloc_no_gc(std::move(obj));
  return intern_hashed(std::move(obj), *hash);
}

HeapKey Heap::intern_string(std::string_view text) {
  // The mask from set_hash_mask_for_testing is applied here, so tests can force string hash
  // collisions.
  const std::uint64_t hash = string_intern_hash(text) & hash_mask_;
  const HeapKey* found = string_intern_.find(hash, [&](HeapKey k) {
    const GcCell* c = objects_.get(k);
    return c != nullptr && c->is_interned() && c->obj.as_string() && c->obj.as_string()->view() == text;
  });
  if (found != nullptr) return hand_out(*found);
  const HeapKey key = insert_cell(GcCell(HeapObject::string(text), hash));
  string_intern_.insert(hash, key);
  return key;
}

HeapKey Heap::intern_seq(SeqData seq) { return intern_object(HeapObject(std::move(seq))); }
HeapKey Heap::intern_set(ValueSet set) { return intern_object(HeapObject(std::move(set))); }
HeapKey Heap::intern_map(ValueMap map) { return intern_object(HeapObject(std::move(map))); }
HeapKey Heap::intern_variant(VariantInstance variant) { return intern_object(HeapObject(std::move(variant))); }

// ---------------------------------------------------------------------------------------------
// Merging a compiled unit

KeyRemap Heap::import_from(Heap& other) {
  KeyRemap remap;
  std::vector<HeapKey> moved;
  const std::uint32_t n = other.objects_.slot_count();
  for (std::uint32_t i = 0; i < n; ++i) {
    GcCell* c = other.objects_.at_index(i);
    if (c == nullptr) continue;
    const auto hash = c->content_hash();
    // Each object keeps its content hash but is not yet in any intern table. Until the rewrite
    // below, the keys inside it still name slots of other.
    GcCell fresh = hash ? GcCell(std::move(c->obj), *hash) : GcCell(std::move(c->obj));
    const HeapKey key = insert_cell(std::move(fresh));
    remap.emplace(other.objects_.key_at(i), key);
    moved.push_back(key);
  }
  // other is left as an empty heap once every object has been moved out.
  other = Heap();

  // This check lets objects with no remapped key skip get_mut and the rewrite.
  auto refers_to_any = [this](HeapKey key, const KeyRemap& map) {
    bool any = false;
    get(key)->for_each_key([&](HeapKey k) { any = any || map.count(k) != 0; });
    return any;
  };
  auto rewrite_through = [this, &refers_to_any](HeapKey key, const KeyRemap& map) {
    if (!refers_to_any(key, map)) return;
    get_mut(key)->rewrite_keys([&](HeapKey k) {
      auto it = map.find(k);
      return it == map.end() ? k : it->second;
    });
  };
  // After this pass every moved object refers only to keys of this heap.
  for (HeapKey key : moved) rewrite_through(key, remap);

  // One canonical object per content: an interned object equal to a live interned one here is
  // replaced by it. Equality is structural and the replaced objects stay until every twin is
  // found, so the order of resolution does not matter.
  KeyRemap twins;
  for (HeapKey key : moved) {
    const GcCell* c = objects_.get(key);
    const auto hash = c->content_hash();
    if (!hash) continue;
    // A moved object that is not a twin enters the table, so a later moved object with equal
    // content finds it as its twin.
    if (auto twin = find_interned_with_hash(c->obj, *hash)) twins.emplace(key, *twin);
    else table_for(c->obj.kind()).insert(*hash, key);
  }
  if (!twins.empty()) {
    // Twins were never entered in a table, so erasing them leaves no stale intern entry. The
    // surviving objects that referred to them are then redirected to the canonical keys.
    for (const auto& [key, twin] : twins) objects_.erase(key);
    for (HeapKey key : moved)
      if (objects_.contains(key)) rewrite_through(key, twins);
    for (auto& [old_key, new_key] : remap) {
      auto it = twins.find(new_key);
      // Results are redirected too. For example, old key A moved to X, X a twin of live Y, so A
      // now maps to Y.
      if (it != twins.end()) new_key = it->second;
    }
  }
  return remap;
}

void Heap::offset_proto_refs(std::uint32_t base, std::span<const HeapKey> keys) {
  for (HeapKey key : keys) {
    HeapObject* obj = get_mut(key);
    if (obj == nullptr) continue;
    ClosureTemplate* tmpl = obj->as_closure_template();
    if (tmpl == nullptr || !tmpl->clauses) continue;
    // A new clause list is built rather than edited in place, so any other holder of the shared
    // list keeps its indexes. With base 40, a clause proto_idx of 3 becomes 43.
    auto clauses = std::make_shared<std::vector<ClauseInfo>>(*tmpl->clauses);
    for (ClauseInfo& clause : *clauses) {
      clause.proto_idx += base;
      if (clause.guard_proto_idx) *clause.guard_proto_idx += base;
    }
    tmpl->clauses = std::move(clauses);
  }
}

// ---------------------------------------------------------------------------------------------
// Invariants

std::string Heap::verify_live_bytes() const {
  // Right after a collection every object is live: measured over all of them, the bytes must be
  // what marking measured from the roots.
  AddressSet seen;
  std::vector<HeapKey> keys;
  std::uint64_t bytes = 0;
  for_each_live([&](HeapKey, const GcCell& c) {
    bytes += persist::SlotMap<GcCell>::kSlotBytes;
    // seen is shared across all objects, as in marking, so shared nodes count once. Child keys are
    // discarded because each child is counted on its own visit.
    scan_object(c.obj, keys, seen, bytes);
    keys.clear();
  });
  // A mismatch means marking missed bytes or counted some twice.
  if (bytes == live_bytes_) return {};
  return "live objects hold " + std::to_string(bytes) + " bytes, marking measured " + std::to_string(live_bytes_);
}

std::string Heap::verify() const {
  std::string problem;
  auto report = [&](std::string text) {
    // Only the first report is kept, and later checks still run.
    if (problem.empty()) problem = std::move(text);
  };
  auto describe = [](HeapKey k) {
    return "slot " + std::to_string(k.index) + " v" + std::to_string(k.version);
  };

  for_each_live([&](HeapKey key, const GcCell& c) {
    c.obj.for_each_key([&](HeapKey child) {
      if (!objects_.contains(child))
        report("object " + describe(key) + " refers to dead key " + describe(child));
    });
    if (c.marked) report("object " + describe(key) + " is still marked");
    if (auto h = c.content_hash()) {
      const InternTable* table = table_for(c.obj.kind());
      if (table == nullptr) {
        report("object " + describe(key) + " of a kind that is never interned has a content hash");
        // A cell of a kind that is never interned gets no table checks, because there is no table
        // to check against.
        return;
      }
      if (table->find(*h, [&](HeapKey k) { return k == key; }) == nullptr)
        report("interned object " + describe(key) + " is missing from its intern table");
      if (content_hash_of(c.obj) != h)
        report("interned object " + describe(key) + " no longer matches its content hash");
      // The object itself is excluded, so this finds only a second interned object of equal
      // content.
      const HeapKey* twin = table->find(*h, [&](HeapKey other) {
        if (other == key) return false;
        const GcCell* oc = objects_.get(other);
        return oc != nullptr && oc->is_interned() && structurally_equal(oc->obj, c.obj);
      });
      if (twin != nullptr)
        report("interned objects " + describe(key) + " and " + describe(*twin) + " have equal content");
    }
  });
  // The reverse direction: every table entry must name a live cell of that kind with the same
  // hash.
  for (HeapKind kind : {HeapKind::String, HeapKind::Seq, HeapKind::Set, HeapKind::Map, HeapKind::Variant}) {
    table_for(kind)->for_each([&](std::uint64_t hash, HeapKey key) {
      const GcCell* c = objects_.get(key);
      if (c == nullptr) {
        report("intern table entry " + describe(key) + " outlived its object");
        return;
      }
      if (c->obj.kind() != kind || c->content_hash() != hash)
        report("intern table entry " + describe(key) + " disagrees with its cell");
    });
  }
  return problem;
}

}  // namespace quarvel::vm
