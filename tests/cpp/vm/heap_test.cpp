// The heap: interning, content hashes, the collector and its threshold, collisions, and merging a
// compiled unit's heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "persist/siphash.h"
#include "persist/slot_map.h"
#include "vm/heap.h"

namespace quarvel::vm {
namespace {

VMValue I(std::int64_t i) { return VMValue::integer(i); }
VMValue F(double d) { return VMValue::floating(d); }
VMValue R(HeapKey k) { return VMValue::heap_ref(k); }

// The kind tag is part of the content, so a vector and a list with the same items are different
// contents.
SeqData seq(SeqKind kind, std::initializer_list<VMValue> items) { return SeqData{ValueVector::from(items), kind}; }
SeqData vec(std::initializer_list<VMValue> items) { return seq(SeqKind::Vector, items); }
SeqData list(std::initializer_list<VMValue> items) { return seq(SeqKind::List, items); }

// ValueSet::insert returns a new set rather than changing this one, so each result must be
// assigned back.
ValueSet set_of(std::initializer_list<VMValue> items) {
  ValueSet s;
  for (const VMValue& v : items) s = s.insert(v);
  return s;
}

// A closure with no clauses and no captures, allocated without collecting; its value has no
// content hash, so a vector holding it cannot be interned, as ContentWithoutHashIsStoredUninterned
// checks.
HeapKey closure(Heap& heap) { return heap.alloc_no_gc(Closure{std::make_shared<const std::vector<ClauseInfo>>(), {}}); }

// ---------------------------------------------------------------------------------------------
// Interning

TEST(HeapInterning, SameContentSameKeyAndKindsDiffer) {
  Heap heap;
  const HeapKey a = heap.intern_seq(vec({I(1), I(2)}));
  const HeapKey b = heap.intern_seq(vec({I(1), I(2)}));
  const HeapKey l = heap.intern_seq(list({I(1), I(2)}));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, l);
  EXPECT_NE(heap.intern_seq(vec({I(1)})), heap.intern_seq(vec({F(1.0)})));  // same tag required
  EXPECT_EQ(heap.intern_string("abc"), heap.intern_string("abc"));
  EXPECT_NE(heap.intern_string("abc"), heap.intern_string("abd"));
  EXPECT_TRUE(heap.cell(a)->is_interned());
  // Six objects: the second vec([1 2]) and the second "abc" returned existing keys, while the
  // list, vec([1]), vec([1.0]) and "abd" each needed a new one.
  EXPECT_EQ(heap.live_count(), 6u);

  // Sets and maps intern by content, so insertion order does not change the key; a changed value,
  // 5 instead of 4, gives a different key.
  const HeapKey s1 = heap.intern_set(set_of({I(1), I(2), I(3)}));
  const HeapKey s2 = heap.intern_set(set_of({I(3), I(2), I(1)}));
  EXPECT_EQ(s1, s2);
  ValueMap m1 = ValueMap().insert(I(1), I(2)).insert(I(3), I(4));
  ValueMap m2 = ValueMap().insert(I(3), I(4)).insert(I(1), I(2));
  EXPECT_EQ(heap.intern_map(m1), heap.intern_map(m2));
  EXPECT_NE(heap.intern_map(m1), heap.intern_map(ValueMap().insert(I(1), I(2)).insert(I(3), I(5))));
  // Variants with the same fields but a different first field are different contents.
  EXPECT_EQ(heap.intern_variant({0x101, {I(1)}}), heap.intern_variant({0x101, {I(1)}}));
  EXPECT_NE(heap.intern_variant({0x101, {I(1)}}), heap.intern_variant({0x102, {I(1)}}));
}

TEST(HeapInterning, NestedContentComparesStructurally) {
  Heap heap;
  // Two separate string objects with the same text, then two vectors pointing at them; the keys
  // differ at every level.
  const HeapKey s1 = heap.alloc_no_gc(HeapObject::string("x"));
  const HeapKey s2 = heap.alloc_no_gc(HeapObject::string("x"));
  const HeapKey inner1 = heap.alloc_no_gc(HeapObject(vec({R(s1)})));
  const HeapKey inner2 = heap.alloc_no_gc(HeapObject(vec({R(s2)})));
  // Interning compares through references by content, so the outer vectors count as the same
  // content even though they hold different keys.
  EXPECT_EQ(heap.intern_seq(vec({R(inner1)})), heap.intern_seq(vec({R(inner2)})));
  EXPECT_TRUE(heap.values_equal(R(inner1), R(inner2)));
  EXPECT_FALSE(heap.values_equal(I(1), F(1.0)));
}

TEST(HeapInterning, ContentWithoutHashIsStoredUninterned) {
  Heap heap;
  // The closure's value has no hash, so a vector holding it cannot enter the intern table: each
  // intern_seq stores a fresh uninterned object.
  const HeapKey c = closure(heap);
  const HeapKey a = heap.intern_seq(vec({R(c)}));
  const HeapKey b = heap.intern_seq(vec({R(c)}));
  EXPECT_NE(a, b);
  EXPECT_FALSE(heap.cell(a)->is_interned());
  EXPECT_FALSE(heap.hash_vmvalue(R(a)).has_value());
  // A key that was never allocated also yields no hash rather than failing.
  EXPECT_FALSE(heap.hash_vmvalue(R(HeapKey{999, 1})).has_value());  // dead key
}

TEST(HeapInterning, CollidingHashesKeepEveryContentFindable) {
  Heap heap;
  // With every hash forced to 0, interning can only tell contents apart by comparing them, so each
  // lookup has to look at every entry under that one hash.
  heap.set_hash_mask_for_testing(0);  // every content hash becomes 0
  const HeapKey a = heap.intern_seq(vec({I(1), I(2)}));
  const HeapKey b = heap.intern_seq(vec({I(3), I(4)}));
  const HeapKey s = heap.intern_string("a");
  const HeapKey t = heap.intern_string("b");
  EXPECT_NE(a, b);
  EXPECT_NE(s, t);
  EXPECT_EQ(heap.cell(a)->content_hash(), heap.cell(b)->content_hash());
  // The second round runs after a collection has rebuilt the tables, checking that rebuilding
  // keeps every colliding entry findable; verify returns an empty string when it finds no broken
  // invariant.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(heap.intern_seq(vec({I(1), I(2)})), a);
    EXPECT_EQ(heap.intern_seq(vec({I(3), I(4)})), b);
    EXPECT_EQ(heap.intern_string("a"), s);
    EXPECT_EQ(heap.intern_string("b"), t);
    std::vector<HeapKey> roots{a, b, s, t};
    heap.collect(roots);  // the rebuilt tables keep both entries of one hash
    EXPECT_EQ(heap.verify(), "");
  }
}

// ---------------------------------------------------------------------------------------------
// Content hashes

std::uint64_t sip(std::initializer_list<std::uint8_t> bytes) {
  // Hashes a byte list with SipHash-1-3 under the fixed keys that the expectations below assume
  // the heap uses.
  std::vector<std::uint8_t> v(bytes);
  return persist::siphash13(v.data(), v.size(), 0, 0);
}

// Appends the n low bytes of v, least significant first: v = 2 and n = 4 add 02 00 00 00.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t sip(const std::vector<std::uint8_t>& v) { return persist::siphash13(v.data(), v.size(), 0, 0); }

// Each scalar stream is one leading byte that differs per kind, then the payload in little-endian
// order: an int is eight bytes, so -1 is eight 0xFF bytes; a ratio is numerator then denominator;
// symbols and keywords take four bytes, native functions two.
TEST(HeapHash, ScalarsAndStringsHashTheirExactByteStream) {
  Heap heap;
  EXPECT_EQ(heap.hash_vmvalue(VMValue::nil()), sip({0}));
  EXPECT_EQ(heap.hash_vmvalue(VMValue::boolean(true)), sip({1, 1}));
  EXPECT_EQ(heap.hash_vmvalue(VMValue::boolean(false)), sip({1, 0}));
  EXPECT_EQ(heap.hash_vmvalue(I(5)), sip({2, 5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(heap.hash_vmvalue(I(-1)), sip({2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(heap.hash_vmvalue(F(1.5)), sip({3, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
  EXPECT_EQ(heap.hash_vmvalue(VMValue::ratio(1, 2)), sip({4, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(heap.hash_vmvalue(VMValue::symbol(0x01020304)), sip({5, 4, 3, 2, 1}));
  EXPECT_EQ(heap.hash_vmvalue(VMValue::keyword(7)), sip({6, 7, 0, 0, 0}));
  EXPECT_EQ(heap.hash_vmvalue(VMValue::native_fn(0x0102)), sip({7, 2, 1}));
  const HeapKey s = heap.alloc_no_gc(HeapObject::string("ab"));
  // A string's stream is its leading byte, its text bytes, then 0xFF.
  EXPECT_EQ(heap.hash_vmvalue(R(s)), sip({8, 'a', 'b', 0xFF}));
  // The intern table's hash of a string uses a different leading byte from the value hash, so the
  // two hashes of one text differ.
  EXPECT_EQ(Heap::string_intern_hash("ab"), sip({7, 'a', 'b', 0xFF}));
  // An interned string still hashes as a value with its own stream, not its interning hash.
  EXPECT_EQ(heap.hash_vmvalue(R(heap.intern_string("ab"))), sip({8, 'a', 'b', 0xFF}));
}

TEST(HeapHash, CollectionsHashTheirExactByteStream) {
  Heap heap;
  // Each element's 64-bit hash is written into its parent's stream, not the element's own bytes.
  const std::uint64_t h1 = *heap.hash_vmvalue(I(1)), h2 = *heap.hash_vmvalue(I(2));

  // A vector's stream: leading byte, then 1 for vector (0 for list), a four-byte count, then each
  // element's hash in order; for [1 2] that is count 2 followed by h1 and h2.
  std::vector<std::uint8_t> v = {10, 1};
  append_le(v, 2, 4);
  append_le(v, h1, 8);
  append_le(v, h2, 8);
  const HeapKey vk = heap.alloc_no_gc(HeapObject(vec({I(1), I(2)})));
  EXPECT_EQ(heap.hash_vmvalue(R(vk)), sip(v));
  // Only the vector/list byte changes, so the list (1 2) must hash to the patched stream;
  // compute_collection_hash works on an object not yet in the heap.
  v[1] = 0;
  EXPECT_EQ(heap.compute_collection_hash(HeapObject(list({I(1), I(2)}))), sip(v));

  std::vector<std::uint8_t> s = {11};
  append_le(s, 2, 4);
  // A set folds its element hashes with XOR, so order does not matter: {2 1} gives h1 ^ h2 just as
  // {1 2} would.
  append_le(s, h1 ^ h2, 8);
  EXPECT_EQ(heap.compute_collection_hash(HeapObject(set_of({I(2), I(1)}))), sip(s));

  std::vector<std::uint8_t> m = {12};
  append_le(m, 1, 4);
  // A map with the single entry 1 to 2 contributes its key hash times 31 plus its value hash,
  // after a count of 1.
  append_le(m, h1 * 31 + h2, 8);
  EXPECT_EQ(heap.compute_collection_hash(HeapObject(ValueMap().insert(I(1), I(2)))), sip(m));

  std::vector<std::uint8_t> var = {13};
  // A variant's stream carries its four-byte tag, then each field's hash.
  append_le(var, 0x105, 4);
  append_le(var, h1, 8);
  EXPECT_EQ(heap.compute_collection_hash(HeapObject(VariantInstance{0x105, {I(1)}})), sip(var));

  // A nested collection contributes its own hash, cached or not.
  const HeapKey interned = heap.intern_seq(vec({I(1), I(2)}));
  const HeapKey outer1 = heap.alloc_no_gc(HeapObject(vec({R(interned)})));
  const HeapKey outer2 = heap.alloc_no_gc(HeapObject(vec({R(vk)})));
  // The outer vectors hold different keys, one to an interned and one to an uninterned [1 2], yet
  // hash alike.
  EXPECT_EQ(heap.hash_vmvalue(R(outer1)), heap.hash_vmvalue(R(outer2)));
  // Strings are not collections, so compute_collection_hash gives no value for them.
  EXPECT_FALSE(heap.compute_collection_hash(HeapObject::string("x")).has_value());
}

TEST(HeapHash, SetAndMapHashesIgnoreInsertionOrder) {
  Heap heap;
  std::vector<VMValue> items;
  // 200 distinct keys, multiples of 7919, are inserted once forward and once backward; the
  // backward map pairs each key with the same index as the forward map, so both maps hold
  // identical entries.
  for (int i = 0; i < 200; ++i) items.push_back(I(i * 7919));
  ValueSet forward, backward;
  ValueMap mf, mb;
  for (std::size_t i = 0; i < items.size(); ++i) {
    forward = forward.insert(items[i]);
    backward = backward.insert(items[items.size() - 1 - i]);
    mf = mf.insert(items[i], I(static_cast<std::int64_t>(i)));
    mb = mb.insert(items[items.size() - 1 - i], I(static_cast<std::int64_t>(items.size() - 1 - i)));
  }
  EXPECT_EQ(heap.compute_collection_hash(HeapObject(forward)), heap.compute_collection_hash(HeapObject(backward)));
  EXPECT_EQ(heap.compute_collection_hash(HeapObject(mf)), heap.compute_collection_hash(HeapObject(mb)));
  // Dropping one element must change the set hash, so the fold does not lose information about
  // membership.
  EXPECT_NE(heap.compute_collection_hash(HeapObject(forward)),
            heap.compute_collection_hash(HeapObject(forward.erase(items[0]))));
}

TEST(HeapHash, DeeplyNestedDataNeedsNoDeepRecursion) {
  Heap heap;
  HeapKey a = heap.alloc_no_gc(HeapObject(vec({})));
  HeapKey b = heap.alloc_no_gc(HeapObject(vec({})));
  // Two separate chains of 200000 vectors, each holding an index and a reference to the previous
  // one; hashing, both equalities and the collector must walk them without a call per level.
  for (int i = 0; i < 200000; ++i) {
    a = heap.alloc_no_gc(HeapObject(vec({I(i), R(a)})));
    b = heap.alloc_no_gc(HeapObject(vec({I(i), R(b)})));
  }
  EXPECT_EQ(heap.hash_vmvalue(R(a)), heap.hash_vmvalue(R(b)));
  EXPECT_TRUE(heap.values_equal(R(a), R(b)));
  EXPECT_TRUE(heap.language_equal(R(a), R(b)));
  std::vector<HeapKey> roots{a};
  heap.collect(roots);
  // Only chain a is rooted: its 200000 vectors plus the empty vector at its bottom make 200001,
  // and all of chain b is freed.
  EXPECT_EQ(heap.live_count(), 200001u);
}

// ---------------------------------------------------------------------------------------------
// Collection

TEST(HeapCollection, SurvivorsSurviveAndGarbageIsFreed) {
  // The atom is the only root; s and v live only because the atom reaches v and v reaches s.
  Heap heap;
  const HeapKey s = heap.alloc_no_gc(HeapObject::string("kept"));
  const HeapKey v = heap.alloc_no_gc(HeapObject(vec({R(s)})));
  const HeapKey atom = heap.alloc_no_gc(AtomCell{R(v)});
  const HeapKey garbage = heap.alloc_no_gc(HeapObject::string("garbage"));
  // An interned object that refers to garbage is freed too; being in the intern table does not
  // keep it alive.
  const HeapKey garbage_vec = heap.intern_seq(vec({R(garbage)}));
  std::vector<HeapKey> roots{atom};
  heap.collect(roots);
  EXPECT_NE(heap.get(s), nullptr);
  EXPECT_NE(heap.get(v), nullptr);
  EXPECT_NE(heap.get(atom), nullptr);
  EXPECT_EQ(heap.get(garbage), nullptr);
  EXPECT_EQ(heap.get(garbage_vec), nullptr);
  EXPECT_EQ(heap.live_count(), 3u);
  // Mark bits are cleared after the collection, so the next one starts with every cell unmarked.
  EXPECT_FALSE(heap.cell(atom)->marked);
  // The freed interned vector is gone from its table: interning again makes a new object.
  EXPECT_NE(heap.intern_seq(vec({R(s)})), garbage_vec);
}

// Each root is a different object kind whose only references lead to fresh leaf strings; if
// marking skipped any field, that leaf would be freed and the live count would drop by more than
// the five garbage strings.
TEST(HeapCollection, EveryKindMarksWhatItRefersTo) {
  Heap heap;
  std::vector<HeapKey> leaves;
  auto leaf = [&] {
    leaves.push_back(heap.alloc_no_gc(HeapObject::string("leaf")));
    return leaves.back();
  };
  std::vector<HeapKey> roots;
  roots.push_back(heap.alloc_no_gc(HeapObject(set_of({R(leaf())}))));
  roots.push_back(heap.alloc_no_gc(HeapObject(ValueMap().insert(R(leaf()), R(leaf())))));
  roots.push_back(heap.alloc_no_gc(Closure{std::make_shared<const std::vector<ClauseInfo>>(), {R(leaf())}}));
  // A continuation refers to leaves through its stack segment, a captured frame's closure, a
  // captured handler's closure and dispatch table, and its body closure.
  Continuation k;
  k.stack_segment = {R(leaf())};
  CapturedFrame frame;
  frame.closure = leaf();
  k.frames.push_back(frame);
  CapturedHandler h;
  h.handler_closure = leaf();
  h.dispatch_table = leaf();
  k.handlers.push_back(h);
  k.body_closure = leaf();
  roots.push_back(heap.alloc_no_gc(HeapObject(std::move(k))));
  roots.push_back(heap.alloc_no_gc(KeyBox{R(leaf())}));
  // Each optic form holds keys in different places: both parts of Compose, both of Custom, the key
  // and the compared value of Compare, and the key of First.
  roots.push_back(heap.alloc_no_gc(OpticKind(OpticKind::Compose{{leaf(), leaf()}})));
  roots.push_back(heap.alloc_no_gc(OpticKind(OpticKind::Custom{leaf(), leaf()})));
  roots.push_back(heap.alloc_no_gc(OpticKind(OpticKind::Compare{leaf(), CompareOp::Gt, R(leaf())})));
  roots.push_back(heap.alloc_no_gc(OpticKind(OpticKind::First{leaf()})));
  roots.push_back(heap.alloc_no_gc(VariantInstance{0x100, {R(leaf())}}));
  const std::size_t garbage = 5;
  for (std::size_t i = 0; i < garbage; ++i) heap.alloc_no_gc(HeapObject::string("garbage"));
  const std::size_t before = heap.live_count();
  heap.collect(roots);
  EXPECT_EQ(heap.live_count(), before - garbage);
  for (HeapKey k2 : leaves) EXPECT_NE(heap.get(k2), nullptr);
}

// What one string object holds: its slot and its text's buffer.
std::uint64_t string_bytes(std::size_t length) {
  // A string costs one slot in the cell map plus its text's buffer.
  return persist::SlotMap<GcCell>::kSlotBytes + syntax::SharedString(std::string(length, 'x')).buffer_bytes();
}

// The threshold is the live bytes after the collection (times the ratio), but at least the floor.
TEST(HeapCollection, ThresholdFollowsTheLiveBytesAboveAFloor) {
  // Cases range from no survivors, where the threshold can only be the floor, up to twenty 1 MiB
  // strings.
  const std::size_t mib = std::size_t{1} << 20;
  struct Case {
    std::size_t survivors, length;
  } cases[] = {{0, 1}, {300, 10}, {3, mib}, {6, mib}, {20, mib}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.survivors);
    Heap heap;
    // A fresh heap starts at the floor before any collection.
    EXPECT_EQ(heap.collection_threshold_bytes(), kGcMinBytes);
    std::vector<HeapKey> roots;
    for (std::size_t i = 0; i < c.survivors; ++i)
      roots.push_back(heap.alloc_no_gc(HeapObject::string(std::string(c.length, 'x'))));
    // 50 small garbage strings are freed by the collection and must not count in the live bytes.
    for (std::size_t i = 0; i < 50; ++i) heap.alloc_no_gc(HeapObject::string("garbage"));
    heap.collect(roots);
    const std::uint64_t live = c.survivors * string_bytes(c.length);
    const HeapStats stats = heap.stats();
    EXPECT_EQ(stats.live_objects, c.survivors);
    EXPECT_EQ(stats.live_bytes_after_collection, live);
    // The collection resets the allocation counter, and afterwards the heap weighs exactly its
    // survivors.
    EXPECT_EQ(stats.bytes_allocated_since_collection, 0u);
    EXPECT_EQ(stats.heap_bytes, live);
    EXPECT_EQ(stats.collections, 1u);
    EXPECT_EQ(stats.collection_threshold_bytes, std::max(live * kGcAllocationRatio, kGcMinBytes));
  }
}

TEST(HeapCollection, CollectionPointWaitsForTheThresholdBytes) {
  // Under GC stress every collection point collects, so the collection counts below would not
  // hold.
  if (collector_debug_modes.stress) GTEST_SKIP() << "every collection point collects under GC stress";
  Heap heap;
  const std::size_t length = 64 * 1024;
  const std::uint64_t each = string_bytes(length);
  // The most allocations of size each whose total stays strictly below the floor: with a floor of
  // 10 and each of 3, (10 - 1) / 3 = 3 allocations, totalling 9.
  const std::uint64_t below = (kGcMinBytes - 1) / each;  // allocations that stay under the floor
  // alloc is a collection point and gets no roots here, so any collection would free everything.
  for (std::uint64_t i = 0; i < below; ++i) heap.alloc(HeapObject::string(std::string(length, 'g')), {});
  EXPECT_EQ(heap.collections(), 0u);
  EXPECT_EQ(heap.bytes_allocated_since_collection(), below * each);
  // The check runs before storing: the counter was still below the floor, so this call stores
  // without collecting and pushes the counter to the floor or past it.
  heap.alloc(HeapObject::string(std::string(length, 'g')), {});  // below the floor when it ran
  EXPECT_EQ(heap.collections(), 0u);
  EXPECT_GE(heap.bytes_allocated_since_collection(), kGcMinBytes);
  // Now the counter is at or above the floor, so the call collects first, freeing every unrooted
  // string, then stores; only this small string remains and counts.
  heap.alloc(HeapObject::string("g"), {});  // at the floor: collects, then stores
  EXPECT_EQ(heap.collections(), 1u);
  EXPECT_EQ(heap.live_count(), 1u);
  EXPECT_EQ(heap.bytes_allocated_since_collection(), string_bytes(1));
}

TEST(HeapCollection, InhibitDepthPreventsCollection) {
  Heap heap;
  const std::string big(std::size_t{1} << 20, 'g');
  {
    // While the scope holds the inhibit depth above zero, should_collect stays false however much
    // is allocated, here six 1 MiB strings.
    GcInhibitScope inhibit(heap);
    for (int i = 0; i < 6; ++i) heap.alloc(HeapObject::string(big), {});
    EXPECT_FALSE(heap.should_collect());
    EXPECT_EQ(heap.live_count(), 6u);
    EXPECT_EQ(heap.collections(), 0u);
  }
  // Leaving the scope restores depth 0, so the next allocation collects the six unrooted strings
  // before storing.
  EXPECT_EQ(heap.gc_inhibit_depth, 0u);
  heap.alloc(HeapObject::string("g"), {});
  EXPECT_EQ(heap.collections(), 1u);
  EXPECT_EQ(heap.live_count(), 1u);
}

// Pinned keys are roots of every collection until their scope ends; a scope that pins nothing new
// (a nested run) leaves the outer pins in place.
TEST(HeapCollection, PinScopesKeepWhatTheyHandOut) {
  Heap heap;
  HeapKey outer, inner, unpinned;
  {
    // A PinScope that pins new keys: each key handed out while it is innermost becomes a root of
    // every collection.
    PinScope pins(heap);
    outer = heap.alloc_no_gc(HeapObject::string("outer"));
    {
      // Passing false turns pinning off for this scope, so unpinned is not protected.
      PinScope nested(heap, false);
      unpinned = heap.alloc_no_gc(HeapObject::string("nested run"));
      {
        PinScope native(heap);
        inner = heap.intern_string("inner");
        // Handing out an existing interned key pins it again, so the count is 3: outer, inner, and
        // inner a second time; the unpinned string is not counted.
        EXPECT_EQ(heap.intern_string("inner"), inner);  // an interned twin handed out is pinned too
        EXPECT_EQ(heap.pinned_count(), 3u);
        heap.collect({});
        EXPECT_TRUE(heap.contains(inner));
      }
      // Leaving the native scope drops its pins and restores the enclosing scope's setting, which
      // is off.
      EXPECT_TRUE(heap.pin_new_keys == false);
      // inner and unpinned are now unrooted and freed; outer is still pinned by the outermost
      // scope.
      heap.collect({});
      EXPECT_FALSE(heap.contains(inner));
      EXPECT_FALSE(heap.contains(unpinned));
      EXPECT_TRUE(heap.contains(outer));
    }
    // Leaving the nested scope restores pinning, with only outer still pinned.
    EXPECT_TRUE(heap.pin_new_keys);
    EXPECT_EQ(heap.pinned_count(), 1u);
  }
  EXPECT_FALSE(heap.pin_new_keys);
  EXPECT_EQ(heap.pinned_count(), 0u);
  // With no scope left nothing is pinned, so outer is freed.
  heap.collect({});
  EXPECT_FALSE(heap.contains(outer));
}

// A new version of a collection counts only the nodes it does not share; the live bytes count
// shared nodes once, so two versions weigh little more than one.
TEST(HeapBytes, VersionsOfACollectionShareTheirNodes) {
  Heap heap;
  ValueVector::Builder builder;
  // 10000 integers make a vector large enough that a one-element change clearly costs far less
  // than a copy.
  for (int i = 0; i < 10000; ++i) builder.push_back(I(i));
  const HeapKey big = heap.alloc_no_gc(HeapObject::vector(builder.build()));
  const std::uint64_t first = heap.bytes_allocated_since_collection();
  EXPECT_GT(first, 10000u * sizeof(VMValue));
  // set returns a new version and leaves big as it was; only the nodes on the path to index 5000
  // are new.
  const HeapKey next = heap.alloc_no_gc(HeapObject::vector(heap.get(big)->as_seq()->data.set(5000, I(-1))));
  const std::uint64_t second = heap.bytes_allocated_since_collection() - first;
  EXPECT_LT(second, 2048u) << "a changed path, not a copy";

  // Only big is kept, so next is freed and the live bytes equal what big alone cost.
  heap.collect(std::vector<HeapKey>{big});
  const std::uint64_t one = heap.live_bytes_after_collection();
  EXPECT_EQ(one, first);
  // again shares big's unchanged nodes, so keeping both adds just the new path, the same amount as
  // the first changed version.
  const HeapKey again = heap.alloc_no_gc(HeapObject::vector(heap.get(big)->as_seq()->data.set(5000, I(-1))));
  heap.collect(std::vector<HeapKey>{big, again});
  EXPECT_EQ(heap.live_bytes_after_collection(), one + second);
  // verify_live_bytes recounts the live objects and returns an empty string when the total
  // matches.
  EXPECT_EQ(heap.verify_live_bytes(), "");
  (void)next;
}

// What each kind of object brings: strings their text, maps and sets their nodes, closures and
// variants their arrays; an interned twin shares its original's text.
TEST(HeapBytes, ObjectsCountWhatTheyHold) {
  Heap heap;
  const std::uint64_t slot = persist::SlotMap<GcCell>::kSlotBytes;
  // Measures how much one allocation raises the count of bytes allocated since the last
  // collection.
  auto added = [&heap](auto&& make) {
    const std::uint64_t before = heap.bytes_allocated_since_collection();
    make();
    return heap.bytes_allocated_since_collection() - before;
  };
  const std::string text(1000, 't');
  EXPECT_EQ(added([&] { heap.alloc_no_gc(HeapObject::string(text)); }), string_bytes(1000));
  const HeapKey original = heap.alloc_no_gc(HeapObject::string("shared text"));
  // The new interned string shares original's text buffer, so only a slot is added.
  EXPECT_EQ(added([&] { heap.intern_object(HeapObject(*heap.get(original)->as_string())); }), slot);
  // A variant adds its slot and its fields, four values here; a closure with no clause array adds
  // its slot and its three captures.
  EXPECT_EQ(added([&] { heap.alloc_no_gc(VariantInstance{0x100, std::vector<VMValue>(4)}); }),
            slot + 4 * sizeof(VMValue));
  EXPECT_EQ(added([&] { heap.alloc_no_gc(Closure{nullptr, std::vector<VMValue>(3)}); }), slot + 3 * sizeof(VMValue));
  // A set keeps its elements in nodes that cost more than the values themselves, so it weighs more
  // than a slot and three values; an empty map costs only its slot.
  EXPECT_GT(added([&] { heap.alloc_no_gc(HeapObject(set_of({I(1), I(2), I(3)}))); }), slot + 3 * sizeof(VMValue));
  EXPECT_EQ(added([&] { heap.alloc_no_gc(HeapObject(ValueMap())); }), slot);
}

TEST(HeapCollection, DeadKeyReadsAsNoneAfterItsSlotIsReused) {
  Heap heap;
  const HeapKey old_key = heap.alloc_no_gc(HeapObject::string("old"));
  // The collection frees the string, and the next allocation takes its slot again with a new
  // version number.
  heap.collect({});
  const HeapKey new_key = heap.alloc_no_gc(HeapObject::string("new"));
  EXPECT_EQ(new_key.index, old_key.index);
  EXPECT_NE(new_key.version, old_key.version);
  // The old key's version no longer matches the slot, so both lookups give null instead of the new
  // string.
  EXPECT_EQ(heap.get(old_key), nullptr);
  EXPECT_EQ(heap.get_mut(old_key), nullptr);
  EXPECT_EQ(heap.get(new_key)->as_string()->view(), "new");
  // Keys are compared before contents: identical keys are equal even when dead, while a dead key
  // and a live one are not.
  EXPECT_FALSE(heap.values_equal(R(old_key), R(new_key)));
  EXPECT_FALSE(heap.language_equal(R(old_key), R(new_key)));
  EXPECT_TRUE(heap.values_equal(R(old_key), R(old_key)));  // equal keys are equal
}

TEST(HeapCollection, VerifyReportsADanglingReference) {
  Heap heap;
  const HeapKey s = heap.alloc_no_gc(HeapObject::string("s"));
  const HeapKey v = heap.alloc_no_gc(HeapObject(vec({R(s)})));
  EXPECT_EQ(heap.verify(), "");
  // Only s is a root, so v is freed while s stays.
  heap.collect(std::vector<HeapKey>{s});  // frees v only
  const HeapKey w = heap.alloc_no_gc(HeapObject(vec({R(v)})));
  // w now refers to v's freed key, and verify reports it with a message containing "dead key".
  EXPECT_NE(heap.verify().find("dead key"), std::string::npos);
  (void)w;
}

// ---------------------------------------------------------------------------------------------
// Merging a compiled unit

TEST(HeapImport, MovesObjectsRewritesKeysAndReusesInternedTwins) {
  Heap vm_heap;
  const HeapKey existing = vm_heap.intern_seq(vec({I(1), I(2)}));
  // The extra string leaves two objects in this heap before the import, matching the later count
  // of 2 + 5.
  vm_heap.alloc_no_gc(HeapObject::string("padding"));

  Heap unit;
  // The unit holds six objects: a plain string, a vector twin of one in the vm heap, a set and a
  // vector referring to them, a new interned vector, and a closure template.
  const HeapKey u_str = unit.alloc_no_gc(HeapObject::string("s"));
  const HeapKey u_twin = unit.intern_seq(vec({I(1), I(2)}));
  const HeapKey u_set = unit.intern_set(set_of({R(u_twin)}));
  const HeapKey u_vec = unit.alloc_no_gc(HeapObject(vec({R(u_str), R(u_twin)})));
  const HeapKey u_new = unit.intern_seq(vec({I(3)}));
  ClauseInfo clause;
  clause.proto_idx = 3;
  clause.guard_proto_idx = 4;
  ClauseInfo plain;
  plain.proto_idx = 5;
  const HeapKey u_tmpl =
      unit.alloc_no_gc(ClosureTemplate{std::make_shared<const std::vector<ClauseInfo>>(std::vector{clause, plain})});

  // import_from empties the unit into this heap and returns, for every unit key, the key its
  // object now has.
  KeyRemap map = vm_heap.import_from(unit);
  EXPECT_EQ(unit.live_count(), 0u);
  ASSERT_EQ(map.size(), 6u);
  // An interned object whose content is already interned here maps to the existing key; the other
  // five are moved, giving 2 + 5 live objects.
  EXPECT_EQ(map.at(u_twin), existing);  // the twin, not a copy
  EXPECT_EQ(vm_heap.get(map.at(u_str))->as_string()->view(), "s");
  const SeqData& moved_vec = *vm_heap.get(map.at(u_vec))->as_seq();
  // References inside moved objects are rewritten through the map, including those to the twin,
  // which now point at existing.
  EXPECT_EQ(moved_vec.data[0], R(map.at(u_str)));
  EXPECT_EQ(moved_vec.data[1], R(existing));
  EXPECT_TRUE(vm_heap.get(map.at(u_set))->as_set()->contains(R(existing)));
  // Moved interned objects enter this heap's intern tables, so interning the same content
  // afterwards returns their new keys.
  EXPECT_EQ(vm_heap.intern_seq(vec({I(3)})), map.at(u_new));  // entered into the intern table
  EXPECT_EQ(vm_heap.intern_set(set_of({R(existing)})), map.at(u_set));
  EXPECT_EQ(vm_heap.live_count(), 2u + 5u);
  EXPECT_EQ(vm_heap.verify(), "");

  std::vector<HeapKey> keys;
  for (auto& [old_key, new_key] : map) keys.push_back(new_key);
  // Adds 10 to every prototype index in the templates among the given keys: 3, 4 and 5 become 13,
  // 14 and 15, and an absent guard stays absent.
  vm_heap.offset_proto_refs(10, keys);
  const auto& clauses = *vm_heap.get(map.at(u_tmpl))->as_closure_template()->clauses;
  EXPECT_EQ(clauses[0].proto_idx, 13u);
  EXPECT_EQ(clauses[0].guard_proto_idx, 14u);
  EXPECT_EQ(clauses[1].proto_idx, 15u);
  EXPECT_FALSE(clauses[1].guard_proto_idx.has_value());

  // The twin stays the canonical object across collections.
  std::vector<HeapKey> roots{existing, map.at(u_vec)};
  // After a collection that keeps existing, interning [1 2] still returns it, so the rebuilt
  // tables hold the original rather than a copy.
  vm_heap.collect(roots);
  EXPECT_EQ(vm_heap.intern_seq(vec({I(1), I(2)})), existing);
}

TEST(HeapImport, NestedInternedConstantsFindTheirTwinsAtEveryLevel) {
  // The vm heap already holds the three nested contents, each referring to the level below.
  Heap vm_heap;
  const HeapKey inner = vm_heap.intern_seq(vec({I(1), I(2)}));
  const HeapKey outer = vm_heap.intern_set(set_of({R(inner)}));
  const HeapKey outermost = vm_heap.intern_seq(list({R(outer), R(inner)}));

  Heap unit;  // the same three contents, children interned before their parents
  const HeapKey u_inner = unit.intern_seq(vec({I(1), I(2)}));
  const HeapKey u_outer = unit.intern_set(set_of({R(u_inner)}));
  const HeapKey u_outermost = unit.intern_seq(list({R(u_outer), R(u_inner)}));
  const HeapKey u_holder = unit.alloc_no_gc(HeapObject(AtomCell{R(u_outermost)}));

  // Each unit level maps to its twin; at the upper levels this needs the children's references
  // rewritten to vm keys first, so that the contents compare equal.
  const std::size_t before = vm_heap.live_count();
  KeyRemap map = vm_heap.import_from(unit);
  EXPECT_EQ(map.at(u_inner), inner);
  EXPECT_EQ(map.at(u_outer), outer);
  EXPECT_EQ(map.at(u_outermost), outermost);
  // Only the atom holding the outermost level is new, and its reference is rewritten to the vm
  // heap's outermost.
  EXPECT_EQ(vm_heap.live_count(), before + 1);
  EXPECT_EQ(vm_heap.get(map.at(u_holder))->as_atom()->value, R(outermost));
  EXPECT_EQ(vm_heap.verify(), "");
}

TEST(HeapImport, SharedClauseArraysAreCopiedBeforeOffsetting) {
  Heap heap;
  ClauseInfo clause;
  clause.proto_idx = 1;
  // One clause array is shared by the template, the closure and this local pointer.
  auto shared = std::make_shared<const std::vector<ClauseInfo>>(std::vector{clause});
  const HeapKey t = heap.alloc_no_gc(ClosureTemplate{shared});
  const HeapKey c = heap.alloc_no_gc(Closure{shared, {}});
  // The template gets its own copy with the offset applied, 1 + 5 = 6; the shared array, and so
  // the closure still using it, keep 1.
  heap.offset_proto_refs(5, std::vector<HeapKey>{t, c});
  EXPECT_EQ((*heap.get(t)->as_closure_template()->clauses)[0].proto_idx, 6u);
  EXPECT_EQ((*shared)[0].proto_idx, 1u);
  EXPECT_EQ((*heap.get(c)->as_closure()->clauses)[0].proto_idx, 1u);  // only templates move
}

}  // namespace
}  // namespace quarvel::vm
