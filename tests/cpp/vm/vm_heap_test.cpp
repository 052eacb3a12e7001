// The VM's heap operations: roots, collection points that protect their arguments, canonical
// keys, map access by content, and the language's equality.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <limits>

#include "vm/vm.h"

namespace quarvel::vm {
namespace {

// Short constructors for integer, float and heap-reference values.
VMValue I(std::int64_t i) { return VMValue::integer(i); }
VMValue F(double d) { return VMValue::floating(d); }
VMValue R(HeapKey k) { return VMValue::heap_ref(k); }

// Values a test holds across collection points are rooted, as every C++ caller must do.
VMValue keep(VM& vm, VMValue v) {
  // scratch_roots is reported by vm.roots(), so a value pushed here survives later collections.
  vm.scratch_roots.push_back(v);
  return v;
}
// The string is rooted right after it is allocated, so collection points later in the test keep
// it.
VMValue str(VM& vm, std::string_view text) { return keep(vm, vm.alloc_string(text)); }
VMValue new_seq(VM& vm, SeqKind kind, std::initializer_list<VMValue> items) {
  // alloc_no_gc is what fill_to_threshold uses to pass the threshold, so it runs no collection,
  // and the new sequence can be rooted afterwards.
  return keep(vm, R(vm.heap.alloc_no_gc(HeapObject(SeqData{ValueVector::from(items), kind}))));
}
VMValue new_vec(VM& vm, std::initializer_list<VMValue> items) { return new_seq(vm, SeqKind::Vector, items); }
VMValue new_list(VM& vm, std::initializer_list<VMValue> items) { return new_seq(vm, SeqKind::List, items); }
VMValue new_closure(VM& vm) {
  // A closure with an empty clause list, enough for tests that compare closures by identity.
  return keep(vm, R(vm.heap.alloc_no_gc(Closure{std::make_shared<const std::vector<ClauseInfo>>(), {}})));
}

// Fills the heap with garbage until the next collection point collects.
void fill_to_threshold(VM& vm) {
  while (!vm.heap.should_collect()) vm.heap.alloc_no_gc(HeapObject::string("garbage"));
}

// The VM allocates the five optic objects before anything else, at indices 1 to 5, and reserves
// capacity for the stack, frames and handlers.
TEST(VMState, StartsWithTheFiveOpticsAndInitialCapacities) {
  VM vm;
  const HeapKey optics[] = {vm.optic_each, vm.optic_vals, vm.optic_keys, vm.optic_deep, vm.optic_some};
  const OpticKind::Kind kinds[] = {OpticKind::Kind::Each, OpticKind::Kind::Vals, OpticKind::Kind::Keys,
                                   OpticKind::Kind::Deep, OpticKind::Kind::Some};
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(vm.heap.get(optics[i]), nullptr);
    EXPECT_EQ(vm.heap.get(optics[i])->as_optic()->kind(), kinds[i]);
    EXPECT_EQ(optics[i].index, static_cast<std::uint32_t>(i + 1));  // allocated first, in order
  }
  EXPECT_GE(vm.stack.capacity(), 1024u);
  EXPECT_GE(vm.frames.capacity(), 64u);
  EXPECT_GE(vm.handlers.capacity(), 16u);
  EXPECT_FALSE(vm.reduced_tag.has_value());
}

// set_global adds a slot for a new key and overwrites an existing one: three sets on two keys add
// two slots; add_prototype returns the new prototype's index.
TEST(VMState, GlobalsAndPrototypes) {
  VM vm;
  const StringKey x = vm.intern("test-x"), y = vm.intern("test-y");
  const std::size_t globals = vm.global_count(), protos = vm.prototype_count();
  EXPECT_FALSE(vm.get_global(x).has_value());
  vm.set_global(x, I(1));
  vm.set_global(y, I(2));
  vm.set_global(x, I(3));
  EXPECT_EQ(vm.global_count(), globals + 2);
  EXPECT_EQ(vm.get_global(x), I(3));
  EXPECT_EQ(vm.global_slot(y), globals + 1);
  EXPECT_EQ(vm.add_prototype(Prototype{}), protos);
  EXPECT_EQ(vm.add_prototype(Prototype{}), protos + 1);
  EXPECT_EQ(vm.prototype_count(), protos + 2);
}

// The expected list is built in the order vm.roots() must report: prototype constants, optics,
// stack, globals, frame closures, handler closures and dispatch tables, external roots, registry
// singletons, scratch roots.
TEST(VMRoots, GatheredInTheDocumentedOrder) {
  VM vm;
  auto key = [&] { return vm.heap.alloc_no_gc(HeapObject::string("r")); };
  const HeapKey constant = key(), on_stack = key(), global = key(), frame_closure = key(), handler_closure = key(),
                table = key(), external = key(), singleton = key(), scratch = key();
  std::vector<HeapKey> expected;
  for (const Prototype& existing : vm.prototypes)
    for (VMValue c : existing.constants)
      if (c.is_heap_ref()) expected.push_back(c.heap_key());
  expected.push_back(constant);
  expected.insert(expected.end(), {vm.optic_each, vm.optic_vals, vm.optic_keys, vm.optic_deep, vm.optic_some});
  expected.push_back(on_stack);
  Prototype p;
  p.constants = {I(1), R(constant)};
  vm.add_prototype(p);
  // Clearing the stack leaves only the two values pushed below, and only the heap reference among
  // them is a root.
  vm.stack.clear();
  vm.stack.push_back(I(0));
  vm.stack.push_back(R(on_stack));
  vm.set_global(vm.intern("test-g"), R(global));
  for (VMValue g : vm.globals)
    if (g.is_heap_ref()) expected.push_back(g.heap_key());
  CallFrame frame;
  frame.closure = frame_closure;
  vm.frames.push_back(frame);
  Handler h;
  h.handler_closure = handler_closure;
  h.dispatch_table = table;
  vm.handlers.push_back(h);
  vm.external_roots = {external};
  VariantDef none;
  none.singleton_key = singleton;
  ASSERT_TRUE(vm.type_registry.register_type(vm.intern("T"), {none}).ok());
  vm.scratch_roots = {R(scratch)};

  std::vector<HeapKey> singletons = vm.type_registry.singleton_keys();
  EXPECT_EQ(singletons.back(), singleton);
  expected.insert(expected.end(), {frame_closure, handler_closure, table, external});
  expected.insert(expected.end(), singletons.begin(), singletons.end());
  expected.push_back(scratch);
  EXPECT_EQ(vm.roots(), expected);

  // Garbage allocated between two collections is freed by the second, so the live count returns to
  // its value after the first, and every expected root survives.
  std::vector<HeapKey> roots = vm.roots();
  vm.heap.collect(roots);
  const std::size_t live = vm.heap.live_count();
  for (int i = 0; i < 10; ++i) vm.heap.alloc_no_gc(HeapObject::string("garbage"));
  roots = vm.roots();
  vm.heap.collect(roots);
  EXPECT_EQ(vm.heap.live_count(), live);
  for (HeapKey k : expected) EXPECT_NE(vm.heap.get(k), nullptr);
}

TEST(VMAllocation, CollectionPointsProtectTheirArguments) {
  VM vm;
  const VMValue inner = str(vm, "inner");
  // Past the threshold, the next VM allocation collects; inner survives through scratch_roots
  // while the unrooted garbage strings go.
  fill_to_threshold(vm);
  const std::uint64_t before = vm.heap.collections();
  const VMValue a = vm.alloc_string("a");  // collects the garbage
  EXPECT_EQ(vm.heap.collections(), before + 1);
  EXPECT_EQ(vm.heap.get(a.heap_key())->as_string()->view(), "a");
  EXPECT_NE(vm.heap.get(inner.heap_key()), nullptr);

  // make_list keeps its elements alive through its own collection point.
  const VMValue loose = vm.alloc_string_constant("loose");
  fill_to_threshold(vm);
  // loose is not rooted by the test; it survives this collecting call only because make_list
  // protects its own elements.
  const VMValue l = vm.make_list(std::vector<VMValue>{loose, I(2)});
  ASSERT_NE(vm.heap.get(loose.heap_key()), nullptr);
  const SeqData& seq = *vm.heap.get(l.heap_key())->as_seq();
  EXPECT_EQ(seq.kind, SeqKind::List);
  EXPECT_EQ(seq.data[0], loose);
  // make_list returns an ordinary list, not an interned one.
  EXPECT_FALSE(vm.heap.cell(l.heap_key())->is_interned());

  // alloc keeps the keys inside the new object alive.
  const VMValue boxed = vm.alloc_string_constant("boxed");
  fill_to_threshold(vm);
  // The AtomCell holds boxed as its value, and alloc keeps that key alive through its collection.
  const HeapKey atom = vm.alloc(HeapObject(AtomCell{boxed}));
  EXPECT_NE(vm.heap.get(boxed.heap_key()), nullptr);
  EXPECT_EQ(vm.heap.get(atom)->as_atom()->value, boxed);

  // VM-level interning keeps the elements alive.
  const VMValue elem = vm.alloc_string_constant("elem");
  fill_to_threshold(vm);
  // intern_seq returns an interned key and keeps the sequence's element alive.
  const HeapKey interned = vm.intern_seq(SeqData{ValueVector::from({elem}), SeqKind::Vector});
  EXPECT_NE(vm.heap.get(elem.heap_key()), nullptr);
  EXPECT_TRUE(vm.heap.cell(interned)->is_interned());
  // verify is expected to report nothing after the collections these allocations triggered.
  EXPECT_EQ(vm.heap.verify(), "");
}

// While a GcInhibitScope is alive, collection points past the threshold do not collect, so both
// new objects add to the live count.
TEST(VMAllocation, InhibitedCollectionPointsDoNothing) {
  VM vm;
  fill_to_threshold(vm);
  const std::size_t live = vm.heap.live_count();
  const std::uint64_t collections = vm.heap.collections();
  GcInhibitScope inhibit(vm.heap);
  vm.alloc_string("x");
  vm.make_list({});
  EXPECT_EQ(vm.heap.collections(), collections);
  EXPECT_EQ(vm.heap.live_count(), live + 2);
}

// ---------------------------------------------------------------------------------------------
// Canonical keys and maps

TEST(VMCanonicalKeys, InternedTwinsForContentIdentityOtherwise) {
  // The first key with given content is interned in place; a later twin maps to it, and a list
  // with the same items gets a different canonical key from the vector.
  VM vm;
  const VMValue v1 = new_vec(vm, {I(1), I(2)});
  const VMValue v2 = new_vec(vm, {I(1), I(2)});
  // With no twin yet, the value itself becomes the canonical object: nothing is copied.
  const std::size_t live = vm.heap.live_count();
  const VMValue c1 = keep(vm, vm.canonicalize_key(v1));
  EXPECT_EQ(c1, v1);
  EXPECT_EQ(vm.heap.live_count(), live);
  EXPECT_TRUE(vm.heap.cell(c1.heap_key())->is_interned());
  EXPECT_EQ(vm.canonicalize_key(v2), c1);
  EXPECT_EQ(vm.canonicalize_key(c1), c1);  // already canonical
  EXPECT_NE(vm.canonicalize_key(new_list(vm, {I(1), I(2)})), c1);

  const VMValue s1 = str(vm, "key"), s2 = str(vm, "key");
  const VMValue cs = keep(vm, vm.canonicalize_key(s1));
  EXPECT_EQ(vm.canonicalize_key(s2), cs);

  // Non-heap values, and a heap reference to index 4000, come back unchanged; an atom is also
  // returned as itself.
  for (VMValue scalar : {I(1), F(2.0), VMValue::keyword(3), VMValue::nil(), R(HeapKey{4000, 1})})
    EXPECT_EQ(vm.canonicalize_key(scalar), scalar);
  const VMValue atom = keep(vm, R(vm.heap.alloc_no_gc(AtomCell{I(1)})));
  EXPECT_EQ(vm.canonicalize_key(atom), atom);
}

// A closure gives the vectors content that cannot be hashed, so each vector stays its own key and
// the map holds both.
TEST(VMCanonicalKeys, ContentWithoutHashStaysItselfWithoutACopy) {
  VM vm;
  const VMValue f = new_closure(vm);
  const VMValue a = new_vec(vm, {f});
  const VMValue b = new_vec(vm, {f});
  const std::size_t live = vm.heap.live_count();
  EXPECT_EQ(vm.canonicalize_key(a), a);
  EXPECT_EQ(vm.canonicalize_key(b), b);
  EXPECT_EQ(vm.heap.live_count(), live);
  ValueMap m = vm.map_insert(vm.map_insert(ValueMap(), a, I(1)), b, I(2));
  EXPECT_EQ(m.size(), 2u);  // distinct keys by identity
  EXPECT_EQ(vm.map_get(m, a), I(1));
  EXPECT_EQ(vm.map_get(m, b), I(2));
}

// map_insert canonicalizes keys, so a2 finds the entry stored under a1 and replaces its value.
TEST(VMCanonicalKeys, MapsFindKeysByContent) {
  VM vm;
  // Keys are allocated first: the map is a C++ local, unrooted between the calls.
  const VMValue a1 = str(vm, "a"), a2 = str(vm, "a"), v1 = new_vec(vm, {I(1)});
  ValueMap m;
  m = vm.map_insert(m, a1, I(1));
  m = vm.map_insert(m, v1, I(2));
  m = vm.map_insert(m, a2, I(3));  // replaces
  // Roots the keys as the map stores them, since the allocating lookups below could otherwise
  // collect them.
  m.for_each([&](const VMValue& k, const VMValue&) { keep(vm, k); });
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(vm.map_get(m, str(vm, "a")), I(3));
  EXPECT_EQ(vm.map_get(m, new_vec(vm, {I(1)})), I(2));
  // A list with the same items does not find the vector key.
  EXPECT_EQ(vm.map_get(m, new_list(vm, {I(1)})), std::nullopt);
  // [1] and [1.0] are = but intern apart, so a map keyed by [1] does not find [1.0].
  EXPECT_TRUE(vm.values_equal(new_vec(vm, {I(1)}), new_vec(vm, {F(1.0)})));
  EXPECT_EQ(vm.map_get(m, new_vec(vm, {F(1.0)})), std::nullopt);
  EXPECT_EQ(vm.map_get(m, str(vm, "b")), std::nullopt);
  const std::size_t live = vm.heap.live_count();
  EXPECT_EQ(vm.map_get(m, new_vec(vm, {I(9)})), std::nullopt);  // lookups allocate no twin
  // The probe vector is the only new object, so the failed lookup added no interned twin.
  EXPECT_EQ(vm.heap.live_count(), live + 1);
}

TEST(VMCanonicalKeys, MapInsertNeverCollects) {
  // The map is a C++ local that no root reaches: inserting past the collection threshold must
  // neither collect its keys and values nor anything else.
  VM vm;
  ValueMap m;
  // The keys and values of this map are never rooted, so the inserts below must not collect.
  m = vm.map_insert(m, vm.alloc_string_constant("k1"), vm.alloc_string_constant("value"));
  fill_to_threshold(vm);
  const std::uint64_t before = vm.heap.collections();
  m = vm.map_insert(m, vm.alloc_string_constant("k2"), vm.alloc_string_constant("other"));
  // The second "k1" canonicalizes to the stored key, so its value is replaced and the size stays
  // 2.
  m = vm.map_insert(m, vm.alloc_string_constant("k1"), vm.alloc_string_constant("again"));  // a twin key
  EXPECT_EQ(vm.heap.collections(), before);
  EXPECT_EQ(m.size(), 2u);
  m.for_each([&](const VMValue& k, const VMValue& v) {
    EXPECT_NE(vm.heap.get(k.heap_key()), nullptr);
    EXPECT_NE(vm.heap.get(v.heap_key()), nullptr);
  });
}

TEST(VMCanonicalKeys, CollidingHashesStayFindableThroughTheVM) {
  VM vm;
  // A mask of 0 forces colliding hashes, so keys of different content share hashes in the interned
  // lookup.
  vm.heap.set_hash_mask_for_testing(0);
  const VMValue v1 = new_vec(vm, {I(1)}), v2 = new_vec(vm, {I(2)}), x = str(vm, "x");
  ValueMap m;
  m = vm.map_insert(m, v1, I(10));
  m = vm.map_insert(m, v2, I(20));
  m = vm.map_insert(m, x, I(30));
  // After clearing, only the keys as the map holds them are rooted before the collection.
  vm.scratch_roots.clear();
  m.for_each([&](const VMValue& k, const VMValue&) { keep(vm, k); });
  std::vector<HeapKey> roots = vm.roots();
  vm.heap.collect(roots);
  EXPECT_EQ(vm.map_get(m, new_vec(vm, {I(1)})), I(10));
  EXPECT_EQ(vm.map_get(m, new_vec(vm, {I(2)})), I(20));
  EXPECT_EQ(vm.map_get(m, str(vm, "x")), I(30));
}

// A constant interned in a separately built heap, once imported and remapped, must find the key
// the VM interned earlier, both before and after another collection.
TEST(VMCanonicalKeys, ImportedConstantsFindKeysInternedByEarlierCode) {
  VM vm;
  // Earlier code stored a map under the canonical [1 2], then collections ran.
  ValueMap m = vm.map_insert(ValueMap(), new_vec(vm, {I(1), I(2)}), I(42));
  // The map is not reachable from any root, so its keys are added to external_roots to survive the
  // collection.
  m.for_each([&](const VMValue& k, const VMValue&) { vm.external_roots.push_back(k.heap_key()); });
  std::vector<HeapKey> roots = vm.roots();
  vm.heap.collect(roots);

  Heap unit;  // a compiled unit with the quoted constant '[1 2]
  const HeapKey quoted = unit.intern_seq(SeqData{ValueVector::from({I(1), I(2)}), SeqKind::Vector});
  Prototype p;
  p.constants = {R(quoted)};
  // import_from returns a map from the unit's keys to keys in the VM heap; applying it redirects
  // the quoted vector to the VM's canonical [1 2].
  KeyRemap map = vm.heap.import_from(unit);
  p.remap_heap_keys(map);
  const std::uint32_t index = vm.add_prototype(p);
  EXPECT_EQ(vm.map_get(m, vm.prototypes[index].constants[0]), I(42));
  roots = vm.roots();
  vm.heap.collect(roots);
  EXPECT_EQ(vm.map_get(m, vm.prototypes[index].constants[0]), I(42));
  EXPECT_EQ(vm.map_get(m, new_vec(vm, {I(1), I(2)})), I(42));
}

// ---------------------------------------------------------------------------------------------
// Language equality

TEST(VMEquality, NumbersCompareAcrossKinds) {
  VM vm;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    VMValue a, b;
    bool equal;
  } cases[] = {
      {I(1), F(1.0), true},
      {I(1), F(1.5), false},
      {VMValue::ratio(1, 2), F(0.5), true},
      {I(2), VMValue::ratio(4, 2), true},  // numerator = integer x denominator
      {I(2), VMValue::ratio(5, 2), false},
      {I(std::int64_t{1} << 62), VMValue::ratio(0, 4), false},  // would wrap in 64 bits
      {I(std::int64_t{1} << 62), VMValue::ratio(INT64_MIN, -2), true},
      {VMValue::ratio(1, 2), VMValue::ratio(1, 2), true},
      {VMValue::ratio(1, 2), VMValue::ratio(2, 4), false},  // same tag: both parts
      {F(nan), F(nan), false},
      {F(0.0), F(-0.0), true},
      {VMValue::nil(), VMValue::nil(), true},
      {VMValue::nil(), VMValue::boolean(false), false},
      {VMValue::symbol(1), VMValue::keyword(1), false},
      {VMValue::native_fn(2), VMValue::native_fn(2), true},
      {I(0), VMValue::nil(), false},
  };
  // Each pair is checked in both orders; for 2^62 against 0/4 the product 2^62 * 4 = 2^64 has zero
  // low 64 bits, which must not count as equal.
  for (const Case& c : cases) {
    EXPECT_EQ(vm.values_equal(c.a, c.b), c.equal);
    EXPECT_EQ(vm.values_equal(c.b, c.a), c.equal);
  }
}

// vm.values_equal treats a list and a vector with equal items as equal and compares 1 with 1.0 by
// value, while heap.values_equal does not; canonical keys for [1] and [1.0] still differ.
TEST(VMEquality, CollectionsByContent) {
  VM vm;
  EXPECT_TRUE(vm.values_equal(new_list(vm, {I(1), I(2)}), new_vec(vm, {I(1), I(2)})));
  EXPECT_FALSE(vm.heap.values_equal(new_list(vm, {I(1), I(2)}), new_vec(vm, {I(1), I(2)})));
  EXPECT_TRUE(vm.values_equal(new_vec(vm, {I(1)}), new_vec(vm, {F(1.0)})));
  EXPECT_NE(vm.canonicalize_key(new_vec(vm, {I(1)})), vm.canonicalize_key(new_vec(vm, {F(1.0)})));
  EXPECT_FALSE(vm.values_equal(new_vec(vm, {I(1)}), new_vec(vm, {I(1), I(2)})));

  // Elements are canonicalized before insertion, as map_insert does for keys, and the set object
  // is rooted once allocated.
  auto set_of = [&](std::initializer_list<VMValue> items) {
    ValueSet s;
    for (VMValue v : items) s = s.insert(keep(vm, vm.canonicalize_key(v)));
    return keep(vm, R(vm.heap.alloc_no_gc(HeapObject(s))));
  };
  const VMValue a1 = str(vm, "a"), a2 = str(vm, "a");
  // Set equality uses language equality on the elements, so {1 "a"} equals {"a" 1.0}.
  EXPECT_TRUE(vm.values_equal(set_of({I(1), a1}), set_of({a2, F(1.0)})));
  EXPECT_FALSE(vm.values_equal(set_of({I(1)}), set_of({I(2)})));

  auto map_of = [&](VMValue k, VMValue v) {
    return keep(vm, R(vm.heap.alloc_no_gc(HeapObject(vm.map_insert(ValueMap(), k, v)))));
  };
  // Map keys and values both compare by language equality: key 1 matches 1.0, and [2] matches the
  // list (2.0).
  EXPECT_TRUE(vm.values_equal(map_of(I(1), new_vec(vm, {I(2)})), map_of(F(1.0), new_list(vm, {F(2.0)}))));
  EXPECT_FALSE(vm.values_equal(map_of(I(1), I(2)), map_of(I(1), I(3))));

  // KeyBox contents compare by language equality under the VM, but not under the heap's equality.
  const VMValue box1 = R(vm.heap.alloc_no_gc(KeyBox{I(1)}));
  const VMValue box2 = R(vm.heap.alloc_no_gc(KeyBox{F(1.0)}));
  EXPECT_TRUE(vm.values_equal(box1, box2));
  EXPECT_FALSE(vm.heap.values_equal(box1, box2));

  auto regex = [&](const char* pattern) {
    return R(vm.heap.alloc_no_gc(RegexObject{std::make_shared<const re2::RE2>(pattern)}));
  };
  // Regex objects built from the same pattern are equal.
  EXPECT_TRUE(vm.values_equal(regex("a+"), regex("a+")));
  EXPECT_FALSE(vm.values_equal(regex("a+"), regex("b+")));

  // Tags 0x100 and 0x101 have the same type id and differ in variant index; instances are equal
  // when tags match and fields are equal by language equality.
  const VMValue v1 = R(vm.heap.alloc_no_gc(VariantInstance{0x100, {I(1)}}));
  const VMValue v2 = R(vm.heap.alloc_no_gc(VariantInstance{0x100, {F(1.0)}}));
  const VMValue v3 = R(vm.heap.alloc_no_gc(VariantInstance{0x101, {I(1)}}));
  EXPECT_TRUE(vm.values_equal(v1, v2));
  EXPECT_FALSE(vm.values_equal(v1, v3));

  // Closures and atoms compare by identity: equal to themselves but not to an equal-looking twin.
  const VMValue f = new_closure(vm), g = new_closure(vm);
  EXPECT_TRUE(vm.values_equal(f, f));
  EXPECT_FALSE(vm.values_equal(f, g));
  EXPECT_FALSE(vm.values_equal(R(vm.heap.alloc_no_gc(AtomCell{I(1)})), R(vm.heap.alloc_no_gc(AtomCell{I(1)}))));
  // Strings compare by content, multi-byte text included.
  const VMValue e1 = str(vm, "é"), e2 = str(vm, "é");
  EXPECT_TRUE(vm.values_equal(e1, e2));
}

}  // namespace
}  // namespace quarvel::vm
