// The two equalities: interning equality (same tags, used to find an interned twin) and the
// language's = (numeric crossover, lists equal vectors). Nested sequences, maps and variants are
// compared with an explicit work list; only a set or map key that is not found by identity
// starts a nested search.
#include <cstring>

#include "vm/heap.h"
#include "vm/int128.h"

namespace quarvel::vm {

namespace {

// Int i equals n/d exactly when n = i * d.
bool int_equals_ratio(std::int64_t i, std::int64_t n, std::int64_t d) {
  return Int128(n) == Int128::mul64(i, d);
}

double ratio_to_double(std::int64_t n, std::int64_t d) { return static_cast<double>(n) / static_cast<double>(d); }

}  // namespace

bool Heap::values_equal(VMValue x, VMValue y) const { return equal_values(x, y, EqualityMode::Interning); }

bool Heap::language_equal(VMValue x, VMValue y) const { return equal_values(x, y, EqualityMode::Language); }

bool Heap::structurally_equal(const HeapObject& a, const HeapObject& b) const {
  return equal_objects(a, b, EqualityMode::Interning);
}

// Decides a pair without looking into the heap when it can: scalars, crossover numbers and
// identical keys. Only two heap references with different keys need the heap.
enum class Shallow : std::uint8_t { Equal, Unequal, NeedsHeap };

static Shallow shallow_equal(VMValue a, VMValue b, bool crossover) {
  if (a.tag() != b.tag()) {
    if (!crossover) return Shallow::Unequal;
    if (a.tag() > b.tag()) std::swap(a, b);  // Int < Float < Ratio in tag order
    bool eq = false;
    if (a.is_int() && b.is_float()) eq = static_cast<double>(a.int_value()) == b.float_value();
    else if (a.is_int() && b.is_ratio()) eq = int_equals_ratio(a.int_value(), b.numer(), b.denom());
    else if (a.is_float() && b.is_ratio()) eq = ratio_to_double(b.numer(), b.denom()) == a.float_value();
    return eq ? Shallow::Equal : Shallow::Unequal;
  }
  if (!a.is_heap_ref() || a.heap_key() == b.heap_key()) return a == b ? Shallow::Equal : Shallow::Unequal;
  return Shallow::NeedsHeap;
}

namespace {

// Pending comparisons: one pair of values, or the rest of two equally long element arrays (the
// arrays live in heap objects, which do not move or die while equality runs).
struct EqualityTask {
  VMValue a, b;
  const ValueVector* seq_a = nullptr;
  const ValueVector* seq_b = nullptr;
  const std::vector<VMValue>* fields_a = nullptr;
  const std::vector<VMValue>* fields_b = nullptr;
  std::size_t next = 0;
  std::size_t count = 0;

  bool is_range() const { return count != 0; }
  bool take(VMValue& x, VMValue& y) {
    if (seq_a != nullptr) {
      x = (*seq_a)[next];
      y = (*seq_b)[next];
    } else {
      x = (*fields_a)[next];
      y = (*fields_b)[next];
    }
    return ++next == count;
  }
};

}  // namespace

bool Heap::equal_values(VMValue x, VMValue y, EqualityMode mode) const {
  const bool crossover = mode == EqualityMode::Language;
  const Shallow first = shallow_equal(x, y, crossover);
  if (first != Shallow::NeedsHeap) return first == Shallow::Equal;

  std::vector<EqualityTask> work;
  work.push_back(EqualityTask{x, y});
  while (!work.empty()) {
    VMValue a, b;
    EqualityTask& task = work.back();
    if (task.is_range()) {
      if (task.take(a, b)) work.pop_back();
    } else {
      a = task.a;
      b = task.b;
      work.pop_back();
    }
    const Shallow shallow = shallow_equal(a, b, crossover);
    if (shallow == Shallow::Unequal) return false;
    if (shallow == Shallow::Equal) continue;

    const HeapObject* oa = get(a.heap_key());
    const HeapObject* ob = get(b.heap_key());
    if (oa == nullptr || ob == nullptr || oa->kind() != ob->kind()) return false;

    switch (oa->kind()) {
      case HeapKind::Seq: {
        const SeqData& sa = *oa->as_seq();
        const SeqData& sb = *ob->as_seq();
        if (sa.data.size() != sb.data.size()) return false;
        if (mode == EqualityMode::Interning && sa.kind != sb.kind) return false;
        if (!sa.data.empty()) {
          EqualityTask range;
          range.seq_a = &sa.data;
          range.seq_b = &sb.data;
          range.count = sa.data.size();
          work.push_back(range);
        }
        break;
      }
      case HeapKind::Variant: {
        const VariantInstance& va = *oa->as_variant();
        const VariantInstance& vb = *ob->as_variant();
        if (va.tag != vb.tag || va.fields.size() != vb.fields.size()) return false;
        if (!va.fields.empty()) {
          EqualityTask range;
          range.fields_a = &va.fields;
          range.fields_b = &vb.fields;
          range.count = va.fields.size();
          work.push_back(range);
        }
        break;
      }
      case HeapKind::Map: {
        const ValueMap& ma = *oa->as_map();
        const ValueMap& mb = *ob->as_map();
        if (ma.size() != mb.size()) return false;
        bool ok = true;
        ma.for_each([&](const VMValue& k, const VMValue& v) {
          if (!ok) return;
          const VMValue* match = mb.find(k);  // canonical keys: usually found by identity
          if (match == nullptr) {
            mb.for_each([&](const VMValue& kb, const VMValue& vb) {
              if (match == nullptr && equal_values(k, kb, mode)) match = &vb;
            });
          }
          if (match == nullptr) {
            ok = false;
            return;
          }
          const Shallow values = shallow_equal(v, *match, crossover);
          if (values == Shallow::Unequal) ok = false;
          else if (values == Shallow::NeedsHeap) work.push_back(EqualityTask{v, *match});
        });
        if (!ok) return false;
        break;
      }
      case HeapKind::Set:
      case HeapKind::String:
      case HeapKind::KeyBox:
      case HeapKind::Regex:
        if (!equal_objects(*oa, *ob, mode)) return false;
        break;
      default:
        return false;  // closures, atoms, effects, optics, ...: identity only
    }
  }
  return true;
}

bool Heap::equal_objects(const HeapObject& a, const HeapObject& b, EqualityMode mode) const {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case HeapKind::String:
      return a.as_string()->view() == b.as_string()->view();
    case HeapKind::Set: {
      const ValueSet& sa = *a.as_set();
      const ValueSet& sb = *b.as_set();
      if (sa.size() != sb.size()) return false;
      for (const VMValue& e : sa) {
        if (sb.contains(e)) continue;
        bool found = false;
        for (const VMValue& f : sb)
          if (equal_values(e, f, mode)) {
            found = true;
            break;
          }
        if (!found) return false;
      }
      return true;
    }
    case HeapKind::KeyBox:
      return mode == EqualityMode::Language && equal_values(a.as_key_box()->value, b.as_key_box()->value, mode);
    case HeapKind::Regex:
      return mode == EqualityMode::Language && a.as_regex()->pattern() == b.as_regex()->pattern();
    case HeapKind::Seq:
    case HeapKind::Map:
    case HeapKind::Variant: {
      // Compare through the value walker; the objects need not live in this heap's slots, so
      // compare their contents directly at the top level.
      if (a.kind() == HeapKind::Seq) {
        const SeqData& sa = *a.as_seq();
        const SeqData& sb = *b.as_seq();
        if (sa.data.size() != sb.data.size()) return false;
        if (mode == EqualityMode::Interning && sa.kind != sb.kind) return false;
        for (std::size_t i = 0; i < sa.data.size(); ++i)
          if (!equal_values(sa.data[i], sb.data[i], mode)) return false;
        return true;
      }
      if (a.kind() == HeapKind::Variant) {
        const VariantInstance& va = *a.as_variant();
        const VariantInstance& vb = *b.as_variant();
        if (va.tag != vb.tag || va.fields.size() != vb.fields.size()) return false;
        for (std::size_t i = 0; i < va.fields.size(); ++i)
          if (!equal_values(va.fields[i], vb.fields[i], mode)) return false;
        return true;
      }
      const ValueMap& ma = *a.as_map();
      const ValueMap& mb = *b.as_map();
      if (ma.size() != mb.size()) return false;
      bool ok = true;
      ma.for_each([&](const VMValue& k, const VMValue& v) {
        if (!ok) return;
        if (const VMValue* found = mb.find(k)) {
          ok = equal_values(v, *found, mode);
          return;
        }
        const VMValue* match = nullptr;
        mb.for_each([&](const VMValue& kb, const VMValue& vb) {
          if (match == nullptr && equal_values(k, kb, mode)) match = &vb;
        });
        ok = match != nullptr && equal_values(v, *match, mode);
      });
      return ok;
    }
    default:
      return false;
  }
}

}  // namespace quarvel::vm
